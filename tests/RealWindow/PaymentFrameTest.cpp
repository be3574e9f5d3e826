#include "Controllers/PayPalViewController.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/NativeViewHost.h"
#include "Platform/UI/Window.h"
#include "support/FramedPages.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/RecordingPayment.h"

#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// A link that leads the whole page to the return address, over all of a page or frame.
const QByteArray returnLink = "<html><body style='margin:0'><a href='http://ReturnURL/' target='_top' "
                              "style='display:block;width:300px;height:300px;background:#08f'>pay</a></body></html>";

TEST(PaymentFrameTest, OnlyThePagesOwnLinkToTheReturnEndsThePaymentNotAFramesTopLevelLink)
{
    LocalHttpServer server;
    serveOwnAndFramedLink(server, returnLink);

    platform::Window window;
    auto root = std::make_shared<platform::ViewController>();
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    QWidget host;
    host.resize(375, 667);
    platform::NativeViewHost::attach(&window, &host, 1.0);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    auto payment = std::make_shared<RecordingPayment>();
    const QString asked = QStringLiteral("Loading URL: http://returnurl/");
    const std::pair<const char*, bool> cases[] = {{"/own", true}, {"/framed", false}};
    for (const auto& [path, completes] : cases) {
        SCOPED_TRACE(path);
        LogCapture log;
        payment->outcomes.clear();
        const QUrl address = server.url(QString::fromLatin1(path));
        auto page = std::make_shared<PayPalViewController>(address, QJsonObject{});
        page->delegate = payment;
        root->present(page, false);
        window.layoutIfNeeded();
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] { return page->webView()->url() == address && !page->webView()->isLoading(); }, 10000));
        // Clicks, paced, until the page has drawn the link and one reached it.
        QElapsedTimer pace;
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] {
                if (!pace.isValid() || pace.elapsed() > 300) {
                    pace.start();
                    if (QWidget* widget = nativePage(host))
                        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(40, 40));
                }
                return log.contains(asked);
            },
            15000));
        // Whatever the page's answer posted has run.
        bool ran = false;
        platform::DispatchQueue::main().async([&] { ran = true; });
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return ran; }, 2000));
        EXPECT_EQ(payment->outcomes, completes ? QStringList{QStringLiteral("completed")} : QStringList{});
        if (!completes) {
            // Still the payment page, as it was.
            EXPECT_EQ(root->presentedViewController(), page.get());
            EXPECT_EQ(page->webView()->url(), address);
            EXPECT_TRUE(log.contains(QStringLiteral("came from a frame inside the payment page")));
        }
        if (root->presentedViewController())
            root->dismiss(false);
    }
    platform::NativeViewHost::detach(&window);
}

} // namespace
