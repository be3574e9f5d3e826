/*
 * Maps each section kind code to a builder that reads the record following that code and
 * constructs the matching section. It also reads the per-kind default styles, each on top of the
 * current default, and stores the result as the new process-wide default for that kind. builder()
 * returns a fresh callable on each call. SectionManager runs it once while checking a record
 * during loading, then again from the stored offset when the section is first asked for.
 */
#include "Managers/SectionKinds.h"

#include "Model/Section/ARCameraSection.h"
#include "Model/Section/CalendarMenuSection.h"
#include "Model/Section/DataView/DataViewSection.h"
#include "Model/Section/ImageMapSection.h"
#include "Model/Section/InfoSection.h"
#include "Model/Section/MenuSection.h"
#include "Model/Section/OnlineMapSection.h"
#include "Model/Section/RSSFeedSection.h"
#include "Model/Section/VideoSection.h"
#include "Model/Section/WebSection.h"
#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"
#include "Utils/ModelArena.h"

namespace player::SectionKinds {

namespace {

// Builder for kinds whose record is a single decode() call. The section is created through
// makeRecord with the table index as its id. The decode result is passed through as is, so a
// record that fails part way still returns its section, flagged as not decoded.
template <class T>
SectionBuilder build()
{
    return [](BinaryReader& reader, int sectionId) {
        auto section = makeRecord<T>(sectionId);
        const bool decoded = section->decode(reader);
        return BuiltSection{section, decoded};
    };
}

// The layout byte picks the class; an unknown layout leaves the rest of the
// record unreadable, so the table fails there.
SectionBuilder buildMenu()
{
    return [](BinaryReader& reader, int sectionId) -> BuiltSection {
        const int raw = reader.readByte();
        auto type = menuTypeFromRawValue(raw);
        if (!type) {
            LOG_ERROR(QStringLiteral("Invalid menu type: %1.").arg(raw));
            return {nullptr, false};
        }
        std::shared_ptr<MenuSection> section;
        switch (*type) {
        case MenuType::basic:
            section = makeRecord<BasicMenuSection>(sectionId);
            break;
        case MenuType::list:
            section = makeRecord<ListMenuSection>(sectionId);
            break;
        case MenuType::horizontal:
            section = makeRecord<HorizontalMenuSection>(sectionId);
            break;
        }
        // The layout byte has already been consumed above, so decode() continues from the byte
        // after it.
        const bool decoded = section->decode(reader);
        return {section, decoded};
    };
}

// Used for kinds that have no bytes after their code. The builder reads nothing and returns a null
// section with decoded left true, which callers read as "builds nothing" rather than as an error.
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

// The first group is accepted but never yields a section; each other listed kind gets a builder.
// The nullopt below is reached only for a SectionType value with no case here, and
// SectionManager::decode then rejects the record.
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
    case SectionType::menu:
        return buildMenu();
    case SectionType::calendar:
        return build<CalendarMenuSection>();
    case SectionType::rssReader:
        return build<RSSFeedSection>();
    case SectionType::dataView:
        return build<DataViewSection>();
    case SectionType::shop:
        return build<ShopSection>();
    case SectionType::mapOnline:
        return build<OnlineMapSection>();
    case SectionType::arCamera:
        return build<ARCameraSection>();
    case SectionType::mapBitmap:
        return build<ImageMapSection>();
    }
    return std::nullopt;
}

// Reads `count` menu style entries over the current menu default. If MenuSectionStyle::read
// rejects the count, the entries are still consumed so the block stays in step. The menu default
// then falls back to an empty style, and the block is not failed.
void decodeMenuDefaultStyle(BinaryReader& reader, int count)
{
    // Entries of 255 find the empty style: the block is the first writer.
    if (auto style = MenuSectionStyle::read(reader, count, MenuSection::menuDefaultStyle())) {
        MenuSection::setMenuDefaultStyle(*style);
        return;
    }
    LOG_ERROR(QStringLiteral("Incorrect number of default styles."));
    readEntries(reader, count);
    MenuSection::setMenuDefaultStyle(MenuSectionStyle());
}

void decodeCalendarDefaultStyle(BinaryReader& reader)
{
    CalendarMenuSection::setCalendarMenuDefaultStyle(
        CalendarMenuSectionStyle::read(reader, CalendarMenuSection::calendarMenuDefaultStyle()));
}

void decodeImageMapDefaultStyle(BinaryReader& reader)
{
    ImageMapSection::setImageMapDefaultStyle(
        ImageMapSectionStyle::read(reader, ImageMapSection::imageMapDefaultStyle()));
}

void decodeFeedDefaultStyle(BinaryReader& reader)
{
    RSSFeedSection::setRssFeedDefaultStyle(RSSFeedSectionStyle::read(reader, RSSFeedSection::rssFeedDefaultStyle()));
}

// Puts all four per-kind defaults back to default-constructed styles. The shared Section default
// is cleared separately by SectionManager::resetForTesting.
void resetDefaultStylesForTesting()
{
    MenuSection::setMenuDefaultStyle(MenuSectionStyle());
    CalendarMenuSection::setCalendarMenuDefaultStyle(CalendarMenuSectionStyle());
    RSSFeedSection::setRssFeedDefaultStyle(RSSFeedSectionStyle());
    ImageMapSection::setImageMapDefaultStyle(ImageMapSectionStyle());
}

} // namespace player::SectionKinds
