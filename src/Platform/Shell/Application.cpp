#include "Platform/Shell/Application.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Notifications/PushChannel.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/Animator.h"
#include "Platform/UI/Map/TileSettings.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/UI/WebEngineLoader.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QFontDatabase>
#include <QImageReader>
#include <QImageWriter>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

// QtCore's routines for the application's end, which its destructor runs first;
// exported, in no public header. Called alone: the rest of that destructor
// closes the display, deletes the network stack and waits without bound for
// Qt's global thread pool, and the app's worker threads may still post to the
// object it frees.
Q_CORE_EXPORT void qt_call_post_routines();

namespace platform {

namespace {
Application* current = nullptr;
std::atomic<int> busy{0};

// What the app itself keeps has been saved by now (the user defaults on every
// change, the media-cache index on entering the background); freeing the
// model piece by piece would only keep the user waiting. What others keep is
// written by the routines Qt runs as the application ends: the web engine's
// cookies and stored data once its pages and profiles have gone, and the
// media players' threads end there. Bounded: a part that hangs in its end
// loses only what it had not written.
[[noreturn]] void endProcessNow(int code)
{
    std::thread([] {
        std::this_thread::sleep_for(Application::endBound);
        // Straight to the descriptor: the hung main thread may hold the log's or stdio's lock.
        static const char line[] = "The end did not finish within 10 seconds; the process was ended without it.\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
        std::_Exit(Application::hungEndStatus);
    }).detach();
    WebEngineLoader::sharedInstance().close();
    qt_call_post_routines();
    std::fflush(nullptr);
    std::_Exit(code);
}

// The handler only writes the signal's number into this pipe; the main loop
// reads it and quits there, where anything may be called.
int signalPipe[2] = {-1, -1};

// Does nothing, and unlike ignoring the signal is not inherited by the
// programs the app starts.
void noteFileSizeSignal(int) {}

void writeSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

// Written whole or not at all, as every file the app keeps; why not, on failure.
std::optional<QString> savePng(const QImage& image, const QString& path)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    if (!writer.write(image))
        return writer.errorString();
    QString error;
    if (!AtomicFile::save(path, png, &error))
        return error;
    return std::nullopt;
}
} // namespace

Application::Application(std::shared_ptr<ApplicationDelegate> delegate) : delegate_(std::move(delegate))
{
    current = this;
    if (delegate_)
        delegate_->addLaunchOptions(options_);
}

Application::~Application()
{
    if (current == this)
        current = nullptr;
}

Application* Application::shared()
{
    return current;
}

void Application::setWindowTitle(const QString& title)
{
    windowTitle_ = title;
    if (host_)
        host_->setWindowTitle(title);
}

bool Application::configure(const QStringList& arguments)
{
    if (!options_.parse(arguments)) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(options_.errorText()), qPrintable(options_.helpText()));
        return false;
    }
    if (auto bundle = options_.bundlePath())
        AppEnvironment::setBundlePath(*bundle);
    if (auto home = options_.homePath())
        AppEnvironment::setHomePath(*home);
    if (auto kind = options_.device())
        Device::current().setKind(*kind);
    if (auto error = TileSettings::configure(AppEnvironment::bundlePath(), options_.value(TileSettings::optionName)))
        LOG_ERROR(*error);
    return true;
}

bool Application::launch()
{
    // The first screen with text or pictures would otherwise wait for the
    // system's font configuration and the image readers to load; they load
    // as soon as the main thread is free, while the app file is read.
    DispatchQueue::main().async([] {
        QFontDatabase::families();
        QImageReader::supportedImageFormats();
    });
    auto window = std::make_shared<Window>();
    window->setUpdateRequestHandler([this] {
        ++updateRequests_;
        if (host_)
            host_->scheduleRepaint();
    });
    if (delegate_) {
        delegate_->setWindow(window);
        if (!delegate_->didFinishLaunching(*this, options_))
            LOG_WARNING(QStringLiteral("The application delegate did not finish launching"));
    }
    window->makeKeyAndVisible();
    becomeActive();
    return true;
}

void Application::resignActive()
{
    if (state_ != ApplicationState::active)
        return;
    state_ = ApplicationState::inactive;
    if (delegate_)
        delegate_->willResignActive(*this);
}

void Application::enterBackground()
{
    resignActive();
    if (state_ != ApplicationState::inactive)
        return;
    state_ = ApplicationState::background;
    if (delegate_)
        delegate_->didEnterBackground(*this);
}

void Application::enterForeground()
{
    if (state_ != ApplicationState::background)
        return;
    state_ = ApplicationState::inactive;
    if (delegate_)
        delegate_->willEnterForeground(*this);
}

void Application::becomeActive()
{
    enterForeground();
    if (state_ != ApplicationState::inactive || terminated_)
        return;
    state_ = ApplicationState::active;
    if (delegate_)
        delegate_->didBecomeActive(*this);
}

void Application::terminate()
{
    if (terminated_)
        return;
    terminated_ = true;
    if (delegate_)
        delegate_->willTerminate(*this);
}

void Application::receiveMemoryWarning()
{
    if (delegate_)
        delegate_->didReceiveMemoryWarning(*this);
}

void Application::quitOnSignals()
{
    if (signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        LOG_ERROR(QStringLiteral("Could not watch for quit signals: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char byte = 0;
        int number = 0;
        while (::read(signalPipe[0], &byte, 1) == 1)
            number = byte;
        if (number == 0)
            return;
        LOG_INFO(QStringLiteral("Quitting on signal %1 (%2)").arg(number).arg(QString::fromLocal8Bit(strsignal(number))));
        if (Application* app = shared())
            app->quitRequested_ = true;
        // Every loop that runs ends, the main one and a wait for idleness alike.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

void Application::failWritesPastFileSizeLimit()
{
    struct sigaction action {};
    action.sa_handler = noteFileSizeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}

Application::BusyToken::BusyToken() { ++busy; }

Application::BusyToken::~BusyToken() { --busy; }

std::shared_ptr<Application::BusyToken> Application::beginBusy()
{
    return std::make_shared<BusyToken>();
}

int Application::busyCount()
{
    return busy.load();
}

bool Application::isIdle()
{
    return busy == 0 && Animator::runningCount() == 0 && DispatchQueue::backgroundWorkCount() == 0
        && DispatchQueue::mainWorkCount() == 0;
}

bool Application::waitUntilIdle(int timeoutMs, int requestWaitMs)
{
    QEventLoop loop;
    bool idle = false;
    bool requestWaitOver = requestWaitMs <= 0;
    // The loop is about to wait: everything posted so far has run.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        if (idle || !isIdle())
            return;
        if (const int requests = HttpClient::requestsInFlight(); requests > 0) {
            if (!requestWaitOver)
                return;
            LOG_INFO(QStringLiteral("Stopped waiting for %1 HTTP requests after %2 ms").arg(requests).arg(requestWaitMs));
        }
        idle = true;
        loop.quit();
    });
    // Also wakes the loop, should nothing else.
    QTimer requestWait;
    requestWait.setSingleShot(true);
    requestWait.setTimerType(Qt::PreciseTimer);
    QObject::connect(&requestWait, &QTimer::timeout, &loop, [&] { requestWaitOver = true; });
    requestWait.start(requestWaitMs);
    QTimer timeout;
    timeout.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    timeout.start(timeoutMs);
    if (!quitRequested_)
        loop.exec();
    // A quit ends the wait too, and is no give-up.
    if (timedOut && !idle && busy > 0)
        LOG_WARNING(QStringLiteral("Gave up waiting for the app's work after %1 ms").arg(timeoutMs));
    return idle;
}

QImage Application::renderWindow() const
{
    Window* w = window();
    if (!w)
        return {};
    return OffscreenRenderer::render(*w, Screen::main().scale());
}

int Application::exec()
{
    host_ = std::make_unique<WindowHost>(*this);
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, host_.get(), [this](Qt::ApplicationState s) {
        switch (s) {
        case Qt::ApplicationActive: becomeActive(); break;
        case Qt::ApplicationInactive: resignActive(); break;
        default: enterBackground(); break;
        }
    });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, host_.get(), [this] { terminate(); });
    host_->show();
    // A signal that came while launching was taken by a loop that ran then.
    const int code = quitRequested_ ? 0 : QApplication::exec();
    terminate();
    host_.reset();
    return code;
}

int Application::main(int argc, char** argv, const DelegateFactory& makeDelegate)
{
    failWritesPastFileSizeLimit();
    // The platform plugin is chosen when the Qt application starts.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--offscreen") == 0)
            qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("player"));

    Application app(makeDelegate ? makeDelegate() : nullptr);
    if (!app.configure(QApplication::arguments()))
        return 2;
    // The process's own data location is the app's default home, not the
    // player's folder that every app shares: what a part writes there before
    // it is given its place in the home (the web engine's first profile does)
    // stays the app's.
    QApplication::setOrganizationName(QStringLiteral("player"));
    QApplication::setApplicationName(AppEnvironment::defaultHomeName());
    if (app.options().helpRequested()) {
        std::fputs(qPrintable(app.options().helpText()), stdout);
        return 0;
    }
    app.quitOnSignals();
    // The app's socket, from the start: a second launch on this home comes here.
    auto& channel = PushChannel::shared();
    channel.setLaunchHandler([&app] {
        LOG_INFO(QStringLiteral("A second launch on this home was handed to this player"));
        if (app.host_)
            app.host_->bringToFront();
    });
    channel.listen();
    app.launch();

    const auto screenshot = app.options().screenshotPath();
    if (!screenshot && !app.options().offscreen())
        endProcessNow(app.exec());

    if (!app.waitUntilIdle() && !app.quitRequested_)
        LOG_WARNING(QStringLiteral("The app did not become idle; rendering it as it is"));
    int code = 0;
    if (screenshot && app.quitRequested_) {
        // Whoever asked for the picture must not take its absence for success.
        const QString line = QStringLiteral("No screenshot was written: the run was ended before the app was ready.");
        LOG_ERROR(line);
        std::fprintf(stderr, "%s\n", qPrintable(line));
        code = 1;
    } else if (screenshot) {
        if (const auto error = savePng(app.renderWindow(), *screenshot)) {
            const QString line = QStringLiteral("Could not write the screenshot: %1 (%2)").arg(*screenshot, *error);
            LOG_ERROR(line);
            std::fprintf(stderr, "%s\n", qPrintable(line));
            code = 1;
        }
    }
    app.enterBackground();
    app.terminate();
    endProcessNow(code);
}

void Application::endProcess(int code)
{
    endProcessNow(code);
}

} // namespace platform
