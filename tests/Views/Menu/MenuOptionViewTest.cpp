/*
 * Exercises the menu option view. It checks how a MenuSectionStyle's shading indices become
 * background, border, text colour, corner radius and height, and how touches switch between the
 * normal and pressed look and dispatch the option's action. SetUp loads the host's shared style
 * fills, resets the shared ActionManager and subscribes a recorder to next actions only, so
 * received lists dispatched next actions. The show helper builds the view for a menu type and
 * hands it to the host. Tests that show several views remove each one before the next. TearDown
 * resets both the action manager and the device kind some tests change.
 */
#include "Views/Menu/MenuOptionView.h"

#include "Managers/ActionManager.h"
#include "Model/Resource/FontResource.h"
#include "Platform/Foundation/Device.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Views/Shading/ShadingView.h"
#include "support/ActionRecorders.h"
#include "support/ElementViewHost.h"
#include "support/GeometryPrinters.h"
#include "support/LogCapture.h"
#include "support/ResourceTableLoader.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
using platform::Color;
using platform::Rect;

namespace {

const Color red(1, 0, 0);
const Color blue(0, 0, 1);
const Color green(0, 1, 0);
const Color white(1, 1, 1);
const Color black(0, 0, 0);

using enum ElementViewHost::StyleFill;

// Red button with a blue border and white text; pressed: a gradient, green border, black text.
MenuSectionStyle style(int8_t round = 0)
{
    // Every entry is a host style fill, so the normal and pressed looks differ in background,
    // border and text.
    MenuSectionStyle s;
    s.buttonShading = redFill;
    s.buttonBorderShading = blueFill;
    s.fontShading = whiteFill;
    s.activeButtonShading = gradientFill;
    s.activeButtonBorderShading = greenFill;
    s.activeFontShading = blackFill;
    // In the radius cases, the radius is round percent of half the base height: 50 on a 50-point
    // phone button gives 12.5.
    s.round = round;
    return s;
}

// Defaults to the standard style and the text "Open".
std::shared_ptr<MenuOption> option(std::shared_ptr<Action> action, std::optional<MenuSectionStyle> s = style(),
                                   QString text = QStringLiteral("Open"))
{
    auto o = std::make_shared<MenuOption>();
    o->text = text;
    o->action = std::move(action);
    o->style = s;
    return o;
}

class MenuOptionViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ElementViewHost::loadStyleFills();
        ActionManager::sharedInstance().resetForTesting();
        ActionManager::sharedInstance().subscribe(subscriber, {ActionType::next});
    }
    void TearDown() override
    {
        ActionManager::sharedInstance().resetForTesting();
        platform::Device::current().resetForTesting();
    }

    std::shared_ptr<MenuOptionView> show(std::shared_ptr<MenuOption> o, MenuType type = MenuType::basic)
    {
        // The host lays the option out, so frames are ready when show returns.
        auto view = std::make_shared<MenuOptionView>(std::move(o), type);
        host.show(view);
        return view;
    }
    // Reports a shading only when the background view is a ShadingView; otherwise it returns null,
    // and expectLook falls back to the background view's plain colour.
    static std::shared_ptr<GradientShading> fill(const MenuOptionView& view)
    {
        auto* shadingView = dynamic_cast<ShadingView*>(view.backgroundView().get());
        return shadingView ? shadingView->shading() : nullptr;
    }
    // The colour that shows behind the text (a painted fill over the background
    // colour), the border colour and the text colour.
    static void expectLook(const MenuOptionView& view, std::optional<Color> background, Color border, Color text)
    {
        auto shading = fill(view);
        EXPECT_EQ(shading ? shading->color() : view.backgroundView()->backgroundColor(), background);
        EXPECT_EQ(view.containerView()->layer().borderColor(), border);
        EXPECT_EQ(view.label()->textColor(), text);
    }

    ElementViewHost host;
    std::shared_ptr<RecordingSubscriber> subscriber = std::make_shared<RecordingSubscriber>();
};

TEST_F(MenuOptionViewTest, ButtonsAreBorderedAndRoundedByTheBaseHeight)
{
    struct Case {
        platform::DeviceKind kind;
        int8_t round;
        double radius;
    };
    for (const Case& c : {Case{platform::DeviceKind::phone, 0, 0}, Case{platform::DeviceKind::phone, 50, 12.5},
                          Case{platform::DeviceKind::phone, 100, 25}, Case{platform::DeviceKind::tablet, 100, 50}}) {
        for (MenuType type : {MenuType::basic, MenuType::horizontal}) {
            SCOPED_TRACE(QStringLiteral("round %1, type %2").arg(c.round).arg(int(type)).toStdString());
            // Device kind is shared state; TearDown resets it.
            platform::Device::current().setKind(c.kind);
            auto view = show(option(makeAction(ActionType::next), style(c.round)));
            const auto& container = *view->containerView();
            EXPECT_EQ(container.layer().borderWidth(), 0.5);
            EXPECT_EQ(container.layer().borderColor(), blue);
            EXPECT_TRUE(container.clipsToBounds());
            EXPECT_EQ(container.layer().cornerRadius(), c.radius);
            EXPECT_EQ(view->label()->textAlignment(), platform::TextAlignment::center);
            // Base height is 50 on a phone and 100 on a tablet, for both basic and horizontal
            // menus.
            EXPECT_EQ(view->frame().height(), c.kind == platform::DeviceKind::tablet ? 100 : 50);
            // Removed before the next case shows its own option.
            view->removeFromSuperview();
        }
    }
}

TEST_F(MenuOptionViewTest, ListRowHasABottomLineInsteadOfABorder)
{
    auto view = show(option(makeAction(ActionType::next), style(100)), MenuType::list);
    const auto& container = *view->containerView();
    // A list row gets no border and no rounding, even with round 100.
    EXPECT_EQ(container.layer().borderWidth(), 0);
    EXPECT_EQ(container.layer().cornerRadius(), 0);
    EXPECT_FALSE(container.clipsToBounds());
    EXPECT_EQ(view->label()->textAlignment(), platform::TextAlignment::left);
    // Line, background, label: the background covers the line.
    ASSERT_EQ(container.subviews().size(), 3u);
    const auto& line = *container.subviews()[0];
    EXPECT_EQ(line.backgroundColor(), blue);
    EXPECT_EQ(container.subviews()[1], view->backgroundView());
    // The line is the bottom 0.5 points of a 300-wide, 50-high row.
    EXPECT_EQ(host.frameOf(line), Rect(0, 49.5, 300, 0.5));
    // The label is inset 5 on every side: 300 − 10 = 290 wide and 50 − 10 = 40 high.
    EXPECT_EQ(host.frameOf(*view->label()), Rect(5, 5, 290, 40));
}

TEST_F(MenuOptionViewTest, TheLineShowsOnlyThroughATransparentBackground)
{
    // −2 is given as the normal background; the test expects it to leave the row transparent.
    for (int background : {int(redFill), -2}) {
        SCOPED_TRACE(background);
        auto s = style();
        s.buttonShading = background;
        auto view = show(option(makeAction(ActionType::next), s, QString()), MenuType::list);
        // At scale 2, pixel row 99 is the 0.5-point line at y 49.5, and pixel (100, 50) is a point
        // in the middle of the row.
        QImage image = platform::OffscreenRenderer::render(*host.root, 2);
        // Red covers the line; without it the blue line shows through.
        EXPECT_EQ(image.pixelColor(100, 99), background == redFill ? QColor(Qt::red) : QColor(Qt::blue));
        EXPECT_EQ(image.pixelColor(100, 50).alpha() == 0, background != redFill);
        view->removeFromSuperview();
    }
}

TEST_F(MenuOptionViewTest, LongTextMakesTheOptionTallerKeepingTheRadius)
{
    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("word ");
    auto view = show(option(makeAction(ActionType::next), style(100), text));
    const Rect label = host.frameOf(*view->label());
    EXPECT_GT(label.height(), 40);
    EXPECT_EQ(label.y(), 5);
    // The option grows to the label's height plus 5 above and below.
    EXPECT_EQ(view->frame().height(), label.height() + 10);
    // The radius stays at 25, from the 50-point base height, not from the taller frame.
    EXPECT_EQ(view->containerView()->layer().cornerRadius(), 25);
}

TEST_F(MenuOptionViewTest, TheLabelTakesTheStylesFontAtItsSizeAndWraps)
{
    ASSERT_TRUE(loadResourceTable({ResourceFixture::text(QStringLiteral("t")),
                                   ResourceFixture::font(QStringLiteral("f"), QStringLiteral("Serif"), QStringLiteral("big"))}));
    auto s = style();
    s.fontResource = 1;
    auto view = show(option(makeAction(ActionType::next), s));
    auto font = std::dynamic_pointer_cast<FontResource>(ResourceManager::sharedInstance().resource(1));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(view->label()->font(), font->systemFont());
    EXPECT_NE(view->label()->font(), platform::Font::defaultLabelFont());
    // 0 with word wrapping lets the label take as many lines as the text needs.
    EXPECT_EQ(view->label()->numberOfLines(), 0);
    EXPECT_EQ(view->label()->lineBreakMode(), platform::LineBreakMode::byWordWrapping);
    EXPECT_FALSE(view->label()->isUserInteractionEnabled());
    // Resources loaded here are cleared by hand, because TearDown does not reset the resource
    // manager.
    ResourceManager::sharedInstance().resetForTesting();
}

TEST_F(MenuOptionViewTest, WithoutAStyleTheOptionIsPlain)
{
    auto view = show(option(makeAction(ActionType::next), std::nullopt));
    EXPECT_EQ(dynamic_cast<ShadingView*>(view->backgroundView().get()), nullptr);
    // Without a style, the option has no background, border or rounding, and the label keeps its
    // default colour and font.
    EXPECT_EQ(view->backgroundView()->backgroundColor(), std::nullopt);
    EXPECT_EQ(view->containerView()->layer().borderColor(), std::nullopt);
    EXPECT_EQ(view->containerView()->layer().cornerRadius(), 0);
    EXPECT_EQ(view->label()->textColor(), Color::labelDefault());
    EXPECT_EQ(view->label()->font(), platform::Font::defaultLabelFont());
}

TEST_F(MenuOptionViewTest, TapShowsThePressedLookThenDispatchesWithAHaptic)
{
    LogCapture log;
    auto view = show(option(makeAction(ActionType::next, QStringLiteral("go"))));
    expectLook(*view, red, blue, white);
    const auto centre = TouchDriver::centerOf(*view);
    host.window.sendTouch(platform::TouchPhase::began, centre, 1);
    // The pressed background reports the gradient's start colour, and the border and text switch
    // to their pressed shadings.
    expectLook(*view, Color(1, 1, 0), green, black);
    // Nothing is dispatched on touch down.
    EXPECT_TRUE(subscriber->received.empty());
    // Lifted a little outside the option: the action still runs.
    const double below = view->convertPointTo({0, view->bounds().height()}, nullptr).y;
    // Lifting 60 points below the option still counts as a tap.
    host.window.sendTouch(platform::TouchPhase::ended, {centre.x, below + 60}, 2);
    expectLook(*view, red, blue, white);
    ASSERT_EQ(subscriber->received.size(), 1u);
    EXPECT_EQ(subscriber->received[0]->parameter, QStringLiteral("go"));
    // The light haptic is logged once, with the dispatch.
    EXPECT_EQ(log.count(QStringLiteral("Haptic feedback: light impact")), 1);

    // Slid farther away before lifting: the look goes back and nothing runs.
    for (double away : {110.0, 210.0}) {
        host.window.sendTouch(platform::TouchPhase::began, centre, 3);
        host.window.sendTouch(platform::TouchPhase::moved, {centre.x, below + away}, 4);
        host.window.sendTouch(platform::TouchPhase::ended, {centre.x, below + away}, 5);
        expectLook(*view, red, blue, white);
    }
    EXPECT_EQ(subscriber->received.size(), 1u);
    EXPECT_EQ(log.count(QStringLiteral("Haptic feedback: light impact")), 1);
}

TEST_F(MenuOptionViewTest, CancelledTouchRestoresTheLookWithoutDispatching)
{
    LogCapture log;
    auto view = show(option(makeAction(ActionType::next)));
    host.window.sendTouch(platform::TouchPhase::began, TouchDriver::centerOf(*view), 1);
    // A cancel restores the look exactly as a release would, but skips both the dispatch and the
    // haptic.
    host.window.sendTouch(platform::TouchPhase::cancelled, TouchDriver::centerOf(*view), 2);
    expectLook(*view, red, blue, white);
    EXPECT_TRUE(subscriber->received.empty());
    EXPECT_FALSE(log.contains(QStringLiteral("Haptic")));
}

TEST_F(MenuOptionViewTest, NoOperationPressesButRunsNothingAndNoActionDoesNothing)
{
    LogCapture log;
    auto idle = show(option(makeAction(ActionType::noOperation)));
    host.window.sendTouch(platform::TouchPhase::began, TouchDriver::centerOf(*idle), 1);
    // A noOperation action still shows the pressed look.
    expectLook(*idle, Color(1, 1, 0), green, black);
    host.window.sendTouch(platform::TouchPhase::ended, TouchDriver::centerOf(*idle), 2);
    expectLook(*idle, red, blue, white);
    idle->removeFromSuperview();

    auto bare = show(option(nullptr));
    host.window.sendTouch(platform::TouchPhase::began, TouchDriver::centerOf(*bare), 3);
    // With no action, a touch does not even show the pressed look.
    expectLook(*bare, red, blue, white);
    host.window.sendTouch(platform::TouchPhase::ended, TouchDriver::centerOf(*bare), 4);
    EXPECT_TRUE(subscriber->received.empty());
    // Neither option logs a haptic.
    EXPECT_FALSE(log.contains(QStringLiteral("Haptic")));
}

// Entries the style leaves absent (-1): a plain background that takes the
// pressed fill's colour, and the label's default colour once released.
TEST_F(MenuOptionViewTest, AbsentNormalEntriesComeBackAsNoFillAndTheDefaultTextColour)
{
    auto s = style();
    s.buttonShading = -1;
    s.buttonBorderShading = -1;
    s.fontShading = -1;
    auto view = show(option(makeAction(ActionType::next), s));
    auto look = [&] {
        return std::tuple(dynamic_cast<ShadingView*>(view->backgroundView().get()) != nullptr,
                          view->backgroundView()->backgroundColor(), view->containerView()->layer().borderColor(),
                          view->label()->textColor());
    };
    const auto normal = std::tuple(false, std::optional<Color>(), std::optional<Color>(), Color::labelDefault());
    // With the three normal entries at −1, there is no ShadingView, no background colour, no
    // border colour and the label's default text colour.
    EXPECT_EQ(look(), normal);
    host.window.sendTouch(platform::TouchPhase::began, TouchDriver::centerOf(*view), 1);
    // The gradient's start colour, not the whole gradient.
    EXPECT_EQ(look(), std::tuple(false, std::optional<Color>(Color(1, 1, 0)), std::optional<Color>(green), black));
    host.window.sendTouch(platform::TouchPhase::ended, TouchDriver::centerOf(*view), 2);
    // Releasing returns to the same empty look, not to the pressed values.
    EXPECT_EQ(look(), normal);
}

TEST_F(MenuOptionViewTest, ImageFillWhilePressedLeavesNoShadingThenTheColourReturns)
{
    auto s = style();
    s.activeButtonShading = imageFill;
    auto view = show(option(makeAction(ActionType::next), s));
    host.window.sendTouch(platform::TouchPhase::began, TouchDriver::centerOf(*view), 1);
    // While pressed, an image fill leaves fill with nothing to report.
    EXPECT_EQ(fill(*view), nullptr);
    host.window.sendTouch(platform::TouchPhase::ended, TouchDriver::centerOf(*view), 2);
    ASSERT_NE(fill(*view), nullptr);
    // On release, the red normal fill is back as a shading.
    EXPECT_EQ(fill(*view)->color(), red);
}

// Touches of an option stop at the option.
class TouchRecordingView : public platform::View {
public:
    void touchesBegan(const platform::TouchSet&, platform::Event*) override { ++touches; }
    void touchesEnded(const platform::TouchSet&, platform::Event*) override { ++touches; }
    // Counts both phases, so any touch that reaches the parent shows up here.
    int touches = 0;
};

TEST_F(MenuOptionViewTest, TouchesAreNotPassedToTheContainingViews)
{
    auto parent = std::make_shared<TouchRecordingView>();
    host.show(parent, 100);
    auto view = std::make_shared<MenuOptionView>(option(makeAction(ActionType::next)), MenuType::basic);
    parent->addSubview(view);
    // Only top, left and right are pinned, so the option supplies its own height.
    view->makeConstraints([](platform::ConstraintMaker& make) { make.top().left().right().equalToSuperview(); });
    host.layout();
    TouchDriver(host.window).tap(TouchDriver::centerOf(*view));
    EXPECT_EQ(subscriber->received.size(), 1u);
    // The tap dispatched once and never reached the parent.
    EXPECT_EQ(parent->touches, 0);
}

TEST_F(MenuOptionViewTest, RouteAndShareAreAnchoredAtTheOption)
{
    for (ActionType type : {ActionType::route, ActionType::share, ActionType::next}) {
        SCOPED_TRACE(int(type));
        // A route without coordinates and a share of a missing picture show no sheet.
        auto o = option(makeAction(type, QStringLiteral("@missing")));
        auto view = show(o);
        TouchDriver(host.window).tap(TouchDriver::centerOf(*view));
        // sourceView is weak, so lock gives the view still held here, or null when none was set.
        EXPECT_EQ(o->action->sourceView.lock(), type == ActionType::next ? nullptr : view);
        view->removeFromSuperview();
    }
}

} // namespace
