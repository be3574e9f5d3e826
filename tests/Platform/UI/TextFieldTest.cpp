/*
 * Tests the text field's editing through its delegate. A Recorder delegate logs every proposed
 * change and each Return, and can refuse changes or the end of editing. Before each test the
 * fixture places a field in the root view of a key, visible window and attaches the recorder.
 * Tests type through window key events or insertText, then check the text, the delegate's log, the
 * focus, keyboard visibility and the caret.
 */
#include "Platform/UI/TextField.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

struct Recorder : TextFieldDelegate {
    bool textFieldShouldEndEditing(TextField&) override { return allowEnd; }
    bool textFieldShouldChangeCharacters(TextField&, int start, int length, const QString& replacement) override
    {
        // The change is logged before the veto is applied, so refused edits appear in the log too.
        changes.push_back({start, length, replacement});
        return allowChange;
    }
    bool textFieldShouldReturn(TextField&) override
    {
        ++returns;
        return true;
    }
    struct Change {
        int start, length;
        QString replacement;
        bool operator==(const Change&) const = default;
    };
    std::vector<Change> changes;
    bool allowChange = true;
    bool allowEnd = true;
    int returns = 0;
};

class TextFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller->setView(std::make_shared<View>());
        window.setRootViewController(controller);
        window.makeKeyAndVisible();
        field->setFrame({10, 10, 200, 32});
        controller->view()->addSubview(field);
        field->setDelegate(&delegate);
    }
    // Members are destroyed in reverse order, so the recorder goes before the field; clearing the
    // pointer first keeps the field from pointing at a destroyed delegate.
    void TearDown() override { field->setDelegate(nullptr); }

    Window window;
    std::shared_ptr<ViewController> controller = std::make_shared<ViewController>();
    std::shared_ptr<TextField> field = std::make_shared<TextField>();
    Recorder delegate;
};

} // namespace

TEST_F(TextFieldTest, TypingAsksTheDelegateForEveryChange)
{
    EXPECT_FALSE(field->text());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(window.isKeyboardVisible());
    window.sendKey(0, Qt::NoModifier, "a");
    field->insertText(QString::fromUtf8("\xF0\x9F\x98\x80")); // one character, two units
    EXPECT_EQ(field->text(), QString::fromUtf8("a\xF0\x9F\x98\x80"));
    window.sendKey(Qt::Key_Backspace, Qt::NoModifier, {});
    EXPECT_EQ(field->text(), "a");
    // Offsets count UTF-16 units. After "a" at 0, the two-unit pair is inserted at 1, and one
    // backspace removes start 1, length 2: the whole pair.
    EXPECT_EQ(delegate.changes, (std::vector<Recorder::Change>{{0, 0, "a"},
                                                               {1, 0, QString::fromUtf8("\xF0\x9F\x98\x80")},
                                                               {1, 2, ""}}));

    // With the veto on, the typed "b" is logged but the text stays "a".
    delegate.allowChange = false;
    window.sendKey(0, Qt::NoModifier, "b");
    EXPECT_EQ(field->text(), "a");
}

TEST_F(TextFieldTest, TheDelegateMayKeepTheFocus)
{
    ASSERT_TRUE(field->becomeFirstResponder());
    window.sendKey(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(delegate.returns, 1);
    delegate.allowEnd = false;
    // A delegate that refuses to end editing makes resigning fail and keeps the focus.
    EXPECT_FALSE(field->resignFirstResponder());
    EXPECT_TRUE(field->isFirstResponder());
    delegate.allowEnd = true;
    EXPECT_TRUE(field->resignFirstResponder());
    EXPECT_FALSE(window.isKeyboardVisible());

    // Outside a window there is no focus to take.
    TextField loose;
    EXPECT_FALSE(loose.becomeFirstResponder());
}

TEST_F(TextFieldTest, AFocusedFieldBlinksACaretAfterItsText)
{
    window.layoutIfNeeded();
    EXPECT_FALSE(field->isCaretShown());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->isCaretShown());
    const Rect empty = field->caretRect();
    window.sendKey(0, Qt::NoModifier, "W");
    window.sendKey(0, Qt::NoModifier, "W");
    const Rect typed = field->caretRect();
    // Two typed W's must move the caret more than 10 points right of its empty-field position.
    EXPECT_GT(typed.x(), empty.x() + 10);
    EXPECT_GT(typed.height(), 10);

    // Drawn in the tint colour, halfway up the field.
    const QImage shown = OffscreenRenderer::render(window, 1);
    // A null target converts into window coordinates, which match the pixels of the scale-1
    // render.
    const Rect inWindow = field->convertRectTo(typed, nullptr);
    EXPECT_EQ(shown.pixelColor(int(inWindow.midX()), int(inWindow.midY())), QColor(0, 122, 255));

    // It goes and comes back while the field keeps the focus.
    ASSERT_TRUE(runMainLoopUntil([&] { return !field->isCaretShown(); }, 3000));
    ASSERT_TRUE(runMainLoopUntil([&] { return field->isCaretShown(); }, 3000));
    field->resignFirstResponder();
    EXPECT_FALSE(field->isCaretShown());
}
