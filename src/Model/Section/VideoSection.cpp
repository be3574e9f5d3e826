/*
 * Decodes a video section's extra fields after the common section fields.
 */
#include "Model/Section/VideoSection.h"

#include "Managers/ActionManager.h"
#include "Utils/BinaryReader.h"

namespace player {

bool VideoSection::decode(BinaryReader& reader)
{
    if (!Section::decode(reader))
        return false;
    action = ActionManager::sharedInstance().addAction(reader);
    // The horizontal byte goes into a local first. Argument evaluation order is unspecified, and
    // this keeps horizontal read before vertical.
    const int horizontal = reader.readByte();
    videoAligment = Alignment::fromRawValues(horizontal, reader.readByte());
    perWidth = reader.readShort();
    videoOrientation = reader.readByte();
    return true;
}

} // namespace player
