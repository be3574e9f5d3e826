/*
 * Reads the image-map default style in file order: the font entry through fontEntry, then the four
 * shading entries through entry, each taking the field of defaults when the file asks for it.
 */
#include "Model/Section/ImageMapStyles.h"

#include "Model/Section/StyleEntries.h"

namespace player {

ImageMapSectionStyle ImageMapSectionStyle::read(BinaryReader& reader, const ImageMapSectionStyle& defaults)
{
    using StyleEntries::entry;
    ImageMapSectionStyle style;
    style.fontResource = StyleEntries::fontEntry(reader, defaults.fontResource);
    style.fontShading = entry(reader, defaults.fontShading);
    style.labelBackgroundShading = entry(reader, defaults.labelBackgroundShading);
    style.labelBorderShading = entry(reader, defaults.labelBorderShading);
    style.borderAreaShading = entry(reader, defaults.borderAreaShading);
    return style;
}

} // namespace player
