/*
 * Decodes calendar menu sections written by writeCalendarSection and checks the day list, the
 * months derived from it, the orientation, and style overrides applied over a default style set
 * through a static setter. SectionManager is reset around each test. decode checks the returned
 * success flag and, on success, that the whole record was consumed. Style tests set the default
 * first, because a section copies it when built.
 */
#include "Managers/SectionManager.h"
#include "Model/Section/CalendarMenuSection.h"
#include "Utils/BinaryReader.h"
#include "support/LogCapture.h"
#include "support/MenuWriter.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class CalendarMenuSectionTest : public ::testing::Test {
protected:
    void SetUp() override { SectionManager::sharedInstance().resetForTesting(); }
    void TearDown() override { SectionManager::sharedInstance().resetForTesting(); }

    static std::shared_ptr<CalendarMenuSection> decode(const CalendarSectionFixture& f, bool expectOk = true)
    {
        AppFileWriter w;
        writeCalendarSection(w, f);
        BinaryReader reader(w.data());
        auto section = std::make_shared<CalendarMenuSection>(3);
        EXPECT_EQ(section->decode(reader), expectOk);
        if (expectOk) {
            EXPECT_EQ(reader.currentOffset(), w.size());
        }
        return section;
    }

    // Gives each style field a distinct value from 20 upward, so a test can tell which entries
    // were overridden. It walks the fields as an int array starting at backgroundShading, so it
    // needs entryCount ints laid out in order from that field.
    static CalendarMenuSectionStyle numberedStyle()
    {
        CalendarMenuSectionStyle style;
        int* fields = &style.backgroundShading;
        for (int i = 0; i < CalendarMenuSectionStyle::entryCount; ++i)
            fields[i] = 20 + i;
        return style;
    }
};

} // namespace

TEST_F(CalendarMenuSectionTest, DaysMonthsAndOrientation)
{
    CalendarSectionFixture f;
    f.section.orientation = 0;
    // The year is stored as a signed byte added to 2000: 19 reads as 2019 and -1 as 1999. The
    // first and fourth days carry actions, the first with parameter 5.
    f.days = {{12, 3, 19, {1, QStringLiteral("5")}}, {3, 1, 19}, {25, 3, 19}, {12, 3, 19, {2}}, {1, 12, -1}};
    auto section = decode(f);
    EXPECT_EQ(section->sectionType, SectionType::calendar);
    // Orientation byte 0 maps to automatic.
    EXPECT_EQ(section->orientation, SectionOrientation::automatic);
    ASSERT_EQ(section->days.size(), 5u);
    EXPECT_EQ(section->days[0]->day, 12);
    EXPECT_EQ(section->days[0]->month, 3);
    EXPECT_EQ(section->days[0]->year, 2019);
    ASSERT_TRUE(section->days[0]->action);
    EXPECT_EQ(section->days[0]->action->parameter, QStringLiteral("5"));
    EXPECT_TRUE(section->days[3]->action);
    EXPECT_EQ(section->days[4]->year, 1999);
    // First appearance, not calendar order; one entry per month.
    const std::vector<Month> months{{3, 2019}, {1, 2019}, {12, 1999}};
    // The days 12/3 and 25/3 of 2019 share one month entry.
    EXPECT_EQ(section->months(), months);
}

TEST_F(CalendarMenuSectionTest, DayCountOfZeroOrLessStillReadsTheCount)
{
    // Counts of 0 and -2 read no days, but decode still requires the record to end at the writer's
    // end.
    for (int count : {0, -2}) {
        auto section = decode({.reserved = 7, .dayCount = count});
        EXPECT_TRUE(section->days.empty());
        EXPECT_TRUE(section->months().empty());
    }
}

TEST_F(CalendarMenuSectionTest, ADayCountPastTheEndOfTheFileFailsTheRecord)
{
    // A count of 32767 with one day written runs past the data. decode reports failure and keeps
    // at most the few days it managed to read.
    auto section = decode({.days = {{}}, .dayCount = 32767}, false);
    EXPECT_LE(section->days.size(), 2u);
}

TEST_F(CalendarMenuSectionTest, StyleOverrideTakesTheDefaultFor255)
{
    CalendarMenuSection::setCalendarMenuDefaultStyle(numberedStyle());
    // With no override entries written, the section's style equals the default.
    auto plain = decode({});
    EXPECT_EQ(plain->calendarMenuOverridenStyle, numberedStyle());

    CalendarSectionFixture f;
    // In this case, entries of 255 take the default value. Entry 2 set to 4 overrides
    // monthBackgroundShading. Entry 5 set to 200 overrides weekBackgroundShading and reads as a
    // signed byte, so 200 becomes -56.
    f.section.styleEntries = QByteArray(17, '\xFF');
    f.section.styleEntries[2] = 4;
    f.section.styleEntries[5] = char(200);
    CalendarMenuSectionStyle expected = numberedStyle();
    expected.monthBackgroundShading = 4;
    expected.weekBackgroundShading = -56;
    EXPECT_EQ(decode(f)->calendarMenuOverridenStyle, expected);

    // A section built earlier keeps the default it copied.
    CalendarMenuSection::setCalendarMenuDefaultStyle({});
    EXPECT_EQ(plain->calendarMenuOverridenStyle, numberedStyle());
}

TEST_F(CalendarMenuSectionTest, MismatchedStyleCountIsSteppedOver)
{
    CalendarMenuSection::setCalendarMenuDefaultStyle(numberedStyle());
    LogCapture log;
    CalendarSectionFixture f{.days = {{}}};
    // Three entries where a different count is expected are skipped whole. The style stays the
    // default and a message is logged. The day written after the entries still reads, so the
    // reader stepped over exactly the entries written.
    f.section.styleEntries = QByteArray(3, '\x01');
    auto section = decode(f);
    EXPECT_EQ(section->calendarMenuOverridenStyle, numberedStyle());
    EXPECT_EQ(section->days.size(), 1u);
    EXPECT_FALSE(log.messages().isEmpty());
}

TEST_F(CalendarMenuSectionTest, FailedCommonRecordLeavesNoDaysButAutomaticOrientation)
{
    CalendarSectionFixture f{.days = {{}}};
    // A bar named missing, which nothing registered, makes the common record fail. The section
    // then holds no days and keeps the automatic orientation.
    f.section.bars = {{QStringLiteral("missing"), 0}};
    auto section = decode(f, false);
    EXPECT_TRUE(section->days.empty());
    EXPECT_EQ(section->orientation, SectionOrientation::automatic);
}
