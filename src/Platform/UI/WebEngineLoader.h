#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace platform {

class WebEngineBackend;

// Loads the browser-engine library from beside the executable the first time a
// page is needed, or ahead of time on a background thread. Main thread only.
class WebEngineLoader {
public:
    static WebEngineLoader& sharedInstance();
    // Tests: forget the last attempt and look for the library at `libraryPath`
    // from now on; without one, beside the executable again.
    static void resetForTesting(std::optional<QString> libraryPath = std::nullopt);

    // Schemes to register when the engine loads.
    void addUrlScheme(const QByteArray& scheme);
    // The engine, loaded on the first call; null, after one error line, when the library can't be loaded.
    WebEngineBackend* engine();
    // Makes the context the engine shares its pictures through and loads the
    // library on a background thread, for a process that will soon show a
    // page: both take long and need not the main thread. engine() then only
    // starts it.
    void preload();
    // A preload runs: engine() is best called once it has ended.
    bool isPreloading() const;
    // Once started, the engine stays in the process and runs timers of its own
    // on the main thread, whatever a reset for testing forgets.
    static bool startedInThisProcess();
    // The process ends: the engine's pages and profiles go, so that what they
    // keep is written as Qt's routines for the application's end run. No
    // engine is handed out afterwards.
    void close();

    // While one lives, Qt's messages are the engine's own, which go to the log at
    // debug level: the engine prints its set-up when its first page is made.
    class StartingEngine {
    public:
        StartingEngine();
        ~StartingEngine();
        StartingEngine(const StartingEngine&) = delete;
        StartingEngine& operator=(const StartingEngine&) = delete;

    private:
        bool outer_;
    };

private:
    QString libraryPath() const;

    std::optional<QString> libraryPath_;
    QList<QByteArray> schemes_;
    bool tried_ = false;
    bool closed_ = false;
    // Set on the main thread; the library is handed over once the preload ends.
    bool preloadStarted_ = false;
    std::shared_ptr<struct PreloadedLibrary> preloaded_;
    WebEngineBackend* engine_ = nullptr;
};

} // namespace platform
