/*
 * Reads a camera section's record: the common section fields, four one-byte flags, and an overlay
 * image given by its position in the resource table.
 */
#include "Model/Section/ARCameraSection.h"

#include "Managers/ResourceManager.h"
#include "Model/Resource/ImageResource.h"
#include "Utils/BinaryReader.h"

namespace player {

ARCameraSection::ARCameraSection(int sectionId)
    : Section(sectionId)
{
    sectionType = SectionType::arCamera;
}

bool ARCameraSection::decode(BinaryReader& reader)
{
    if (!Section::decode(reader))
        return false;
    // Only the byte 1 sets a flag; 0 or any other value clears it.
    allowRotation = reader.readByte() == 1;
    allowZooming = reader.readByte() == 1;
    allowMovement = reader.readByte() == 1;
    allowPhoto = reader.readByte() == 1;
    const int position = reader.readShort();
    // When the position holds no image resource, the read stops here. Alignment and width stay
    // unread, imageResource stays -1, and decode still reports success.
    if (!std::dynamic_pointer_cast<ImageResource>(ResourceManager::sharedInstance().resource(position)))
        return true;
    imageResource = position;
    const int horizontal = reader.readByte();
    const int vertical = reader.readByte();
    imageAlignment = Alignment::fromRawValues(horizontal, vertical);
    perWidth = reader.readShort();
    return true;
}

} // namespace player
