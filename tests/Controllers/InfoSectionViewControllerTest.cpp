/*
 * Checks an info section's screen: its page fills the scroll view's content at the screen's width,
 * and every element can be scrolled into sight. It also checks that a text field's keyboard lifts
 * the bottom area and shrinks a tall header without hiding the field. page() builds a container of
 * line elements 7 points high each. show() pushes the screen onto the stack's navigation and lays
 * the window out at once. On the default window a 20-point strip lies above a 647-point content
 * area.
 */
#include "Controllers/InfoSectionViewController.h"

#include "Model/Element/BarElement.h"
#include "Model/Element/HtmlElement.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/LineElement.h"
#include "Model/Element/PayPalCheckoutElement.h"
#include "Model/Element/SwitchElement.h"
#include "Model/Element/TextFieldElement.h"
#include "Model/Element/VideoElement.h"
#include "Model/Header/Header.h"
#include "Model/Section/InfoSection.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/RunLoop.h"
#include "Utils/ViewSearch.h"
#include "Views/Element/TextFieldElementView.h"
#include "support/ElementViewHost.h"
#include "support/GeometryPrinters.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"
#include "support/TallForm.h"
#include "support/TouchDriver.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
using platform::Rect;

namespace {

class InfoSectionViewControllerTest : public ::testing::Test {
protected:
    // An info section whose page is `lines` line strips of 7 points.
    static std::shared_ptr<InfoSection> page(int id, int lines)
    {
        std::vector<std::shared_ptr<Element>> strips;
        for (int i = 0; i < lines; ++i)
            strips.push_back(element<LineElement>());
        auto section = std::make_shared<InfoSection>(id);
        section->mainContainer = container(strips);
        return section;
    }
    std::shared_ptr<InfoSectionViewController> show(std::shared_ptr<Section> section)
    {
        auto screen = std::make_shared<InfoSectionViewController>(std::move(section));
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        return screen;
    }

    SectionStack stack;
};

TEST_F(InfoSectionViewControllerTest, PageIsTheScrollViewsWholeContentAsWideAsTheScreen)
{
    struct Case {
        int lines;
        double height;
    };
    // Empty, shorter than the content area, taller than it (647 points high).
    for (const Case& c : {Case{0, 0}, Case{3, 21}, Case{100, 700}}) {
        SCOPED_TRACE(c.lines);
        // The line count doubles as the section id.
        auto screen = show(page(c.lines, c.lines));
        ASSERT_EQ(screen->contentScrollView->subviews().size(), 1u);
        EXPECT_EQ(screen->contentScrollView->subviews()[0]->frame(), Rect(0, 0, 375, c.height));
        EXPECT_EQ(screen->contentScrollView->contentSize(), platform::Size(375, c.height));
        EXPECT_EQ(screen->contentScrollView->frame(), Rect(0, 20, 375, 647));
    }
}

TEST_F(InfoSectionViewControllerTest, ScreensOfOneSectionHaveTheirOwnViews)
{
    auto section = page(1, 2);
    auto first = show(section);
    // Loading the second screen's view without pushing it is enough to build its own page view
    // from the shared section.
    auto second = std::make_shared<InfoSectionViewController>(section);
    second->loadViewIfNeeded();
    EXPECT_NE(first->contentScrollView->subviews()[0], second->contentScrollView->subviews()[0]);
    EXPECT_EQ(first->infoSection(), section);
}

TEST_F(InfoSectionViewControllerTest, WithoutAPageTheContentStaysEmpty)
{
    // An info section with no main container and a section of another kind both leave the scroll
    // view without a page.
    auto bare = std::make_shared<InfoSection>(1);
    EXPECT_TRUE(show(bare)->contentScrollView->subviews().empty());
    auto other = show(SectionStack::section(2));
    EXPECT_EQ(other->infoSection(), nullptr);
    EXPECT_TRUE(other->contentScrollView->subviews().empty());
}

TEST_F(InfoSectionViewControllerTest, EveryElementUnderAPictureCanBeScrolledTo)
{
    // A picture taller than the screen, then one element of each other kind.
    QImage picture(300, 900, QImage::Format_RGB32);
    // At 375 points wide the 300 × 900 picture is 1125 high, which is why the wait below looks for
    // more than 1000.
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(stack.home.dataPath() + QStringLiteral("/tall.png")));
    ASSERT_TRUE(loadResourceTable({ResourceFixture::image(QStringLiteral("tall"), QStringLiteral("tall.png"))}));
    auto image = element<ImageElement>();
    image->ref = QStringLiteral("tall");
    // A switch element holding a line element, so a container element is among the kinds tested.
    auto toggle = container<SwitchElement>({element<LineElement>()});
    auto section = std::make_shared<InfoSection>(1);
    section->mainContainer = container({image, toggle, element<TextFieldElement>(), element<VideoElement>(),
                                        element<HtmlElement>(), element<LineElement>(), element<PayPalCheckoutElement>()});
    auto screen = show(section);
    auto* page = screen->contentScrollView->subviews()[0].get();
    // The page holds one column view whose subviews are the seven elements in order.
    auto* column = page->subviews()[0].get();
    ASSERT_EQ(column->subviews().size(), 7u);
    const auto* last = column->subviews().back().get();
    // The picture arrives after the first layout; the scroll range follows it.
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        // Each pass lays the window out again so the picture's new height reaches the frames.
        stack.window->layoutIfNeeded();
        return column->subviews()[0]->frame().height() > 1000;
    }));
    EXPECT_GT(last->frame().height(), 0);
    EXPECT_EQ(screen->contentScrollView->contentSize().height, page->frame().height());
    // The page ends exactly at the last element's bottom, so nothing below it falls outside the
    // scroll range.
    EXPECT_EQ(page->frame().height(), last->convertRectTo(last->bounds(), page).maxY());

    screen->contentScrollView->setContentOffset(screen->contentScrollView->maximumContentOffset());
    const Rect lastOnScreen = last->convertRectTo(last->bounds(), screen->contentScrollView.get());
    // At the largest offset the last element's bottom is within the visible bounds.
    EXPECT_LE(lastOnScreen.maxY(), screen->contentScrollView->bounds().maxY());
}

} // namespace

// The keyboard stands on the window's bottom edge on every phone, also where
// the bottom area keeps above the home indicator.
TEST_F(InfoSectionViewControllerTest, EditingLiftsThePageAboveTheKeyboardAndItsBarUntilEscape)
{
    struct Case {
        platform::DeviceKind device;
        double restingBottom; // the bottom area's bottom edge without the keyboard
    };
    // The plain phone's bottom area ends at the window's 667-point bottom. The notched phone's
    // ends at 812 − 34 = 778, above the home indicator.
    for (const Case& c : {Case{platform::DeviceKind::phone, 667}, Case{platform::DeviceKind::notchPhone, 812 - 34}}) {
        SCOPED_TRACE(c.restingBottom);
        platform::Device::current().setKind(c.device);
        // A new window is made after the device kind is set and is given the same navigation
        // stack.
        stack.window = std::make_unique<platform::Window>();
        stack.window->setRootViewController(stack.navigation);
        stack.window->makeKeyAndVisible();
        auto section = std::make_shared<InfoSection>(1);
        section->mainContainer = container({element<TextFieldElement>()});
        auto screen = show(section);
        ASSERT_EQ(screen->bottomBarsContainerView->frame().maxY(), c.restingBottom);
        auto* field = subviewOf<TextFieldElementView>(*screen->contentScrollView).get();
        ASSERT_TRUE(field);
        TouchDriver(*stack.window).tap(TouchDriver::centerOf(*field));
        ASSERT_TRUE(field->textField().isFirstResponder());
        // The accessory bar's top is where the bottom area must end once the keyboard is up.
        const double barTop = stack.window->inputAccessoryView()->frame().minY();
        // Waits until the bottom area has left its resting place, then checks where it ends.
        ASSERT_TRUE(platform::runMainLoopUntil([&] {
            stack.window->layoutIfNeeded();
            return screen->bottomBarsContainerView->frame().maxY() != c.restingBottom;
        }));
        EXPECT_EQ(screen->bottomBarsContainerView->frame().maxY(), barTop)
            << "the Done bar covers nothing of the page, and no gap is left above it";

        // Escape ends editing and hides the keyboard, and the bottom area then returns to its
        // resting bottom.
        stack.window->sendKey(Qt::Key_Escape, Qt::NoModifier, {});
        EXPECT_FALSE(stack.window->isKeyboardVisible());
        ASSERT_TRUE(platform::runMainLoopUntil([&] {
            stack.window->layoutIfNeeded();
            return screen->bottomBarsContainerView->frame().maxY() == c.restingBottom;
        }));
        // Pops this case's screen before the next case pushes its own.
        stack.navigation->popViewController(false);
    }
    // Restores the default device so later tests see the 667-point window.
    platform::Device::current().resetForTesting();
}

TEST_F(InfoSectionViewControllerTest, AFieldUnderATallHeaderIsEditedInSightAndTheHeaderStaysUnderTheStrip)
{
    // A square header picture (375 points high), a bottom bar, and a long page with a field at its end.
    auto section = tallForm(stack.home.dataPath(), 120, Qt::darkBlue);
    ASSERT_TRUE(section);
    auto screen = show(section);
    // The header starts under the 20-point strip and is as high as the screen is wide.
    ASSERT_EQ(screen->headerContainerView->frame(), Rect(0, 20, 375, 375));
    auto* field = subviewOf<TextFieldElementView>(*screen->contentScrollView).get();
    ASSERT_TRUE(field);

    // Scrolled to the field, a tap takes the focus.
    screen->contentScrollView->setContentOffset(screen->contentScrollView->maximumContentOffset());
    TouchDriver(*stack.window).tap(TouchDriver::centerOf(*field));
    ASSERT_TRUE(field->textField().isFirstResponder());
    const double barTop = stack.window->inputAccessoryView()->frame().minY();
    // The bottom area resting on the accessory bar's top shows that the keyboard's layout change
    // is done.
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        stack.window->layoutIfNeeded();
        return screen->bottomBarsContainerView->frame().maxY() == barTop;
    }));

    // The strip and the header's top stay; the header gives up height, not the field its room.
    EXPECT_EQ(screen->statusBarView->frame(), Rect(0, 0, 375, 20));
    EXPECT_EQ(screen->headerContainerView->frame().y(), 20);
    // The content area and the field are both converted with a null target, so they share one
    // space with the bar's top.
    const Rect content = screen->contentScrollView->convertRectTo(screen->contentScrollView->bounds(), nullptr);
    const Rect onWindow = field->convertRectTo(field->bounds(), nullptr);
    EXPECT_GE(onWindow.minY(), content.minY()) << ::testing::PrintToString(onWindow);
    // The field lies wholly inside the content area, above the bar and below the header's shrunk
    // bottom.
    EXPECT_LE(onWindow.maxY(), std::min(content.maxY(), barTop)) << ::testing::PrintToString(onWindow);
    EXPECT_GE(onWindow.minY(), screen->headerContainerView->frame().maxY());
    EXPECT_TRUE(screen->headerContainerView->clipsToBounds()) << "what the header gave up is cut off";

    // Typing shows at once; done, the header has its whole height again.
    stack.window->sendKey(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_EQ(field->textField().text(), QStringLiteral("a"));
    // Return ends editing, and the wait is for the bottom area to rest at the window's 667-point
    // bottom again.
    stack.window->sendKey(Qt::Key_Return, Qt::NoModifier, {});
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        stack.window->layoutIfNeeded();
        return screen->bottomBarsContainerView->frame().maxY() == 667;
    }));
    EXPECT_EQ(screen->headerContainerView->frame(), Rect(0, 20, 375, 375));
    // Scrolled for the field, the page now ends at the bottom of the content,
    // with no blank band below it.
    EXPECT_EQ(screen->contentScrollView->contentOffset(), screen->contentScrollView->maximumContentOffset());
}
