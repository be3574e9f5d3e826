/*
 * Tests the web data view controller: how a record's field text becomes a web address, and how the
 * record's page loads, shows progress, waits for the network, walks its history on Back and
 * decides which pages may run app links. SetUp resets the shared collection state, simulates wifi,
 * serves HTML pages from a local server and writes a four-record "pages" database. Each fixture
 * test builds a section through open(row), then polls the main loop through shows() or
 * roundTheQueue() until the expected state appears. TearDown resets the same shared services, so
 * no section or network state carries into the next test.
 */
#include "Controllers/DataViews/WebDataViewViewController.h"

#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Factories/SectionFactory.h"
#include "Managers/ActionManager.h"
#include "Managers/CollectionManager.h"
#include "Managers/VariableManager.h"
#include "Managers/WebProtocolManager.h"
#include "Model/App.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Element/LineElement.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Services/UrlOpener.h"
#include "Platform/UI/Toast.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/ElementViewHost.h"
#include "support/GeometryPrinters.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// Each case passes a raw field text through address(). An http or https address keeps its scheme,
// with scheme and host lowercased. A text with no scheme gets https, and surrounding white space
// is trimmed. Any other scheme, a space inside the host, or blank text gives no address.
TEST(WebDataViewAddressTest, FieldTextsBecomeWebAddresses)
{
    struct Case {
        const char* text;
        const char* address; // null: none
    };
    const Case cases[] = {
        {"https://example.test/a?b=1", "https://example.test/a?b=1"},
        {"http://example.test", "http://example.test"},
        {"HTTPS://Example.test/x", "https://example.test/x"},
        {"example.test/page", "https://example.test/page"},
        {"  example.test\n", "https://example.test"},
        {"\t HTTP://example.test/", "http://example.test/"},
        {"example.test:8080/x", "https://example.test:8080/x"},
        {"ftp://example.test/file", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"faldimore://action/back", nullptr},
        {"exa mple.test", nullptr},
        {"   ", nullptr},
    };
    for (const Case& c : cases) {
        const auto url = WebDataViewViewController::address(QString::fromLatin1(c.text));
        // A null expected address means address() must return nullopt, not an empty or invalid
        // QUrl.
        if (c.address)
            EXPECT_EQ(url, QUrl(QString::fromLatin1(c.address))) << c.text;
        else
            EXPECT_EQ(url, std::nullopt) << c.text;
    }
}

class WebDataViewViewControllerTest : public ::testing::Test {
protected:
    // Collection services and the manager are reset before any page or database is set up, so no
    // collection from an earlier test is reused. Wifi is simulated so pages load at once;
    // LoadsOnceTheNetworkComesBack replaces it with no connection.
    void SetUp() override
    {
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::wifi);
        html(QStringLiteral("/one"), "<html><body>one</body></html>");
        html(QStringLiteral("/two"), "<html><body>two</body></html>");
        // The /links page clicks an app link as soon as it loads, so any page that reaches it asks
        // for a toast without a user's tap.
        html(QStringLiteral("/links"), "<html><body><a id='t' href='faldimore://action/toast/Hi'>t</a>"
                                       "<script>document.getElementById('t').click();</script></body></html>");
        // Written as a record would hold it: without a scheme, with white space around.
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("url"), FieldType::string);
        const QString host = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        // Another host of the same server: "localhost".
        const QString other = QStringLiteral("http://localhost:%1").arg(server.port());
        // Record 1 tests trimming and a scheme-bearing text. open(row) picks records by row, so
        // row 0 is key 1 and row 3 is key 4.
        db.record(1, {{QStringLiteral("url"), QStringLiteral("  ") + host + QStringLiteral("/one\n")}})
            .record(2, {{QStringLiteral("url"), host + QStringLiteral("/links")}})
            .record(3, {{QStringLiteral("url"), other + QStringLiteral("/moved")}})
            .record(4, {{QStringLiteral("url"), other + QStringLiteral("/lead")}});
        // The database is written under the home's data path before loadResourceTable registers it
        // as "pages". An ASSERT failure in SetUp skips the test body.
        ASSERT_TRUE(db.write(stack.home.dataPath() + QStringLiteral("/pages.db")));
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("pages")}}));
    }
    void TearDown() override
    {
        platform::NetworkMonitor::shared().resetForTesting();
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
    }

    // The body is captured by value, so the handler stays valid after the caller's array is gone.
    // TheRecordsPageRunsEachKindOfAppLink calls this again for /links and relies on getting the
    // later page.
    void html(const QString& path, const QByteArray& body)
    {
        server.on(path, [body](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{.body = body, .contentType = "text/html"};
        });
    }
    // A list to start from, and the web data view over the field "url".
    WebDataViewViewController* open(int row)
    {
        // The section's start view is a list and its second view is the web view over "url". The
        // section is pushed before the view action is handled, so the action finds it on top.
        auto start = std::make_shared<ListDataView>();
        start->dataViewId = QStringLiteral("list");
        start->mainContainer = container({element<LineElement>()});
        auto web = std::make_shared<WebDataView>();
        web->dataViewId = QStringLiteral("web");
        web->field = QStringLiteral("url");
        auto s = std::make_shared<DataViewSection>(8);
        s->collectionResource = 0;
        s->dataViews = {start, web};
        s->startDataView = start;
        screen = std::dynamic_pointer_cast<DataViewSectionViewController>(SectionFactory::sectionViewController(s));
        stack.navigation->pushViewController(screen, false);
        // The parameter names the web data view and a row; for example, "web 1" opens key 2, whose
        // address is the /links page.
        ActionManager::sharedInstance().handle(
            std::make_shared<Action>(ActionType::view, QStringLiteral("web %1").arg(row)));
        stack.window->layoutIfNeeded();
        // Gives null when the top controller is not a web view, which every caller asserts
        // against.
        return dynamic_cast<WebDataViewViewController*>(screen->dataViewNavigationController->topViewController());
    }
    bool shows(WebDataViewViewController& web, const QString& path)
    {
        // Both the address and the end of loading must match. A page still loading, or one on the
        // localhost host, keeps the loop polling until it times out.
        return platform::runMainLoopUntil(
            [&] { return web.webView()->url() == server.url(path) && !web.webView()->isLoading(); });
    }
    // Posts a block to the main queue and spins the loop until it has run, so work queued there
    // earlier, such as the reaction to a simulated network change, gets handled first.
    static bool roundTheQueue()
    {
        bool ran = false;
        platform::DispatchQueue::main().async([&] { ran = true; });
        return platform::runMainLoopUntil([&] { return ran; });
    }

    LocalHttpServer server;
    SectionStack stack;
    // Holds the pushed section, so the raw controller pointer that open() returns stays alive for
    // the test.
    std::shared_ptr<DataViewSectionViewController> screen;
};

TEST_F(WebDataViewViewControllerTest, ShowsTheRecordsPageUnderAThinBarAndBackWalksItsHistoryFirst)
{
    auto* web = open(0);
    ASSERT_TRUE(web);
    ASSERT_TRUE(shows(*web, QStringLiteral("/one")));
    EXPECT_EQ(web->webView()->frame(), web->contentScrollView->frame());
    const platform::Rect content = web->contentScrollView->frame();
    // The progress bar is 2.5 points high, as wide as the content, and sits at its top edge.
    EXPECT_EQ(web->progressView()->frame(), platform::Rect(content.x(), content.y(), content.width(), 2.5));
    EXPECT_DOUBLE_EQ(web->progressView()->progress(), 1.0);
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return web->progressView()->alpha() == 0; }))
        << "the bar is gone once the page has loaded";

    // Loading /two adds a history entry, so the first Back returns to /one while the web view
    // stays on the data view stack of two.
    web->webView()->load(server.url(QStringLiteral("/two")));
    ASSERT_TRUE(shows(*web, QStringLiteral("/two")));
    auto back = std::make_shared<Action>(ActionType::back, std::nullopt);
    ActionManager::sharedInstance().handle(back);
    ASSERT_TRUE(shows(*web, QStringLiteral("/one")));
    EXPECT_EQ(screen->dataViewNavigationController->viewControllers().size(), 2u);
    // The history is walked: back leaves the web view for the list.
    ActionManager::sharedInstance().handle(back);
    EXPECT_EQ(screen->dataViewNavigationController->viewControllers().size(), 1u);
    // Only the data view stack shrinks; section 8 is still the one pushed.
    EXPECT_EQ(stack.stackIds(), std::vector<int>{8});
}

TEST_F(WebDataViewViewControllerTest, LoadsOnceTheNetworkComesBack)
{
    auto& network = platform::NetworkMonitor::shared();
    // Without a notifier the simulated connection changes could not reach the controller, so the
    // test cannot run.
    if (!network.startNotifier())
        GTEST_SKIP() << "this machine offers no network information backend";
    // Going offline before open(), and rounding the queue, means the controller is created already
    // knowing there is no network.
    network.simulateConnectionForTesting(platform::ConnectionKind::none);
    ASSERT_TRUE(roundTheQueue());
    auto* web = open(0);
    ASSERT_TRUE(web);
    ASSERT_TRUE(roundTheQueue());
    // While offline, no address is set and the server sees no request.
    EXPECT_TRUE(web->webView()->url().isEmpty());
    EXPECT_EQ(server.requestCount(QStringLiteral("/one")), 0);

    // Cellular counts as connected: the page loads, and it is requested exactly once.
    network.simulateConnectionForTesting(platform::ConnectionKind::cellular);
    EXPECT_TRUE(shows(*web, QStringLiteral("/one")));
    EXPECT_EQ(server.requestCount(QStringLiteral("/one")), 1);
}

// The record's page is the app's own from its first load, before any other
// screen has shown a page: each kind of app link on it acts, and a page it
// leads to on a host the app never named asks in vain.
TEST_F(WebDataViewViewControllerTest, TheRecordsPageRunsEachKindOfAppLink)
{
    // Clears the configured address, so only the record's own address can make a page the app's
    // own.
    App::sharedInstance().setConfigUrlString(std::nullopt);
    QUrl elsewhere = server.url(QStringLiteral("/elsewhere"));
    // The same server reached as localhost, a host neither the record nor the app named.
    elsewhere.setHost(QStringLiteral("localhost"));
    // Timers click the set, javascript and toast links in turn, 20, 60 and 100 ms after load. The
    // set link is percent-encoded "{var.k}=7", and the javascript link sets the title to "done".
    html(QStringLiteral("/links"),
         "<html><body><a id='s' href='faldimore://action/set/%7Bvar.k%7D%3D7'>s</a>"
         "<a id='j' href=\"faldimore://javascript/document.title%3D'done'\">j</a>"
         "<a id='t' href='faldimore://action/toast/Hi'>t</a>"
         "<a id='e' href='" + elsewhere.toString().toUtf8() + "'>e</a><script>"
         "setTimeout(function () { document.getElementById('s').click(); }, 20);"
         "setTimeout(function () { document.getElementById('j').click(); }, 60);"
         "setTimeout(function () { document.getElementById('t').click(); }, 100);"
         "</script></body></html>");
    html(QStringLiteral("/elsewhere"), "<html><body><a id='t' href='faldimore://action/toast/There'>t</a>"
                                       "<script>document.getElementById('t').click();</script></body></html>");
    LogCapture log;
    auto* web = open(1);
    ASSERT_TRUE(web);
    ASSERT_TRUE(shows(*web, QStringLiteral("/links")));
    // One question at a time; the answer may come after the test is over.
    auto title = std::make_shared<QString>();
    auto asking = std::make_shared<bool>(false);
    const auto acted = [&] {
        if (!*asking) {
            *asking = true;
            web->webView()->evaluateJavaScript(QStringLiteral("document.title"), [title, asking](const QVariant& v) {
                *title = v.toString();
                *asking = false;
            });
        }
        // All three effects must be seen: the variable set, the title changed and a toast on the
        // web view.
        return VariableManager::sharedInstance().getString(QStringLiteral("var.k")) == QStringLiteral("7")
            && *title == QStringLiteral("done") && platform::Toast::current(web->webView().get());
    };
    EXPECT_TRUE(platform::runMainLoopUntil(acted))
        << "var.k " << VariableManager::sharedInstance().getString(QStringLiteral("var.k")).toStdString() << ", title "
        << title->toStdString() << ", toast " << (platform::Toast::current(web->webView().get()) != nullptr);
    EXPECT_FALSE(log.contains(QStringLiteral("asked for an app link")));
    EXPECT_EQ(web->webView()->url(), server.url(QStringLiteral("/links")));

    // The localhost page clicks its own toast link. The refusal is logged, but the navigation
    // itself still completes.
    web->webView()->evaluateJavaScript(QStringLiteral("document.getElementById('e').click()"));
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return log.contains(QStringLiteral("asked for an app link")); }));
    EXPECT_EQ(web->webView()->url(), elsewhere);
    VariableManager::sharedInstance().resetForTesting();
}

// The page a record's address leads to is the app's own in its screen, the
// server's redirects of that load included; no other screen's, and no later
// navigation's on another port or to a host that another screen loaded.
TEST_F(WebDataViewViewControllerTest, TheRecordsAddressAndItsRedirectsAreTheAppsOwnInItsScreenOnly)
{
    App::sharedInstance().setConfigUrlString(std::nullopt);
    // Record 3's localhost address answers with a redirect to /links on 127.0.0.1.
    server.on(QStringLiteral("/moved"), [&](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{.status = 302, .headers = {{"Location", server.url(QStringLiteral("/links")).toEncoded()}}};
    });
    // Record 4's localhost page moves to /links by script, a navigation rather than a server
    // redirect.
    html(QStringLiteral("/lead"), "<html><body><script>location.href = '"
                                      + server.url(QStringLiteral("/links")).toEncoded() + "';</script></body></html>");
    // A second server, so /links is served on the same host with another port.
    LocalHttpServer otherPort;
    otherPort.on(QStringLiteral("/links"), [](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{.body = "<html><body><a id='t' href='faldimore://action/toast/Hi'>t</a>"
                                              "<script>document.getElementById('t').click();</script></body></html>",
                                      .contentType = "text/html"};
    });
    // Counts of this log line separate refused pages from accepted ones across the three scopes.
    const QString refused = QStringLiteral("A page that is not the app's own asked for an app link; it was ignored.");
    const auto toastShown = [](WebDataViewViewController& web) {
        return platform::runMainLoopUntil([&] { return platform::Toast::current(web.webView().get()) != nullptr; });
    };
    LogCapture log;
    {
        SCOPED_TRACE("the record's address");
        auto* web = open(1);
        ASSERT_TRUE(web);
        ASSERT_TRUE(shows(*web, QStringLiteral("/links")));
        EXPECT_TRUE(toastShown(*web));
        EXPECT_EQ(log.count(refused), 0);

        // Its script, with no tap of the user, may not send the user to the browser.
        auto& opener = platform::UrlOpener::shared();
        opener.recordForTesting({QStringLiteral("http")});
        web->webView()->evaluateJavaScript(
            QStringLiteral("location.href = 'faldimore://action/browser/http%3A%2F%2Fexample.test%2F'"));
        EXPECT_TRUE(platform::runMainLoopUntil([&] { return log.contains(QStringLiteral("without the user's tap")); }));
        // The script's browser link is refused: a log line about the missing tap, and no address
        // opened.
        EXPECT_TRUE(opener.openedUrls().empty());
        opener.recordForTesting({});

        SCOPED_TRACE("the same host on another port, later");
        // A later load on another port is not the record's address, so its toast link is the first
        // refusal.
        web->webView()->load(otherPort.url(QStringLiteral("/links")));
        EXPECT_TRUE(platform::runMainLoopUntil([&] { return log.count(refused) == 1; }));
        stack.navigation->popViewController(false);
    }
    {
        SCOPED_TRACE("the server moves the record's address to another host");
        auto* web = open(2);
        ASSERT_TRUE(web);
        ASSERT_TRUE(shows(*web, QStringLiteral("/links")));
        EXPECT_TRUE(toastShown(*web));
        // The redirect belongs to the record's load, so its /links page may show the toast and the
        // count stays at 1.
        EXPECT_EQ(log.count(refused), 1);
        stack.navigation->popViewController(false);
    }
    {
        SCOPED_TRACE("a host another screen's record loaded, reached by a page");
        auto* web = open(3);
        ASSERT_TRUE(web);
        ASSERT_TRUE(shows(*web, QStringLiteral("/links")));
        EXPECT_TRUE(platform::runMainLoopUntil([&] { return log.count(refused) == 2; }));
        EXPECT_EQ(platform::Toast::current(web->webView().get()), nullptr);
    }
}

} // namespace
