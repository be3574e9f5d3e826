#pragma once

#include "Model/Element/Element.h"

#include <QString>
#include <optional>

namespace player {

enum class HTMLSourceType { text = 1, resource = 2, field = 3, reference = 4, url = 5 };

// HTML content; only an inline text is kept, the other sources are read past.
class HtmlElement : public Element {
public:
    // False when the four reserved bytes at its end are missing.
    bool decode(BinaryReader& reader) override;
    // The four bytes that close the record; false, with one error line, when they are missing.
    static bool skipTail(BinaryReader& reader);
    std::shared_ptr<Element> copy() const override;

    HTMLSourceType sourceType = HTMLSourceType::text;
    std::optional<QString> source;
};

} // namespace player
