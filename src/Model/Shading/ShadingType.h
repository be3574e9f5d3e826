#pragma once

#include <cstdint>
#include <optional>

namespace player {

// The kinds of fill, with the file's raw values.
enum class ShadingType : uint8_t {
    fillTransparent = 0,
    fillSolid = 1,
    fillDegreeUpDown = 2,
    fillDegreeDownUp = 3,
    fillDegreeLeftRight = 4,
    fillDegreeRightLeft = 5,
    fillButtonHighlight = 6, // read as fillDegreeUpDown
    fillImage = 7,
};

namespace ShadingTypes {
// None for 8 and above.
std::optional<ShadingType> fromRawValue(int raw);
} // namespace ShadingTypes

} // namespace player
