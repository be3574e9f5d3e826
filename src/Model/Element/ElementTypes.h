#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace player {

// A byte each: every element holds two alignments.
enum class HorizontalAlignment : uint8_t { left = 0, center = 1, right = 2 };
enum class VerticalAlignment : uint8_t { top = 0, middle = 1, bottom = 2 };

// Inline: every element of the file reads two or four of these.
constexpr std::optional<HorizontalAlignment> horizontalAlignmentFromRawValue(int raw)
{
    return unsigned(raw) <= 2 ? std::optional(static_cast<HorizontalAlignment>(raw)) : std::nullopt;
}
constexpr std::optional<VerticalAlignment> verticalAlignmentFromRawValue(int raw)
{
    return unsigned(raw) <= 2 ? std::optional(static_cast<VerticalAlignment>(raw)) : std::nullopt;
}

// A horizontal and a vertical alignment; unknown raw values read as left and top.
struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::left;
    VerticalAlignment vertical = VerticalAlignment::top;

    static constexpr Alignment fromRawValues(int horizontal, int vertical)
    {
        return {unsigned(horizontal) <= 2 ? static_cast<HorizontalAlignment>(horizontal) : HorizontalAlignment::left,
                unsigned(vertical) <= 2 ? static_cast<VerticalAlignment>(vertical) : VerticalAlignment::top};
    }
    bool operator==(const Alignment&) const = default;
};

// The kind byte in front of each child of a column.
enum class ElementType {
    none = 0,
    image = 1,
    text = 2,
    hr = 3,
    textfield = 4,
    combobox = 5,
    infobutton = 6,
    line = 7,
    button = 8,
    container = 9,
    table = 10,
    row = 11,
    calculator = 12,
    html = 13,
    popup = 14,
    bar = 15,
    switcher = 16,
    paypalCheckout = 20,
    video = 21,
};

constexpr std::optional<ElementType> elementTypeFromRawValue(int raw)
{
    if (unsigned(raw) <= 16 || raw == 20 || raw == 21)
        return static_cast<ElementType>(raw);
    return std::nullopt;
}
QString caseName(ElementType type);

// Where a text, image, text field or video takes its content.
enum class SourceType : uint8_t { res = 0, http = 1, file = 2, db = 3, variable = 4, exp = 5, text = 6 };

// Unknown raw values, negative ones included, read as res.
SourceType sourceTypeFromRawValue(int raw);

} // namespace player
