#pragma once

namespace player {

class BinaryReader;

// The default look of image maps: a font (a resource position kept only when
// it names a font) and four shading positions; -1: none.
struct ImageMapSectionStyle {
    int fontResource = -1;
    int fontShading = -1;
    int labelBackgroundShading = -1;
    int labelBorderShading = -1;
    // Border of areas of the border style.
    int borderAreaShading = -1;

    bool operator==(const ImageMapSectionStyle&) const = default;

    static constexpr int entryCount = 5;
    // Reads the five entries, 255 taking the field of `defaults`.
    static ImageMapSectionStyle read(BinaryReader& reader, const ImageMapSectionStyle& defaults);
};

} // namespace player
