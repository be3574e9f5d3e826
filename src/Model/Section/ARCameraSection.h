#pragma once

#include "Model/Element/ElementTypes.h"
#include "Model/Section/Section.h"

#include <cstdint>

namespace player {

// A camera screen with an overlay image: read and kept, shown by no screen.
class ARCameraSection : public Section {
public:
    explicit ARCameraSection(int sectionId);

    // The common record, four flags and the image; the alignment and width
    // follow only when the image names an image resource.
    bool decode(BinaryReader& reader) override;

    bool allowRotation = false;
    bool allowZooming = false;
    bool allowMovement = false;
    bool allowPhoto = false;
    // Position in the resource table, kept only when it names an image; -1: none.
    int imageResource = -1;
    Alignment imageAlignment;
    int16_t perWidth = 0;
};

} // namespace player
