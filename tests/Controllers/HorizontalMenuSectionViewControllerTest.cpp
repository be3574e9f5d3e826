/*
 * Checks that a horizontal menu section's screen lays its options out in one sideways-scrolling
 * row across the visible area. It also checks that the row follows a window resize, that a tap
 * dispatches the option's action, and that a screen without options leaves its content empty. Each
 * test builds a section with menu(), then pushes its screen with show(), which lays the window out
 * at once. It reads the row through content(), the scroll view's first subview. SetUp subscribes a
 * recording subscriber to next actions, the type every option here carries.
 */
#include "Controllers/HorizontalMenuSectionViewController.h"

#include "Views/Menu/MenuOptionView.h"
#include "support/ActionRecorders.h"
#include "support/GeometryPrinters.h"
#include "support/SectionStack.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
using platform::Rect;

namespace {

class HorizontalMenuSectionViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override { ActionManager::sharedInstance().subscribe(subscriber, {ActionType::next}); }

    // buttonWidth acts as a percentage of the visible width: with 375 points, 50 gives 187.5, 30
    // gives 112.5 and a negative value gives 0.
    static std::shared_ptr<HorizontalMenuSection> menu(int options, int8_t buttonWidth)
    {
        auto section = std::make_shared<HorizontalMenuSection>(1);
        section->menuOverridenStyle.buttonWidth = buttonWidth;
        section->order = 1;
        for (int i = 0; i < options; ++i) {
            auto option = std::make_shared<MenuOption>();
            option->text = QString::number(i);
            // Each option's action carries its index as the parameter, so a tap on option 1
            // reports "1".
            option->action = makeAction(ActionType::next, QString::number(i));
            option->style = section->menuOverridenStyle;
            section->elements.push_back(option);
        }
        return section;
    }
    std::shared_ptr<HorizontalMenuSectionViewController> show(std::shared_ptr<Section> section)
    {
        auto screen = std::make_shared<HorizontalMenuSectionViewController>(std::move(section));
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        return screen;
    }
    // at(0) throws when the scroll view has no subview, so every use expects the screen to have
    // added its row view.
    static platform::View& content(SectionViewController& screen) { return *screen.contentScrollView->subviews().at(0); }

    SectionStack stack;
    std::shared_ptr<RecordingSubscriber> subscriber = std::make_shared<RecordingSubscriber>();
};

// The visible area is 375 wide and 647 high; options are centred at 323.5 - 25.
TEST_F(HorizontalMenuSectionViewControllerTest, OptionsShareTheVisibleWidthInARowThatScrollsSideways)
{
    struct Case {
        int options;
        int8_t buttonWidth;
        double optionWidth;
    };
    // Worked case: 3 options at 50% are 187.5 wide, so the row is 10 + 3 × 197.5 = 602.5 and
    // scrolls 602.5 − 375 = 227.5. At -20% both options are 0 wide, the row is 30 and the offset
    // clamps to 0.
    for (const Case& c : {Case{3, 50, 187.5}, Case{2, 30, 112.5}, Case{2, 100, 375}, Case{2, -20, 0}}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2%").arg(c.options).arg(c.buttonWidth).toStdString());
        auto section = menu(c.options, c.buttonWidth);
        auto screen = show(section);
        EXPECT_TRUE(screen->contentScrollView->alwaysBounceHorizontal());
        const auto& options = content(*screen).subviews();
        ASSERT_EQ(options.size(), size_t(c.options));
        // Options follow each other with 10-point gaps, are 50 high and are centred vertically:
        // (647 − 50) / 2 = 298.5.
        for (int i = 0; i < c.options; ++i)
            EXPECT_EQ(options[i]->frame(), Rect(10 + (c.optionWidth + 10) * i, 298.5, c.optionWidth, 50));
        EXPECT_EQ(static_cast<MenuOptionView&>(*options[0]).menuOption(), section->elements[0]);
        // The row ends with one more 10-point gap after the last option.
        const double row = 10 + c.options * (c.optionWidth + 10);
        // A row narrower than the screen starts at the left.
        EXPECT_EQ(content(*screen).frame(), Rect(0, 0, row, 647));
        EXPECT_EQ(screen->contentScrollView->maximumContentOffset(), platform::Point(std::max(row - 375, 0.0), 0));
    }
}

TEST_F(HorizontalMenuSectionViewControllerTest, OptionsFollowTheVisibleAreaWhenItChanges)
{
    auto screen = show(menu(2, 50));
    stack.window->setFrame(Rect(0, 0, 300, 400));
    stack.window->layoutIfNeeded();
    const platform::Size visible = screen->contentScrollView->frame().size;
    ASSERT_LT(visible.width, 375);
    const double width = visible.width / 2;
    const auto& option = *content(*screen).subviews()[1];
    // With the window shrunk, the second option still starts after one option width and two gaps,
    // and stays centred in the new height.
    EXPECT_EQ(option.frame(), Rect(10 + width + 10, (visible.height - 50) / 2, width, 50));
}

TEST_F(HorizontalMenuSectionViewControllerTest, TappingAnOptionRunsItsAction)
{
    auto screen = show(menu(2, 40));
    TouchDriver(*stack.window).tap(TouchDriver::centerOf(*content(*screen).subviews()[1]));
    ASSERT_EQ(subscriber->received.size(), 1u);
    EXPECT_EQ(subscriber->received[0]->parameter, QStringLiteral("1"));
}

TEST_F(HorizontalMenuSectionViewControllerTest, WithoutOptionsTheContentStaysEmpty)
{
    // A menu section with no options and a plain section from SectionStack both keep the content
    // view at the full visible size.
    for (auto section : {std::shared_ptr<Section>(menu(0, 50)), SectionStack::section(2)}) {
        auto screen = show(section);
        EXPECT_TRUE(content(*screen).subviews().empty());
        EXPECT_EQ(content(*screen).frame(), Rect(0, 0, 375, 647));
    }
}

} // namespace
