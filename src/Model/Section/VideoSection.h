#pragma once

#include "Model/Element/ElementTypes.h"
#include "Model/Section/Section.h"

namespace player {

// A video section: read and kept, shown by no screen.
class VideoSection : public Section {
public:
    explicit VideoSection(int sectionId)
        : Section(sectionId)
    {
    }

    bool decode(BinaryReader& reader) override;

    std::shared_ptr<Action> action;
    Alignment videoAligment;
    int16_t perWidth = 0;
    int8_t videoOrientation = 0;
};

} // namespace player
