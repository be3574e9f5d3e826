#pragma once

#include <mutex>

namespace platform {

enum class AudioSessionCategory {
    // Mixed with other apps' sound.
    ambient,
    // The app's own sound comes first and goes on in the background.
    playback,
};

// Options of a category, as bits.
namespace AudioSessionOption {
inline constexpr int none = 0;
// Other apps' sound is lowered while this one plays.
inline constexpr int duckOthers = 2;
} // namespace AudioSessionOption

// How the app's sound meets the device's other sound: a category with its
// options, and whether the session is active. A desktop has no shared audio
// policy, so the session keeps what the app asked for and never refuses;
// backends for other platforms (and tests) may.
class AudioSession {
public:
    virtual ~AudioSession() = default;

    // False when the category was refused; the previous one stays.
    virtual bool setCategory(AudioSessionCategory category, int options = AudioSessionOption::none);
    // False when the change was refused.
    virtual bool setActive(bool active);

    AudioSessionCategory category() const;
    int options() const;
    bool isActive() const;

private:
    mutable std::mutex mutex_;
    AudioSessionCategory category_ = AudioSessionCategory::ambient;
    int options_ = AudioSessionOption::none;
    bool active_ = false;
};

} // namespace platform
