/*
 * Declares the inline video element and when its playback starts.
 */
#pragma once

#include "Model/Element/Element.h"

#include <QString>
#include <optional>

namespace player {

// The file stores the mode as one byte.
enum class VideoPlayMode { onload = 0, onshow = 1, ontouch = 2 };

// A video played inline, with an optional thumbnail.
class VideoElement : public Element {
public:
    bool decode(BinaryReader& reader) override;
    std::shared_ptr<Element> copy() const override;

    // True only when more than one pass is asked for. Loops of 1 gives false, 3 gives true.
    bool loop() const { return loops > 1; }

    SourceType videoSrcType = SourceType::res;
    std::optional<QString> videoRef;
    SourceType thumbSrcType = SourceType::res;
    std::optional<QString> thumbRef;
    int32_t refreshTime = 0;
    VideoPlayMode playMode = VideoPlayMode::ontouch;
    // Zero only before decode, which turns a stored 0 into 1.
    int8_t loops = 0;
    bool pausable = false;
};

} // namespace player
