/*
 * Checks CalendarMonthView, both its static helpers and the view it builds. grid(Month) places day
 * numbers in a 42-cell grid whose weeks start on Monday, and returns nullopt when the month has no
 * first day. title(Month) names the shown month. A built view holds a title part, a weekday row
 * and a weeks part of six rows of seven CalendarDayView cells. The fixture fixes the locale to
 * en_US and loads four solid shadings (red, blue, green, white). TearDown clears the locale and
 * the test clock so later tests see real ones.
 */
#include "Views/Calendar/CalendarMonthView.h"

#include "Constants/Constants.h"
#include "Platform/Foundation/Calendar.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/UI/Label.h"
#include "Views/Calendar/CalendarDayView.h"
#include "support/ActionRecorders.h"
#include "support/ElementViewHost.h"
#include "support/GeometryPrinters.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
using platform::Color;
using platform::Rect;

namespace {

using Grid = std::array<int, CalendarMonthView::cellCount>;

// Day numbers from a cell on, the rest empty.
Grid gridFrom(int firstCell, int days)
{
    // Zero marks an empty cell, so value-initialising the array leaves every cell empty until days
    // are written.
    Grid g{};
    // Day d goes to cell firstCell + d - 1. For gridFrom(6, 31), 1 lands in cell 6 and 31 in cell
    // 36, which is row 5, column 1. Callers keep firstCell + days within the 42 cells.
    for (int d = 1; d <= days; ++d)
        g[size_t(firstCell + d - 1)] = d;
    return g;
}

// Each listed day carries a next action whose parameter tells entries apart. The int8_t fields
// also hold out-of-range days such as 0, 32 or -1, which the tests use.
std::shared_ptr<CalendarDay> listed(int day, int month, int year, QString parameter = QStringLiteral("x"))
{
    auto d = std::make_shared<CalendarDay>(int8_t(day), int8_t(month), int16_t(year));
    d->action = makeAction(ActionType::next, parameter);
    return d;
}

// The 42 cells of a built month view, week by week.
std::vector<CalendarDayView*> cells(const CalendarMonthView& view)
{
    std::vector<CalendarDayView*> out;
    // A view built for a month without a first day has fewer than three parts, so this returns an
    // empty list and the size assertion fails instead of indexing past the end.
    if (view.subviews().size() < 3)
        return out;
    // Part 2 holds the weeks. Reading them week by week and cell by cell gives index week * 7 +
    // column, the same order as Grid. A cell that is not a CalendarDayView becomes nullptr, which
    // the tests check.
    for (const auto& week : view.subviews()[2]->subviews())
        for (const auto& cell : week->subviews())
            out.push_back(dynamic_cast<CalendarDayView*>(cell.get()));
    return out;
}

class CalendarMonthViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed locale makes the weekday and month names comparable with en_US text.
        platform::Locale::setCurrentForTesting(QStringLiteral("en_US"));
        // Style fields pick shadings by position: 0 is red, 1 blue, 2 green, 3 white. For example,
        // weekFontShading = 0 turns into Color(1, 0, 0).
        ElementViewHost::loadShadings({ShadingFixture::solid(Qt::red), ShadingFixture::solid(Qt::blue),
                                       ShadingFixture::solid(Qt::green), ShadingFixture::solid(Qt::white)});
    }
    void TearDown() override
    {
        platform::Locale::setCurrentForTesting(std::nullopt);
        platform::Calendar::setNowForTesting(std::nullopt);
    }

    // The frames in the layout test are worked out from this 300-point width.
    ElementViewHost host{300, 2400};
};

TEST_F(CalendarMonthViewTest, TheGridDependsOnlyOnMonthAndYear)
{
    struct Case {
        Month month;
        std::optional<Grid> grid;
    };
    // The expected grid for a month depends only on its first weekday and its length. Months 13, 0
    // and -3 have no first day, so no grid is built for them.
    const Case cases[] = {
        // Starts on a Monday: rows 1 to 4 exactly.
        {{2, 2021}, gridFrom(0, 28)},
        // Starts on a Sunday: column 7 of the first row, ends in column 2 of the sixth.
        {{3, 2020}, gridFrom(6, 31)},
        // A leap February starting on a Saturday.
        {{2, 2020}, gridFrom(5, 29)},
        {{12, 2018}, gridFrom(5, 31)},
        // No first day: no grid.
        {{13, 2019}, std::nullopt},
        {{0, 2019}, std::nullopt},
        {{-3, 2019}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.month.month).arg(c.month.year).toStdString());
        EXPECT_EQ(CalendarMonthView::grid(c.month), c.grid);
    }
    // 1 March 2020 was a Sunday, so in a Monday-first row it sits in the last column (cell 6). The
    // 31st falls in row 5, column 1.
    const Grid march = *CalendarMonthView::grid({3, 2020});
    EXPECT_EQ(march[6], 1);
    EXPECT_EQ(march[5 * 7 + 1], 31);
}

TEST_F(CalendarMonthViewTest, OnlyTheMonthsListedDaysAreActiveTheFirstEntryWinning)
{
    // Days 0, 32 and -1 do not exist. 5 April 2020 and 6 March 2019 belong to other months. Two
    // entries name 10 March 2020, and only the first of them may win.
    const std::vector<std::shared_ptr<CalendarDay>> days = {
        listed(0, 3, 2020),  listed(32, 3, 2020),          listed(-1, 3, 2020), listed(5, 4, 2020),
        listed(6, 3, 2019), listed(10, 3, 2020, QStringLiteral("first")), listed(10, 3, 2020, QStringLiteral("second")),
    };
    CalendarMonthView view({3, 2020}, days, CalendarMenuSectionStyle());
    const auto all = cells(view);
    ASSERT_EQ(all.size(), 42u);
    const Grid grid = *CalendarMonthView::grid({3, 2020});
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(all[i], nullptr);
        // Empty cells get neither a label nor a day.
        if (grid[i] == 0) {
            EXPECT_EQ(all[i]->label(), nullptr);
            EXPECT_EQ(all[i]->day(), nullptr);
            continue;
        }
        ASSERT_NE(all[i]->day(), nullptr);
        EXPECT_EQ(all[i]->day()->day, grid[i]);
        EXPECT_EQ(all[i]->day()->month, 3);
        EXPECT_EQ(all[i]->day()->year, 2020);
        // Only day 10 has a valid listed entry in March 2020.
        EXPECT_EQ(all[i]->isActive(), grid[i] == 10);
    }
    // Day 1 is in cell 6, so day 10 is in cell 6 + 9 = 15.
    const CalendarDayView& tenth = *all[6 + 9];
    // The cell keeps the first listed pointer itself (days[5]), not the second entry for the same
    // date.
    EXPECT_EQ(tenth.day(), days[5]);
    EXPECT_EQ(tenth.day()->action->parameter, QStringLiteral("first"));
    // Inactive cells are days of their own without an action.
    EXPECT_EQ(all[6]->day()->action, nullptr);
}

TEST_F(CalendarMonthViewTest, TheTitleNamesTheMonthShownWhateverDayItIs)
{
    // On 31 January, a name taken from today with its month replaced would say March for February.
    platform::Calendar::setNowForTesting(QDateTime(QDate(2021, 1, 31), QTime(12, 0), QTimeZone::utc()));
    struct Case {
        Month month;
        const char* title;
    };
    // Month 13 has no name, so its title falls back to the number.
    for (const Case& c : {Case{{2, 2021}, "February (2021)"}, Case{{4, 2021}, "April (2021)"},
                          Case{{12, 2018}, "December (2018)"}, Case{{13, 2019}, "13 (2019)"}}) {
        EXPECT_EQ(CalendarMonthView::title(c.month), QString::fromLatin1(c.title));
    }
    CalendarMonthView view({2, 2021}, {}, CalendarMenuSectionStyle());
    // The title label is the first subview of the first part.
    auto* title = dynamic_cast<platform::Label*>(view.subviews()[0]->subviews()[0].get());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("February (2021)"));
    // Without a first day there are only the title and the weekday names.
    CalendarMonthView broken({13, 2019}, {}, CalendarMenuSectionStyle());
    // Without a first day the view has only two parts.
    EXPECT_EQ(broken.subviews().size(), 2u);
}

TEST_F(CalendarMonthViewTest, TheWeekdayRowReadsMondayToSundayInTheStylesColours)
{
    CalendarMenuSectionStyle style;
    style.weekFontShading = 0;
    style.weekBorderShading = 1;
    CalendarMonthView view({3, 2020}, {}, style);
    // shortWeekdaySymbols starts on Sunday, while the view's row starts on Monday.
    const QStringList sundayFirst = Constants::dateFormatter().shortWeekdaySymbols();
    ASSERT_EQ(sundayFirst.size(), 7);
    const auto& labels = view.subviews()[1]->subviews();
    ASSERT_EQ(labels.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        auto* label = dynamic_cast<platform::Label*>(labels[size_t(i)].get());
        ASSERT_NE(label, nullptr);
        // (i + 1) % 7 moves Sunday to the end: label 0 reads Monday (symbol 1), and label 6 reads
        // Sunday (symbol 0).
        EXPECT_EQ(label->text(), sundayFirst[(i + 1) % 7]);
        // Font shading 0 is red and border shading 1 is blue, both from the fixture's table.
        EXPECT_EQ(label->textColor(), Color(1, 0, 0));
        EXPECT_EQ(label->layer().borderColor(), Color(0, 0, 1));
        EXPECT_EQ(label->layer().borderWidth(), 2);
    }
}

TEST_F(CalendarMonthViewTest, EveryPartKeepsItsShareOfTheHeight)
{
    CalendarMenuSectionStyle style;
    style.backgroundShading = 3;
    style.borderShading = 1;
    style.monthBackgroundShading = 2;
    style.monthBorderShading = 0;
    // Two heights show that every frame scales with the height given, not with a fixed size.
    for (double height : {600.0, 2400.0}) {
        SCOPED_TRACE(height);
        auto view = std::make_shared<CalendarMonthView>(Month{3, 2020}, std::vector<std::shared_ptr<CalendarDay>>{}, style);
        host.show(view, height);
        // backgroundShading 3 is white, and borderShading 1 gives a blue border.
        EXPECT_EQ(view->backgroundColor(), Color(1, 1, 1));
        EXPECT_EQ(view->layer().borderColor(), Color(0, 0, 1));
        EXPECT_EQ(view->layer().borderWidth(), 2);
        EXPECT_EQ(view->layer().cornerRadius(), 15);
        EXPECT_TRUE(view->clipsToBounds());

        const auto& parts = view->subviews();
        ASSERT_EQ(parts.size(), 3u);
        const double h = height;
        // The frames are fractions of the height, so they are compared with a tolerance rather
        // than exactly.
        auto near = [](const Rect& a, const Rect& b) {
            return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6 &&
                   std::abs(a.width() - b.width()) < 1e-6 && std::abs(a.height() - b.height()) < 1e-6;
        };
        // The parts take 0.1, 0.1 and 0.7 of the height, with a 0.002 gap after each of the first
        // two. At 600 points the title is 60 tall, the weekday row starts at 61.2, and the weeks
        // start at 121.2 and are 420 tall.
        EXPECT_PRED2(near, parts[0]->frame(), Rect(0, 0, 300, 0.1 * h));
        EXPECT_EQ(parts[0]->backgroundColor(), Color(0, 1, 0));
        EXPECT_EQ(parts[0]->layer().borderColor(), Color(1, 0, 0));
        EXPECT_EQ(parts[0]->layer().cornerRadius(), 15);
        EXPECT_FALSE(parts[0]->clipsToBounds());
        EXPECT_PRED2(near, parts[1]->frame(), Rect(0, 0.102 * h, 300, 0.1 * h));
        EXPECT_PRED2(near, parts[2]->frame(), Rect(0, 0.202 * h, 300, 0.7 * h));
        const auto& weeks = parts[2]->subviews();
        ASSERT_EQ(weeks.size(), 6u);
        // Each week gets a sixth of the weeks part. At 600 points a week is 70 tall, so the sixth
        // week starts at 350.
        EXPECT_PRED2(near, weeks[5]->frame(), Rect(0, 5 * 0.7 * h / 6, 300, 0.7 * h / 6));
        // Each cell and each weekday label is a seventh of the 300-point width.
        EXPECT_PRED2(near, weeks[5]->subviews()[1]->frame(), Rect(300.0 / 7, 0, 300.0 / 7, 0.7 * h / 6));
        EXPECT_PRED2(near, parts[1]->subviews()[6]->frame(), Rect(6 * 300.0 / 7, 0, 300.0 / 7, 0.1 * h));
        // Removing the view lets the next height's view be laid out alone in the host.
        view->removeFromSuperview();
    }
}

} // namespace
