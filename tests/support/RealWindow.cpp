#include "support/RealWindow.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/Window.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace testsupport {

namespace {
constexpr const char* childMarker = "PLAYER_TEST_REAL_WINDOW";
} // namespace

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool inRealWindow()
{
    return qEnvironmentVariableIsSet(childMarker);
}

void runInRealWindow(const std::function<void()>& body)
{
    if (inRealWindow()) {
        body();
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it): no real X window to test in";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childMarker), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XVFB_SCREEN"), QStringLiteral("800x800x24"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // A group of its own, so that its X server and everything under it can go
    // together: a server left behind keeps this process's descriptors open.
    child.setChildProcessModifier([] { ::setpgid(0, 0); });
    child.start(QStringLiteral("bash"), {QStringLiteral(PLAYER_TESTS_DIR "/../scripts/with-xvfb"),
                                         QCoreApplication::applicationFilePath(),
                                         QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
    ASSERT_TRUE(child.waitForStarted(30000)) << "the run under Xvfb did not start";
    const pid_t group = pid_t(child.processId());
    // The run's own waits bound it, and give up quickly once the test run has
    // met a broken path; only a hung run reaches this bound, short of ctest's.
    const bool ended = child.waitForFinished(280000);
    ::kill(-group, ended ? SIGKILL : SIGTERM);
    if (!ended && !child.waitForFinished(5000))
        ::kill(-group, SIGKILL);
    child.waitForFinished(5000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    ASSERT_TRUE(ended) << "the run under Xvfb did not end: " << qPrintable(output);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << qPrintable(output);
}

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

QRgb screenPixel(const QImage& screen, const QWidget& widget, const QPoint& point)
{
    const QPoint at = widget.mapToGlobal(point) * widget.devicePixelRatioF();
    return screen.valid(at) ? screen.pixel(at) : 0;
}

bool screenShows(const QWidget& widget, const QPoint& point, const std::function<bool(QRgb)>& check)
{
    // Only that pixel: grabbing the whole screen at every turn holds up the
    // main thread, from which the web engine shows its pages, for most of the wait.
    return platform::runMainLoopUntil([&] {
        const QPoint at = widget.mapToGlobal(point);
        const QImage pixel = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
        return check(pixel.isNull() ? 0 : pixel.pixel(0, 0));
    }, 60000);
}

std::unique_ptr<platform::WindowHost> showAppWindow(platform::Application& app)
{
    auto host = std::make_unique<platform::WindowHost>(app);
    app.window()->setUpdateRequestHandler([shown = host.get()] { shown->scheduleRepaint(); });
    host->move(0, 0);
    host->show();
    if (!platform::runMainLoopUntil([&] { return host->windowHandle() && host->windowHandle()->isExposed(); })) {
        app.window()->setUpdateRequestHandler(nullptr);
        return nullptr;
    }
    return host;
}

} // namespace testsupport
