/*
 * Reads the section kinds' default style in a fixed order: seven one-byte table positions, then a
 * two-byte font-file position, then the size as a string. Each field must be read in exactly this
 * order.
 */
#include "Model/Section/SectionStyle.h"

#include "Utils/BinaryReader.h"

namespace player {

SectionStyle SectionStyle::make(BinaryReader& reader)
{
    SectionStyle style;
    style.backgroundShading = reader.readByte();
    style.lineUpShading = reader.readByte();
    style.lineDownShading = reader.readByte();
    style.fontShading = reader.readByte();
    style.fontBoldShading = reader.readByte();
    style.fontResource = reader.readByte();
    style.fontBoldResource = reader.readByte();
    style.fontFileResource = reader.readShort();
    style.fontSize = reader.readString();
    return style;
}

} // namespace player
