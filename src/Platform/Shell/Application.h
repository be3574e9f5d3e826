#pragma once

#include "Platform/Shell/ApplicationDelegate.h"
#include "Platform/Shell/LaunchOptions.h"

#include <QImage>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace platform {

class WindowHost;

enum class ApplicationState { inactive, active, background };

// The running app: reads the command line, sets up the bundle, home and device,
// makes the window, launches the delegate and then shows the window in a
// desktop window, or, offscreen, waits until the app is idle and writes a
// screenshot of it.
class Application {
public:
    using DelegateFactory = std::function<std::shared_ptr<ApplicationDelegate>()>;

    // The program's entry: makes the Qt application, runs the app and returns the exit code.
    static int main(int argc, char** argv, const DelegateFactory& makeDelegate);
    // Ends the process as the program does: what the web engine and the media
    // threads hold is written or let go, within a bound, and nothing is torn down.
    [[noreturn]] static void endProcess(int code);
    // An end that takes longer is cut short, said on stderr, with a status of its own.
    static constexpr std::chrono::seconds endBound{10};
    static constexpr int hungEndStatus = 3;

    Application(std::shared_ptr<ApplicationDelegate> delegate);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The one running application, if any.
    static Application* shared();

    ApplicationDelegate* delegate() const { return delegate_.get(); }
    Window* window() const { return delegate_ ? delegate_->window() : nullptr; }
    LaunchOptions& options() { return options_; }
    ApplicationState state() const { return state_; }
    // What the desktop shows as the window's title.
    QString windowTitle() const { return windowTitle_; }
    void setWindowTitle(const QString& title);

    // Reads the arguments (the program name first) and applies the shell's
    // options; false with a message on stderr when they are wrong.
    bool configure(const QStringList& arguments);
    // Makes the window, runs the delegate's launch and shows the window.
    bool launch();

    // The moves of the app's life, each telling the delegate in order.
    void resignActive();
    void enterBackground();
    void enterForeground();
    void becomeActive();
    void terminate();
    void receiveMemoryWarning();

    // SIGTERM, SIGINT and SIGHUP end the app as closing its window does:
    // through terminate, with exit status 0.
    void quitOnSignals();
    bool quitRequested() const { return quitRequested_; }
    // A write past the process's file-size limit (`ulimit -f`) fails with
    // EFBIG and is reported as a full disk is, where the signal would end
    // the process without a word. Call once, first thing.
    static void failWritesPastFileSizeLimit();

    // Held while the app works at something the screen does not show (a slow
    // download, say), so that an offscreen run does not take its picture
    // before the work has shown its result. Released when the last copy goes.
    class BusyToken {
    public:
        BusyToken();
        ~BusyToken();
        BusyToken(const BusyToken&) = delete;
        BusyToken& operator=(const BusyToken&) = delete;
    };
    static std::shared_ptr<BusyToken> beginBusy();
    static int busyCount();

    // Runs the main loop until the app is idle, or until the time is up; true
    // when idle. Idle is when the loop has nothing left to do and would wait:
    // nothing holds the app busy, no finite animation runs and no work is
    // queued on the main queue or queued or running on the global queues. Only then can nothing change
    // the screen without some outside event. HTTP requests under way count
    // for `requestWaitMs` only: a user looks at a screen whose slow pictures
    // and tiles have not come.
    bool waitUntilIdle(int timeoutMs = 60000, int requestWaitMs = defaultRequestWaitMs);
    static constexpr int defaultRequestWaitMs = 3000;
    static bool isIdle();
    // How often the window has asked to be drawn again.
    int updateRequestCount() const { return updateRequests_; }
    // The window at the device's scale.
    QImage renderWindow() const;

private:
    int exec();

    std::shared_ptr<ApplicationDelegate> delegate_;
    LaunchOptions options_;
    ApplicationState state_ = ApplicationState::inactive;
    bool terminated_ = false;
    bool quitRequested_ = false;
    int updateRequests_ = 0;
    QString windowTitle_ = QStringLiteral("Player");
    std::unique_ptr<WindowHost> host_;
};

} // namespace platform
