#pragma once

#include <QString>
#include <mutex>
#include <optional>

namespace platform {

// What the system shows about the sound playing now. A desktop has no lock
// screen to show it on, so it is kept as data for whoever wants to show it.
struct NowPlayingInfo {
    QString title;
    // Seconds.
    double elapsedPlaybackTime = 0;
    double playbackDuration = 0;

    bool operator==(const NowPlayingInfo&) const = default;
};

class NowPlayingInfoCenter {
public:
    static NowPlayingInfoCenter& defaultCenter();

    std::optional<NowPlayingInfo> nowPlayingInfo() const;
    void setNowPlayingInfo(const std::optional<NowPlayingInfo>& info);

private:
    mutable std::mutex mutex_;
    std::optional<NowPlayingInfo> info_;
};

} // namespace platform
