#include "Platform/UI/WebEngine/DownloadGate.h"
#include "Platform/UI/WebView.h"
#include "support/LiveObjects.h"
#include "support/LogCapture.h"
#include "support/XTestInput.h"
#include "WebViewTestPages.h"

#include <gtest/gtest.h>
#include <chrono>
#include <thread>

using namespace platform;
using namespace webviewtest;

namespace {

// What the page hands to the desktop's programs.
class HandOffs : public WebViewUIDelegate {
public:
    void webViewOpenExternally(WebView&, const QUrl& url) override { opened.push_back(url); }
    void webViewDidRefuseDownload(WebView&) override { ++told; }
    std::vector<QUrl> opened;
    int told = 0;
};

// A view of its own in the window, asking `delegate` and handing off to `desktop`, loading `page`.
std::shared_ptr<WebView> openPage(PagesInWindow& pages, QuestionsDelegate& delegate, HandOffs& desktop, const QUrl& page)
{
    auto view = std::make_shared<WebView>();
    view->setDelegate(&delegate);
    view->setUIDelegate(&desktop);
    pages.show(view);
    view->load(page);
    return view;
}

testsupport::LocalHttpServer::Reply attachment(const testsupport::LocalHttpServer::Request&)
{
    return {.body = "PK", .contentType = "application/zip", .headers = {{"Content-Disposition", "attachment"}}};
}

// The page's top 200 points, in one colour, are the one thing to tap; the
// server hears of each tap the page takes, at "/tapped".
const QRgb tapColour = qRgb(0, 136, 255);
QByteArray tapBlock(const QByteArray& tag, const QByteArray& attributes, const QByteArray& rest = {})
{
    return "<html><body style='margin:0'><" + tag + " " + attributes
           + " style='display:block;width:375px;height:200px;border:0;background:#08f'></" + tag + ">" + rest
           + "<script>addEventListener('click', function (e) { if (e.isTrusted) navigator.sendBeacon('/tapped'); },"
             " true);</script></body></html>";
}

} // namespace

// A download leaves the app only for the user's tap, one per tap: not for
// hidden frames, a script's clicks, nor a frame of another site untapped; a
// tap on such a frame's own link is that frame's.
TEST(WebViewDownloadTest, ADownloadLeavesOnlyOnTheUsersTapOnePerTap)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        testsupport::LogCapture log;
        for (const QString& path : {QStringLiteral("/pack.zip"), QStringLiteral("/file"), QStringLiteral("/ad.bin"),
                                    QStringLiteral("/ad-tapped.bin")})
            server.on(path, &attachment);
        // An ad of another site: its link fills it; its script clicks another ten times.
        QUrl ad = servePage(server, QStringLiteral("/ad"),
                            "<html><body style='margin:0'><a href='/ad-tapped.bin' "
                            "style='display:block;height:200px;background:#f80'>ad</a><a id=s href='/ad.bin'></a>"
                            "<script>var n = 0, t = setInterval(function () {"
                            "  document.getElementById('s').click();"
                            "  if (++n === 10) { clearInterval(t); new Image().src = '/ad-done'; } }, 100);"
                            "</script></body></html>");
        ad.setHost(QStringLiteral("localhost"));
        QByteArray frames;
        for (int i = 0; i < 20; ++i)
            frames += "<iframe style='display:none' src='/file?n=" + QByteArray::number(i) + "'></iframe>";
        const QUrl page = servePage(
            server, QStringLiteral("/page"),
            "<html><body style='margin:0'><a href='/pack.zip' style='display:block;height:200px;background:#08f'>zip</a>"
            "<div onclick='window.tapped = true' style='height:200px'></div>"
            "<iframe src='" + ad.toEncoded() + "' style='border:0;width:375px;height:200px'></iframe>" + frames
            + "<a id=s href='/file?by=script'></a><script>var k = 0; function hostile() {"
              // Forty tries a call: endless ones would swamp a slow engine before its refusals are heard.
              "  var tries = 0;"
              "  window.attempts = setInterval(function () { var f = document.createElement('iframe');"
              "    f.style.display = 'none'; f.src = '/file?k=' + ++k; document.body.appendChild(f);"
              "    document.getElementById('s').click();"
              "    if (++tries === 40) clearInterval(window.attempts); }, 50); }"
              "hostile();</script></body></html>");
        const QString refused = QStringLiteral("A page's download that no tap of the user asked for was not kept: ");
        PagesInWindow pages;
        HandOffs desktop;
        QuestionsDelegate delegate;
        auto view = openPage(pages, delegate, desktop, page);

        // Untapped: the hidden frames, the page's script and the ad all try, and get nothing.
        const QString adRefused = refused + ad.resolved(QUrl(QStringLiteral("/ad.bin"))).toString();
        ASSERT_TRUE(runMainLoopUntil(
            [&] {
                // The engine drops a download that the frame's next one overtakes,
                // the more so on a busy machine: not every click reaches the server.
                return log.count(refused) >= 20 && log.count(adRefused) >= 1;
            },
            60000))
            << log.count(refused) << " refused, the ad's " << log.count(adRefused);
        EXPECT_TRUE(desktop.opened.empty());
        // Without a tap, the user is told nothing.
        EXPECT_EQ(desktop.told, 0);
        evaluated(*view, QStringLiteral("clearInterval(window.attempts)"));

        // A tap on the ad's own link hands its file over.
        const QUrl adTapped = ad.resolved(QUrl(QStringLiteral("/ad-tapped.bin")));
        // The ad's own clicks are over before the first tap; a tap whose
        // request never came is tapped again.
        ASSERT_TRUE(runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/ad-done")) == 1; }));
        int adTaps = 0, adTapsGiven = 0;
        QElapsedTimer pace;
        ASSERT_TRUE(runMainLoopUntil([&] {
            if (!desktop.opened.empty() || log.contains(refused + adTapped.toString()))
                return true;
            if (!pace.isValid() || (server.requestCount(QStringLiteral("/ad-tapped.bin")) < adTaps && pace.elapsed() > 2000)) {
                QTest::mouseClick(testsupport::nativePage(pages.host), Qt::LeftButton, {}, QPoint(40, 500));
                adTaps = server.requestCount(QStringLiteral("/ad-tapped.bin")) + 1;
                ++adTapsGiven;
                pace.start();
            }
            return false;
        }))
            << server.requestCount(QStringLiteral("/ad-tapped.bin")) << " requests, " << log.messages().join(u'\n').toStdString();
        for (const QUrl& url : desktop.opened)
            EXPECT_EQ(url, adTapped);

        // The user's tap on the page's link hands its download over, once.
        // A slow request of the ad's file may have had a second tap, whose
        // file comes too; the page's tap that shows it takes taps may hand
        // over one the page asked for earlier: each tap is one download.
        const QUrl pack = server.url(QStringLiteral("/pack.zip"));
        ASSERT_TRUE(pages.tapLink(*view)) << "the page never took a tap";
        ASSERT_TRUE(runMainLoopUntil([&] { return std::count(desktop.opened.begin(), desktop.opened.end(), pack) > 0; }))
            << log.messages().join(u'\n').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("A page's download was handed to the desktop: ") + pack.toString()));
        const auto handedOver = [&](const QUrl& url) { return std::count(desktop.opened.begin(), desktop.opened.end(), url); };
        EXPECT_EQ(handedOver(pack), 1);
        EXPECT_GE(handedOver(adTapped), 1);
        EXPECT_LE(handedOver(adTapped), adTapsGiven);
        for (const QUrl& url : desktop.opened)
            EXPECT_TRUE(url == adTapped || DownloadGate::originOf(url) == DownloadGate::originOf(page))
                << url.toString().toStdString() << " left for no tap of its frame";
        const size_t opened = desktop.opened.size();
        // What comes after that tap gets nothing, nor is told: a hidden
        // frame's late try refused just after a tap may have been.
        const int told = desktop.told;
        const int before = log.count(refused);
        evaluated(*view, QStringLiteral("hostile()"));
        ASSERT_TRUE(runMainLoopUntil([&] { return log.count(refused) >= before + 20; }));
        EXPECT_EQ(desktop.opened.size(), opened);
        EXPECT_EQ(desktop.told, told);
        // The page is left before the run ends: the engine's own teardown can
        // fault on downloads still on their way as it ends (seen sanitized).
        // Its script stops first, or a click of its link would take the load's place.
        evaluated(*view, QStringLiteral("clearInterval(window.attempts)"));
        const QUrl after = servePage(server, QStringLiteral("/after"), "<html><body>after</body></html>");
        view->load(after);
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(after); }));
        view->setDelegate(nullptr);
    });
}

// A page whose one thing to tap starts a download, and the file it should hand over.
struct TappedDownload {
    const char* name;
    QByteArray page;
    QString file;
    // How many times the tap asks for the file.
    int requests = 1;
    // Whether a frame of another site beside it asks for its own file
    // meanwhile, and is refused.
    bool besideAd = false;
};

// Serves the files the cases ask for: those under "/files/", "/moved" sent on
// there, a frame of the page's own site at "/inner" and a page at "/moment"
// that sends itself on to a file 2 s after it shows.
void serveDownloads(testsupport::LocalHttpServer& server)
{
    server.onPrefix(QStringLiteral("/files/"), &attachment);
    server.on(QStringLiteral("/moved"), [](const testsupport::LocalHttpServer::Request&) {
        return testsupport::LocalHttpServer::Reply{.status = 302, .headers = {{"Location", "/files/moved.zip"}}};
    });
    server.on(QStringLiteral("/slow.zip"), [](const testsupport::LocalHttpServer::Request& request) {
        // A server that takes longer than a tap lasts to answer.
        std::this_thread::sleep_for(std::chrono::seconds(11));
        return attachment(request);
    });
    servePage(server, QStringLiteral("/moment"),
              "<html><body>Your download starts in a moment."
              "<script>setTimeout(function () { location = '/files/moment.zip'; }, 2000);</script></body></html>");
    servePage(server, QStringLiteral("/inner"), tapBlock("a", "href='/files/framed.zip'"));
    // "Your download starts in a moment" pages, each starting its file 2 s
    // after it shows in its own way, beside a frame of another site that asks
    // for its own file again and again, over 4 s, and then says so at "/ad-done".
    QUrl ad = servePage(server, QStringLiteral("/ad"),
                        "<html><body><a id=d download href='/files/ad.bin'></a>"
                        "<script>var n = 0, t = setInterval(function () { document.getElementById('d').click();"
                        " if (++n === 14) { clearInterval(t); new Image().src = '/ad-done'; } }, 300);</script>"
                        "</body></html>");
    ad.setHost(QStringLiteral("localhost"));
    const auto landing = [&](const QString& path, const QByteArray& head, const QByteArray& script) {
        servePage(server, path,
                  "<html><head>" + head + "</head><body>Your download starts in a moment.<iframe src='"
                      + ad.toEncoded() + "' style='width:2px;height:2px;border:0'></iframe><script>" + script
                      + "</script></body></html>");
    };
    landing(QStringLiteral("/moment-click"), {},
            "setTimeout(function () { var a = document.createElement('a'); a.href = '/files/click.zip';"
            " a.download = ''; document.body.appendChild(a); a.click(); }, 2000);");
    landing(QStringLiteral("/moment-frame"), {},
            "setTimeout(function () { var f = document.createElement('iframe'); f.style.display = 'none';"
            " f.src = '/files/frame.zip'; document.body.appendChild(f); }, 2000);");
    landing(QStringLiteral("/moment-refresh"), "<meta http-equiv=refresh content='2;url=/files/refresh.zip'>", {});
    // Through a host of another site and back.
    QUrl hop = server.url(QStringLiteral("/hop"));
    hop.setHost(QStringLiteral("localhost"));
    server.on(QStringLiteral("/go"), [hop](const testsupport::LocalHttpServer::Request&) {
        return testsupport::LocalHttpServer::Reply{.status = 302, .headers = {{"Location", hop.toEncoded()}}};
    });
    const QByteArray back = server.url(QStringLiteral("/moment-frame")).toEncoded();
    server.on(QStringLiteral("/hop"), [back](const testsupport::LocalHttpServer::Request&) {
        return testsupport::LocalHttpServer::Reply{.status = 302, .headers = {{"Location", back}}};
    });
}

// What a frame of another site on a landing page asks for.
QUrl adFile(const testsupport::LocalHttpServer& server)
{
    QUrl file = server.url(QStringLiteral("/files/ad.bin"));
    file.setHost(QStringLiteral("localhost"));
    return file;
}

// Each page, in a view of its own, tapped once for real: its file, and only
// that, is handed over, and the user is told of no refusal.
void expectEachTapHandsOverItsFile(const std::vector<TappedDownload>& cases)
{
    testsupport::XTestInput finger;
    ASSERT_TRUE(finger.usable());
    testsupport::LocalHttpServer server;
    serveDownloads(server);
    PagesInWindow pages;
    for (const TappedDownload& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        const QUrl page = servePage(server, QStringLiteral("/case"), c.page);
        HandOffs desktop;
        QuestionsDelegate delegate;
        auto view = openPage(pages, delegate, desktop, page);
        ASSERT_TRUE(testsupport::screenShows(pages.host, QPoint(40, 40), [](QRgb c) { return c == tapColour; }));
        const int taps = server.requestCount(QStringLiteral("/tapped"));
        const int adsDone = server.requestCount(QStringLiteral("/ad-done"));
        finger.click(pages.host.mapToGlobal(QPoint(40, 40)));
        ASSERT_TRUE(runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/tapped")) > taps; }))
            << "the page never took the tap";
        ASSERT_TRUE(runMainLoopUntil([&] { return !desktop.opened.empty(); }, 60000))
            << log.messages().join(u'\n').toStdString();
        // The engine may drop a download that the next one overtakes: each one
        // that comes is refused.
        ASSERT_TRUE(runMainLoopUntil([&] { return server.requestCount(QUrl(c.file).path()) >= c.requests; }));
        const QString refused = QStringLiteral("A page's download that no tap of the user asked for was not kept: ");
        // The page goes once the frame beside it has stopped asking.
        if (c.besideAd) {
            ASSERT_TRUE(runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/ad-done")) > adsDone; }));
            EXPECT_TRUE(log.contains(refused + adFile(server).toString())) << log.messages().join(u'\n').toStdString();
        }
        evaluated(*view, QStringLiteral("1"));
        EXPECT_EQ(desktop.opened, std::vector<QUrl>{server.url(c.file)});
        // While the tap's own file has not come, the user may be told of the frame's.
        if (!c.besideAd) {
            EXPECT_EQ(desktop.told, 0);
        }
        view->setDelegate(nullptr);
        view->removeFromSuperview();
        // The next page is tapped only once this one has left the screen.
        ASSERT_TRUE(testsupport::screenShows(pages.host, QPoint(40, 40), [](QRgb c) { return c != tapColour; }));
    }
}

// A tapped link's file is handed over however its address is spelt, wherever
// the server sends it, however long it takes, and from a frame of the page's
// site too: the tap, not the address, is what is judged.
TEST(WebViewDownloadTest, ATappedLinksFileLeavesHoweverTheServerAnswers)
{
    testsupport::runInRealWindow([] {
        expectEachTapHandsOverItsFile({
            {"a download link the server redirects", tapBlock("a", "download href='/moved'"), "/files/moved.zip"},
            {"a link whose query the engine spells its own way", tapBlock("a", "href='/files/q.zip?a=|^{}&b=%41%7e'"),
             "/files/q.zip?a=|^{}&b=A~"},
            {"a link inside a frame of the page's site", tapBlock("iframe", "src='/inner'"), "/files/framed.zip"},
            {"a server that answers long after the tap", tapBlock("a", "href='/slow.zip'"), "/slow.zip"},
        });
    });
}

// A download that the tapped page's script, or the page the tap opened,
// starts in the moments after the tap is handed over, once.
TEST(WebViewDownloadTest, ADownloadATappedPagesScriptStartsLeavesOnce)
{
    testsupport::runInRealWindow([] {
        expectEachTapHandsOverItsFile({
            {"a page the tap opened that sends itself to the file", tapBlock("a", "href='/moment'"),
             "/files/moment.zip"},
            {"a '#' link whose script sets the address",
             tapBlock("a", "href='#' onclick=\"location = '/files/hash.zip'\""), "/files/hash.zip"},
            {"a script link that sets the address",
             tapBlock("a", "href='javascript:void(0)' onclick=\"location.href = '/files/void.zip'\""),
             "/files/void.zip"},
            {"a page the tap opened that clicks a download link it made", tapBlock("a", "href='/moment-click'"),
             "/files/click.zip", 1, true},
            {"a page the tap opened that starts the file in a hidden frame", tapBlock("a", "href='/moment-frame'"),
             "/files/frame.zip", 1, true},
            {"a page the tap opened that refreshes to the file", tapBlock("a", "href='/moment-refresh'"),
             "/files/refresh.zip", 1, true},
            {"a page the tap reached through redirects over another site", tapBlock("a", "href='/go'"),
             "/files/frame.zip", 1, true},
            // Three clicks of one tap: one download.
            {"a button whose script clicks a hidden download link",
             tapBlock("button", "onclick='for (var i = 0; i < 3; ++i) document.getElementById(\"d\").click()'",
                      "<a id=d download href='/files/button.zip' style='display:none'></a>"),
             "/files/button.zip", 2},
        });
    });
}

// The pages that start their file in a moment get nothing when no tap opened them.
TEST(WebViewDownloadTest, APageThatStartsItsFileInAMomentGetsNothingUntapped)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        serveDownloads(server);
        testsupport::LogCapture log;
        PagesInWindow pages;
        for (const QString& way : {QStringLiteral("click"), QStringLiteral("frame"), QStringLiteral("refresh")}) {
            SCOPED_TRACE(way.toStdString());
            HandOffs desktop;
            QuestionsDelegate delegate;
            const int adsDone = server.requestCount(QStringLiteral("/ad-done"));
            auto view = openPage(pages, delegate, desktop, server.url(QStringLiteral("/moment-") + way));
            const QString refused = QStringLiteral("A page's download that no tap of the user asked for was not kept: ")
                                    + server.url(QStringLiteral("/files/%1.zip").arg(way)).toString();
            ASSERT_TRUE(runMainLoopUntil(
                [&] { return log.contains(refused) && server.requestCount(QStringLiteral("/ad-done")) > adsDone; }, 60000))
                << log.messages().join(u'\n').toStdString();
            EXPECT_TRUE(desktop.opened.empty());
            EXPECT_EQ(desktop.told, 0);
            view->setDelegate(nullptr);
            view->removeFromSuperview();
        }
    });
}

// A tap is the frame's it touched: a tap on the page lets no hidden frame of
// another site have its download, and a tap on a visible frame's own download
// button lets that frame's file leave.
TEST(WebViewDownloadTest, ATapCountsOnlyForTheFrameItTouched)
{
    testsupport::runInRealWindow([] {
        testsupport::XTestInput finger;
        ASSERT_TRUE(finger.usable());
        testsupport::LocalHttpServer server;
        testsupport::LogCapture log;
        server.onPrefix(QStringLiteral("/files/"), &attachment);
        const auto ofOtherSite = [](QUrl url) {
            url.setHost(QStringLiteral("localhost"));
            return url;
        };
        const QUrl hidden = ofOtherSite(servePage(
            server, QStringLiteral("/hidden"),
            "<html><body><a id=d download href='/files/hidden.bin'></a>"
            "<script>setInterval(function () { document.getElementById('d').click(); }, 300);</script></body></html>"));
        const QUrl viewer = ofOtherSite(servePage(
            server, QStringLiteral("/viewer"),
            tapBlock("button",
                     "onclick='var a = document.createElement(\"a\"); a.href = \"/files/viewer.bin\";"
                     " a.download = \"\"; a.click()'",
                     // Drawn, and so able to take a tap: the frame's own box shows the colour before.
                     "<script>requestAnimationFrame(function () { requestAnimationFrame(function () {"
                     " navigator.sendBeacon('/viewer-shown'); }); });</script>")));
        const QString refused = QStringLiteral("A page's download that no tap of the user asked for was not kept: ");
        PagesInWindow pages;
        const auto tapAndWait = [&](const std::function<bool()>& until) {
            const int taps = server.requestCount(QStringLiteral("/tapped"));
            finger.click(pages.host.mapToGlobal(QPoint(40, 40)));
            EXPECT_TRUE(runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/tapped")) > taps; }))
                << "the page never took the tap";
            EXPECT_TRUE(runMainLoopUntil(until, 60000)) << log.messages().join(u'\n').toStdString();
        };

        {
            SCOPED_TRACE("a tap on the page beside a hidden frame of another site");
            HandOffs desktop;
            QuestionsDelegate delegate;
            auto view = openPage(pages, delegate, desktop,
                                 servePage(server, QStringLiteral("/page"),
                                           tapBlock("div", "",
                                                    "<iframe src='" + hidden.toEncoded()
                                                        + "' style='width:2px;height:2px;border:0'></iframe>")));
            const QString hiddenRefused = refused + ofOtherSite(server.url(QStringLiteral("/files/hidden.bin"))).toString();
            ASSERT_TRUE(runMainLoopUntil([&] { return log.count(hiddenRefused) >= 1; }));
            ASSERT_TRUE(testsupport::screenShows(pages.host, QPoint(40, 40), [](QRgb c) { return c == tapColour; }));
            // Tried again and again within the tap's moments.
            int before = 0;
            tapAndWait([&] {
                if (before == 0)
                    before = log.count(hiddenRefused);
                return !desktop.opened.empty() || log.count(hiddenRefused) >= before + 3;
            });
            EXPECT_TRUE(desktop.opened.empty());
            view->setDelegate(nullptr);
            view->removeFromSuperview();
            ASSERT_TRUE(testsupport::screenShows(pages.host, QPoint(40, 40), [](QRgb c) { return c != tapColour; }));
        }
        {
            SCOPED_TRACE("a tap on a visible frame's download button");
            HandOffs desktop;
            QuestionsDelegate delegate;
            auto view = openPage(pages, delegate, desktop,
                                 servePage(server, QStringLiteral("/framed"),
                                           tapBlock("iframe", "src='" + viewer.toEncoded() + "'")));
            ASSERT_TRUE(runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/viewer-shown")) > 0; }));
            ASSERT_TRUE(testsupport::screenShows(pages.host, QPoint(40, 40), [](QRgb c) { return c == tapColour; }));
            const QUrl file = ofOtherSite(server.url(QStringLiteral("/files/viewer.bin")));
            tapAndWait([&] { return !desktop.opened.empty() || log.contains(refused + file.toString()); });
            EXPECT_EQ(desktop.opened, std::vector<QUrl>{file});
            EXPECT_EQ(desktop.told, 0);
            view->setDelegate(nullptr);
        }
    });
}

// A second download link tapped before the first one's file has come takes
// nothing from the first: each tap has its own download.
TEST(WebViewDownloadTest, TwoLinksTappedOneAfterTheOtherBothLeave)
{
    testsupport::runInRealWindow([] {
        testsupport::XTestInput finger;
        ASSERT_TRUE(finger.usable());
        testsupport::LocalHttpServer server;
        testsupport::LogCapture log;
        server.on(QStringLiteral("/first.zip"), server.held(&attachment));
        server.on(QStringLiteral("/second.zip"), &attachment);
        const QUrl page = servePage(server, QStringLiteral("/two"),
                                    tapBlock("a", "download href='/first.zip'",
                                             "<a download href='/second.zip' style='display:block;height:200px;background:#0a0'></a>"));
        PagesInWindow pages;
        HandOffs desktop;
        QuestionsDelegate delegate;
        auto view = openPage(pages, delegate, desktop, page);
        ASSERT_TRUE(testsupport::screenShows(pages.host, QPoint(40, 40), [](QRgb c) { return c == tapColour; }));
        finger.click(pages.host.mapToGlobal(QPoint(40, 40)));
        ASSERT_TRUE(runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/first.zip")) == 1; }));
        finger.click(pages.host.mapToGlobal(QPoint(40, 300)));
        ASSERT_TRUE(runMainLoopUntil([&] { return desktop.opened.size() == 1; }))
            << log.messages().join(u'\n').toStdString();
        // The first file comes only now.
        server.release();
        ASSERT_TRUE(runMainLoopUntil([&] { return desktop.opened.size() == 2; }));
        EXPECT_EQ(desktop.opened, (std::vector<QUrl>{server.url(QStringLiteral("/second.zip")), server.url(QStringLiteral("/first.zip"))}));
        EXPECT_EQ(desktop.told, 0);
        view->setDelegate(nullptr);
    });
}

// A download whose file answers only once its page has gone, as a link's
// download that the user leaves the screen on, is refused and said so, and
// the app goes on: the engine tells of it with no page to ask.
TEST(WebViewDownloadTest, ADownloadThatComesAfterItsPageHasGoneIsRefused)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        testsupport::LogCapture log;
        server.on(QStringLiteral("/late.zip"), server.held(&attachment));
        server.on(QStringLiteral("/now.zip"), &attachment);
        const QUrl leaving = servePage(server, QStringLiteral("/leaving"),
                                       "<html><body><a id=d download href='/late.zip'></a>"
                                       "<script>document.getElementById('d').click()</script></body></html>");
        PagesInWindow pages;
        HandOffs desktop;
        QuestionsDelegate delegate;
        auto view = openPage(pages, delegate, desktop, leaving);
        ASSERT_TRUE(runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/late.zip")) == 1; }));
        view->setDelegate(nullptr);
        view->setUIDelegate(nullptr);
        view->removeFromSuperview();
        view.reset();
        server.release();
        const QString refused = QStringLiteral("A download came after its page had gone; it was refused: ")
                                + server.url(QStringLiteral("/late.zip")).toString();
        ASSERT_TRUE(runMainLoopUntil([&] { return log.contains(refused); })) << log.messages().join(u'\n').toStdString();
        EXPECT_TRUE(desktop.opened.empty());
        EXPECT_EQ(desktop.told, 0);

        // A page still there is asked about its own download as before.
        const QUrl staying = servePage(server, QStringLiteral("/staying"),
                                       "<html><body><a id=d download href='/now.zip'></a>"
                                       "<script>document.getElementById('d').click()</script></body></html>");
        auto next = openPage(pages, delegate, desktop, staying);
        const QString asked = QStringLiteral("A page's download that no tap of the user asked for was not kept: ")
                              + server.url(QStringLiteral("/now.zip")).toString();
        ASSERT_TRUE(runMainLoopUntil([&] { return log.contains(asked); })) << log.messages().join(u'\n').toStdString();
        EXPECT_EQ(log.count(QStringLiteral("A download came after its page had gone")), 1);
        EXPECT_TRUE(desktop.opened.empty());
        next->setDelegate(nullptr);
    });
}

// A download whose page Qt cannot tell is refused, even for the user's tap:
// the log says why once a run, not once a download, and keeps the address's
// query out.
TEST(WebViewDownloadTest, DownloadsWhosePageCannotBeReadAreRefusedAndToldOnce)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        testsupport::LogCapture log;
        server.onPrefix(QStringLiteral("/files/"), &attachment);
        const QUrl page = servePage(
            server, QStringLiteral("/page"),
            "<html><body style='margin:0'><a href='/files/one.zip?token=s3cret' "
            "style='display:block;height:200px;background:#08f'>zip</a>"
            "<div onclick='window.tapped = true' style='height:200px'></div>"
            "<a id=two href='/files/two.zip'></a><a id=three href='/files/three.zip'></a></body></html>");
        PagesInWindow pages;
        HandOffs desktop;
        QuestionsDelegate delegate;
        WebView::setDownloadPagesReadableForTesting(false);
        struct Restore {
            ~Restore() { WebView::setDownloadPagesReadableForTesting(true); }
        } restore;
        auto view = openPage(pages, delegate, desktop, page);
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(page); }));
        const QString unread = QStringLiteral("a download's page could not be read");
        ASSERT_TRUE(pages.tapLink(*view)) << "the page never took a tap";
        ASSERT_TRUE(runMainLoopUntil([&] { return log.contains(unread); })) << log.messages().join(u'\n').toStdString();
        evaluated(*view, QStringLiteral("document.getElementById('two').click()"));
        ASSERT_TRUE(runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/files/two.zip")) == 1; }));
        // Its page read again, the next download is judged as ever: the one before it has been decided.
        WebView::setDownloadPagesReadableForTesting(true);
        evaluated(*view, QStringLiteral("document.getElementById('three').click()"));
        ASSERT_TRUE(runMainLoopUntil([&] {
            return log.contains(QStringLiteral("A page's download that no tap of the user asked for was not kept: ")
                                + server.url(QStringLiteral("/files/three.zip")).toString());
        })) << log.messages().join(u'\n').toStdString();
        EXPECT_TRUE(desktop.opened.empty());
        EXPECT_EQ(log.count(unread), 1) << log.messages().join(u'\n').toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("s3cret")));
        view->setDelegate(nullptr);
    });
}

// Downloads refused again and again, by the page and by a frame of another
// site: the engine keeps none of them, while the page is shown, once its
// screen has gone, and as the app ends on a page still asking.
TEST(WebViewDownloadTest, DownloadsRefusedWithoutEndAreNotKept)
{
    testsupport::runInRealWindow([] {
        const testsupport::LiveObjects& live = testsupport::LiveObjects::shared();
        const auto kept = [&] { return live.count("QWebEngineDownloadRequest"); };
        testsupport::LocalHttpServer server;
        testsupport::LogCapture log;
        server.onPrefix(QStringLiteral("/files/"), &attachment);
        const QByteArray asking = "<a id=d download href='/files/%1.bin'></a>"
                                  "<script>setInterval(function () { document.getElementById('d').click(); }, 30);</script>";
        QUrl frame = servePage(server, QStringLiteral("/frame"),
                               "<html><body>" + QByteArray(asking).replace("%1", "frame") + "</body></html>");
        frame.setHost(QStringLiteral("localhost"));
        const QUrl page = servePage(server, QStringLiteral("/page"),
                                    "<html><body><iframe src='" + frame.toEncoded() + "'></iframe>"
                                        + QByteArray(asking).replace("%1", "page") + "</body></html>");
        const QString refused = QStringLiteral("A page's download that no tap of the user asked for was not kept: ");
        const QString framesRefused = refused + frame.resolved(QUrl(QStringLiteral("/files/frame.bin"))).toString();
        PagesInWindow pages;
        HandOffs desktop;
        QuestionsDelegate delegate;
        auto going = openPage(pages, delegate, desktop, page);
        auto staying = openPage(pages, delegate, desktop, page);
        ASSERT_TRUE(runMainLoopUntil([&] { return log.count(refused) >= 40 && log.count(framesRefused) >= 2; }, 60000))
            << log.messages().join(u'\n').toStdString();
        EXPECT_EQ(kept(), 0);

        going->setDelegate(nullptr);
        going->removeFromSuperview();
        going.reset();
        const int before = log.count(refused);
        ASSERT_TRUE(runMainLoopUntil([&] { return log.count(refused) >= before + 40; }, 60000));
        EXPECT_EQ(kept(), 0);
        EXPECT_TRUE(desktop.opened.empty());
        EXPECT_EQ(desktop.told, 0);
        staying->setDelegate(nullptr);
    });
}
