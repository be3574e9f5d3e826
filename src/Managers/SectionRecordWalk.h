#pragma once

#include "Model/Section/SectionTypes.h"

#include <optional>

namespace player {

class BinaryReader;

// What reading one record of the section table found, without building it.
struct WalkedRecord {
    bool builds = false;
    bool decoded = true;
};

namespace SectionKinds {

// Reads the record that follows a kind code as its builder would, making
// nothing: the same reads, log lines, location notices and verdict, for a
// small part of the cost. None for the kinds it does not know, which are to be
// checked by building them.
std::optional<WalkedRecord> walk(BinaryReader& reader, SectionType type);

} // namespace SectionKinds

} // namespace player
