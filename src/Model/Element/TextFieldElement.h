/*
 * Declares the text field element and its input format. Its header carries a content alignment
 * like containers and texts.
 */
#pragma once

#include "Model/Element/Element.h"

#include <QString>
#include <optional>

namespace player {

// The file stores 1 for numeric. Every other byte decodes as normal.
enum class TextFieldElementFormat { normal = 0, numeric = 1 };

// A one-line input box bound to the script variable named by `reference`.
class TextFieldElement : public Element {
public:
    bool decode(BinaryReader& reader) override;
    std::shared_ptr<Element> copy() const override;

    std::optional<QString> ref;
    SourceType sourceType = SourceType::res;
    int32_t refreshTime = 0;
    std::optional<QString> reference;
    int8_t linesNumber = 0;
    // These three are held as int but are each filled from a single byte read, so -1 here means
    // none.
    int borderShading = -1;
    int fontResource = -1;
    int fontShading = -1;
    TextFieldElementFormat format = TextFieldElementFormat::normal;
    int8_t okLabel = 0;
    int8_t cancelLabel = 0;

protected:
    bool hasContentAlignment() const override { return true; }
};

} // namespace player
