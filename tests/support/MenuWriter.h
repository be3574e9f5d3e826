#pragma once

#include "support/ActionWriter.h"
#include "support/AppFileWriter.h"
#include "support/SectionWriter.h"

#include <QString>
#include <optional>
#include <vector>

namespace testsupport {

struct MenuOptionFixture {
    std::optional<QString> text = {};
    ActionFixture action = {};
    int normalBackground = 0;
    int pressedBackground = 0;
};
void writeMenuOption(AppFileWriter& w, const MenuOptionFixture& option);

// A menu record after its kind code: layout byte, common record, order, options.
struct MenuSectionFixture {
    int menuType = 0; // 0 basic, 1 list, 3 horizontal
    SectionFixture section = {};
    int order = 0;
    std::vector<MenuOptionFixture> options = {};
    std::optional<int> optionCount = {}; // defaults to the number of options
};
void writeMenuSection(AppFileWriter& w, const MenuSectionFixture& menu);

struct CalendarDayFixture {
    int day = 1;
    int month = 1;
    int yearByte = 19; // 2000 plus the signed byte
    ActionFixture action = {};
};
void writeCalendarDay(AppFileWriter& w, const CalendarDayFixture& day);

// A calendar menu record after its kind code.
struct CalendarSectionFixture {
    SectionFixture section = {};
    int reserved = 0;
    std::vector<CalendarDayFixture> days = {};
    std::optional<int> dayCount = {};
};
void writeCalendarSection(AppFileWriter& w, const CalendarSectionFixture& calendar);

// A feed section record after its kind code.
struct FeedSectionFixture {
    SectionFixture section = {};
    std::optional<QString> url = {};
    int preload = 0;
    int contentType = 0;
    std::optional<QString> placeholder = {};
    std::optional<QString> loading = {};
};
void writeFeedSection(AppFileWriter& w, const FeedSectionFixture& feed);

SectionRecord record(const MenuSectionFixture& f);
SectionRecord record(const CalendarSectionFixture& f);
SectionRecord record(const FeedSectionFixture& f);

} // namespace testsupport
