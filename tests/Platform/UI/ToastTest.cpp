#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/View.h"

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

    ASSERT_TRUE(runMainLoopUntil([&] { return Toast::current(host.get()) == second.get(); }, 2000));
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_LT(second->frame().maxY(), 100);
    ASSERT_TRUE(runMainLoopUntil([&] { return second->superview() == nullptr; }, 2000));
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
        ASSERT_TRUE(runMainLoopUntil([&] { return toast->superview() == nullptr; }, 2000));
    }
}
