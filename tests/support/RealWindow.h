#pragma once

#include <QImage>
#include <QPoint>
#include <functional>
#include <memory>

class QProcess;
class QWidget;

namespace platform {
class Application;
class WindowHost;
} // namespace platform

namespace testsupport {

// Native pages draw only in a real X window: the test that calls this runs
// again in a child process under scripts/with-xvfb, where `body` runs; the calling
// test passes when the child's run passed. Skips only without Xvfb.
void runInRealWindow(const std::function<void()>& body);
// True in the child process that runs under Xvfb.
bool inRealWindow();

// Ends a process the test started, as closing it would, and by force when it
// does not end that way.
void stopProcess(QProcess& process);

// The whole screen as X shows it, native windows included.
QImage grabScreen();
// The colour that the screen shows at a point of `widget`.
QRgb screenPixel(const QImage& screen, const QWidget& widget, const QPoint& point);
// Waits until the screen shows, at `point` of `widget`, a colour that passes
// `check`. A minute: a cold web engine on a loaded machine takes seconds to
// draw a page, and only a fault takes that long.
bool screenShows(const QWidget& widget, const QPoint& point, const std::function<bool(QRgb)>& check);

// The app's desktop window at the screen's top left, repainted whenever the
// app asks, as the application does with the host it shows; null when X never
// shows it. Clear the app window's update handler before dropping the host.
std::unique_ptr<platform::WindowHost> showAppWindow(platform::Application& app);

} // namespace testsupport
