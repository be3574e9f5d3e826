/*
 * Exercises the screen that shows a web section. Each test builds a WebSection, turns it into a
 * screen through SectionFactory, pushes it on the SectionStack's navigation controller and pumps
 * the main loop until the web view settles. The fixture writes an archive page into the data
 * folder's "promo" folder and registers it in the resource table, while a LocalHttpServer answers
 * the remote pages, so a case picks remote or archive by simulating the network state. TearDown
 * clears the simulated connection and the shared action manager, because both are process-wide and
 * would otherwise carry one test's state into the next.
 */
#include "Controllers/WebSectionViewController.h"

#include "Factories/SectionFactory.h"
#include "Managers/ActionManager.h"
#include "Managers/LocationManager.h"
#include "Managers/WebProtocolManager.h"
#include "Model/App.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Location/FixedLocationSource.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/Toast.h"
#include "support/GeometryPrinters.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
using platform::Rect;

namespace {

class WebSectionViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The archive "Promo.ZIP" is unpacked into the folder "promo" of the data folder.
        QDir(stack.home.dataPath()).mkpath(QStringLiteral("promo"));
        // The archive page must exist before any screen loads it, or the archive URL would have
        // nothing to show; tests that need other content overwrite this same file before showing
        // their screen.
        writePage(stack.home.dataPath() + QStringLiteral("/promo/index.html"), "<html><body>Promo</body></html>");
        // Registers "promo" as an addressed resource backed by Promo.ZIP, and "words" as a text
        // resource; the second lets a test show that a resource of another kind gives no fallback
        // page.
        ASSERT_TRUE(loadResourceTable({ResourceFixture::addressed(11, QStringLiteral("promo"), QStringLiteral("Promo.ZIP")),
                                       ResourceFixture::text(QStringLiteral("words"))}));
        // Both pages are served with an explicit text/html type, so the web view renders them as
        // pages.
        server.reply(QStringLiteral("/page"), 200, "<html><body>Remote</body></html>",
                     {{"Content-Type", "text/html"}});
        server.reply(QStringLiteral("/next"), 200, "<html><body>Next</body></html>", {{"Content-Type", "text/html"}});
    }
    void TearDown() override
    {
        // Passing nullopt ends the simulation; without it the next test would start with whatever
        // connection this one set.
        platform::NetworkMonitor::shared().simulateConnectionForTesting(std::nullopt);
        // Screens subscribe to back while shown, and later tests assert exact subscriber counts,
        // so the shared manager is reset after every test.
        ActionManager::sharedInstance().resetForTesting();
    }

    // ASSERT_TRUE inside a void helper returns only from the helper, so a failed open lets the
    // test go on with a missing or stale page.
    static void writePage(const QString& path, const QByteArray& html)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html);
    }
    // Either the remote address or the archive name may be absent, which is how the tests reach
    // each fallback case.
    static std::shared_ptr<WebSection> web(int id, std::optional<QString> url, std::optional<QString> archive)
    {
        auto section = std::make_shared<WebSection>(id);
        section->urlString = std::move(url);
        section->resourceName = std::move(archive);
        return section;
    }
    // Goes through SectionFactory as the app would; a section that does not yield a
    // WebSectionViewController fails the EXPECT and returns null. Pushing without animation and
    // forcing layout makes frames readable at once.
    std::shared_ptr<WebSectionViewController> show(const std::shared_ptr<Section>& section)
    {
        auto screen = std::dynamic_pointer_cast<WebSectionViewController>(SectionFactory::sectionViewController(section));
        EXPECT_NE(screen, nullptr);
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        return screen;
    }
    static bool shows(WebSectionViewController& screen, const QUrl& url)
    {
        // True only once the web view reports the wanted URL and has stopped loading; the URL
        // alone can match while the load is still in flight.
        return platform::runMainLoopUntil(
            [&] { return screen.webView()->url() == url && !screen.webView()->isLoading(); });
    }
    static QUrl archiveUrl()
    {
        // value_or keeps this from throwing when archiveEntryPath refuses the name; the comparison
        // then simply fails.
        return QUrl::fromLocalFile(WebSectionViewController::archiveEntryPath(QStringLiteral("Promo.ZIP")).value_or(QString()));
    }

    // Owns the window, navigation controller and home folders the screens live in; gtest builds a
    // fresh fixture, and so a fresh stack, for each test.
    SectionStack stack;
    LocalHttpServer server;
};

TEST_F(WebSectionViewControllerTest, PageCoversTheContentAreaUnderAThinProgressBar)
{
    auto section = web(0, std::nullopt, QStringLiteral("promo"));
    auto screen = show(section);
    EXPECT_EQ(screen->webView()->frame(), screen->contentScrollView->frame());
    // The bar is expected at x 0, y 20, across the full 375-wide content and 2.5 tall.
    EXPECT_EQ(screen->progressView()->frame(), Rect(0, 20, 375, 2.5));
    const auto& subviews = screen->view()->subviews();
    const auto web = std::find(subviews.begin(), subviews.end(), screen->webView());
    const auto bar = std::find(subviews.begin(), subviews.end(), screen->progressView());
    // The web view must come earlier in the subview list than the bar, which this test takes as
    // the bar lying over the page.
    EXPECT_TRUE(web < bar);
    ASSERT_TRUE(shows(*screen, archiveUrl()));
    // Progress reaches 1.0 once the archive page has finished loading.
    EXPECT_DOUBLE_EQ(screen->progressView()->progress(), 1.0);
    // Loaded, the bar fades out instead of lying full across the page's top.
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return screen->progressView()->alpha() == 0; }));

    // The page, not the screen, answers the keyboard.
    platform::NotificationCenter::defaultCenter().post(platform::Keyboard::willShowNotification);
    // Queuing a block after the post and waiting for it gives observers of the keyboard
    // notification a turn of the main loop before layout is checked.
    bool turned = false;
    platform::DispatchQueue::main().async([&] { turned = true; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return turned; }));
    stack.window->layoutIfNeeded();
    // The bottom bars container must keep its top at y 667 after the keyboard notification; a
    // screen that moved its bars for the keyboard would change it.
    EXPECT_EQ(screen->bottomBarsContainerView->frame().y(), 667);
}

TEST_F(WebSectionViewControllerTest, AFailedLoadLeavesThePageBlankAndTakesTheProgressBarAway)
{
    // A port nothing listens on any more: the load is refused.
    QUrl closed;
    {
        // The server is destroyed at the end of the block, so its port closes while the copied URL
        // remains usable.
        LocalHttpServer gone;
        closed = gone.url(QStringLiteral("/page"));
    }
    // Online, so the remote address is tried; with no archive there is nothing to fall back to.
    platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::wifi);
    auto screen = show(web(0, closed.toString(), std::nullopt));
    // A hidden bar, not just a faded one, is the sign the screen saw the failure.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return screen->progressView()->isHidden(); }));
    EXPECT_FALSE(screen->webView()->isLoading());
    // The page stays blank: no error page of the engine's.
    bool read = false;
    QVariant text;
    // Reads the body through script: an engine error page would put text there, so empty text
    // means the screen kept the page blank.
    screen->webView()->evaluateJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                                          [&](const QVariant& result) {
                                              text = result;
                                              read = true;
                                          });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return read; }));
    // The streamed text shows what the page held when the check fails.
    EXPECT_TRUE(text.toString().trimmed().isEmpty()) << text.toString().toStdString();

    // The next load that starts brings the bar back.
    screen->webView()->load(server.url(QStringLiteral("/next")));
    // A successful load after the failure must bring the hidden bar back and fill it.
    ASSERT_TRUE(shows(*screen, server.url(QStringLiteral("/next"))));
    EXPECT_FALSE(screen->progressView()->isHidden());
    EXPECT_DOUBLE_EQ(screen->progressView()->progress(), 1.0);
}

TEST_F(WebSectionViewControllerTest, OnlineShowsTheRemotePageOfflineTheArchive)
{
    const QString address = server.url(QStringLiteral("/page")).toString();
    struct Case {
        const char* name;
        std::optional<QString> url;
        platform::ConnectionKind connection;
        bool remote;
    };
    // Surrounding spaces and a tab are trimmed and the address still counts, but a trailing
    // newline makes the screen use the archive even online, as does a missing address.
    const Case cases[] = {
        {"online", QStringLiteral("  ") + address + QStringLiteral("\t"), platform::ConnectionKind::wifi, true},
        {"offline", address, platform::ConnectionKind::none, false},
        {"line break", address + QStringLiteral("\n"), platform::ConnectionKind::wifi, false},
        {"no address", std::nullopt, platform::ConnectionKind::wifi, false},
    };
    // Each pushed screen gets its own section id.
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::NetworkMonitor::shared().simulateConnectionForTesting(c.connection);
        auto screen = show(web(id++, c.url, QStringLiteral("promo")));
        // Every case expects a settled page: the remote address only in the online case, the
        // archive in all others.
        EXPECT_TRUE(shows(*screen, c.remote ? QUrl(address) : archiveUrl()));
    }
    // Only the online case may reach the server: offline and rejected addresses must send no
    // request at all, so /page is hit exactly once.
    EXPECT_EQ(server.requestCount(QStringLiteral("/page")), 1);

    // Offline without an archive, or with a resource of another kind: the page stays blank.
    platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::none);
    // Offline with a text resource instead of an archive, the web view gets no URL at all.
    EXPECT_TRUE(show(web(id++, address, QStringLiteral("words")))->webView()->url().isEmpty());
    // Offline with no resource: likewise no URL.
    EXPECT_TRUE(show(web(id++, address, std::nullopt))->webView()->url().isEmpty());
}

TEST_F(WebSectionViewControllerTest, PlaceholdersAreResolvedOnceWithEncodedValues)
{
    // A space in the app id shows whether the substituted value is percent-encoded.
    App::sharedInstance().setAppId(QStringLiteral("a b"));
    platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::wifi);
    auto section = web(0, server.url(QStringLiteral("/page")).toString() + QStringLiteral("?app={appId}"), std::nullopt);
    auto first = show(section);
    // The section's own urlString is rewritten in place, with {appId} replaced by "a%20b", before
    // the request goes out.
    EXPECT_EQ(section->urlString, server.url(QStringLiteral("/page")).toString() + QStringLiteral("?app=a%20b"));
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/page")) == 1; }));
    // The server decodes the query, so it receives the original "a b".
    EXPECT_EQ(server.requests(QStringLiteral("/page"))[0].query.value(QStringLiteral("app")), QStringLiteral("a b"));

    // Changing the app id and showing the same section again must leave the stored URL alone: the
    // placeholder was consumed on the first show.
    App::sharedInstance().setAppId(QStringLiteral("other"));
    stack.navigation->popViewController(false);
    SectionManager::sharedInstance().setCurrentSection(nullptr);
    show(section);
    EXPECT_TRUE(section->urlString->endsWith(QStringLiteral("?app=a%20b")));
}

TEST_F(WebSectionViewControllerTest, BackWalksThePageHistoryThenLeavesTheSection)
{
    platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::wifi);
    // A home section sits under the web screen so leaving the web section has somewhere to go; the
    // stack then holds ids 0 and 1.
    auto home = SectionStack::section(0, true, QStringLiteral("Home"));
    stack.navigation->pushViewController(SectionStack::screen(home), false);
    auto screen = show(web(1, server.url(QStringLiteral("/page")).toString(), std::nullopt));
    auto& actions = ActionManager::sharedInstance();
    // The web screen subscribes to back as soon as it is shown.
    EXPECT_EQ(actions.subscribers({ActionType::back}).size(), 1u);
    ASSERT_TRUE(shows(*screen, server.url(QStringLiteral("/page"))));
    screen->webView()->load(server.url(QStringLiteral("/next")));
    ASSERT_TRUE(shows(*screen, server.url(QStringLiteral("/next"))));

    auto back = std::make_shared<Action>(ActionType::back, std::nullopt);
    // With history, the web view takes back: it returns to /page and both screens stay on the
    // stack.
    actions.handle(back);
    ASSERT_TRUE(shows(*screen, server.url(QStringLiteral("/page"))));
    EXPECT_EQ(stack.stackIds(), (std::vector<int>{0, 1}));

    // On the first page the screen lets go, and the dispatcher leaves the section.
    actions.handle(back);
    EXPECT_EQ(stack.stackIds(), std::vector<int>{0});
    // The popped screen no longer listens for back.
    EXPECT_TRUE(actions.subscribers({ActionType::back}).empty());
}

TEST_F(WebSectionViewControllerTest, AppLinksAreCarriedOutNotLoaded)
{
    // One link asks for a toast, the other runs script setting the title to "done"; timers click
    // them 20 ms and 60 ms after load, so the toast link is followed first.
    writePage(stack.home.dataPath() + QStringLiteral("/promo/index.html"),
              "<html><head><title>Promo</title></head><body>"
              "<a id='t' href='faldimore://action/toast/Hello%20there'>t</a>"
              "<a id='j' href=\"faldimore://javascript/document.title%3D'done'\">j</a><script>"
              "setTimeout(function () { document.getElementById('t').click(); }, 20);"
              "setTimeout(function () { document.getElementById('j').click(); }, 60);"
              "</script></body></html>");
    // Offline, so the archive page with the links is shown.
    platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::none);
    auto screen = show(web(0, std::nullopt, QStringLiteral("promo")));
    ASSERT_TRUE(shows(*screen, archiveUrl()));
    // One question at a time; the answer may come after the test is over.
    auto title = std::make_shared<QString>();
    auto asking = std::make_shared<bool>(false);
    ASSERT_TRUE(platform::runMainLoopUntil(
        [&] {
            // Keeps a single evaluation outstanding; without the flag every loop turn would queue
            // another.
            if (!*asking) {
                *asking = true;
                screen->webView()->evaluateJavaScript(QStringLiteral("document.title"),
                                                      [title, asking](const QVariant& v) {
                                                          *title = v.toString();
                                                          *asking = false;
                                                      });
            }
            // "done" appears only after the script link ran, which comes after the toast click, so
            // reaching it means both links were handled.
            return *title == QStringLiteral("done");
        }));
    EXPECT_NE(platform::Toast::current(screen->webView().get()), nullptr);
    // The URL is unchanged: both app links were intercepted, not navigated to.
    EXPECT_EQ(screen->webView()->url(), archiveUrl());
}

// The archive's page reads the bundle's data and nothing of the user's, on
// its own and without a tap.
TEST_F(WebSectionViewControllerTest, TheArchivesPageReadsOnlyTheBundlesData)
{
    LogCapture log;
    // shared.txt lies in the data folder beside promo; private.txt lies in the home root, outside
    // the data folder.
    writePage(stack.home.dataPath() + QStringLiteral("/shared.txt"), "shared");
    writePage(stack.home.root() + QStringLiteral("/private.txt"), "private");
    const QByteArray privateUrl = QUrl::fromLocalFile(stack.home.root() + QStringLiteral("/private.txt")).toEncoded();
    // Three synchronous requests run at load: a relative path into the data folder, the private
    // file by absolute URL and a system file; a thrown request reads as "refused".
    writePage(stack.home.dataPath() + QStringLiteral("/promo/index.html"),
              "<html><body><script>function read(u) { try { var x = new XMLHttpRequest(); x.open('GET', u, false);"
              " x.send(); return x.responseText; } catch (e) { return 'refused'; } }"
              "document.title = read('../shared.txt') + ' ' + read('" + privateUrl + "') + ' ' + read('file:///etc/passwd');"
              "</script></body></html>");
    platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::none);
    auto screen = show(web(0, std::nullopt, QStringLiteral("promo")));
    ASSERT_TRUE(shows(*screen, archiveUrl()));
    std::optional<QString> title;
    screen->webView()->evaluateJavaScript(QStringLiteral("document.title"),
                                          [&](const QVariant& v) { title = v.toString(); });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return title.has_value(); }));
    // Only the relative read inside the data folder succeeds; the titles are joined by spaces in
    // request order.
    EXPECT_EQ(*title, QStringLiteral("shared refused refused"));
    // Two refusals logged, one for the private file and one for the system file.
    EXPECT_EQ(log.count(QStringLiteral("outside its folder")), 2);
}

TEST_F(WebSectionViewControllerTest, FramesAndPagesOfOtherHostsCannotActForTheApp)
{
    // The section's page is at 127.0.0.1; "localhost" is the same server under a name the app never loaded.
    const QUrl other = server.url(QStringLiteral("/other"));
    // Setting the host to localhost reaches the same server under a name the section never loaded,
    // which the screen treats as another page's host.
    QUrl elsewhere = server.url(QStringLiteral("/elsewhere"));
    elsewhere.setHost(QStringLiteral("localhost"));
    QUrl frame = server.url(QStringLiteral("/frame"));
    frame.setHost(QStringLiteral("localhost"));
    const QByteArray clicksAppLink = "<a id='t' href='faldimore://action/toast/Hi'>t</a>"
                                     "<script>document.getElementById('t').click();</script>";
    auto html = [&](const QString& path, const QByteArray& body) {
        server.on(path, [body](const LocalHttpServer::Request&) {
            LocalHttpServer::Reply reply;
            reply.body = "<html><body>" + body + "</body></html>";
            reply.contentType = "text/html";
            return reply;
        });
    };
    // The section's page embeds a frame from the other host whose script clicks an app link.
    html(QStringLiteral("/framed"), "<iframe src='" + frame.toString().toUtf8() + "'></iframe>");
    html(QStringLiteral("/frame"), clicksAppLink);
    // This page sends the main frame itself to the other host, where the same link is clicked.
    html(QStringLiteral("/leaves"), "<script>location.href = '" + elsewhere.toString().toUtf8() + "';</script>");
    html(QStringLiteral("/elsewhere"), clicksAppLink);
    html(QStringLiteral("/other"), clicksAppLink);
    platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::wifi);

    LogCapture log;
    const QString refused = QStringLiteral("A page that is not the app's own asked for an app link");
    int id = 0;
    // Both cases must log a refusal and show no toast.
    for (const char* path : {"/framed", "/leaves"}) {
        SCOPED_TRACE(path);
        auto screen = show(web(id++, server.url(QString::fromLatin1(path)).toString(), std::nullopt));
        // Counting from here lets each round wait for its own refusal, since the log capture is
        // shared across rounds.
        const int before = log.count(refused);
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return log.count(refused) > before; }));
        EXPECT_EQ(platform::Toast::current(screen->webView().get()), nullptr);
    }

    // The section's own page may.
    auto screen = show(web(id++, other.toString(), std::nullopt));
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return platform::Toast::current(screen->webView().get()) != nullptr; }));
}

TEST_F(WebSectionViewControllerTest, TheAppsOwnPageActsByLinkFormOrScriptButARedirectOrAFrameNever)
{
    QUrl toApp = server.url(QStringLiteral("/to-app"));
    toApp.setHost(QStringLiteral("localhost"));
    QUrl refreshing = server.url(QStringLiteral("/refreshing"));
    refreshing.setHost(QStringLiteral("localhost"));
    // /to-app answers with a 302 to an app link, so clicking the localhost link reaches the app
    // link only through a redirect.
    server.reply(QStringLiteral("/to-app"), 302, "", {{"Location", "faldimore://action/toast/Hi"}});
    auto html = [&](const QString& path, const QByteArray& body) {
        server.on(path, [body](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{.body = "<html><body>" + body + "</body></html>", .contentType = "text/html"};
        });
    };
    // A form posting to an app link submits itself at load.
    html(QStringLiteral("/form"), "<form id='f' method='post' action='faldimore://action/toast/Posted'>"
                                  "<input name='a' value='1'></form><script>document.getElementById('f').submit();</script>");
    // Script navigation straight to an app link.
    html(QStringLiteral("/script"), "<script>location.href = 'faldimore://action/toast/Hi';</script>");
    html(QStringLiteral("/redirected"), "<a id='a' href='" + toApp.toString().toUtf8()
                                            + "'>a</a><script>document.getElementById('a').click();</script>");
    html(QStringLiteral("/refresh-framed"), "<iframe src='" + refreshing.toString().toUtf8() + "'></iframe>");
    // A page in a frame on the other host refreshes at once to an app link.
    html(QStringLiteral("/refreshing"), "<meta http-equiv='refresh' content='0;url=faldimore://action/toast/Hi'>");
    platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::wifi);
    LogCapture log;
    const QString refused = QStringLiteral("A page that is not the app's own asked for an app link");
    // Form and script on the section's own page act; the redirect and the framed refresh must not.
    const std::pair<const char*, bool> cases[] = {
        {"/form", true},
        {"/script", true},
        {"/redirected", false},
        {"/refresh-framed", false},
    };
    int id = 0;
    for (const auto& [path, acts] : cases) {
        SCOPED_TRACE(path);
        auto screen = show(web(id++, server.url(QString::fromLatin1(path)).toString(), std::nullopt));
        const int before = log.count(refused);
        const auto toast = [&] { return platform::Toast::current(screen->webView().get()) != nullptr; };
        // Waits for whichever outcome comes first, so refused cases do not wait for a toast that
        // never shows.
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return toast() || log.count(refused) > before; }));
        EXPECT_EQ(toast(), acts);
        // The page stays where it was.
        EXPECT_EQ(screen->webView()->url(), server.url(QString::fromLatin1(path)));
    }
}

TEST_F(WebSectionViewControllerTest, AnArchiveNameCannotLeadOutOfTheDataFolder)
{
    // The entry path is the lowercased base name of the archive, without its extension, as a
    // folder under the data folder holding index.html.
    EXPECT_EQ(WebSectionViewController::archiveEntryPath(QStringLiteral("Promo.ZIP")),
              stack.home.dataPath() + QStringLiteral("/promo/index.html"));
    // Names that climb out, are absolute, climb out after a subfolder, or are just ".." all give
    // no path.
    for (const char* name : {"../../x.zip", "../x", "/etc/x.zip", "a/../../x.zip", ".."})
        EXPECT_EQ(WebSectionViewController::archiveEntryPath(QString::fromLatin1(name)), std::nullopt) << name;

    // A page beside the bundle, named by the app file, is not shown.
    QDir(stack.home.root()).mkpath(QStringLiteral("x"));
    // A real page waits outside the data folder so that a leak of the escaping name would have
    // something to show.
    writePage(stack.home.root() + QStringLiteral("/x/index.html"), "<html><body>Outside</body></html>");
    ASSERT_TRUE(loadResourceTable({ResourceFixture::addressed(11, QStringLiteral("escape"), QStringLiteral("../../x.zip"))}));
    platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::none);
    auto screen = show(web(0, std::nullopt, QStringLiteral("escape")));
    // A condition that never holds turns this into a plain 200 ms wait, giving any load time to
    // start; its result is not checked.
    platform::runMainLoopUntil([] { return false; }, 200);
    EXPECT_TRUE(screen->webView()->url().isEmpty());
}

TEST_F(WebSectionViewControllerTest, TakesBackOnlyWhileShown)
{
    auto& actions = ActionManager::sharedInstance();
    // Neither an address nor an archive, since only the subscription matters here.
    auto screen = show(web(0, std::nullopt, std::nullopt));
    ASSERT_EQ(actions.subscribers({ActionType::back}).size(), 1u);
    // Covering the web screen with another section's screen drops its back subscription, and
    // popping back restores it.
    stack.navigation->pushViewController(SectionStack::screen(SectionStack::section(1, true)), false);
    EXPECT_TRUE(actions.subscribers({ActionType::back}).empty());
    stack.navigation->popViewController(false);
    EXPECT_EQ(actions.subscribers({ActionType::back}).size(), 1u);
}

} // namespace

// A page asks the app for the position each time its script asks: it gets a
// fix where the app may use the position, a refusal where it may not.
TEST_F(WebSectionViewControllerTest, APageAsksTheAppForThePositionWhenItsScriptAsks)
{
    // The page defines window.asked, which sets the title to "asking" and later to "lat,lon" or
    // "error <code>".
    server.on(QStringLiteral("/where"), [](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{
            .body = "<html><body><script>window.asked = function () { document.title = 'asking';"
                    " navigator.geolocation.getCurrentPosition(function (p) { document.title = p.coords.latitude + ','"
                    " + p.coords.longitude; }, function (e) { document.title = 'error ' + e.code; }); };</script></body></html>",
            .contentType = "text/html"};
    });
    // Runs once with a status isAuthorized accepts and once with a refused one, and expects a fix
    // or an error accordingly.
    for (const auto status : {platform::AuthorizationStatus::authorizedWhenInUse, platform::AuthorizationStatus::denied}) {
        const bool allowed = platform::isAuthorized(status);
        SCOPED_TRACE(allowed ? "allowed" : "denied");
        platform::Location here;
        here.latitude = 47.5;
        here.longitude = 19.0625;
        auto source = std::make_shared<platform::FixedLocationSource>(here, status);
        // Reset before setSource so the manager does not keep the previous round's source or
        // status.
        LocationManager::sharedInstance().resetForTesting();
        LocationManager::sharedInstance().setSource(source);
        auto screen = show(web(0, server.url(QStringLiteral("/where")).toString(), std::nullopt));
        ASSERT_TRUE(shows(*screen, server.url(QStringLiteral("/where"))));
        // Where the device is when the script asks, not when the page loaded.
        here.latitude = 47.25;
        source->setLocation(here);
        std::optional<QString> title;
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] {
                // Calls asked() only while the title is empty; once set, the expression just
                // returns the title.
                screen->webView()->evaluateJavaScript(QStringLiteral("document.title || window.asked()"),
                                                      [&](const QVariant& v) { title = v.toString(); });
                // A short pause between evaluations so each turn does not queue another evaluation
                // straight away.
                platform::runMainLoopUntil([] { return false; }, 50);
                // "asking" means the request is still pending, so the loop goes on.
                return title && *title != QStringLiteral("asking") && !title->isEmpty();
            }))
            << (title ? title->toStdString() : "no title");
        // A refusal reaches the script with error code 1.
        EXPECT_EQ(*title, allowed ? QStringLiteral("47.25,19.0625") : QStringLiteral("error 1"));
        // Popping the screen lets the next round show a fresh one with the same id.
        stack.navigation->popViewController(false);
    }
    LocationManager::sharedInstance().resetForTesting();
}
