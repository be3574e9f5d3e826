#include "Platform/UI/WebEngineLoader.h"

#include "Platform/Foundation/AppEnvironment.h"

#include "Platform/Foundation/Logger.h"
#include "Platform/UI/WebEngineBackend.h"
#include "Platform/UI/WebView.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QOpenGLContext>
#include <QThread>

#include <QLoggingCategory>
#include <atomic>
#include <mutex>
#include <thread>

// QtGui's hook for the context that every OpenGL user shares; exported, in no public header.
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace platform {

// Written by the preload's thread, read on the main thread once `done` is seen.
struct PreloadedLibrary {
    std::atomic<bool> done{false};
    QLibrary* library = nullptr;
};

namespace {

// The engine shares its pictures with the window through this context, and
// expects it before its library loads. Qt makes it at start for programs that
// link the engine, at the cost of an OpenGL stack that most apps never use.
void shareOpenGLContext(QThread* mainThread)
{
    // A preload makes it on its thread; a page asked for meanwhile must not make a second one.
    static std::mutex making;
    const std::lock_guard<std::mutex> lock(making);
    if (QOpenGLContext::globalShareContext())
        return;
    auto* context = new QOpenGLContext;
    context->create();
    // Made on a worker thread by a preload; the engine uses it from the main thread.
    if (context->thread() != mainThread)
        context->moveToThread(mainThread);
    qt_gl_set_global_share_context(context);
}

// Read by whichever thread logs.
std::atomic<bool> startingEngine{false};
QtMessageHandler otherMessages = nullptr;

// What the engine prints about itself while it starts (its set-up, its
// sandbox) and its context's category go to the log at debug level.
void routeEngineMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool engine = startingEngine || (context.category && qstrncmp(context.category, "qt.webengine", 12) == 0);
    if (!engine) {
        otherMessages(type, context, message);
        return;
    }
    LOG_DEBUG(QStringLiteral("Web engine: ") + message.trimmed());
}

bool& startedOnce()
{
    static bool started = false;
    return started;
}

WebEngineBackend*& startedEngine()
{
    static WebEngineBackend* engine = nullptr;
    return engine;
}

} // namespace

WebEngineLoader::StartingEngine::StartingEngine() : outer_(startingEngine.load())
{
    startingEngine = true;
    static const bool installed = [] {
        otherMessages = qInstallMessageHandler(routeEngineMessages);
        return true;
    }();
    Q_UNUSED(installed);
}

WebEngineLoader::StartingEngine::~StartingEngine()
{
    startingEngine = outer_;
}

WebEngineLoader& WebEngineLoader::sharedInstance()
{
    // Never destroyed: pages may outlive every function-local static.
    static auto* loader = new WebEngineLoader;
    return *loader;
}

void WebEngineLoader::resetForTesting(std::optional<QString> libraryPath)
{
    WebEngineLoader& loader = sharedInstance();
    loader.libraryPath_ = std::move(libraryPath);
    loader.tried_ = false;
    loader.engine_ = nullptr;
    loader.preloadStarted_ = false;
    loader.preloaded_.reset();
}

void WebEngineLoader::close()
{
    closed_ = true;
    // Also one a reset for testing forgot: the engine stays once it ran.
    if (WebEngineBackend* engine = startedEngine())
        engine->close();
}

bool WebEngineLoader::startedInThisProcess()
{
    return startedOnce();
}

void WebEngineLoader::addUrlScheme(const QByteArray& scheme)
{
    if (!schemes_.contains(scheme))
        schemes_.append(scheme);
}

QString WebEngineLoader::libraryPath() const
{
    if (libraryPath_)
        return *libraryPath_;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(PLAYER_WEBENGINE_LIBRARY));
}

WebEngineBackend* WebEngineLoader::engine()
{
    if (closed_)
        return nullptr;
    if (tried_)
        return engine_;
    tried_ = true;
    if (!QCoreApplication::instance()) {
        LOG_ERROR(QStringLiteral("Could not load the web engine: there is no application yet"));
        return nullptr;
    }
    const StartingEngine starting;
    // The engine can't be unloaded once it ran; the library stays for the life of the process.
    QLibrary* library = nullptr;
    if (preloaded_ && preloaded_->done)
        library = preloaded_->library;
    else {
        shareOpenGLContext(QThread::currentThread());
        library = new QLibrary(libraryPath());
    }
    auto entry = reinterpret_cast<WebEngineEntryPoint>(library->resolve(webEngineEntryPointName));
    if (!entry) {
        LOG_ERROR(QStringLiteral("Could not load the web engine; web pages will fail to load: ") + library->errorString());
        delete library;
        return nullptr;
    }
    engine_ = entry(schemes_);
    if (engine_) {
        startedOnce() = true;
        startedEngine() = engine_;
        // The app's own, as a phone keeps a web view's data for its app.
        engine_->setStorageFolders(AppEnvironment::homeFolder() + QStringLiteral("/WebData"),
                                   AppEnvironment::cachesPath() + QStringLiteral("/WebData"));
        engine_->setFileRefusalHandler(&WebView::logRefusedFile);
        engine_->setUnownedDownloadHandler(&WebView::logUnownedDownload);
        engine_->setUnreadDownloadHandler(&WebView::logUnreadDownload);
        for (const QString& off : engine_->qtWorkaroundsOff())
            LOG_WARNING(QStringLiteral("Qt is not as the player reads it: ") + off);
    }
    return engine_;
}

void WebEngineLoader::preload()
{
    if (preloadStarted_ || tried_ || !QCoreApplication::instance())
        return;
    preloadStarted_ = true;
    auto preloaded = std::make_shared<PreloadedLibrary>();
    preloaded_ = preloaded;
    // A thread of its own: the pool's threads may all be busy with the app's downloads.
    std::thread([preloaded, path = libraryPath(), mainThread = QThread::currentThread()] {
        shareOpenGLContext(mainThread);
        auto* library = new QLibrary(path);
        // A library that fails to load fails again in engine(), which says why.
        library->load();
        preloaded->library = library;
        preloaded->done = true;
    }).detach();
}

bool WebEngineLoader::isPreloading() const
{
    return preloaded_ && !preloaded_->done && !tried_;
}

} // namespace platform
