/*
 * Sends log entries to destinations that were added at run time, each taking only levels at or
 * above its own lowest. The destination list is an immutable shared snapshot, replaced whole under
 * the mutex on each add, remove or reset. A write copies that pointer under the lock and calls the
 * destinations outside it. A cached lowest level lets a write skip all work early.
 */
#include "Platform/Foundation/Logger.h"

#include <cstdio>
#include <cstring>

namespace platform {

QString levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return QStringLiteral("DEBUG");
    case LogLevel::info: return QStringLiteral("INFO");
    case LogLevel::warning: return QStringLiteral("WARNING");
    case LogLevel::error: return QStringLiteral("ERROR");
    }
    // Reached only for a value outside the four named levels; it falls back to INFO.
    return QStringLiteral("INFO");
}

std::optional<LogLevel> logLevelNamed(const QString& name)
{
    // Matches regardless of case, so "warning" and "Warning" both give LogLevel::warning; any
    // other name gives absent.
    for (LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error})
        if (name.compare(levelName(level), Qt::CaseInsensitive) == 0)
            return level;
    return std::nullopt;
}

QString LogEntry::formatted() const
{
    // Gives, for example, "ERROR Foo.cpp:42 run - failed".
    return QStringLiteral("%1 %2:%3 %4 - %5").arg(levelName(level), file).arg(line).arg(function, message);
}

Logger& Logger::shared()
{
    static Logger instance;
    return instance;
}

void Logger::updateLowest()
{
    // Starts one above error, so with no targets no level reaches it. Every caller holds mutex_
    // while this reads targets_.
    int lowest = int(LogLevel::error) + 1;
    for (const auto& t : *targets_)
        lowest = std::min(lowest, int(t.lowest));
    lowest_.store(lowest, std::memory_order_relaxed);
}

int Logger::addDestination(Destination destination, LogLevel lowest)
{
    std::lock_guard lock(mutex_);
    // Handles only grow, so a removed handle is never given out again.
    const int handle = nextHandle_++;
    // Copies the list rather than changing it, because a write in progress may still be walking
    // the old snapshot.
    auto targets = std::make_shared<Targets>(*targets_);
    targets->push_back({handle, lowest, std::move(destination)});
    targets_ = std::move(targets);
    updateLowest();
    return handle;
}

void Logger::removeDestination(int handle)
{
    std::lock_guard lock(mutex_);
    auto targets = std::make_shared<Targets>(*targets_);
    // An unknown handle leaves the copy unchanged.
    std::erase_if(*targets, [handle](const Target& t) { return t.handle == handle; });
    targets_ = std::move(targets);
    updateLowest();
}

int Logger::addConsoleDestination(LogLevel lowest)
{
    return addDestination(
        [](const LogEntry& entry) {
            QByteArray line = entry.formatted().toUtf8();
            line.append('\n');
            std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
            // Each line is flushed at once, so output isn't lost if the process ends abruptly.
            std::fflush(stderr);
        },
        lowest);
}

bool Logger::hasDestinations() const
{
    std::lock_guard lock(mutex_);
    return !targets_->empty();
}

void Logger::write(LogLevel level, const std::function<QString()>& message, const char* file, int line,
                   const char* function)
{
    if (!takes(level))
        return;
    std::shared_ptr<const Targets> targets;
    {
        std::lock_guard lock(mutex_);
        // The lock guards only this pointer copy. Destinations run unlocked, so one that adds or
        // removes destinations does not deadlock.
        targets = targets_;
    }
    std::optional<LogEntry> entry;
    for (const auto& target : *targets) {
        if (level < target.lowest)
            continue;
        // The message closure runs at most once, and only if some target takes this level. The
        // file path is cut after its last '/', so "src/a/b.cpp" becomes "b.cpp".
        if (!entry) {
            const char* name = std::strrchr(file, '/');
            entry = LogEntry{level, message(), QString::fromUtf8(name ? name + 1 : file), line,
                             QString::fromUtf8(function)};
        }
        target.destination(*entry);
    }
}

void Logger::resetForTesting()
{
    std::lock_guard lock(mutex_);
    targets_ = std::make_shared<Targets>();
    updateLowest();
}

} // namespace platform
