#pragma once

#include <QString>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace player {

class BinaryReader;

// The loaded app: the values of the app file's header and whether loading
// has finished.
class App {
public:
    static App& sharedInstance();
    void resetForTesting();

    using ProgressAction = std::function<void(float)>;
    using ConfigLoadedAction = std::function<void()>;
    using CompletionAction = std::function<void(bool)>;

    // Starts loading the app file and returns once the work is queued; then
    // stores whether the bundle's version changed. `progress` (up to eleven
    // times, percent of the file read) and `completion` (once) run on the
    // loader thread; `configLoaded`, when given, on this thread before return.
    static void createInstance(const std::optional<QString>& filePath, ProgressAction progress,
                               ConfigLoadedAction configLoaded, CompletionAction completion);
    void loadApp(const std::optional<QString>& filePath, ProgressAction progress, ConfigLoadedAction configLoaded,
                 CompletionAction completion);

    // Decodes the blocks of the file in their order, header first; runs
    // `afterHeader` (the configuration) between the header and the rest.
    // False at the first block that fails, or when the file was cut short
    // while it was read.
    static bool decodeBlocks(BinaryReader& reader, const std::function<void()>& afterHeader,
                             const ProgressAction& progress);

    // Reads the header block. False when the file ends before the header does;
    // the fields read up to then stay stored.
    bool decodeAppProperties(BinaryReader& reader);

    // Built from configUrlString; absent when that is absent or not a valid URL.
    std::optional<QUrl> configUrl() const;

    // Compares the bundle's version with the one saved at the previous launch,
    // then saves the bundle's version. True on a first launch or after a change.
    static bool checkWasUpdated();

    bool isDecoded() const { return isDecoded_.load(); }
    // Setting true posts "AppDecodedSuccessfullyNotification" on this thread.
    void setIsDecoded(bool decoded);

    bool wasUpdated() const { return wasUpdated_.load(); }
    void setWasUpdated(bool updated) { wasUpdated_.store(updated); }

    // Header values. Written by the loader before its first progress report and
    // read afterwards; the accessors guard them for readers on other threads.
    std::optional<int> tekraVersion() const;
    std::optional<QString> appId() const;
    std::optional<QString> name() const;
    std::optional<QString> version() const;
    std::optional<QString> configUrlString() const;
    int32_t appBuildTime() const;
    int8_t numberOfLanguages() const;

    // For tests and tools that set up an app without a file.
    void setAppId(const std::optional<QString>& appId);
    void setName(const std::optional<QString>& name);
    void setVersion(const std::optional<QString>& version);
    void setConfigUrlString(const std::optional<QString>& url);

private:
    App() = default;

    mutable std::mutex mutex_;
    std::optional<int> tekraVersion_;
    std::optional<QString> appId_;
    std::optional<QString> name_;
    std::optional<QString> version_;
    std::optional<QString> configUrlString_;
    int32_t appBuildTime_ = 0;
    int8_t numberOfLanguages_ = 0;
    std::atomic<bool> wasUpdated_{false};
    std::atomic<bool> isDecoded_{false};
};

} // namespace player
