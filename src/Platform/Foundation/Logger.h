#pragma once

#include <QString>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {

enum class LogLevel { debug, info, warning, error };

QString levelName(LogLevel level);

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
// nowhere before the first one is added. Messages are built only when some
// destination will write them. Destinations write synchronously, in call order.
class Logger {
public:
    using Destination = std::function<void(const LogEntry&)>;

    static Logger& shared();

    // Returns a handle for removeDestination.
    int addDestination(Destination destination);
    void removeDestination(int handle);
    // Writes formatted lines to standard error.
    int addConsoleDestination();
    bool hasDestinations() const;

    void write(LogLevel level, const std::function<QString()>& message, const char* file, int line,
               const char* function);

    void resetForTesting();

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, Destination>> destinations_;
    int nextHandle_ = 1;
};

} // namespace platform

#define PLAYER_LOG(level, msg) \
    ::platform::Logger::shared().write(level, [&]() -> QString { return (msg); }, __FILE__, __LINE__, __func__)
#define LOG_DEBUG(msg) PLAYER_LOG(::platform::LogLevel::debug, msg)
#define LOG_INFO(msg) PLAYER_LOG(::platform::LogLevel::info, msg)
#define LOG_WARNING(msg) PLAYER_LOG(::platform::LogLevel::warning, msg)
#define LOG_ERROR(msg) PLAYER_LOG(::platform::LogLevel::error, msg)
