#include "Platform/Foundation/Logger.h"

#include <QFileInfo>
#include <cstdio>

namespace platform {

QString levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return QStringLiteral("DEBUG");
    case LogLevel::info: return QStringLiteral("INFO");
    case LogLevel::warning: return QStringLiteral("WARNING");
    case LogLevel::error: return QStringLiteral("ERROR");
    }
    return QStringLiteral("INFO");
}

QString LogEntry::formatted() const
{
    return QStringLiteral("%1 %2:%3 %4 - %5").arg(levelName(level), file).arg(line).arg(function, message);
}

Logger& Logger::shared()
{
    static Logger instance;
    return instance;
}

int Logger::addDestination(Destination destination)
{
    std::lock_guard lock(mutex_);
    int handle = nextHandle_++;
    destinations_.emplace_back(handle, std::move(destination));
    return handle;
}

void Logger::removeDestination(int handle)
{
    std::lock_guard lock(mutex_);
    std::erase_if(destinations_, [handle](const auto& d) { return d.first == handle; });
}

int Logger::addConsoleDestination()
{
    return addDestination([](const LogEntry& entry) {
        QByteArray line = entry.formatted().toUtf8();
        line.append('\n');
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    });
}

bool Logger::hasDestinations() const
{
    std::lock_guard lock(mutex_);
    return !destinations_.empty();
}

void Logger::write(LogLevel level, const std::function<QString()>& message, const char* file, int line,
                   const char* function)
{
    std::vector<Destination> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& d : destinations_)
            targets.push_back(d.second);
    }
    if (targets.empty())
        return;
    LogEntry entry{level, message(), QFileInfo(QString::fromUtf8(file)).fileName(), line,
                   QString::fromUtf8(function)};
    for (const auto& target : targets)
        target(entry);
}

void Logger::resetForTesting()
{
    std::lock_guard lock(mutex_);
    destinations_.clear();
}

} // namespace platform
