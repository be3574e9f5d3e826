/*
 * Reads a menu section's style override in one of three layouts, chosen by the entry count,
 * filling from the given defaults where an entry is 255.
 */
#include "Model/Section/MenuSectionStyle.h"

#include "Model/Section/StyleEntries.h"

namespace player {

bool MenuSectionStyle::isValidCount(int count)
{
    // Only these counts have a layout; 9, for instance, is rejected and nothing is read.
    return count == 8 || count == 10 || count == 11;
}

std::optional<MenuSectionStyle> MenuSectionStyle::read(BinaryReader& reader, int count,
                                                       const MenuSectionStyle& defaults)
{
    if (!isValidCount(count))
        return std::nullopt;
    using StyleEntries::entry;
    MenuSectionStyle style;
    const MenuSectionStyle& d = defaults;
    // The 8-entry layout is the only one that sets topShading and bottomShading; it leaves
    // buttonShading and activeButtonBorderShading at -1.
    if (count == 8) {
        style.activeButtonShading = entry(reader, d.activeButtonShading);
        style.buttonBorderShading = entry(reader, d.buttonBorderShading);
        style.fontShading = entry(reader, d.fontShading);
        style.topShading = entry(reader, d.topShading);
        style.bottomShading = entry(reader, d.bottomShading);
        style.activeFontShading = entry(reader, d.activeFontShading);
        style.fontResource = StyleEntries::fontEntry(reader, d.fontResource);
        style.round = int8_t(entry(reader, d.round));
        return style;
    }
    // Counts 10 and 11 share these ten entries in this order; 11 adds buttonTopMargin, which stays
    // 0 for a count of 10.
    style.buttonShading = entry(reader, d.buttonShading);
    style.buttonBorderShading = entry(reader, d.buttonBorderShading);
    style.fontShading = entry(reader, d.fontShading);
    style.activeButtonShading = entry(reader, d.activeButtonShading);
    style.activeButtonBorderShading = entry(reader, d.activeButtonBorderShading);
    style.activeFontShading = entry(reader, d.activeFontShading);
    style.fontResource = StyleEntries::fontEntry(reader, d.fontResource);
    style.round = int8_t(entry(reader, d.round));
    style.xAxis = int8_t(entry(reader, d.xAxis));
    style.buttonWidth = int8_t(entry(reader, d.buttonWidth));
    if (count == 11)
        style.buttonTopMargin = int8_t(entry(reader, d.buttonTopMargin));
    return style;
}

} // namespace player
