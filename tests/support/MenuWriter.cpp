/*
 * Serializes menu, calendar and feed fixtures through AppFileWriter in the field order the reader
 * expects, and wraps each as a SectionRecord for a section table.
 */
#include "support/MenuWriter.h"

namespace testsupport {

void writeMenuOption(AppFileWriter& w, const MenuOptionFixture& f)
{
    w.string(f.text);
    writeAction(w, f.action);
    w.i16(f.normalBackground).i16(f.pressedBackground);
}

void writeMenuSection(AppFileWriter& w, const MenuSectionFixture& f)
{
    w.i8(f.menuType);
    writeSection(w, f.section);
    // A set optionCount is written instead of the list size while every listed option still
    // follows, so count and records can disagree; unset, three options write 3.
    w.u8(f.order).i16(f.optionCount.value_or(int(f.options.size())));
    for (const auto& option : f.options)
        writeMenuOption(w, option);
}

void writeCalendarDay(AppFileWriter& w, const CalendarDayFixture& f)
{
    w.i8(f.day).i8(f.month).i8(f.yearByte);
    writeAction(w, f.action);
}

void writeCalendarSection(AppFileWriter& w, const CalendarSectionFixture& f)
{
    writeSection(w, f.section);
    w.i8(f.reserved).i16(f.dayCount.value_or(int(f.days.size())));
    for (const auto& day : f.days)
        writeCalendarDay(w, day);
}

void writeFeedSection(AppFileWriter& w, const FeedSectionFixture& f)
{
    writeSection(w, f.section);
    w.string(f.url).i8(f.preload).i8(f.contentType).string(f.placeholder).string(f.loading);
}

SectionRecord record(const MenuSectionFixture& f)
{
    // Captures a copy of f, so the record outlives the fixture; writeSectionTable writes the kind
    // code, then calls this.
    return {2, [f](AppFileWriter& w) { writeMenuSection(w, f); }};
}

SectionRecord record(const CalendarSectionFixture& f)
{
    return {6, [f](AppFileWriter& w) { writeCalendarSection(w, f); }};
}

SectionRecord record(const FeedSectionFixture& f)
{
    return {9, [f](AppFileWriter& w) { writeFeedSection(w, f); }};
}

} // namespace testsupport
