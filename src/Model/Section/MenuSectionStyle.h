#pragma once

#include <cstdint>
#include <optional>

namespace player {

class BinaryReader;

// The look of a menu's options. Shadings and the font are positions in their
// tables (-1: none; other negative positions are transparent fills).
struct MenuSectionStyle {
    int buttonShading = -1;
    int buttonBorderShading = -1;
    int fontShading = -1;
    int activeButtonShading = -1;
    int activeButtonBorderShading = -1;
    int activeFontShading = -1;
    int fontResource = -1;
    int8_t round = 0;
    int8_t yPosition = 0;
    int8_t buttonWidth = 0;
    int8_t buttonTopMargin = 0;
    int8_t yAxis = 0;
    int8_t xAxis = 0;
    int topShading = -1;
    int bottomShading = -1;

    bool operator==(const MenuSectionStyle&) const = default;

    // The three layouts of entries: 8, 10 or 11.
    static bool isValidCount(int count);
    // Reads `count` entries, 255 taking the field of `defaults`; fields the
    // layout does not name stay empty. None, reading nothing, for a count
    // without a layout.
    static std::optional<MenuSectionStyle> read(BinaryReader& reader, int count, const MenuSectionStyle& defaults);
};

} // namespace player
