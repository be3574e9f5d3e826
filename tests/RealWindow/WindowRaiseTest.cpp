#include "Platform/Foundation/RunLoop.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/Window.h"
#include "support/RealWindow.h"
#include "support/TestHome.h"

#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// What X says of a window's state: "Normal", "Iconic" or empty.
QString xState(WId window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_STATE")});
    if (!xprop.waitForFinished(5000))
        return {};
    const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    const qsizetype at = out.indexOf(QStringLiteral("window state: "));
    return at < 0 ? QString() : out.mid(at + 14).section(QLatin1Char('\n'), 0, 0).trimmed();
}

bool reddish(QRgb c)
{
    return qRed(c) > 150 && qGreen(c) < 60 && qBlue(c) < 60;
}

bool windowManagerRuns()
{
    QProcess xprop;
    // Set once it has taken over the screen's windows.
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_OB_VERSION")});
    return xprop.waitForFinished(5000) && xprop.readAllStandardOutput().contains("= ");
}

} // namespace

// A second launch brings the running app's window to the front, out of the
// task bar too, as the desktop's window manager shows it.
TEST(WindowRaiseTest, AWindowBroughtToTheFrontIsUnminimisedRaisedAndActive)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "openbox is not installed (scripts/install-deps installs it): no window manager to minimise with";
    QProcess manager;
    manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(platform::runMainLoopUntil(windowManagerRuns, 10000)) << "openbox did not start";

    // A window the manager has taken on: the first one shown while it starts may be passed over.
    QWidget other;
    other.setStyleSheet(QStringLiteral("background: blue"));
    for (int tries = 0; tries < 5 && xState(other.winId()) != QLatin1String("Normal"); ++tries) {
        other.hide();
        other.show();
        platform::runMainLoopUntil([&] { return xState(other.winId()) == QLatin1String("Normal"); }, 2000);
    }
    ASSERT_EQ(xState(other.winId()), QStringLiteral("Normal")) << "openbox manages no window";

    testsupport::TestHome home;
    platform::Application app(std::make_shared<platform::ApplicationDelegate>());
    app.launch();
    app.window()->setBackgroundColor(platform::Color(200 / 255.0, 0, 0, 1));
    auto host = testsupport::showAppWindow(app);
    ASSERT_TRUE(host);
    // Another window over it, in front and active.
    other.setGeometry(host->frameGeometry());
    other.show();
    other.raise();
    other.activateWindow();
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return other.isActiveWindow(); }, 5000));

    // As the user does, through the window manager.
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(host->winId())});
    ASSERT_TRUE(platform::runMainLoopUntil(
        [&] { return xState(host->winId()) == QLatin1String("Iconic") && host->isMinimized(); }, 5000))
        << xState(host->winId()).toStdString();

    host->bringToFront();
    const QPoint middle(host->width() / 2, host->height() / 2);
    EXPECT_TRUE(platform::runMainLoopUntil(
        [&] {
            return xState(host->winId()) == QLatin1String("Normal") && host->isActiveWindow()
                   && reddish(testsupport::screenPixel(testsupport::grabScreen(), *host, middle));
        },
        5000))
        << "state " << xState(host->winId()).toStdString() << ", active " << host->isActiveWindow() << ", pixel "
        << std::hex << testsupport::screenPixel(testsupport::grabScreen(), *host, middle);

    app.window()->setUpdateRequestHandler(nullptr);
    host.reset();
    manager.terminate();
    manager.waitForFinished(5000);
}
