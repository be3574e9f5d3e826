#pragma once

#include "Model/Section/Section.h"

#include <functional>
#include <memory>
#include <optional>

namespace player {

class BinaryReader;

// What one record of the section table built: a section, or none for the
// kinds that build nothing, and whether its record was read in full.
struct BuiltSection {
    std::shared_ptr<Section> section;
    bool decoded = true;
};

// Reads the record that follows a kind code (for a menu, its layout byte first).
using SectionBuilder = std::function<BuiltSection(BinaryReader& reader, int sectionId)>;

namespace SectionKinds {

// The builder of a kind; none for a kind whose record cannot be read, which
// fails the section table.
std::optional<SectionBuilder> builder(SectionType type);

// The default styles of the section kinds with a style of their own, read
// inside the default-styles block. Each reads exactly its entries.
void decodeMenuDefaultStyle(BinaryReader& reader, int count);
void decodeCalendarDefaultStyle(BinaryReader& reader);
void decodeImageMapDefaultStyle(BinaryReader& reader);
void decodeFeedDefaultStyle(BinaryReader& reader);
// Back to the empty styles of a process that has read no file.
void resetDefaultStylesForTesting();

inline constexpr int calendarStyleEntries = 17;
inline constexpr int imageMapStyleEntries = 5;
inline constexpr int feedStyleEntries = 6;

} // namespace SectionKinds

} // namespace player
