#include "Managers/SectionKinds.h"

#include "Model/Section/InfoSection.h"
#include "Model/Section/VideoSection.h"
#include "Model/Section/WebSection.h"
#include "Utils/BinaryReader.h"

namespace player::SectionKinds {

namespace {

template <class T>
SectionBuilder build()
{
    return [](BinaryReader& reader, int sectionId) {
        auto section = std::make_shared<T>(sectionId);
        const bool decoded = section->decode(reader);
        return BuiltSection{section, decoded};
    };
}

SectionBuilder buildsNothing()
{
    return [](BinaryReader&, int) { return BuiltSection{}; };
}

// Entries are one byte each; reading them (rather than skipping) lets a block
// cut short show up as an overrun of the reader.
void readEntries(BinaryReader& reader, int count)
{
    for (int i = 0; i < count; ++i)
        reader.readByte();
}

} // namespace

std::optional<SectionBuilder> builder(SectionType type)
{
    switch (type) {
    case SectionType::splash:
    case SectionType::table:
    case SectionType::mapInnerVector:
    case SectionType::custom:
        return buildsNothing();
    case SectionType::info:
        return build<InfoSection>();
    case SectionType::web:
        return build<WebSection>();
    case SectionType::video:
        return build<VideoSection>();
    // Kinds whose records are not read yet: one line each once they are.
    case SectionType::menu:
    case SectionType::mapBitmap:
    case SectionType::calendar:
    case SectionType::rssReader:
    case SectionType::mapOnline:
    case SectionType::dataView:
    case SectionType::arCamera:
    case SectionType::shop:
        return std::nullopt;
    }
    return std::nullopt;
}

// Until the menu, calendar, image-map and feed kinds keep their styles, their
// entries are read past so the block stays in step.
void decodeMenuDefaultStyle(BinaryReader& reader, int count)
{
    readEntries(reader, count);
}

void decodeCalendarDefaultStyle(BinaryReader& reader)
{
    readEntries(reader, calendarStyleEntries);
}

void decodeImageMapDefaultStyle(BinaryReader& reader)
{
    readEntries(reader, imageMapStyleEntries);
}

void decodeFeedDefaultStyle(BinaryReader& reader)
{
    readEntries(reader, feedStyleEntries);
}

} // namespace player::SectionKinds
