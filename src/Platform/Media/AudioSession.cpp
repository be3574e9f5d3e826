/*
 * Stores the category, options and active flag under one mutex, so the getters and setters can be
 * called from any thread. This base never refuses a change, so both setters always return true.
 */
#include "Platform/Media/AudioSession.h"

namespace platform {

bool AudioSession::setCategory(AudioSessionCategory category, int options)
{
    std::lock_guard lock(mutex_);
    category_ = category;
    options_ = options;
    return true;
}

bool AudioSession::setActive(bool active)
{
    std::lock_guard lock(mutex_);
    active_ = active;
    return true;
}

AudioSessionCategory AudioSession::category() const
{
    std::lock_guard lock(mutex_);
    return category_;
}

int AudioSession::options() const
{
    std::lock_guard lock(mutex_);
    return options_;
}

bool AudioSession::isActive() const
{
    std::lock_guard lock(mutex_);
    return active_;
}

} // namespace platform
