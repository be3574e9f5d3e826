#include "Platform/UI/WebView.h"

#include "Platform/Foundation/RunLoop.h"
#include "WebViewTestPages.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

using namespace platform;
using webviewtest::evaluated;

namespace {

class PositionDelegate : public WebViewDelegate {
public:
    void webViewRequestPosition(WebView&, PositionAnswer answer) override
    {
        Location location;
        location.latitude = 48.25;
        location.longitude = 16.5;
        location.horizontalAccuracy = 10;
        answer(location, false);
    }
};

} // namespace

// A page that silences its console ("no logs in production") before it asks
// still gets the position.
TEST(WebViewPositionTest, APageThatSilencesItsConsoleGetsThePosition)
{
    struct Case {
        const char* name;
        QByteArray silencing;
    };
    const Case cases[] = {
        {"console.debug replaced", "console.debug = function () {};"},
        {"every console method replaced",
         "['log', 'debug', 'info', 'warn', 'error'].forEach(function (m) { console[m] = function () {}; });"},
        {"the console itself replaced", "window.console = {debug: function () {}};"},
    };
    testsupport::LocalHttpServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/page%1").arg(&c - cases);
        server.on(path, [&c](const testsupport::LocalHttpServer::Request&) {
            return testsupport::LocalHttpServer::Reply{
                .body = "<html><body><script>" + c.silencing
                    + "navigator.geolocation.getCurrentPosition(function (p) { window.answer = p.coords.latitude; },"
                      " function (e) { window.answer = 'error ' + e.code; }, {timeout: 30000});"
                      "</script></body></html>",
                .contentType = "text/html"};
        });
        PositionDelegate delegate;
        auto view = std::make_shared<WebView>();
        view->setDelegate(&delegate);
        view->load(server.url(path));
        QVariant answer;
        EXPECT_TRUE(runMainLoopUntil(
            [&] { return !(answer = evaluated(*view, QStringLiteral("window.answer"))).isNull(); }, 60000));
        EXPECT_EQ(answer.toString(), QStringLiteral("48.25"));
        view->setDelegate(nullptr);
    }
}
