#pragma once

#include "Model/Element/Element.h"

namespace player {

enum class LineStyle : uint8_t { none = 0, solid = 1, dashed = 2, dotted = 3, shaded = 4 };

// A horizontal separator.
class LineElement : public Element {
public:
    bool decode(BinaryReader& reader) override;
    std::shared_ptr<Element> copy() const override;

    // As wide as the file has it, to fit in the padding after the element's fields.
    int16_t fontResource = -1;
    LineStyle style = LineStyle::none;
};

} // namespace player
