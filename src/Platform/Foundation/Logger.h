#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

enum class LogLevel { debug, info, warning, error };

QString levelName(LogLevel level);
// "debug", "info", "warning" or "error", in any case; none for anything else.
std::optional<LogLevel> logLevelNamed(const QString& name);

struct LogEntry {
    LogLevel level;
    QString message;
    QString file; // file name without its folders
    int line;
    QString function;

    // "LEVEL file:line function - message"
    QString formatted() const;
};

// A small logging library: entries go to the destinations added to it and
// nowhere before the first one is added. Each destination takes entries from
// its own lowest level up; an entry no destination takes is dropped before its
// message is built. Destinations write synchronously, in call order.
class Logger {
public:
    using Destination = std::function<void(const LogEntry&)>;

    static Logger& shared();

    // Returns a handle for removeDestination.
    int addDestination(Destination destination, LogLevel lowest = LogLevel::debug);
    void removeDestination(int handle);
    // Writes formatted lines to standard error.
    int addConsoleDestination(LogLevel lowest = LogLevel::debug);
    bool hasDestinations() const;

    // True when some destination takes entries of the level and the calling
    // thread is not silenced; cheap enough to ask before every entry.
    bool takes(LogLevel level) const
    {
        return int(level) >= lowest_.load(std::memory_order_relaxed) && silenced_ == 0;
    }

    // While one lives, nothing is logged on its thread: for work that repeats
    // work whose entries were written once already.
    class Silence {
    public:
        Silence() { ++silenced_; }
        ~Silence() { --silenced_; }
        Silence(const Silence&) = delete;
        Silence& operator=(const Silence&) = delete;
    };

    void write(LogLevel level, const std::function<QString()>& message, const char* file, int line,
               const char* function);

    void resetForTesting();

private:
    struct Target {
        int handle;
        LogLevel lowest;
        Destination destination;
    };
    using Targets = std::vector<Target>;

    void updateLowest();

    mutable std::mutex mutex_;
    // Replaced whole on change, so a write holds the lock only to copy a pointer.
    std::shared_ptr<const Targets> targets_ = std::make_shared<Targets>();
    // The lowest level any destination takes; past error when there is none.
    std::atomic<int> lowest_{int(LogLevel::error) + 1};
    int nextHandle_ = 1;
    static inline thread_local int silenced_ = 0;
};

} // namespace platform

#define PLAYER_LOG(level, msg)                                                                                   \
    do {                                                                                                         \
        auto& playerLogger = ::platform::Logger::shared();                                                       \
        if (playerLogger.takes(level))                                                                           \
            playerLogger.write(level, [&]() -> QString { return (msg); }, __FILE__, __LINE__, __func__);         \
    } while (false)
#define LOG_DEBUG(msg) PLAYER_LOG(::platform::LogLevel::debug, msg)
#define LOG_INFO(msg) PLAYER_LOG(::platform::LogLevel::info, msg)
#define LOG_WARNING(msg) PLAYER_LOG(::platform::LogLevel::warning, msg)
#define LOG_ERROR(msg) PLAYER_LOG(::platform::LogLevel::error, msg)
