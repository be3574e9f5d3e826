/*
 * Exercises the basic menu screen pushed on a test navigation stack. It checks where the option
 * column sits in the scroll view, how that changes when the window is resized, that a tap on an
 * option sends its action, and that a menu without options leaves the content empty. menu builds
 * sections whose options each send a next action carrying their index, which the recording
 * subscriber collects. show pushes a screen and lays out the window before anything is measured.
 */
#include "Controllers/BasicMenuSectionViewController.h"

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

class BasicMenuSectionViewControllerTest : public ::testing::Test {
protected:
    // Only next actions are subscribed, so received holds just the options' actions.
    void SetUp() override { ActionManager::sharedInstance().subscribe(subscriber, {ActionType::next}); }

    static std::shared_ptr<BasicMenuSection> menu(int options)
    {
        auto section = std::make_shared<BasicMenuSection>(1);
        section->order = 1;
        for (int i = 0; i < options; ++i) {
            auto option = std::make_shared<MenuOption>();
            option->text = QString::number(i);
            option->action = makeAction(ActionType::next, QString::number(i));
            // Every option shares the section's overridden style.
            option->style = section->menuOverridenStyle;
            section->elements.push_back(option);
        }
        return section;
    }
    std::shared_ptr<BasicMenuSectionViewController> show(std::shared_ptr<Section> section)
    {
        auto screen = std::make_shared<BasicMenuSectionViewController>(std::move(section));
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        return screen;
    }
    static std::vector<Rect> optionFrames(const BasicMenuSectionViewController& screen)
    {
        std::vector<Rect> frames;
        // The content view's subviews are the option views, in the menu's order.
        for (const auto& v : screen.contentView()->subviews())
            frames.push_back(v->frame());
        return frames;
    }

    SectionStack stack;
    std::shared_ptr<RecordingSubscriber> subscriber = std::make_shared<RecordingSubscriber>();
};

// The visible area is 647 high; each option adds 60 to the column.
TEST_F(BasicMenuSectionViewControllerTest, AShortColumnIsCentredATallOneScrollsFromTheTop)
{
    struct Case {
        int options;
        double contentY;
        double maxOffset;
    };
    // The column is 10 + 60 * n high. One option gives 70, centred at (647 - 70) / 2 = 288.5.
    // Fifteen give 910, taller than 647, so the column starts at 0 and can scroll 910 - 647 = 263.
    for (const Case& c : {Case{1, (647 - 70) / 2.0, 0}, Case{2, (647 - 130) / 2.0, 0}, Case{15, 0, 910 - 647}}) {
        SCOPED_TRACE(c.options);
        auto section = menu(c.options);
        auto screen = show(section);
        EXPECT_TRUE(screen->contentScrollView->alwaysBounceVertical());
        ASSERT_EQ(screen->contentScrollView->subviews().size(), 1u);
        const double column = 10 + 60.0 * c.options;
        EXPECT_EQ(screen->contentView()->frame(), Rect(0, c.contentY, 375, column));
        const auto frames = optionFrames(*screen);
        ASSERT_EQ(frames.size(), size_t(c.options));
        for (int i = 0; i < c.options; ++i)
            EXPECT_EQ(frames[i], Rect(5, 10 + 60.0 * i, 365, 50));
        EXPECT_EQ(static_cast<MenuOptionView&>(*screen->contentView()->subviews()[0]).menuOption(),
                  section->elements[0]);
        EXPECT_EQ(screen->contentScrollView->maximumContentOffset().y, c.maxOffset);
    }
}

TEST_F(BasicMenuSectionViewControllerTest, ASizeChangeSwitchesThePlacement)
{
    // 430 high: centred in 647, top-aligned once the visible area is shorter.
    auto screen = show(menu(7));
    EXPECT_EQ(screen->contentView()->frame().y(), (647 - 430) / 2.0);
    // A 400-high window leaves less visible height than the 430 column, so the column moves to the
    // top and scrolls by the difference.
    stack.window->setFrame(Rect(0, 0, 375, 400));
    stack.window->layoutIfNeeded();
    const double visible = screen->contentScrollView->frame().height();
    ASSERT_LT(visible, 430);
    EXPECT_EQ(screen->contentView()->frame(), Rect(0, 0, 375, 430));
    EXPECT_EQ(screen->contentScrollView->maximumContentOffset().y, 430 - visible);
    // Returning to the full height centres the column again.
    stack.window->setFrame(Rect(0, 0, 375, 667));
    stack.window->layoutIfNeeded();
    EXPECT_EQ(screen->contentView()->frame().y(), (647 - 430) / 2.0);
}

TEST_F(BasicMenuSectionViewControllerTest, TappingAnOptionRunsItsAction)
{
    auto screen = show(menu(3));
    // Tapping the third option sends the action whose parameter is its index, 2.
    TouchDriver(*stack.window).tap(TouchDriver::centerOf(*screen->contentView()->subviews()[2]));
    ASSERT_EQ(subscriber->received.size(), 1u);
    EXPECT_EQ(subscriber->received[0]->parameter, QStringLiteral("2"));
}

TEST_F(BasicMenuSectionViewControllerTest, WithoutOptionsTheContentStaysEmpty)
{
    // A basic menu with no options and a section from the stack's helper both leave the content
    // view empty, but still inside the scroll view.
    for (auto section : {std::shared_ptr<Section>(menu(0)), SectionStack::section(2)}) {
        auto screen = show(section);
        EXPECT_TRUE(screen->contentView()->subviews().empty());
        EXPECT_EQ(screen->contentView()->superview(), screen->contentScrollView.get());
    }
}

} // namespace
