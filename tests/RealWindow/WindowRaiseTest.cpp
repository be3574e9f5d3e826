#include "Platform/Foundation/RunLoop.h"
#include "support/RealWindow.h"

#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// What X says of a window's state: "Normal", "Iconic" or empty.
QString xState(WId window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_STATE")});
    if (!xprop.waitForFinished(30000))
        return {};
    const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    const qsizetype at = out.indexOf(QStringLiteral("window state: "));
    return at < 0 ? QString() : out.mid(at + 14).section(QLatin1Char('\n'), 0, 0).trimmed();
}

bool windowManagerRuns()
{
    QProcess xprop;
    // Set once it has taken over the screen's windows.
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_OB_VERSION")});
    return xprop.waitForFinished(30000) && xprop.readAllStandardOutput().contains("= ");
}

// A window's place and size as xdotool gives them: X, Y, WIDTH and HEIGHT.
QMap<QString, int> windowGeometry(WId window)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    QMap<QString, int> values;
    if (!xdotool.waitForFinished(30000))
        return values;
    for (const QString& line : QString::fromLocal8Bit(xdotool.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (const qsizetype eq = line.indexOf(QLatin1Char('=')); eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1).toInt());
    return values;
}

// The shown top-level window of a process; 0 while it has none.
WId shownWindowOf(qint64 pid)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    if (!xdotool.waitForFinished(30000))
        return 0;
    return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).toULongLong();
}

// The window that the window manager says is active.
WId activeWindow()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    if (!xprop.waitForFinished(30000))
        return 0;
    const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    return out.section(QLatin1Char('#'), 1).trimmed().section(QLatin1Char(','), 0, 0).toULongLong(nullptr, 16);
}

} // namespace

// A second launch of the app on the home of a running player, bare or with a
// push message, brings the running player's window to the front, out of the
// task bar too, as the desktop's window manager shows it.
TEST(WindowRaiseTest, ALaunchHandedToTheRunningPlayerBringsItsWindowToTheFront)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "openbox is not installed (scripts/install-deps installs it): no window manager to minimise with";
    QProcess manager;
    const auto stopManager = qScopeGuard([&] { testsupport::stopProcess(manager); });
    manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(platform::runMainLoopUntil(windowManagerRuns)) << "openbox did not start";

    // A window the manager has taken on: the first one shown while it starts may be passed over.
    QWidget other;
    other.setStyleSheet(QStringLiteral("background: blue"));
    for (int tries = 0; tries < 5 && xState(other.winId()) != QLatin1String("Normal"); ++tries) {
        other.hide();
        other.show();
        // A try may run out: shorter than the waits whose running out marks the test run as broken.
        platform::runMainLoopUntil([&] { return xState(other.winId()) == QLatin1String("Normal"); }, 5000);
    }
    ASSERT_EQ(xState(other.winId()), QStringLiteral("Normal")) << "openbox manages no window";

    QTemporaryDir folder;
    const QStringList app{QStringLiteral("--bundle"), QStringLiteral(DEMO_BUNDLE_DIR), QStringLiteral("--home"),
                          folder.filePath(QStringLiteral("home"))};
    QProcess player;
    const auto stopPlayer = qScopeGuard([&] { testsupport::stopProcess(player); });
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.start(QStringLiteral(PLAYER_EXECUTABLE), app);
    WId window = 0;
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return (window = shownWindowOf(player.processId())) != 0; }))
        << "the player showed no window";
    const QMap<QString, int> frame = windowGeometry(window);
    const QPoint middle(frame.value(QStringLiteral("X")) + frame.value(QStringLiteral("WIDTH")) / 2,
                        frame.value(QStringLiteral("Y")) + frame.value(QStringLiteral("HEIGHT")) / 2);
    const QString message = folder.filePath(QStringLiteral("push.json"));
    QFile file(message);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"aps": {"alert": "Hi"}})");
    file.close();

    struct Launch {
        const char* name;
        QStringList extra;
    };
    const Launch launches[] = {
        {"bare", {}},
        {"with a push message", {QStringLiteral("--push"), message}},
    };
    for (const Launch& launch : launches) {
        SCOPED_TRACE(launch.name);
        // Another window over it, in front and active.
        other.setGeometry(QGuiApplication::primaryScreen()->geometry());
        other.show();
        other.raise();
        other.activateWindow();
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return other.isActiveWindow(); }));

        // As the user does, through the window manager.
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(window)});
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return xState(window) == QLatin1String("Iconic"); }))
            << xState(window).toStdString();

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QStringLiteral(PLAYER_EXECUTABLE), app + launch.extra);
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return second.state() == QProcess::NotRunning; }));
        ASSERT_EQ(second.exitCode(), 0);

        EXPECT_TRUE(platform::runMainLoopUntil(
            [&] {
                return xState(window) == QLatin1String("Normal") && activeWindow() == window
                       && testsupport::grabScreen().pixel(middle) != qRgb(0, 0, 255);
            }))
            << std::hex << "state " << xState(window).toStdString() << ", active window " << activeWindow()
            << " (the player's " << window << "), pixel " << testsupport::grabScreen().pixel(middle);
    }
}
