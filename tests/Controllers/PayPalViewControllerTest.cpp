#include "Controllers/PayPalViewController.h"

#include "Generated/L10n.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/ActivityIndicator.h"
#include "Platform/UI/Window.h"
#include "support/GeometryPrinters.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/RecordingPayment.h"
#include "support/TouchDriver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class PayPalViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.setRootViewController(root);
        window.makeKeyAndVisible();
    }
    void TearDown() override
    {
        if (root->presentedViewController())
            root->dismiss(false);
    }

    void html(const QString& path, const QByteArray& body)
    {
        // The body is copied into the handler, so the path keeps answering with the same page on
        // every request.
        server.on(path, [body](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{.body = body, .contentType = "text/html"};
        });
    }
    std::shared_ptr<PayPalViewController> open(const QUrl& url)
    {
        // The JSON object is the checkout the page is built with; here it holds only an app id.
        auto page = std::make_shared<PayPalViewController>(url, QJsonObject{{QStringLiteral("idApp"), QStringLiteral("a")}});
        // The delegate is set before presenting, so outcomes reported during the first load are
        // recorded.
        page->delegate = payment;
        root->present(page, false);
        window.layoutIfNeeded();
        return page;
    }
    // Runs the main queue until the log shows the text, then once more round
    // the queue, so that whatever the page posted meanwhile has run.
    static bool settledAfter(const LogCapture& capture, const QString& logged)
    {
        if (!platform::runMainLoopUntil([&] { return capture.contains(logged); }))
            return false;
        return roundTheQueue();
    }
    static bool roundTheQueue()
    {
        // A block posted now and then waited for marks a point on the main queue; reaching it
        // means the queue has turned round once.
        bool ran = false;
        platform::DispatchQueue::main().async([&] { ran = true; });
        return platform::runMainLoopUntil([&] { return ran; });
    }

    platform::Window window;
    std::shared_ptr<platform::ViewController> root = std::make_shared<platform::ViewController>();
    std::shared_ptr<RecordingPayment> payment = std::make_shared<RecordingPayment>();
    LocalHttpServer server;
    LogCapture log;
};

TEST_F(PayPalViewControllerTest, ThePagesOwnWayEndsThePaymentThroughAnyHostNeverAFrameOrPopup)
{
    // "localhost" is the same server under another host than the checkout's.
    QUrl foreign = server.url(QStringLiteral("/foreign"));
    // Same server under another host, so the page leaves the checkout's host before it reaches the
    // sentinel.
    foreign.setHost(QStringLiteral("localhost"));
    QUrl foreignBounce = server.url(QStringLiteral("/bounce"));
    foreignBounce.setHost(QStringLiteral("localhost"));
    const QByteArray toReturn = "<script>location.href = 'http://ReturnURL/';</script>";
    html(QStringLiteral("/direct"), "<script>location.href = 'HTTP://RETURNURL/';</script>");
    // Two pages: a form the first page posts, answered by a redirect to the return.
    html(QStringLiteral("/form"), "<form id='f' method='post' action='/confirm'><input name='ok' value='1'></form>"
                                  "<script>document.getElementById('f').submit();</script>");
    // A form POST answered by a 302 reaches the return through a redirect rather than through a
    // script.
    server.reply(QStringLiteral("/confirm"), 302, "", {{"Location", "http://ReturnURL/"}});
    html(QStringLiteral("/detour"), "<script>location.href = '/step';</script>");
    html(QStringLiteral("/step"), "<script>location.href = '/last';</script>");
    html(QStringLiteral("/last"), toReturn);
    html(QStringLiteral("/link"),
         "<a id='r' href='http://ReturnURL/'>r</a><script>document.getElementById('r').click();</script>");
    // The framed cases load a sentinel only inside an iframe; they must leave the outcomes empty
    // and the page presented.
    html(QStringLiteral("/framed"), "<iframe src='/frame'></iframe>");
    html(QStringLiteral("/frame"), toReturn);
    // window.open aims straight at the return; 200 ms later the page itself goes to the cancel
    // sentinel, which ends the case.
    html(QStringLiteral("/popup"), "<script>window.open('http://ReturnURL/');"
                                   "setTimeout(function () { location.href = 'http://CancelURL/'; }, 200);</script>");
    html(QStringLiteral("/leave"), "<script>location.href = '" + foreign.toString().toUtf8() + "';</script>");
    html(QStringLiteral("/foreign"), toReturn);
    server.reply(QStringLiteral("/hop"), 302, "", {{"Location", foreignBounce.toString().toUtf8()}});
    server.reply(QStringLiteral("/bounce"), 302, "", {{"Location", "http://ReturnURL/"}});
    html(QStringLiteral("/cancel"), "<script>location.href = 'http://CancelURL/';</script>");
    html(QStringLiteral("/framedCancel"), "<iframe src='/cancel'></iframe>");
    struct Case {
        const char* path;
        const char* awaited; // the sentinel whose question ends the case
        QStringList outcomes;
    };
    const Case cases[] = {
        {"/direct", "http://returnurl/", {"completed"}},
        {"/form", "http://returnurl/", {"completed"}},
        {"/detour", "http://returnurl/", {"completed"}},
        {"/link", "http://returnurl/", {"completed"}},
        {"/framed", "http://returnurl/", {}},
        {"/framedCancel", "http://cancelurl/", {}},
        // The popup is never made; the page then cancels by itself.
        {"/popup", "http://cancelurl/", {"cancelled"}},
        // Through another host (a bank's check), by its page or its redirect.
        {"/leave", "http://returnurl/", {"completed"}},
        {"/hop", "http://returnurl/", {"completed"}},
        {"/cancel", "http://cancelurl/", {"cancelled"}},
    };
    // Each case gets its own log capture and cleared outcomes, so it is judged only by what it
    // produced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture caseLog;
        payment->outcomes.clear();
        auto page = open(server.url(QString::fromLatin1(c.path)));
        // A case ends once its awaited sentinel has been logged and the queue has turned round
        // once more.
        ASSERT_TRUE(settledAfter(caseLog, QStringLiteral("Loading URL: ") + QString::fromLatin1(c.awaited)));
        EXPECT_EQ(payment->outcomes, c.outcomes);
        // The page stays presented exactly when no outcome was reported.
        EXPECT_EQ(root->presentedViewController() == page.get(), c.outcomes.isEmpty());
        // A page that stays stops saying that it loads.
        if (c.outcomes.isEmpty()) {
            EXPECT_TRUE(platform::runMainLoopUntil([&] { return !page->loadingIndicator()->isAnimating(); }));
        }
        if (root->presentedViewController())
            root->dismiss(false);
    }
    // Each frame's return is noted as a frame's.
    EXPECT_EQ(log.count(QStringLiteral("came from a frame inside the payment page")), 2);
}

TEST_F(PayPalViewControllerTest, ASentinelWithAQueryIsLoadedAndTheQueryIsNeverLogged)
{
    // Both the checkout URL and the sentinel carry a token in their query.
    html(QStringLiteral("/checkout"), "<script>location.href = 'http://CancelURL/?token=secret-1';</script>");
    auto page = open(server.url(QStringLiteral("/checkout?token=secret-0")));
    ASSERT_TRUE(settledAfter(log, QStringLiteral("Loading URL: http://cancelurl/")));
    // This cancel sentinel with a query reports no outcome, yet it is still logged as loaded.
    EXPECT_TRUE(payment->outcomes.isEmpty());
    // The checkout address is logged with its scheme, host and port, but no message may contain
    // text from either query.
    EXPECT_TRUE(log.contains(QStringLiteral("Loading URL: http://127.0.0.1:")));
    for (const QString& message : log.messages())
        EXPECT_FALSE(message.contains(QStringLiteral("secret"))) << message.toStdString();
}

TEST_F(PayPalViewControllerTest, AFailedLoadSaysSoAndTheCloseControlCancelsOnce)
{
    // Nothing listens on port 1.
    auto page = open(QUrl(QStringLiteral("http://127.0.0.1:1/paypal/mec/setCheckout.php")));
    // The close bar sits 20 points down and is 44 points high; the web view fills the rest, 667 -
    // 64 = 603 points.
    EXPECT_EQ(page->closeBar()->frame(), platform::Rect(0, 20, 375, 44));
    EXPECT_EQ(page->webView()->frame(), platform::Rect(0, 64, 375, 667 - 64));
    EXPECT_EQ(page->closeButton()->text(), L10n::close());

    // The failed load is reported by an alert presented on the page itself.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return page->presentedViewController() != nullptr; }));
    EXPECT_FALSE(page->loadingIndicator()->isAnimating());
    auto* alert = dynamic_cast<platform::AlertController*>(page->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), std::optional<QString>(L10n::paymentPageError()));
    EXPECT_TRUE(log.contains(QStringLiteral("Error loading: ")));
    EXPECT_TRUE(payment->outcomes.isEmpty());
    // Dismissing the alert leaves the payment page up and reports nothing.
    alert->select(alert->actions().front());
    EXPECT_EQ(root->presentedViewController(), page.get());

    window.layoutIfNeeded();
    TouchDriver finger(window);
    // The close button reports cancelled; the later close() and a round of the queue must not add
    // a second outcome.
    finger.tap(TouchDriver::centerOf(*page->closeButton()));
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !payment->outcomes.isEmpty(); }));
    page->close();
    ASSERT_TRUE(roundTheQueue());
    EXPECT_EQ(payment->outcomes, QStringList{"cancelled"});
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(PayPalViewControllerTest, AWheelTurnsOverThePageWhileThePaymentServerAnswers)
{
    // held delays the reply until release(), keeping the page loading while the wheel is checked.
    server.on(QStringLiteral("/slow"), server.held([](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{.body = "<html><body>Pay here</body></html>", .contentType = "text/html"};
    }));
    auto page = open(server.url(QStringLiteral("/slow")));
    platform::ActivityIndicator& wheel = *page->loadingIndicator();
    EXPECT_TRUE(wheel.isAnimating());
    EXPECT_FALSE(wheel.isHidden());
    EXPECT_EQ(wheel.frame().center(), page->webView()->frame().center());
    // Drawn above the page.
    const auto& subviews = page->view()->subviews();
    // A later place in the subview list is drawn on top, so the wheel must come after the web
    // view.
    EXPECT_GT(std::find(subviews.begin(), subviews.end(), page->loadingIndicator()),
              std::find(subviews.begin(), subviews.end(), page->webView()));
    server.release();
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !wheel.isAnimating(); }));
    EXPECT_TRUE(wheel.isHidden());
    // A page that simply finishes loading reports no outcome.
    EXPECT_TRUE(payment->outcomes.isEmpty());
}

// The checkout's figures are exact already: the form carries them as they
// are, cents beside a large total included.
TEST_F(PayPalViewControllerTest, TheRequestCarriesTheFiguresItIsGiven)
{
    const QJsonObject checkout{{QStringLiteral("amount"), 1000000000000000.1},
                               {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("quantity"), 3},
                                                                                {QStringLiteral("amount"), QStringLiteral("1.125")}}}},
                               {QStringLiteral("reference"), qint64(1234567890123456789)}};
    // mid(5) drops the five characters that come before the percent-encoded JSON in formBody's
    // result; the rest is decoded back into an object.
    const QJsonObject sent =
        QJsonDocument::fromJson(QByteArray::fromPercentEncoding(PayPalViewController::formBody(checkout).mid(5))).object();
    // 1000000000000000.1 must come back as the same double after being written and read.
    EXPECT_EQ(sent.value(QStringLiteral("amount")).toDouble(), 1000000000000000.1);
    EXPECT_EQ(sent.value(QStringLiteral("items")), checkout.value(QStringLiteral("items")));
    // 1234567890123456789 is above 2^53, so it compares equal only if it was written as an integer
    // and never passed through a double.
    EXPECT_EQ(sent.value(QStringLiteral("reference")).toInteger(), 1234567890123456789);
}

} // namespace
