#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {
QString textOf(View* toast)
{
    for (const auto& s : toast->subviews())
        if (auto* label = dynamic_cast<Label*>(s.get()))
            return label->text();
    return {};
}

Label* labelOf(View* toast)
{
    for (const auto& s : toast->subviews())
        if (auto* label = dynamic_cast<Label*>(s.get()))
            return label;
    return nullptr;
}

std::shared_ptr<View> box(const Rect& frame, const Color& color)
{
    auto v = std::make_shared<View>(frame);
    v->setBackgroundColor(color);
    return v;
}
} // namespace

TEST(ToastTest, ShowsOverTheViewForItsDurationAndQueuesTheNext)
{
    auto host = std::make_shared<View>(Rect(0, 0, 375, 667));
    auto first = Toast::show(host.get(), QStringLiteral("First"), 0.1);
    auto second = Toast::show(host.get(), QStringLiteral("Second"), 0.1, ToastPosition::top);
    ASSERT_EQ(Toast::current(host.get()), first.get());
    EXPECT_EQ(first->superview(), host.get());
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_EQ(textOf(first.get()), "First");
    // At the bottom, centred, inside the host.
    EXPECT_NEAR(first->frame().midX(), 187.5, 0.01);
    EXPECT_GT(first->frame().minY(), 500);
    EXPECT_LE(first->frame().maxY(), 667);

    ASSERT_TRUE(runMainLoopUntil([&] { return Toast::current(host.get()) == second.get(); }));
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_LT(second->frame().maxY(), 100);
    ASSERT_TRUE(runMainLoopUntil([&] { return second->superview() == nullptr; }));
    EXPECT_EQ(Toast::current(host.get()), nullptr);
    EXPECT_EQ(Toast::show(nullptr, QStringLiteral("x")), nullptr);
}

// A toast over a short view, such as a button, is as tall as its text needs;
// only a text taller than most of the screen is cut.
TEST(ToastTest, TheTextSetsTheHeightNotTheHostView)
{
    auto screen = std::make_shared<View>(Rect(0, 0, 375, 667));
    auto button = std::make_shared<View>(Rect(20, 300, 335, 30));
    screen->addSubview(button);
    const QString longText = QStringLiteral("Another maps app is not installed on this device, so the route opens nowhere. ").repeated(40);
    for (const QString& text : {QStringLiteral("Google Maps is not installed on this device"), longText}) {
        auto toast = Toast::show(button.get(), text, 0);
        Label* label = nullptr;
        for (const auto& s : toast->subviews())
            label = label ? label : dynamic_cast<Label*>(s.get());
        ASSERT_NE(label, nullptr);
        const double needed = label->sizeThatFits({label->frame().width(), -1}).height;
        if (text == longText) {
            EXPECT_DOUBLE_EQ(toast->frame().height(), 667 * 0.8);
        } else {
            EXPECT_GT(needed, 30);
            EXPECT_GE(label->frame().height(), needed);
        }
        ASSERT_TRUE(runMainLoopUntil([&] { return toast->superview() == nullptr; }));
    }
}

// A screen with a title band over clipped content: a short button just under
// the band and a narrow one with the next element laid over the space above it.
// A toast on either is whole, in one line, in front of the band and the
// neighbour, and inside the window.
TEST(ToastTest, AToastOnAShortOrNarrowAnchorIsWholeAndInFrontOfItsNeighbours)
{
    Device::current().resetForTesting();
    Window window(Rect(0, 0, 375, 667));
    auto screen = std::make_shared<ViewController>();
    window.setRootViewController(screen);
    window.makeKeyAndVisible();
    auto content = box(Rect(0, 64, 375, 603), Color::whiteColor());
    content->setClipsToBounds(true);
    auto shortButton = box(Rect(20, 4, 335, 30), Color(0, 0.6, 0));
    auto narrowButton = box(Rect(320, 140, 44, 30), Color(0, 0.6, 0));
    content->addSubview(shortButton);
    content->addSubview(narrowButton);
    content->addSubview(box(Rect(0, 60, 375, 76), Color(0, 0, 1)));
    screen->view()->addSubview(content);
    screen->view()->addSubview(box(Rect(0, 20, 375, 44), Color(1, 0, 0)));
    window.layoutIfNeeded();

    const QString text = QStringLiteral("Google Maps is not installed");
    for (View* anchor : {shortButton.get(), narrowButton.get()}) {
        SCOPED_TRACE(anchor == shortButton.get() ? "short" : "narrow");
        auto toast = Toast::show(anchor, text, 0.05);
        ASSERT_EQ(Toast::current(anchor), toast.get());
        Label* label = labelOf(toast.get());
        ASSERT_NE(label, nullptr);
        window.layoutIfNeeded();
        // One line, as wide as the words need.
        EXPECT_DOUBLE_EQ(label->sizeThatFits({label->frame().width(), -1}).height, label->sizeThatFits({-1, -1}).height);
        EXPECT_GE(label->frame().width(), label->sizeThatFits({-1, -1}).width);
        const Rect frame = toast->convertRectTo(toast->bounds(), &window);
        EXPECT_TRUE(Rect(0, 20, 375, 647).contains(frame));
        // Placed from the anchor: over its bottom edge, or beside it where the anchor is narrow.
        const Rect at = anchor->convertRectTo(anchor->bounds(), &window);
        EXPECT_NEAR(frame.maxY(), at.maxY() - 10, 0.01);
        EXPECT_LT(std::abs(frame.midX() - at.midX()), frame.width() / 2);

        // The toast's own colour where it lies over the band, the content and the neighbour.
        const QImage image = OffscreenRenderer::render(window, 1);
        for (const double y : {frame.minY() + 3, frame.midY(), frame.maxY() - 3}) {
            const QColor c = image.pixelColor(int(frame.minX() + 4), int(y));
            EXPECT_TRUE(c.red() < 80 && c.green() < 80 && c.blue() < 80) << y << " " << c.name().toStdString();
        }
        ASSERT_TRUE(runMainLoopUntil([&] { return toast->superview() == nullptr; }));
    }
    Device::current().resetForTesting();
}
