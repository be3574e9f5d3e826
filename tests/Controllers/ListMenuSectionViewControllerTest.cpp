/*
 * Checks how the list menu screen lays out its option rows over a top-to-bottom gradient, runs
 * their actions and scrolls. Each test builds a ListMenuSection with menu() and pushes its
 * controller onto the fixture's SectionStack through show(). It then inspects the content view
 * that content() and options() dig out of the scroll view, or renders the screen offscreen and
 * samples pixels. SetUp registers two solid shadings and subscribes a recorder to next actions,
 * and that recorder is how taps are observed.
 */
#include "Controllers/ListMenuSectionViewController.h"

#include "Factories/SectionFactory.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Views/Menu/MenuOptionView.h"
#include "Views/Shading/ShadingView.h"
#include "support/ActionRecorders.h"
#include "support/ElementViewHost.h"
#include "support/GeometryPrinters.h"
#include "support/SectionStack.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
using platform::Color;
using platform::Rect;

namespace {

class ListMenuSectionViewControllerTest : public ::testing::Test {
protected:
    // Shadings are indexed in the order they are loaded, so menu()'s topShading 0 and
    // bottomShading 1 pick red and blue.
    void SetUp() override
    {
        // 0 red, 1 blue.
        ElementViewHost::loadShadings({ShadingFixture::solid(Qt::red), ShadingFixture::solid(Qt::blue)});
        ActionManager::sharedInstance().subscribe(subscriber, {ActionType::next});
    }

    // A list menu from red at the top to blue at the bottom, whose rows are see-through.
    static std::shared_ptr<ListMenuSection> menu(int options)
    {
        // Section id 1; the back test reads it back from the navigation stack as {5, 1}.
        auto section = std::make_shared<ListMenuSection>(1);
        section->menuOverridenStyle.topShading = 0;
        section->menuOverridenStyle.bottomShading = 1;
        section->menuOverridenStyle.buttonShading = -2;
        // Read last, shown first: the order byte does not reorder the options.
        section->order = 1;
        for (int i = 0; i < options; ++i) {
            auto option = std::make_shared<MenuOption>();
            option->text = QString::number(i);
            // Each option's action carries its own index as parameter, so a tap on row 1 is
            // recognised by the parameter "1".
            option->action = makeAction(ActionType::next, QString::number(i));
            option->style = section->menuOverridenStyle;
            section->elements.push_back(option);
        }
        return section;
    }
    std::shared_ptr<ListMenuSectionViewController> show(std::shared_ptr<Section> section)
    {
        // If the factory does not give a list menu controller, a controller without a section is
        // pushed instead, so the returned pointer is never null.
        auto screen = std::dynamic_pointer_cast<ListMenuSectionViewController>(
            SectionFactory::sectionViewController(std::move(section)));
        if (!screen)
            screen = std::make_shared<ListMenuSectionViewController>(nullptr);
        // Pushing without animation and laying out at once leaves the frames final by the time the
        // test reads them.
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        return screen;
    }
    static platform::View& content(SectionViewController& screen)
    {
        // The scroll view's first subview is the content that holds both the gradient and the
        // rows; the first test checks it is the only one.
        return *screen.contentScrollView->subviews().at(0);
    }
    static std::vector<MenuOptionView*> options(SectionViewController& screen)
    {
        // Keeps only MenuOptionView children, so the gradient ShadingView in front of the rows is
        // skipped and index i is row i.
        std::vector<MenuOptionView*> out;
        for (const auto& v : content(screen).subviews())
            if (auto* o = dynamic_cast<MenuOptionView*>(v.get()))
                out.push_back(o);
        return out;
    }

    SectionStack stack;
    std::shared_ptr<RecordingSubscriber> subscriber = std::make_shared<RecordingSubscriber>();
};

TEST_F(ListMenuSectionViewControllerTest, RowsStackWithoutGapsOverAGradientAsTallAsThey)
{
    auto section = menu(2);
    auto screen = show(section);
    // Two rows of 50 points give 100 points of content, shorter than the screen, so the maximum
    // offset is 0; the scroll view still bounces.
    EXPECT_TRUE(screen->contentScrollView->alwaysBounceVertical());
    EXPECT_EQ(screen->contentScrollView->subviews().size(), 1u);
    auto rows = options(*screen);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->menuOption(), section->elements[0]);
    EXPECT_EQ(rows[0]->frame(), Rect(0, 0, 375, 50));
    EXPECT_EQ(rows[1]->frame(), Rect(0, 50, 375, 50));
    EXPECT_EQ(content(*screen).frame(), Rect(0, 0, 375, 100));
    EXPECT_EQ(screen->contentScrollView->contentSize(), platform::Size(375, 100));
    EXPECT_EQ(screen->contentScrollView->maximumContentOffset().y, 0);

    // The gradient is the content's first subview, so it is drawn below the rows, and its frame
    // matches the rows' total height.
    auto* gradient = dynamic_cast<ShadingView*>(content(*screen).subviews().front().get());
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->frame(), Rect(0, 0, 375, 100));
    ASSERT_NE(gradient->shading(), nullptr);
    EXPECT_EQ(gradient->shading()->shadingType, ShadingType::fillDegreeUpDown);
    EXPECT_EQ(gradient->shading()->startColor, Color(1, 0, 0));
    EXPECT_EQ(gradient->shading()->endColor, Color(0, 0, 1));

    // Red at the top of the rows, blue at their foot, none of it below them.
    QImage image = platform::OffscreenRenderer::render(*screen->view(), 1);
    // top is where the content starts in the rendered image: top + 1 falls in row 0, top + 97 near
    // the foot of row 1, and top + 150 lies 50 points below the 100-point content.
    const int top = 20;
    EXPECT_GT(image.pixelColor(187, top + 1).red(), 230);
    EXPECT_GT(image.pixelColor(187, top + 97).blue(), 230);
    EXPECT_LT(image.pixelColor(187, top + 150).red(), 20);
    EXPECT_LT(image.pixelColor(187, top + 150).blue(), 20);
}

TEST_F(ListMenuSectionViewControllerTest, TappingARowRunsItsAction)
{
    auto screen = show(menu(3));
    // The tap goes through the window at row 1's centre, so it reaches the row by hit-testing
    // rather than by a direct call.
    TouchDriver(*stack.window).tap(TouchDriver::centerOf(*options(*screen)[1]));
    ASSERT_EQ(subscriber->received.size(), 1u);
    EXPECT_EQ(subscriber->received[0]->parameter, QStringLiteral("1"));
}

TEST_F(ListMenuSectionViewControllerTest, ABackOptionClosesItsOwnScreen)
{
    auto section = menu(1);
    section->elements[0]->action = makeAction(ActionType::back);
    // Section 5's screen sits underneath, so popping the menu has a screen to go back to.
    stack.navigation->pushViewController(SectionStack::screen(SectionStack::section(5)), false);
    // Only a weak pointer is kept, so expiry after the tap shows the pop dropped the last strong
    // reference to the menu screen.
    std::weak_ptr<ListMenuSectionViewController> screen = show(section);
    ASSERT_EQ(stack.stackIds(), (std::vector<int>{5, 1}));
    TouchDriver(*stack.window).tap(TouchDriver::centerOf(*options(*screen.lock())[0]));
    stack.window->layoutIfNeeded();
    EXPECT_EQ(stack.stackIds(), std::vector<int>{5});
    EXPECT_TRUE(screen.expired());
}

TEST_F(ListMenuSectionViewControllerTest, ALongListScrollsAndADragRunsNoAction)
{
    auto screen = show(menu(20));
    // Twenty 50-point rows make 1000 points; a largest offset of 1000 - 647 means 647 points of
    // the list are visible at once.
    EXPECT_EQ(screen->contentScrollView->contentSize(), platform::Size(375, 1000));
    EXPECT_EQ(screen->contentScrollView->maximumContentOffset().y, 1000 - 647);
    // A 200-point upward drag scrolls the list; since it is not a tap, no next action reaches the
    // subscriber.
    TouchDriver(*stack.window).drag({187, 400}, {187, 200});
    EXPECT_GT(screen->contentScrollView->contentOffset().y, 0);
    EXPECT_TRUE(subscriber->received.empty());
}

// With nothing to end at, the content keeps the screen's height; a missing
// colour leaves the gradient see-through, showing the section's background.
TEST_F(ListMenuSectionViewControllerTest, WithoutOptionsOrColoursTheGradientIsEmptyAndClear)
{
    auto uncoloured = menu(0);
    uncoloured->menuOverridenStyle.topShading = -1;
    struct Case {
        const char* name;
        std::shared_ptr<Section> section;
        std::optional<Color> top;
    };
    // Each case pushes a controller built directly on its section, with the blue shading as
    // background.
    for (const Case& c : {Case{"no options", menu(0), Color(1, 0, 0)}, Case{"no top colour", uncoloured, Color::clear()},
                          Case{"not a menu", SectionStack::section(2), Color::clear()}}) {
        SCOPED_TRACE(c.name);
        c.section->backgroundShading = 1;
        auto screen = std::make_shared<ListMenuSectionViewController>(c.section);
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        ASSERT_EQ(content(*screen).subviews().size(), 1u);
        auto* gradient = dynamic_cast<ShadingView*>(content(*screen).subviews()[0].get());
        ASSERT_NE(gradient, nullptr);
        EXPECT_EQ(gradient->shading()->startColor, c.top);
        EXPECT_EQ(content(*screen).frame().height(), 667);
        QImage image = platform::OffscreenRenderer::render(*screen->view(), 1);
        // Red at the gradient's top, else the blue background through it.
        const QColor top = image.pixelColor(187, 25);
        // A case counts as red only when its expected start colour is red; the clear cases must
        // let the blue background show at y 25.
        const bool red = c.top == Color(1, 0, 0);
        EXPECT_EQ(top.red() > 200, red);
        EXPECT_EQ(top.blue() > 200, !red);
    }
}

} // namespace
