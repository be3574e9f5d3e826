/*
 * Checks, in a real window, that clicking a link to an app link acts only in the app's own page.
 * For each case, a web section loads either that page itself or a page framing another host's, and
 * a paced click lands on the link. The outcome is told by a toast on the web view or a logged
 * refusal. The window is hosted in a QWidget through NativeViewHost, and the network is simulated
 * as wifi. Both are undone at the end, and the action manager is reset.
 */
#include "Controllers/WebSectionViewController.h"

#include "Factories/SectionFactory.h"
#include "Managers/ActionManager.h"
#include "Managers/WebProtocolManager.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/NativeViewHost.h"
#include "Platform/UI/Toast.h"
#include "support/FramedPages.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/SectionStack.h"

#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// A link to an app link over the whole of a page or frame, for a real click at its top left.
QByteArray appLink(const QByteArray& target)
{
    // No margin and a 300 by 300 block from the top left, so the test's click at 40,40 falls on
    // the link.
    return "<html><body style='margin:0'><a href='faldimore://action/toast/Hi' target='" + target
           + "' style='display:block;width:300px;height:300px;background:#08f'>go</a></body></html>";
}

TEST(WebFrameClickTest, AClickOnAnAppLinkActsInTheAppsPageButNeverInAFrameOfAnotherHost)
{
    LocalHttpServer server;
    // Simulated wifi, set back to none at the end.
    platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::wifi);

    SectionStack stack;
    QWidget host;
    host.resize(375, 667);
    platform::NativeViewHost::attach(stack.window.get(), &host, 1.0);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, 60000));

    LogCapture log;
    // Logged when a page that is not the app's own asks for an app link. Its count rising marks a
    // refused click.
    const QString refused = QStringLiteral("A page that is not the app's own asked for an app link");
    // The link leads the page, or asks for a window of its own.
    struct Case {
        QByteArray target;
        const char* path;
        bool acts;
    };
    const Case cases[] = {
        {"_top", "/own", true}, {"_top", "/framed", false}, {"_blank", "/own", true}, {"_blank", "/framed", false}};
    int id = 0;
    for (const auto& [target, path, acts] : cases) {
        SCOPED_TRACE((target + path).toStdString());
        // The link is served again for each case with that case's target.
        serveOwnAndFramedLink(server, appLink(target));
        auto section = std::make_shared<WebSection>(id++);
        section->urlString = server.url(QString::fromLatin1(path)).toString();
        auto screen = std::dynamic_pointer_cast<WebSectionViewController>(SectionFactory::sectionViewController(section));
        ASSERT_NE(screen, nullptr);
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] { return screen->webView()->url() == server.url(QString::fromLatin1(path)) && !screen->webView()->isLoading(); }));
        // Clicks, paced, until the page has drawn the link and one reached it.
        const int before = log.count(refused);
        const auto toast = [&] { return platform::Toast::current(screen->webView().get()) != nullptr; };
        QElapsedTimer pace;
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] {
                // One click at most every 300 ms until the page has drawn the link. nativePage
                // gives null until the engine has a widget, and no click is sent then.
                if (!pace.isValid() || pace.elapsed() > 300) {
                    pace.start();
                    if (QWidget* page = nativePage(host))
                        QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(40, 40));
                }
                // Stops on either outcome; the checks below tell which one it was.
                return toast() || log.count(refused) > before;
            }));
        EXPECT_EQ(toast(), acts);
        // Whatever the click did, the web view stays on the page it loaded.
        EXPECT_EQ(screen->webView()->url(), server.url(QString::fromLatin1(path)));
        // Popped so the next case starts with a fresh section on the stack.
        stack.navigation->popViewController(false);
    }
    platform::NativeViewHost::detach(stack.window.get());
    platform::NetworkMonitor::shared().simulateConnectionForTesting(std::nullopt);
    ActionManager::sharedInstance().resetForTesting();
}

} // namespace
