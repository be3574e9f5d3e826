#pragma once

#include "Platform/Media/ThreadedMediaPlayer.h"

namespace platform {

// What tests may do to media players beyond their public face.
struct ThreadedMediaPlayerSeam {
    // The next player opened hands no picture until it is sought, as the
    // media backend now and then does.
    static void holdNextPictures() { ThreadedMediaPlayer::holdNextPictures_ = true; }
};

} // namespace platform
