/*
 * Tests that the calendar menu screen shows one card per month of its listed days, side by side in
 * a horizontal scroll view, with only the listed days active. Each test builds a
 * CalendarMenuSection with the fixture's calendar helper, pushes the screen onto the shared
 * SectionStack's navigation controller and reads geometry from the first subview of the content
 * scroll view. A tapped day's action reaches the RecordingSubscriber that SetUp subscribes to
 * `next`. SetUp also pins the locale to en_US so month titles are predictable, and TearDown
 * restores it.
 */
#include "Controllers/CalendarMenuSectionViewController.h"

#include "Factories/SectionFactory.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Label.h"
#include "Views/Calendar/CalendarDayView.h"
#include "Views/Calendar/CalendarMonthView.h"
#include "support/ActionRecorders.h"
#include "support/GeometryPrinters.h"
#include "support/SectionStack.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
using platform::Rect;

namespace {

class CalendarMenuSectionViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pins the locale so month titles read in English, such as "January (2020)".
        platform::Locale::setCurrentForTesting(QStringLiteral("en_US"));
        ActionManager::sharedInstance().subscribe(subscriber, {ActionType::next});
    }
    // Clears the pinned locale so later tests see the default again.
    void TearDown() override { platform::Locale::setCurrentForTesting(std::nullopt); }

    // One listed day per (day, month, year), each running `next` with "d/m".
    static std::shared_ptr<CalendarMenuSection> calendar(std::vector<std::array<int, 3>> dates)
    {
        auto section = std::make_shared<CalendarMenuSection>(1);
        for (const auto& [d, m, y] : dates) {
            auto day = std::make_shared<CalendarDay>(int8_t(d), int8_t(m), int16_t(y));
            day->action = makeAction(ActionType::next, QStringLiteral("%1/%2").arg(d).arg(m));
            section->days.push_back(day);
        }
        return section;
    }
    // Sets the window size before building the screen, checks that the factory made the calendar
    // controller, then pushes without animation and lays out once so every frame is final when it
    // returns.
    std::shared_ptr<SectionViewController> show(std::shared_ptr<Section> section, double width = 320)
    {
        stack.window->setFrame(Rect(0, 0, width, 568));
        auto screen = SectionFactory::sectionViewController(std::move(section));
        EXPECT_TRUE(std::dynamic_pointer_cast<CalendarMenuSectionViewController>(screen));
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        return screen;
    }
    // The scroll view's first subview holds the month cards; the tests read its frame and its
    // subviews.
    static platform::View& content(SectionViewController& screen) { return *screen.contentScrollView->subviews().at(0); }
    static QString title(const platform::View& month)
    {
        // Relies on the card's layout: its first subview's first subview is the Label holding the
        // month title.
        return static_cast<const platform::Label&>(*month.subviews().at(0)->subviews().at(0)).text();
    }

    SectionStack stack;
    std::shared_ptr<RecordingSubscriber> subscriber = std::make_shared<RecordingSubscriber>();
};

// The visible area of a 320 x 568 window: 320 wide, 548 high under the status strip.
TEST_F(CalendarMenuSectionViewControllerTest, MonthsStandSideBySideInOrderOfFirstAppearance)
{
    struct Case {
        std::vector<std::array<int, 3>> dates;
        QStringList titles;
    };
    // The first case lists January, then March, then January again, which still gives only two
    // cards. The second case lists March first, so March comes first: cards follow first
    // appearance, not date.
    const Case cases[] = {
        {{{5, 1, 2020}, {9, 3, 2020}, {20, 1, 2020}}, {"January (2020)", "March (2020)"}},
        {{{9, 3, 2020}, {5, 1, 2020}}, {"March (2020)", "January (2020)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.titles.join(u',').toStdString());
        auto screen = show(calendar(c.dates));
        const auto& months = content(*screen).subviews();
        ASSERT_EQ(months.size(), 2u);
        // Worked numbers: the visible area is 320 x 548 and each card is inset 10, so it is 300
        // wide and 548 - 20 = 528 high. The second card starts at 10 + 300 + 10 = 320, the content
        // is 320 + 300 + 10 = 630 wide, and the furthest offset is 630 - 320 = 310.
        EXPECT_EQ(months[0]->frame(), Rect(10, 10, 300, 528));
        EXPECT_EQ(months[1]->frame(), Rect(320, 10, 300, 528));
        EXPECT_EQ(title(*months[0]), c.titles[0]);
        EXPECT_EQ(title(*months[1]), c.titles[1]);
        EXPECT_EQ(content(*screen).frame(), Rect(0, 0, 630, 548));
        EXPECT_EQ(screen->contentScrollView->maximumContentOffset(), platform::Point(310, 0));
        EXPECT_FALSE(screen->contentScrollView->isPagingEnabled());
        // The cards follow a change of size (a turn of the device).
        stack.window->setFrame(Rect(0, 0, 400, 300));
        stack.window->layoutIfNeeded();
        // At 400 x 300 the visible area is 400 x 280, so a card is 380 x 260. The second card
        // starts at 400 and the content is 400 + 380 + 10 = 790 wide.
        EXPECT_EQ(months[1]->frame(), Rect(400, 10, 380, 260));
        EXPECT_EQ(content(*screen).frame(), Rect(0, 0, 790, 280));
        // Popped so that the next case pushes a fresh screen.
        stack.navigation->popViewController(false);
    }
}

TEST_F(CalendarMenuSectionViewControllerTest, OneMonthFitsAndNothingScrolls)
{
    // Both days fall in June 2026, so there is one card, 375 - 20 = 355 wide. The content fits the
    // width, so the furthest offset is zero.
    auto screen = show(calendar({{3, 6, 2026}, {27, 6, 2026}}), 375);
    const auto& months = content(*screen).subviews();
    ASSERT_EQ(months.size(), 1u);
    EXPECT_EQ(months[0]->frame(), Rect(10, 10, 355, 528));
    EXPECT_EQ(screen->contentScrollView->maximumContentOffset(), platform::Point(0, 0));
    // Only the listed days are active, with their own actions.
    int active = 0;
    // The card's third subview holds the week rows, and each cell in a row is a CalendarDayView.
    for (const auto& week : months[0]->subviews()[2]->subviews())
        for (const auto& cell : week->subviews())
            active += static_cast<CalendarDayView&>(*cell).isActive();
    EXPECT_EQ(active, 2);
}

TEST_F(CalendarMenuSectionViewControllerTest, WithoutDaysOrACalendarTheContentStaysEmpty)
{
    // Covers a calendar section with no days and a plain section from SectionStack. The controller
    // is built directly, not through show, so no factory type check applies.
    for (auto section : {std::shared_ptr<Section>(calendar({})), SectionStack::section(2)}) {
        stack.window->setFrame(Rect(0, 0, 320, 568));
        auto screen = std::make_shared<CalendarMenuSectionViewController>(section);
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        EXPECT_TRUE(content(*screen).subviews().empty());
        // With no cards the content keeps the visible area's size, 320 x 548.
        EXPECT_EQ(content(*screen).frame(), Rect(0, 0, 320, 548));
        stack.navigation->popViewController(false);
    }
}

TEST_F(CalendarMenuSectionViewControllerTest, ATappedDayRunsItsActionAndADragScrollsInstead)
{
    // Two months, March and April; the ninth sits in the first card.
    auto screen = show(calendar({{9, 3, 2020}, {5, 4, 2020}}));
    // 9 March 2020 is a Monday: third row, first column.
    auto& ninth = static_cast<CalendarDayView&>(*content(*screen).subviews()[0]->subviews()[2]->subviews()[2]->subviews()[0]);
    // The day is active because it is in the list.
    ASSERT_TRUE(ninth.isActive());
    TouchDriver finger(*stack.window);
    const auto centre = TouchDriver::centerOf(ninth);
    // A 150-point drag to the left that starts on the day is taken by the scroll view: no action
    // is sent and the offset moves right.
    finger.drag(centre, {centre.x - 150, centre.y});
    EXPECT_TRUE(subscriber->received.empty());
    EXPECT_GT(screen->contentScrollView->contentOffset().x, 0);
    // Waits for deceleration to end first; otherwise the scroll could still move after the offset
    // is reset.
    platform::runMainLoopUntil([&] { return !screen->contentScrollView->isDecelerating(); });
    screen->contentScrollView->setContentOffset({0, 0});
    stack.window->layoutIfNeeded();

    // Takes the centre again after the reset layout. The parameter "9/3" comes from the calendar
    // helper's "%1/%2" pattern.
    finger.tap(TouchDriver::centerOf(ninth));
    ASSERT_EQ(subscriber->received.size(), 1u);
    EXPECT_EQ(subscriber->received[0]->parameter, QStringLiteral("9/3"));
}

} // namespace
