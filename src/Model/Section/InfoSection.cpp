/*
 * Decodes a content page: the common section record, then one column, whose result is returned.
 */
#include "Model/Section/InfoSection.h"

namespace player {

bool InfoSection::decode(BinaryReader& reader)
{
    if (!Section::decode(reader))
        return false;
    bool ok = false;
    mainContainer = Element::make<VerticalContainerElement>(reader, &ok);
    return ok;
}

} // namespace player
