#pragma once

#include <QString>
#include <optional>

namespace player {

class BinaryReader;

// The app-wide default colours and fonts of sections, as positions in the
// shading and resource tables (-1: none).
struct SectionStyle {
    int backgroundShading = -1;
    int lineUpShading = -1;
    int lineDownShading = -1;
    int fontShading = -1;
    int fontBoldShading = -1;
    int fontResource = -1;
    int fontBoldResource = -1;
    int fontFileResource = -1;
    std::optional<QString> fontSize;

    static SectionStyle make(BinaryReader& reader);
};

} // namespace player
