#include "Platform/UI/WebView.h"
#include "support/LogCapture.h"
#include "WebViewTestPages.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace webviewtest;

namespace {

// What the page hands to the desktop's programs.
class HandOffs : public WebViewUIDelegate {
public:
    void webViewOpenExternally(WebView&, const QUrl& url) override { opened.push_back(url); }
    std::vector<QUrl> opened;
};

} // namespace

// A download leaves the app only for the user's tap on the page itself, one
// per tap: not for hidden frames, a script's clicks, nor a frame of another
// site, tapped or not.
TEST(WebViewDownloadTest, ADownloadLeavesOnlyOnTheUsersTapInThePageOnePerTap)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        testsupport::LogCapture log;
        const auto attachment = [](const testsupport::LocalHttpServer::Request&) {
            return testsupport::LocalHttpServer::Reply{
                .body = "PK", .contentType = "application/zip", .headers = {{"Content-Disposition", "attachment"}}};
        };
        for (const QString& path : {QStringLiteral("/pack.zip"), QStringLiteral("/file"), QStringLiteral("/ad.bin"),
                                    QStringLiteral("/ad-tapped.bin")})
            server.on(path, attachment);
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
              "  window.attempts = setInterval(function () { var f = document.createElement('iframe');"
              "    f.style.display = 'none'; f.src = '/file?k=' + ++k; document.body.appendChild(f);"
              "    document.getElementById('s').click(); }, 50); }"
              "hostile();</script></body></html>");
        const QString refused = QStringLiteral("A page's download that no tap of the user asked for was not kept: ");
        PagesInWindow pages;
        HandOffs desktop;
        QuestionsDelegate delegate;
        auto view = std::make_shared<WebView>();
        view->setDelegate(&delegate);
        view->setUIDelegate(&desktop);
        pages.show(view);
        view->load(page);

        // Untapped: the hidden frames, the page's script and the ad all try, and get nothing.
        ASSERT_TRUE(runMainLoopUntil(
            [&] {
                // The engine drops a download that the frame's next one overtakes,
                // the more so on a busy machine: not every click reaches the server.
                return log.count(refused) >= 20
                    && log.count(refused + ad.resolved(QUrl(QStringLiteral("/ad.bin"))).toString()) >= 1;
            },
            60000))
            << log.count(refused);
        EXPECT_TRUE(desktop.opened.empty());
        evaluated(*view, QStringLiteral("clearInterval(window.attempts)"));

        // A tap inside the ad is the ad's, not the page's.
        const QString adTapped = refused + ad.resolved(QUrl(QStringLiteral("/ad-tapped.bin"))).toString();
        // The engine drops a download the frame's next one overtakes: the ad's own
        // clicks are over before the first tap, and a tap whose request came but
        // was not refused is tapped again.
        ASSERT_TRUE(runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/ad-done")) == 1; }));
        int adTaps = 0;
        ASSERT_TRUE(runMainLoopUntil([&] {
            if (log.contains(adTapped))
                return true;
            if (server.requestCount(QStringLiteral("/ad-tapped.bin")) == adTaps) {
                QTest::mouseClick(testsupport::nativePage(pages.host), Qt::LeftButton, {}, QPoint(40, 500));
                ++adTaps;
            }
            return false;
        }));
        EXPECT_TRUE(desktop.opened.empty());

        // The user's tap on the page's link hands its download over, once.
        ASSERT_TRUE(pages.tapLink(*view)) << "the page never took a tap";
        ASSERT_TRUE(runMainLoopUntil([&] { return !desktop.opened.empty(); }));
        EXPECT_EQ(desktop.opened, std::vector<QUrl>{server.url(QStringLiteral("/pack.zip"))});
        EXPECT_TRUE(log.contains(QStringLiteral("A page's download was handed to the desktop: ")
                                 + server.url(QStringLiteral("/pack.zip")).toString()));
        // What comes after that tap gets nothing.
        const int before = log.count(refused);
        evaluated(*view, QStringLiteral("hostile()"));
        ASSERT_TRUE(runMainLoopUntil([&] { return log.count(refused) >= before + 20; }));
        EXPECT_EQ(desktop.opened.size(), 1u);
        view->setDelegate(nullptr);
    });
}
