#pragma once

#include <QString>
#include <optional>

namespace player {

enum class HorizontalAlignment { left = 0, center = 1, right = 2 };
enum class VerticalAlignment { top = 0, middle = 1, bottom = 2 };

std::optional<HorizontalAlignment> horizontalAlignmentFromRawValue(int raw);
std::optional<VerticalAlignment> verticalAlignmentFromRawValue(int raw);

// A horizontal and a vertical alignment; unknown raw values read as left and top.
struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::left;
    VerticalAlignment vertical = VerticalAlignment::top;

    static Alignment fromRawValues(int horizontal, int vertical);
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

std::optional<ElementType> elementTypeFromRawValue(int raw);
QString caseName(ElementType type);

// Where a text, image, text field or video takes its content.
enum class SourceType { res = 0, http = 1, file = 2, db = 3, variable = 4, exp = 5, text = 6 };

// Unknown raw values, negative ones included, read as res.
SourceType sourceTypeFromRawValue(int raw);

} // namespace player
