/*
 * Reads calendar menu sections: the common section record, then a count of days, each with a date
 * and an action registered with the action manager. A process-wide default style sits behind its
 * own mutex. Each new section copies that default, and style entries in the record may replace it.
 */
#include "Model/Section/CalendarMenuSection.h"

#include "Managers/ActionManager.h"
#include "Model/Section/StyleEntries.h"
#include "Utils/BinaryReader.h"

#include <algorithm>
#include <mutex>

namespace player {

namespace {
std::mutex defaultStyleMutex;
CalendarMenuSectionStyle defaultStyleValue;
} // namespace

std::shared_ptr<CalendarDay> CalendarDay::make(BinaryReader& reader)
{
    auto day = std::make_shared<CalendarDay>();
    day->decode(reader);
    return day;
}

bool CalendarDay::decode(BinaryReader& reader)
{
    day = reader.readByte();
    month = reader.readByte();
    // Example: a year byte of 24 gives 2024.
    year = int16_t(2000 + reader.readByte());
    // The action manager reads the action's bytes from the same reader and keeps the action.
    action = ActionManager::sharedInstance().addAction(reader);
    return true;
}

CalendarMenuSection::CalendarMenuSection(int sectionId)
    : Section(sectionId)
    , calendarMenuOverridenStyle(calendarMenuDefaultStyle())
{
    sectionType = SectionType::calendar;
}

CalendarMenuSectionStyle CalendarMenuSection::calendarMenuDefaultStyle()
{
    std::lock_guard lock(defaultStyleMutex);
    return defaultStyleValue;
}

void CalendarMenuSection::setCalendarMenuDefaultStyle(const CalendarMenuSectionStyle& style)
{
    std::lock_guard lock(defaultStyleMutex);
    defaultStyleValue = style;
}

bool CalendarMenuSection::decodeStyleEntries(BinaryReader& reader, int count)
{
    // With the wrong entry count, the entries are skipped and the style stays the default copy.
    if (count != CalendarMenuSectionStyle::entryCount)
        return skipMismatchedStyleEntries(reader, count, QStringLiteral("calendar"));
    // When the reader lacks bytes for all the entries, they are skipped instead of read.
    if (!StyleEntries::available(reader, count))
        return skipStyleEntries(reader, count);
    calendarMenuOverridenStyle = CalendarMenuSectionStyle::read(reader, calendarMenuDefaultStyle());
    return true;
}

bool CalendarMenuSection::decode(BinaryReader& reader)
{
    const bool decoded = Section::decode(reader);
    // This is set before the failure check, so the orientation is automatic even when the common
    // record fails.
    orientation = SectionOrientation::automatic;
    if (!decoded)
        return false;
    // A reserved byte, read and discarded.
    reader.readByte();
    const int count = reader.readShort();
    // A cut-short file reads as empty days: stop at its end instead of counting them all out.
    for (int i = 0; i < count && !reader.overran(); ++i)
        days.push_back(CalendarDay::make(reader));
    // False when reading ran past the end; the days read before that stay in days.
    return !reader.overran();
}

std::vector<Month> CalendarMenuSection::months() const
{
    std::vector<Month> result;
    for (const auto& day : days) {
        const Month month{day->month, day->year};
        // Month and year must both match. Example: days in March 2024, April 2024 and March 2024
        // give two months, while March 2023 would be a third.
        if (std::find(result.begin(), result.end(), month) == result.end())
            result.push_back(month);
    }
    return result;
}

} // namespace player
