/*
 * Keeps one process-wide now-playing record behind a mutex, so any thread may set it or read a
 * copy.
 */
#include "Platform/Media/NowPlayingInfoCenter.h"

namespace platform {

NowPlayingInfoCenter& NowPlayingInfoCenter::defaultCenter()
{
    static NowPlayingInfoCenter center;
    return center;
}

std::optional<NowPlayingInfo> NowPlayingInfoCenter::nowPlayingInfo() const
{
    std::lock_guard lock(mutex_);
    // Returned by value, so callers hold nothing that the lock guards.
    return info_;
}

void NowPlayingInfoCenter::setNowPlayingInfo(const std::optional<NowPlayingInfo>& info)
{
    std::lock_guard lock(mutex_);
    info_ = info;
}

} // namespace platform
