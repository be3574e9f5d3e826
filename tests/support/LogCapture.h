#pragma once

#include "Platform/Foundation/Logger.h"

#include <QStringList>
#include <mutex>

namespace testsupport {

// Records every log entry written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        handle_ = platform::Logger::shared().addDestination([this](const platform::LogEntry& e) {
            std::lock_guard lock(mutex_);
            entries_.push_back(e);
        });
    }
    ~LogCapture() { platform::Logger::shared().removeDestination(handle_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<platform::LogEntry> entries() const
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    QStringList messages() const
    {
        QStringList out;
        for (const auto& e : entries())
            out << e.message;
        return out;
    }
    // True when some message contains the text.
    bool contains(const QString& text) const
    {
        for (const auto& m : messages())
            if (m.contains(text))
                return true;
        return false;
    }
    int count(const QString& text) const
    {
        int n = 0;
        for (const auto& m : messages())
            n += m.contains(text) ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<platform::LogEntry> entries_;
    int handle_ = 0;
};

} // namespace testsupport
