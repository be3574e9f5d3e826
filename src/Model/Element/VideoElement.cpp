/*
 * Reads and copies inline videos: two source-and-reference pairs, for the video and its thumbnail,
 * then play mode, loop count and a pausable flag.
 */
#include "Model/Element/VideoElement.h"

#include "Utils/BinaryReader.h"

namespace player {

bool VideoElement::decode(BinaryReader& reader)
{
    if (!Element::decode(reader))
        return false;
    videoSrcType = sourceTypeFromRawValue(reader.readByte());
    videoRef = reader.readString();
    refreshTime = reader.readInt();
    thumbSrcType = sourceTypeFromRawValue(reader.readByte());
    thumbRef = reader.readString();
    const int mode = reader.readByte();
    // Modes 0 and 1 keep their value. 2 and every unknown byte give ontouch.
    playMode = (mode == 0 || mode == 1) ? static_cast<VideoPlayMode>(mode) : VideoPlayMode::ontouch;
    loops = reader.readByte();
    // A stored 0 means play once, so loops is at least 1 after decode unless the byte was
    // negative.
    if (loops == 0)
        loops = 1;
    pausable = reader.readByte() == 1;
    return true;
}

std::shared_ptr<Element> VideoElement::copy() const
{
    auto element = std::make_shared<VideoElement>();
    element->copyHeader(*this);
    element->videoSrcType = videoSrcType;
    element->videoRef = videoRef;
    element->thumbSrcType = thumbSrcType;
    element->thumbRef = thumbRef;
    element->refreshTime = refreshTime;
    element->playMode = playMode;
    element->loops = loops;
    element->pausable = pausable;
    return element;
}

} // namespace player
