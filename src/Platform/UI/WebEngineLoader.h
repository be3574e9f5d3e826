#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace platform {

class WebEngineBackend;

// Loads the browser-engine library from beside the executable the first time a
// page is needed. Main thread only.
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
    // Once started, the engine stays in the process and runs timers of its own
    // on the main thread, whatever a reset for testing forgets.
    static bool startedInThisProcess();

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
    WebEngineBackend* engine_ = nullptr;
};

} // namespace platform
