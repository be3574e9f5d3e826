/*
 * Reads a screen header: an image resource, then a title block whose layout depends on the title
 * type byte.
 */
#include "Model/Header/Header.h"

#include "Utils/BinaryReader.h"
#include "Utils/ModelArena.h"

namespace player {

std::shared_ptr<Header> Header::make(BinaryReader& reader)
{
    auto header = makeRecord<Header>();
    header->decode(reader);
    return header;
}

bool Header::decode(BinaryReader& reader)
{
    imageResource = reader.readShort();
    titleType = reader.readByte();
    // A type of 0 or below ends the record after the type byte. Type 1 reads a resource number and
    // type 2 reads an inline title. Any other positive type reads neither, but still reads the
    // four styling bytes.
    if (titleType > 0) {
        if (titleType == 1)
            titleResource = reader.readShort();
        else if (titleType == 2)
            title = reader.readString();
        // The file holds the font size before the x axis.
        fontSize = reader.readByte();
        xAxis = reader.readByte();
        titleColor = reader.readByte();
        // A byte outside 0 to 2 reads as left.
        horizontalAlignment = horizontalAlignmentFromRawValue(reader.readByte()).value_or(HorizontalAlignment::left);
    }
    return true;
}

} // namespace player
