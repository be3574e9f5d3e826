/*
 * Checks the screen a SectionViewController builds for a section: the frames of its strip, header,
 * bar containers, content and background, their order back to front, its colours, and its answers
 * on orientation. Each test builds a Section with bars, floating images, a header picture, a timer
 * action or an orientation, then pushes it with show(). show() pushes onto the SectionStack's
 * navigation controller without animation and lays the window out, so frames are final on return.
 * Frames are in points on a 375 by 667 window. RecordingScreen keeps the actions it is handed, so
 * the timer test can count them. The fixture clears the global default style afterwards.
 */
#include "Controllers/SectionViewController.h"

#include "Constants/Constants.h"
#include "Managers/ShadingManager.h"
#include "Model/Element/BarElement.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/LineElement.h"
#include "Views/Element/VerticalContainerElementView.h"
#include "Model/Header/Header.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Keyboard.h"
#include "Utils/BinaryReader.h"
#include "Views/Header/HeaderView.h"
#include "Views/Shading/ShadingView.h"
#include "support/ElementViewHost.h"
#include "support/GeometryPrinters.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"
#include "support/ShadingWriter.h"

#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
using platform::Rect;

namespace {

// Records the actions delivered to the screen instead of dispatching them.
class RecordingScreen : public SectionViewController {
public:
    using SectionViewController::SectionViewController;
    // Keeping the action, not passing it on, lets a test check how often the timer fired and with
    // which action.
    void handle(const std::shared_ptr<Action>& action) override { handled.push_back(action); }
    std::vector<std::shared_ptr<Action>> handled;
};

class SectionViewControllerTest : public ::testing::Test {
protected:
    // Section::setDefaultStyle is global; resetting it here stops the style set by the background
    // test from colouring screens in later tests.
    ~SectionViewControllerTest() override { Section::setDefaultStyle(std::nullopt); }

    // Pushes a screen for the section on the root stack and lays the window out.
    template <class Screen = SectionViewController>
    std::shared_ptr<Screen> show(std::shared_ptr<Section> section)
    {
        // The Screen parameter lets a test get a RecordingScreen back with its handled list.
        auto screen = std::make_shared<Screen>(std::move(section));
        stack.navigation->pushViewController(screen, false);
        // Without this layout pass the frames checked right after show would not be settled yet.
        stack.window->layoutIfNeeded();
        return screen;
    }
    void layout() { stack.window->layoutIfNeeded(); }

    // Holds the window and root navigation controller that every screen is pushed onto; the
    // notch-phone test swaps its window.
    SectionStack stack;
};

TEST_F(SectionViewControllerTest, BareSectionShowsTheStripAndContentDownToTheBottom)
{
    // Capture starts before show, so the timing line written while the section loads is recorded.
    LogCapture log;
    auto screen = show(SectionStack::section(0));
    // With no header and no bars, the strip takes the top 20 points and the content runs from 20
    // down to 667, 647 tall; the empty containers keep zero height at y 20 and y 667.
    EXPECT_EQ(screen->statusBarView->frame(), Rect(0, 0, 375, 20));
    EXPECT_EQ(screen->statusBarView->backgroundColor(), platform::Color::black());
    EXPECT_EQ(screen->headerContainerView->frame(), Rect(0, 20, 375, 0));
    EXPECT_EQ(screen->topBarsContainerView->frame(), Rect(0, 20, 375, 0));
    EXPECT_EQ(screen->contentScrollView->frame(), Rect(0, 20, 375, 647));
    EXPECT_EQ(screen->backgroundView->frame(), Rect(0, 20, 375, 647));
    EXPECT_EQ(screen->bannerContainerView->frame(), Rect(0, 667, 375, 0));
    EXPECT_EQ(screen->bottomBarsContainerView->frame(), Rect(0, 667, 375, 0));
    EXPECT_TRUE(screen->backgroundView->clipsToBounds());
    EXPECT_TRUE(screen->contentScrollView->canCancelContentTouches());
    EXPECT_FALSE(screen->automaticallyAdjustsScrollViewInsets());
    EXPECT_EQ(screen->preferredStatusBarStyle(), platform::StatusBarStyle::lightContent);

    // Back to front.
    const std::vector<platform::View*> expected{screen->backgroundView.get(),      screen->statusBarView.get(),
                                                screen->headerContainerView.get(), screen->bannerContainerView.get(),
                                                screen->contentScrollView.get(),   screen->topBarsContainerView.get(),
                                                screen->bottomBarsContainerView.get()};
    // subviews() lists the children back to front, which is the order compared here.
    std::vector<platform::View*> order;
    for (const auto& v : screen->view()->subviews())
        order.push_back(v.get());
    EXPECT_EQ(order, expected);

    // Exactly one load line is expected, and it must give the time as digits with a decimal point.
    const QStringList lines = log.messages().filter(QStringLiteral("Load section "));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QRegularExpression(QStringLiteral("^Load section - takes \\d+\\.\\d+ seconds$"))))
        << lines[0].toStdString();
}

// A bar of `lines` line strips, 7 points each.
std::shared_ptr<BarElement> bar(int lines, int perWidth = 100, HorizontalAlignment alignment = HorizontalAlignment::left)
{
    // Each LineElement adds one 7-point strip, so bar(2) is 14 points tall and bar(3) is 21.
    std::vector<std::shared_ptr<Element>> strips;
    for (int i = 0; i < lines; ++i)
        strips.push_back(element<LineElement>());
    // perWidth is the bar's width as a percentage of the screen; the width test relies on this.
    auto b = container<BarElement>(strips, perWidth);
    b->contentAlignment.horizontal = alignment;
    return b;
}

TEST_F(SectionViewControllerTest, BarsStackUnderTheHeaderAndAtTheBottom)
{
    auto section = SectionStack::section(0);
    // Top bars are 14 + 7 = 21 tall, so the top container spans y 20 to 41.
    section->topBars = {bar(2), bar(1)};
    // Bottom bars are 21 + 7 = 28 tall, so the bottom container starts at 667 - 28 = 639.
    section->bottomBars = {bar(3), bar(1)};
    auto screen = show(section);
    const auto& top = screen->topBarsContainerView->subviews();
    const auto& bottom = screen->bottomBarsContainerView->subviews();
    ASSERT_EQ(top.size(), 2u);
    ASSERT_EQ(bottom.size(), 2u);
    EXPECT_NE(dynamic_cast<BarElementView*>(top[0].get()), nullptr);
    EXPECT_EQ(screen->topBarsContainerView->frame(), Rect(0, 20, 375, 21));
    EXPECT_EQ(top[0]->frame(), Rect(0, 0, 375, 14));
    EXPECT_EQ(top[1]->frame(), Rect(0, 14, 375, 7));
    // The list's last bar goes in first, at the very bottom.
    EXPECT_EQ(screen->bottomBarsContainerView->frame(), Rect(0, 639, 375, 28));
    // The 7-point bar from the end of the list is subview 0, at y 28 - 7 = 21. The 21-point bar
    // sits above it at y 0.
    EXPECT_EQ(bottom[0]->frame(), Rect(0, 21, 375, 7));
    EXPECT_EQ(bottom[1]->frame(), Rect(0, 0, 375, 21));
    // Content fills the space between the bars: 639 - 41 = 598.
    EXPECT_EQ(screen->contentScrollView->frame(), Rect(0, 41, 375, 598));
    EXPECT_EQ(screen->backgroundView->frame(), Rect(0, 41, 375, 598));
    EXPECT_EQ(screen->bannerContainerView->frame(), Rect(0, 639, 375, 0));
}

TEST_F(SectionViewControllerTest, BarWidthIsAPercentageOfTheScreenAndIsNotClamped)
{
    struct Case {
        int perWidth;
        HorizontalAlignment alignment;
        Rect expected;
    };
    // 50% of 375 is 187.5. Centred, x is (375 - 187.5) / 2 = 93.75; right-aligned, x is 375 -
    // 187.5 = 187.5. 150% gives 562.5, wider than the screen, and is kept as is.
    const Case cases[] = {
        {50, HorizontalAlignment::center, Rect(93.75, 0, 187.5, 7)},
        {50, HorizontalAlignment::right, Rect(187.5, 0, 187.5, 7)},
        {150, HorizontalAlignment::left, Rect(0, 0, 562.5, 7)},
    };
    int id = 0;
    for (const Case& c : cases) {
        // Each case needs its own section id, since its screen is pushed over the one before.
        auto section = SectionStack::section(id++);
        section->topBars = {bar(1, c.perWidth, c.alignment)};
        auto screen = show(section);
        EXPECT_EQ(screen->topBarsContainerView->subviews()[0]->frame(), c.expected) << c.perWidth;
    }
}

TEST_F(SectionViewControllerTest, FloatingImagesArePlacedInsideTheBackground)
{
    auto single = SectionStack::section(0);
    // A width of 40 gives 150 points, 40% of 375. Right alignment then puts x at 375 - 150 = 225.
    auto image = element<ImageElement>(40, HorizontalAlignment::right);
    image->parentAlignment.vertical = VerticalAlignment::bottom;
    single->imageElements = {image};
    single->bottomBars = {bar(1)};
    auto screen = show(single);
    ASSERT_EQ(screen->backgroundView->subviews().size(), 1u);
    const Rect frame = screen->backgroundView->subviews()[0]->frame();
    EXPECT_EQ(frame.x(), 225);
    EXPECT_EQ(frame.width(), 150);
    // Bottom alignment is measured against the background's own height, which the bottom bar
    // shortens, not against the window.
    EXPECT_EQ(frame.y() + frame.height(), screen->backgroundView->frame().height());
}

TEST_F(SectionViewControllerTest, SensorHousingPhoneKeepsStripAndBottomToTheSafeArea)
{
    // The device kind is set before a new window is made, so the window picks up that phone's safe
    // area. The navigation controller is then attached to it again.
    platform::Device::current().setKind(platform::DeviceKind::notchPhone);
    stack.window = std::make_unique<platform::Window>();
    stack.window->setRootViewController(stack.navigation);
    stack.window->makeKeyAndVisible();
    auto screen = show(SectionStack::section(0));
    const double height = platform::Screen::portraitSize(platform::DeviceKind::notchPhone).height();
    // On this device the strip is 44 tall and 34 points are kept free at the bottom, so content is
    // height - 78 tall.
    EXPECT_EQ(screen->statusBarView->frame(), Rect(0, 0, 375, 44));
    EXPECT_EQ(screen->bottomBarsContainerView->frame(), Rect(0, height - 34, 375, 0));
    EXPECT_EQ(screen->contentScrollView->frame(), Rect(0, 44, 375, height - 34 - 44));
}

TEST_F(SectionViewControllerTest, BackgroundComesFromTheSectionAndTheRootFromTheDefaultStyle)
{
    AppFileWriter w;
    // Shading 0 is a solid (10, 20, 30) and shading 1 a solid red; decoding them into the shared
    // ShadingManager makes both indexes valid.
    writeShadingTable(w, {ShadingFixture::solid(QColor(10, 20, 30)), ShadingFixture::solid(QColor(200, 0, 0))});
    BinaryReader reader(w.data());
    ASSERT_TRUE(ShadingManager::sharedInstance().decode(reader));
    SectionStyle style;
    style.backgroundShading = 0;
    // The default style names shading 0 for the background of sections that give none of their
    // own.
    Section::setDefaultStyle(style);

    auto plain = show(SectionStack::section(0));
    // A section without its own shading colours its root view from the default style's shading,
    // and its background stays a plain view.
    ASSERT_TRUE(plain->view()->backgroundColor().has_value());
    EXPECT_EQ(plain->view()->backgroundColor()->toQt().rgb(), QColor(10, 20, 30).rgb());
    EXPECT_EQ(dynamic_cast<ShadingView*>(plain->backgroundView.get()), nullptr);

    auto shaded = SectionStack::section(1);
    // A section's own shading turns the background view into a ShadingView.
    shaded->backgroundShading = 1;
    auto screen = show(shaded);
    EXPECT_NE(dynamic_cast<ShadingView*>(screen->backgroundView.get()), nullptr);
}

TEST_F(SectionViewControllerTest, HeaderPictureSetsTheHeightByItsProportions)
{
    // The picture is 600 by 300, so the header keeps a 2:1 width to height.
    QImage picture(600, 300, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(stack.home.dataPath() + QStringLiteral("/header.png")));
    // The resource table holds one image entry, so index 0 below refers to header.png.
    ASSERT_TRUE(loadResourceTable({ResourceFixture::image(QStringLiteral("h"), QStringLiteral("header.png"))}));
    auto section = SectionStack::section(0);
    section->header = std::make_shared<Header>();
    section->header->imageResource = 0;

    auto screen = show(section);
    // 375 * 300 / 600 = 187.5 of header height; content starts at 20 + 187.5 = 207.5 and is 667 -
    // 207.5 = 459.5 tall.
    EXPECT_EQ(screen->headerContainerView->frame(), Rect(0, 20, 375, 187.5));
    EXPECT_EQ(screen->contentScrollView->frame(), Rect(0, 207.5, 375, 459.5));
    ASSERT_EQ(screen->headerContainerView->subviews().size(), 1u);
    auto* header = dynamic_cast<HeaderView*>(screen->headerContainerView->subviews()[0].get());
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->subviews().empty()); // the wheel is gone

    // The height follows a new width.
    platform::Device::current().setOrientation(platform::DeviceOrientation::landscapeLeft);
    // Only an automatic section follows the device, so the orientation is opened up before asking
    // the controllers to rotate.
    section->orientation = SectionOrientation::automatic;
    platform::ViewController::attemptRotationToDeviceOrientation();
    layout();
    EXPECT_EQ(screen->headerContainerView->frame().width(), 667);
    // After rotation the width is 667, so the height is 667 / 2 = 333.5.
    EXPECT_EQ(screen->headerContainerView->frame().height(), 333.5);
}

TEST_F(SectionViewControllerTest, KeyboardLiftsTheBottomAreaAndPutsItBack)
{
    auto screen = show(SectionStack::section(0));
    auto& center = platform::NotificationCenter::defaultCenter();
    struct Case {
        QVariantMap userInfo;
        double lift;
    };
    // A keyboard end frame of 216 tall lifts the bottom by 216. With no key, or a value that is
    // not a rect, the lift is 150.
    const Case cases[] = {
        {{{platform::Keyboard::frameEndUserInfoKey, QRectF(0, 451, 375, 216)}}, 216},
        {{}, 150},
        {{{platform::Keyboard::frameEndUserInfoKey, QStringLiteral("not a frame")}}, 150},
    };
    for (const Case& c : cases) {
        center.post(platform::Keyboard::willShowNotification, c.userInfo);
        // The move is not done by the time post returns, so the loop is spun until the bottom
        // container reaches 667 - lift.
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] { return screen->bottomBarsContainerView->frame().y() == 667 - c.lift; }))
            << c.lift;
        // The content loses the same height, e.g. 647 - 216 = 431 for the first case.
        EXPECT_EQ(screen->contentScrollView->frame(), Rect(0, 20, 375, 647 - c.lift));
        center.post(platform::Keyboard::willHideNotification);
        // Waiting for the return to 667 makes every case start with the bottom back in place.
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return screen->bottomBarsContainerView->frame().y() == 667; }));
    }
}

TEST_F(SectionViewControllerTest, TimerActionRunsAfterEveryAppearance)
{
    auto section = SectionStack::section(0);
    section->timerAction = std::make_shared<Action>(ActionType::section, QStringLiteral("4"));
    // Fires 0.05 s after the screen appears; the waits below of 200 ms are well past that.
    section->timerTime = 0.05f;
    auto screen = show<RecordingScreen>(section);
    // The action is not handled during show itself, only after the delay.
    EXPECT_TRUE(screen->handled.empty());
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return screen->handled.size() == 1; }));
    EXPECT_EQ(screen->handled[0], section->timerAction);

    // Uncovered by a pop: the timer runs again.
    stack.navigation->pushViewController(SectionStack::screen(SectionStack::section(1)), false);
    stack.navigation->popViewController(false);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return screen->handled.size() == 2; }));

    // Left before its time, covered or taken off the stack: it never runs.
    auto passed = [](int milliseconds) {
        bool due = false;
        platform::DispatchQueue::main().asyncAfter(milliseconds, [&due] { due = true; });
        platform::runMainLoopUntil([&] { return due; });
    };
    // The screen shows only for the moment between the pop and the next push, then is covered for
    // 200 ms. The second pop below removes the screen itself right after it reappears.
    stack.navigation->pushViewController(SectionStack::screen(SectionStack::section(1)), false);
    stack.navigation->popViewController(false);
    stack.navigation->pushViewController(SectionStack::screen(SectionStack::section(3)), false);
    passed(200);
    stack.navigation->popViewController(false);
    stack.navigation->popViewController(false);
    passed(200);
    // Neither covered spell nor the removal let the timer fire, so the count stays at the two
    // earlier runs.
    EXPECT_EQ(screen->handled.size(), 2u);

    // Nothing without a timer action or a section.
    auto quiet = show<RecordingScreen>(SectionStack::section(2));
    // A screen with no section at all must not fire anything either.
    auto none = show<RecordingScreen>(nullptr);
    bool turned = false;
    // One more turn of the main queue lets anything queued on appearance run before checking.
    platform::DispatchQueue::main().async([&] { turned = true; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return turned; }));
    EXPECT_TRUE(quiet->handled.empty());
    EXPECT_TRUE(none->handled.empty());
}

TEST_F(SectionViewControllerTest, SectionOrientationIsForcedOnAppearance)
{
    using platform::DeviceOrientation;
    struct Case {
        SectionOrientation section;
        DeviceOrientation device;
        DeviceOrientation expected;
        bool landscape;
    };
    // Landscape sections force landscapeLeft even from faceUp, and portrait sections force
    // portrait. An automatic section leaves the device faceUp and the picture upright.
    const Case cases[] = {
        {SectionOrientation::landscape, DeviceOrientation::portrait, DeviceOrientation::landscapeLeft, true},
        {SectionOrientation::landscape, DeviceOrientation::faceUp, DeviceOrientation::landscapeLeft, true},
        {SectionOrientation::portrait, DeviceOrientation::landscapeRight, DeviceOrientation::portrait, false},
        {SectionOrientation::automatic, DeviceOrientation::faceUp, DeviceOrientation::faceUp, false},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        // Popping to the root first means each case's screen is the one appearing, not one pushed
        // over the last.
        stack.navigation->popToRootViewController(false);
        platform::Device::current().setOrientation(c.device);
        auto section = SectionStack::section(id++);
        section->orientation = c.section;
        show(section);
        EXPECT_EQ(platform::Device::current().orientation(), c.expected);
        EXPECT_EQ(platform::Screen::main().isLandscape(), c.landscape);
    }
}

TEST_F(SectionViewControllerTest, AutoOrientationRelaysTheStripOnRotation)
{
    auto section = SectionStack::section(0);
    section->orientation = SectionOrientation::automatic;
    auto screen = show(section);
    struct Step {
        platform::DeviceOrientation device;
        double strip;
    };
    // An automatic section's strip is 0 tall in landscapeLeft, 20 back in portrait, and 0 again in
    // faceDown.
    for (const Step& s : {Step{platform::DeviceOrientation::landscapeLeft, 0}, Step{platform::DeviceOrientation::portrait, 20},
                          Step{platform::DeviceOrientation::faceDown, 0}}) {
        platform::Device::current().setOrientation(s.device);
        layout();
        EXPECT_EQ(screen->statusBarView->frame().height(), s.strip);
    }
    // A portrait section does not follow the device.
    platform::Device::current().setOrientation(platform::DeviceOrientation::portrait);
    // Its section has no orientation set, which answers portrait only; the device turning faceUp
    // leaves its 20-point strip in place.
    auto fixed = show(SectionStack::section(1));
    platform::Device::current().setOrientation(platform::DeviceOrientation::faceUp);
    layout();
    EXPECT_EQ(fixed->statusBarView->frame().height(), 20);
}

// The device turned on a portrait-only screen: the next screen that turns
// opens the way the device is held, its strip matching the picture.
TEST_F(SectionViewControllerTest, AScreenThatTurnsOpensTheWayTheDeviceIsHeld)
{
    auto upright = show(SectionStack::section(0));
    // The device turns, but the portrait-only screen keeps the picture upright with a 20-point
    // strip.
    platform::Device::current().setOrientation(platform::DeviceOrientation::landscapeLeft);
    layout();
    EXPECT_FALSE(platform::Screen::main().isLandscape());
    EXPECT_EQ(upright->statusBarView->frame().height(), 20);

    auto section = SectionStack::section(1);
    section->orientation = SectionOrientation::automatic;
    // The next screen, an automatic one, opens in landscape at once: the window is wider than tall
    // and the strip takes the landscape height.
    auto turning = show(section);
    EXPECT_TRUE(platform::Screen::main().isLandscape());
    EXPECT_GT(stack.window->bounds().width(), stack.window->bounds().height());
    EXPECT_EQ(turning->statusBarView->frame().height(), Constants::Sizes::statusBarLandscapeHeight());

    // Back on the portrait screen, device and picture stand upright again.
    stack.navigation->popViewController(false);
    layout();
    EXPECT_FALSE(platform::Screen::main().isLandscape());
    EXPECT_EQ(upright->statusBarView->frame().height(), 20);
}

TEST_F(SectionViewControllerTest, OrientationsAndRotationFollowTheSection)
{
    using Mask = platform::InterfaceOrientationMask;
    struct Case {
        std::optional<SectionOrientation> orientation;
        unsigned mask;
        bool autorotates;
    };
    // Without a section the screen answers portrait and does not autorotate. Any section
    // orientation makes it autorotate, and automatic allows both portrait and landscape.
    const Case cases[] = {
        {std::nullopt, Mask::portrait, false},
        {SectionOrientation::portrait, Mask::portrait, true},
        {SectionOrientation::landscape, Mask::landscape, true},
        {SectionOrientation::automatic, Mask::portrait | Mask::landscape, true},
    };
    for (const Case& c : cases) {
        std::shared_ptr<Section> section;
        if (c.orientation) {
            section = SectionStack::section(0);
            section->orientation = *c.orientation;
        }
        // Built directly and never shown, as these answers come from the section alone.
        SectionViewController screen(section);
        EXPECT_EQ(screen.supportedInterfaceOrientations(), c.mask);
        EXPECT_EQ(screen.shouldAutorotate(), c.autorotates);
    }
}

} // namespace
