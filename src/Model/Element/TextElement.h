#pragma once

#include "Model/Element/Element.h"
#include "Utils/OutOfLineOptional.h"

#include <QString>
#include <optional>

namespace player {

// A text from the text store (a text resource named by `ref`) or from a
// collection field (`ref` names the field).
class TextElement : public Element {
public:
    bool decode(BinaryReader& reader) override;
    std::shared_ptr<Element> copy() const override;

    // Ordered for size, and as wide as the file has them: the first three
    // fill the padding after the element's own fields.
    SourceType sourceType = SourceType::res;
    int8_t perX = 0;
    int16_t fontResource = -1;
    std::optional<QString> ref;
    int32_t refreshTime = 0;
    int8_t fontShading = -1;
    int8_t fontBoldShading = -1;
    // Almost always absent: out of line.
    OutOfLineOptional<QString> fieldId;
    OutOfLineOptional<QString> fontSize;

protected:
    bool hasContentAlignment() const override { return true; }
    // Header and text fields of a copy; the refresh time is not carried over.
    void copyText(const TextElement& source);
};

} // namespace player
