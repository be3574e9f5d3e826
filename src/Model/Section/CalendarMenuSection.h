#pragma once

#include "Model/Action/Action.h"
#include "Model/Section/CalendarMenuSectionStyle.h"
#include "Model/Section/Section.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace player {

// One active day of a calendar menu and what a tap on it runs.
class CalendarDay : public Decodable {
public:
    CalendarDay() = default;
    CalendarDay(int8_t day, int8_t month, int16_t year)
        : day(day)
        , month(month)
        , year(year)
    {
    }

    static std::shared_ptr<CalendarDay> make(BinaryReader& reader);
    // Day, month, year byte (2000 plus its signed value), action. Always true.
    bool decode(BinaryReader& reader) override;

    int8_t day = 0;
    // 1 for January.
    int8_t month = 0;
    int16_t year = 0;
    std::shared_ptr<Action> action;
};

struct Month {
    int8_t month = 0;
    int16_t year = 0;
    bool operator==(const Month&) const = default;
};

// A section that shows one month grid per month holding an active day.
class CalendarMenuSection : public Section {
public:
    // Starts from a copy of the current default style.
    explicit CalendarMenuSection(int sectionId);

    // The common record, a reserved byte and the days. The orientation ends
    // as automatic whatever the record said. False when the common record fails.
    bool decode(BinaryReader& reader) override;

    // The distinct months of `days`, in order of first appearance.
    std::vector<Month> months() const;

    static CalendarMenuSectionStyle calendarMenuDefaultStyle();
    static void setCalendarMenuDefaultStyle(const CalendarMenuSectionStyle& style);

    CalendarMenuSectionStyle calendarMenuOverridenStyle;
    std::vector<std::shared_ptr<CalendarDay>> days;

protected:
    bool decodeStyleEntries(BinaryReader& reader, int count) override;
};

} // namespace player
