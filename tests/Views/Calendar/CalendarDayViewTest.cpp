/*
 * Checks a calendar day cell's looks and touches: inactive, active and pressed active cells each
 * take their background, border and number colours from the matching fills of the section style.
 * Releasing a press on an active cell with an action posts that action once through ActionManager.
 * SetUp loads the host's style fills, resets the manager and subscribes a recorder to next and
 * noOperation actions. show places a cell in the host, and press and lift send touches through its
 * window.
 */
#include "Views/Calendar/CalendarDayView.h"

#include "Managers/ActionManager.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "support/ActionRecorders.h"
#include "support/ElementViewHost.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
using platform::Color;
using platform::TouchPhase;

namespace {

// Colours in RGB from 0 to 1; a gradient shading is compared by the colour it reports, which for
// the selected look is yellow.
const Color red(1, 0, 0);
const Color blue(0, 0, 1);
const Color green(0, 1, 0);
const Color white(1, 1, 1);
const Color black(0, 0, 0);
const Color yellow(1, 1, 0);

using enum ElementViewHost::StyleFill;

// Inactive: white, blue border, black number. Active: red, white border,
// white number. Selected: a yellow-to-black gradient, green border, black number.
CalendarMenuSectionStyle style()
{
    CalendarMenuSectionStyle s;
    s.inactiveDayBackgroundShading = whiteFill;
    s.inactiveDayBorderShading = blueFill;
    s.inactiveDayFontShading = blackFill;
    s.activeDayBackgroundShading = redFill;
    s.activeDayBorderShading = whiteFill;
    s.activeDayFontShading = whiteFill;
    s.selectedDayBackgroundShading = gradientFill;
    s.selectedDayBorderShading = greenFill;
    s.selectedDayFontShading = blackFill;
    return s;
}

// By default a day runs a next action, which SetUp's subscriber records; pass nullptr for a day
// with none.
std::shared_ptr<CalendarDay> day(int number, std::shared_ptr<Action> action = makeAction(ActionType::next))
{
    auto d = std::make_shared<CalendarDay>(int8_t(number), 3, 2020);
    d->action = std::move(action);
    return d;
}

class CalendarDayViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ElementViewHost::loadStyleFills();
        ActionManager::sharedInstance().resetForTesting();
        // noOperation is subscribed too, so a noOperation day that records nothing shows the
        // action was not posted, not merely unheard.
        ActionManager::sharedInstance().subscribe(subscriber, {ActionType::next, ActionType::noOperation});
    }
    void TearDown() override { ActionManager::sharedInstance().resetForTesting(); }

    std::shared_ptr<CalendarDayView> show(std::shared_ptr<CalendarDayView> view)
    {
        host.show(view, 40);
        return view;
    }
    // The colour behind the number (a painted fill over the background colour), the border and the number.
    static void expectLook(const CalendarDayView& view, std::optional<Color> fill, std::optional<Color> border,
                           Color number)
    {
        // A painted shading wins; without one the background colour is what shows behind the
        // number.
        EXPECT_EQ(view.shading() ? view.shading()->color() : view.backgroundColor(), fill);
        EXPECT_EQ(view.layer().borderColor(), border);
        ASSERT_TRUE(view.label());
        EXPECT_EQ(view.label()->textColor(), number);
    }
    // The press starts at the cell's centre; lift may end or cancel anywhere, so a release outside
    // the cell can be tested.
    void press(const CalendarDayView& view) { host.window.sendTouch(TouchPhase::began, TouchDriver::centerOf(view), 1); }
    void lift(TouchPhase phase, platform::Point where) { host.window.sendTouch(phase, where, 2); }

    ElementViewHost host;
    std::shared_ptr<RecordingSubscriber> subscriber = std::make_shared<RecordingSubscriber>();
};

TEST_F(CalendarDayViewTest, ACellShowsItsNumberInTheLookOfItsKind)
{
    auto inactive = show(std::make_shared<CalendarDayView>(day(7), style(), false));
    expectLook(*inactive, white, blue, black);
    EXPECT_EQ(inactive->label()->text(), QStringLiteral("7"));
    EXPECT_EQ(inactive->label()->textAlignment(), platform::TextAlignment::center);
    EXPECT_EQ(inactive->layer().borderWidth(), 1);
    // The number fills the whole cell and is centred in it.
    EXPECT_EQ(inactive->label()->frame(), inactive->bounds());

    auto active = show(std::make_shared<CalendarDayView>(day(31), style(), true));
    expectLook(*active, red, white, white);
    EXPECT_EQ(active->label()->text(), QStringLiteral("31"));

    // Without fills a cell is plain: no border colour, the default number colour.
    auto plain = show(std::make_shared<CalendarDayView>(day(1), CalendarMenuSectionStyle(), true));
    expectLook(*plain, std::nullopt, std::nullopt, Color::labelDefault());
}

TEST_F(CalendarDayViewTest, AnActiveDayLooksSelectedWhileTouchedAndRunsItsActionOnRelease)
{
    auto view = show(std::make_shared<CalendarDayView>(day(12, makeAction(ActionType::next, QStringLiteral("12"))),
                                                       style(), true));
    press(*view);
    // While pressed the selected look replaces the active one, and nothing is posted yet.
    expectLook(*view, yellow, green, black);
    EXPECT_TRUE(subscriber->received.empty());
    // Lifted well outside the cell: the action still runs, once.
    lift(TouchPhase::ended, {250, 500});
    expectLook(*view, red, white, white);
    ASSERT_EQ(subscriber->received.size(), 1u);
    EXPECT_EQ(subscriber->received[0]->parameter, QStringLiteral("12"));
    // Posted to the subscriber only; the host records nothing.
    EXPECT_TRUE(host.actions.empty());

    // A cancelled touch (a scroll took it) restores the look and runs nothing.
    press(*view);
    lift(TouchPhase::cancelled, TouchDriver::centerOf(*view));
    expectLook(*view, red, white, white);
    // Still only the action from the first release.
    EXPECT_EQ(subscriber->received.size(), 1u);
}

TEST_F(CalendarDayViewTest, CellsWithoutAnActionToRunIgnoreTouches)
{
    struct Case {
        const char* name;
        std::shared_ptr<CalendarDayView> view;
    };
    const Case cases[] = {
        {"inactive with an action", std::make_shared<CalendarDayView>(day(3), style(), false)},
        {"active without an action", std::make_shared<CalendarDayView>(day(3, nullptr), style(), true)},
        {"empty", std::make_shared<CalendarDayView>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.view);
        // Captures the look before touching; after press and release it must be the same, with no
        // shading added.
        const auto fill = c.view->backgroundColor();
        const auto border = c.view->layer().borderColor();
        press(*c.view);
        lift(TouchPhase::ended, TouchDriver::centerOf(*c.view));
        EXPECT_EQ(c.view->backgroundColor(), fill);
        EXPECT_EQ(c.view->shading(), nullptr);
        EXPECT_EQ(c.view->layer().borderColor(), border);
        EXPECT_TRUE(subscriber->received.empty());
        // Removed before the next case is shown in the same host.
        c.view->removeFromSuperview();
    }
    // Made with no day or style, a cell has no label, no border width and a clear background even
    // before it is shown.
    auto empty = std::make_shared<CalendarDayView>();
    EXPECT_EQ(empty->label(), nullptr);
    EXPECT_EQ(empty->layer().borderWidth(), 0);
    EXPECT_EQ(empty->backgroundColor(), Color::clear());
}

TEST_F(CalendarDayViewTest, ANoOperationDayShowsThePressButRunsNothing)
{
    auto view = show(std::make_shared<CalendarDayView>(day(5, makeAction(ActionType::noOperation)), style(), true));
    press(*view);
    // noOperation still shows the pressed look, though the subscribed recorder receives nothing on
    // release.
    expectLook(*view, yellow, green, black);
    lift(TouchPhase::ended, TouchDriver::centerOf(*view));
    expectLook(*view, red, white, white);
    EXPECT_TRUE(subscriber->received.empty());
}

TEST_F(CalendarDayViewTest, FillsThatAreNotColoursOrGradientsPaintNothingWhileTouched)
{
    // An image fill for the selected look: only the view's background shows.
    auto s = style();
    s.selectedDayBackgroundShading = imageFill;
    auto view = show(std::make_shared<CalendarDayView>(day(9), s, true));
    press(*view);
    // An image fill gives no shading, so the active red background shows through while pressed.
    EXPECT_EQ(view->shading(), nullptr);
    EXPECT_EQ(view->backgroundColor(), red);
    // Rendered offscreen to check the painted pixels, not just the property: a pixel near the top
    // left is red.
    const QImage pressed = platform::OffscreenRenderer::render(*host.root, 1);
    EXPECT_EQ(pressed.pixelColor(3, 3), QColor(Qt::red));
    lift(TouchPhase::ended, TouchDriver::centerOf(*view));
    view->removeFromSuperview();

    // A gradient for the active look comes back after the touch.
    s = style();
    s.activeDayBackgroundShading = gradientFill;
    auto gradient = show(std::make_shared<CalendarDayView>(day(9), s, true));
    // The active gradient's shading object, which must be the one in place after the touch.
    const auto before = gradient->shading();
    ASSERT_NE(before, nullptr);
    press(*gradient);
    lift(TouchPhase::ended, TouchDriver::centerOf(*gradient));
    // The same shading object is put back, not a new one.
    EXPECT_EQ(gradient->shading(), before);
}

} // namespace
