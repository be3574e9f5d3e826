#pragma once

#include "Platform/Media/AudioPlayer.h"

namespace platform {

// Real playback through the desktop's default audio output. Without an output
// device no player is made. Main thread only.
class QtAudioBackend : public AudioBackend {
public:
    std::shared_ptr<AudioPlayer> makeFilePlayer(const QUrl& url) override;
    std::shared_ptr<AudioPlayer> makeStreamPlayer(const QUrl& url) override;
    AudioSession& session() override { return session_; }

private:
    AudioSession session_;
};

} // namespace platform
