/*
 * Drives a TextField placed in a key window through keys, input-method events, touches, the
 * clipboard and the main loop, and checks its text, caret, selection, focus, keyboard and drawing.
 * SetUp builds the window, controller and field, adds the field to the controller's view and
 * installs a Recorder as its delegate. Recorder logs every change the field proposes and answers
 * with flags that tests flip mid-sequence to refuse edits or keep the focus. The key-handling
 * cases are a table of start text, key sequence and expected text, caret and anchor, each replayed
 * on the same field after setText.
 */
#include "Platform/UI/Controls/TextField.h"

#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/KeyboardView.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

#include "support/TouchDriver.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Delegate whose answers come from allowChange and allowEnd, so a test can refuse edits or the end
// of editing at any point; every proposed change and every Return is logged for later comparison.
struct Recorder : TextFieldDelegate {
    bool textFieldShouldEndEditing(TextField&) override { return allowEnd; }
    // The change is logged before the answer, so a refused edit still shows up in changes. start
    // and length count UTF-16 units: deleting the two-unit character at offset 1 is logged as {1,
    // 2, ""}.
    bool textFieldShouldChangeCharacters(TextField&, int start, int length, const QString& replacement) override
    {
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
        // Defaulted equality lets EXPECT_EQ compare a whole vector of changes in one step.
        bool operator==(const Change&) const = default;
    };
    std::vector<Change> changes;
    bool allowChange = true;
    bool allowEnd = true;
    int returns = 0;
};

class TextFieldTest : public ::testing::Test {
protected:
    // The frame puts the field at window x 10 to 210 and y 10 to 42, so y 26 is its vertical
    // middle, the height the touch tests tap at.
    void SetUp() override
    {
        controller->setView(std::make_shared<View>());
        window.setRootViewController(controller);
        window.makeKeyAndVisible();
        field->setFrame({10, 10, 200, 32});
        controller->view()->addSubview(field);
        field->setDelegate(&delegate);
    }
    // delegate is declared last, so it is destroyed first; clearing the pointer here keeps the
    // field from pointing at a destroyed Recorder.
    void TearDown() override { field->setDelegate(nullptr); }

    Window window;
    std::shared_ptr<ViewController> controller = std::make_shared<ViewController>();
    std::shared_ptr<TextField> field = std::make_shared<TextField>();
    Recorder delegate;
};

} // namespace

TEST_F(TextFieldTest, TypingAsksTheDelegateForEveryChange)
{
    // An untouched field holds no text at all, not an empty string.
    EXPECT_FALSE(field->text());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(window.isKeyboardVisible());
    // Key 0 with text is a plain typed character, which goes through the delegate like any edit.
    window.sendKey(0, Qt::NoModifier, "a");
    // Text inserted directly, not through a key, is still proposed to the delegate, as {1, 0,
    // ...}.
    field->insertText(QString::fromUtf8("\xF0\x9F\x98\x80")); // one character, two units
    EXPECT_EQ(field->text(), QString::fromUtf8("a\xF0\x9F\x98\x80"));
    // One Backspace removes both units of the last character.
    window.sendKey(Qt::Key_Backspace, Qt::NoModifier, {});
    EXPECT_EQ(field->text(), "a");
    EXPECT_EQ(delegate.changes, (std::vector<Recorder::Change>{{0, 0, "a"},
                                                               {1, 0, QString::fromUtf8("\xF0\x9F\x98\x80")},
                                                               {1, 2, ""}}));

    // A refused edit leaves the text as it was.
    delegate.allowChange = false;
    window.sendKey(0, Qt::NoModifier, "b");
    EXPECT_EQ(field->text(), "a");
}

TEST_F(TextFieldTest, TheDelegateMayKeepTheFocus)
{
    ASSERT_TRUE(field->becomeFirstResponder());
    // Return with "\r" asks textFieldShouldReturn once and inserts nothing.
    window.sendKey(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(delegate.returns, 1);
    delegate.allowEnd = false;
    // While the delegate refuses, resigning fails and the field keeps the focus.
    EXPECT_FALSE(field->resignFirstResponder());
    EXPECT_TRUE(field->isFirstResponder());
    delegate.allowEnd = true;
    EXPECT_TRUE(field->resignFirstResponder());
    // Once editing ends, the keyboard is hidden.
    EXPECT_FALSE(window.isKeyboardVisible());

    // Outside a window there is no focus to take.
    TextField loose;
    EXPECT_FALSE(loose.becomeFirstResponder());
}

TEST_F(TextFieldTest, AFocusedFieldBlinksACaretAfterItsText)
{
    // Layout must run before the caret rect means anything.
    window.layoutIfNeeded();
    EXPECT_FALSE(field->isCaretShown());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->isCaretShown());
    const Rect empty = field->caretRect();
    window.sendKey(0, Qt::NoModifier, "W");
    window.sendKey(0, Qt::NoModifier, "W");
    const Rect typed = field->caretRect();
    // Two wide letters push the caret more than 10 points right of where it stood in the empty
    // field.
    EXPECT_GT(typed.x(), empty.x() + 10);
    EXPECT_GT(typed.height(), 10);

    // Drawn in the tint colour, halfway up the field.
    const QImage shown = OffscreenRenderer::render(window, 1);
    // A null target converts to window coordinates, which match the image's pixels at scale 1.
    const Rect inWindow = field->convertRectTo(typed, nullptr);
    EXPECT_EQ(shown.pixelColor(int(inWindow.midX()), int(inWindow.midY())), QColor(0, 122, 255));

    // It goes and comes back while the field keeps the focus.
    ASSERT_TRUE(runMainLoopUntil([&] { return !field->isCaretShown(); }));
    ASSERT_TRUE(runMainLoopUntil([&] { return field->isCaretShown(); }));
    field->resignFirstResponder();
    EXPECT_FALSE(field->isCaretShown());
}

namespace {
// One key event for Window::sendKey: key 0 with text types that text, and the defaults mean no
// modifiers and no text.
struct Key {
    int key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text = {};
};
Key typed(const QString& text)
{
    return {0, Qt::NoModifier, text};
}
// Unmodified arrow keys that carry no text.
const Key left{Qt::Key_Left}, right{Qt::Key_Right};
const Key shiftLeft{Qt::Key_Left, Qt::ShiftModifier};
} // namespace

TEST_F(TextFieldTest, KeysMoveTheCaretSelectAndEditThere)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two units
    // caret and anchor are UTF-16 offsets, equal when nothing is selected. For example, "Harbour"
    // with the caret at 7: three lefts bring it to 4, and typing X gives "HarbXour" with the caret
    // at 5. Shift+Ctrl+Left from 12 in "Harbour town" moves the caret to 8 and leaves the anchor
    // at 12. In "a key that types one goes in whole", the caret ends at 1 + 2 + 2 = 5.
    const struct {
        const char* name;
        QString start;
        std::vector<Key> keys;
        QString text;
        int caret, anchor;
    } cases[] = {
        {"typing goes in at the caret", "Harbour", {left, left, left, typed("X")}, "HarbXour", 5, 5},
        {"home and end", "Harbour", {{Qt::Key_Home}, typed("<"), {Qt::Key_End}, typed(">")}, "<Harbour>", 9, 9},
        {"up and down go to the ends of the line", "ab", {{Qt::Key_Up}, typed("["), {Qt::Key_Down}, typed("]")},
         "[ab]", 4, 4},
        {"ctrl moves by words", "Harbour town", {{Qt::Key_Left, Qt::ControlModifier}}, "Harbour town", 8, 8},
        {"ctrl moves by words to the start", "Harbour town",
         {{Qt::Key_Left, Qt::ControlModifier}, {Qt::Key_Left, Qt::ControlModifier}}, "Harbour town", 0, 0},
        {"ctrl right from the start", "Harbour town", {{Qt::Key_Home}, {Qt::Key_Right, Qt::ControlModifier}},
         "Harbour town", 8, 8},
        {"shift extends, typing replaces the selection", "Harbour", {shiftLeft, shiftLeft, typed("X")}, "HarboX", 6, 6},
        {"shift with ctrl selects a word", "Harbour town", {{Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier}},
         "Harbour town", 8, 12},
        {"shift home selects to the start", "Harbour", {left, {Qt::Key_Home, Qt::ShiftModifier}}, "Harbour", 0, 6},
        {"an arrow collapses a selection to its side", "Harbour", {shiftLeft, shiftLeft, left}, "Harbour", 5, 5},
        {"right collapses to the far side", "Harbour", {{Qt::Key_Home}, {Qt::Key_Right, Qt::ShiftModifier}, right},
         "Harbour", 1, 1},
        {"ctrl a selects all, backspace clears it", "Harbour", {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Backspace}},
         "", 0, 0},
        {"backspace at the caret", "Harbour", {left, {Qt::Key_Backspace}}, "Harbor", 5, 5},
        {"delete after the caret", "Harbour", {left, left, {Qt::Key_Delete}}, "Harbor", 5, 5},
        {"delete on a selection", "Harbour", {{Qt::Key_Home}, {Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Delete}},
         "arbour", 0, 0},
        {"nothing to delete at the ends", "ab", {{Qt::Key_Delete}, {Qt::Key_Home}, {Qt::Key_Backspace}}, "ab", 0, 0},
        {"a character of two units is one step", "a" + emoji + "b", {left, left, typed("|")}, "a|" + emoji + "b", 2, 2},
        {"and goes at once", "a" + emoji, {{Qt::Key_Backspace}}, "a", 1, 1},
        {"a key that types one goes in whole", "a", {typed(emoji), typed(QString::fromUtf8("\xF0\x9D\x90\x80"))},
         "a" + emoji + QString::fromUtf8("\xF0\x9D\x90\x80"), 5, 5},
        {"the caret stops at the start", "ab", {{Qt::Key_Home}, left, typed("<")}, "<ab", 1, 1},
    };
    // setText leaves the caret at the end of the new text, as every case's positions assume;
    // becomeFirstResponder must succeed again even while the field already has the focus.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field->setText(c.start);
        ASSERT_TRUE(field->becomeFirstResponder());
        for (const Key& k : c.keys)
            EXPECT_TRUE(window.sendKey(k.key, k.modifiers, k.text));
        EXPECT_EQ(field->text(), c.text);
        EXPECT_EQ(field->caretPosition(), c.caret);
        EXPECT_EQ(field->anchorPosition(), c.anchor);
    }
}

TEST_F(TextFieldTest, ClipboardRoundTripWhileASecureFieldGivesNothing)
{
    // The application's clipboard is shared, so it is set to a known value before anything is
    // copied.
    QClipboard* board = QGuiApplication::clipboard();
    board->setText("before");
    field->setText("Harbour town");
    ASSERT_TRUE(field->becomeFirstResponder());
    // From the caret at 12, Shift+Ctrl+Left selects 8 to 12, and copy puts "town" on the
    // clipboard.
    window.sendKey(Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier, {});
    window.sendKey(Qt::Key_C, Qt::ControlModifier, {});
    EXPECT_EQ(board->text(), "town");
    window.sendKey(Qt::Key_Home, Qt::NoModifier, {});
    // Pasting at 0 inserts the four units of "town" and leaves the caret at 4.
    window.sendKey(Qt::Key_V, Qt::ControlModifier, {});
    EXPECT_EQ(field->text(), "townHarbour town");
    EXPECT_EQ(field->caretPosition(), 4);
    // Shift+End selects 4 to 16; cut puts that on the clipboard and leaves "town" with the caret
    // at 4.
    window.sendKey(Qt::Key_End, Qt::ShiftModifier, {});
    window.sendKey(Qt::Key_X, Qt::ControlModifier, {});
    EXPECT_EQ(field->text(), "town");
    EXPECT_EQ(board->text(), "Harbour town");
    // One line: a pasted line break becomes a space.
    board->setText("a\nb");
    // The paste goes in at the caret left by the cut, 4, with its line break turned into a space.
    window.sendKey(Qt::Key_V, Qt::ControlModifier, {});
    EXPECT_EQ(field->text(), "towna b");
    // The delegate sees a paste as any other change, and may refuse it.
    EXPECT_EQ(delegate.changes.back(), (Recorder::Change{4, 0, "a b"}));

    // A secure field takes a paste but neither copies nor cuts.
    field->setSecureTextEntry(true);
    // Select-all followed by paste replaces the whole text.
    board->setText("pass");
    window.sendKey(Qt::Key_A, Qt::ControlModifier, {});
    window.sendKey(Qt::Key_V, Qt::ControlModifier, {});
    EXPECT_EQ(field->text(), "pass");
    window.sendKey(Qt::Key_A, Qt::ControlModifier, {});
    // A fresh clipboard value that must survive copy and cut shows that the secure field wrote
    // nothing.
    board->setText("kept");
    window.sendKey(Qt::Key_C, Qt::ControlModifier, {});
    window.sendKey(Qt::Key_X, Qt::ControlModifier, {});
    EXPECT_EQ(board->text(), "kept");
    EXPECT_EQ(field->text(), "pass");
}

TEST_F(TextFieldTest, NumberPadsRefuseWhatIsNoNumber)
{
    // A German locale makes the comma the decimal separator, so a period is refused on the decimal
    // pad.
    Locale::setCurrentForTesting("de_DE");
    QClipboard* board = QGuiApplication::clipboard();
    const struct {
        KeyboardType type;
        QString pasted;
        std::optional<QString> text;
    } cases[] = {
        {KeyboardType::numberPad, "42", "42"},
        {KeyboardType::numberPad, "4a2", std::nullopt},
        {KeyboardType::numberPad, "4,2", std::nullopt},
        {KeyboardType::numberPad, QString::fromUtf8("\xD9\xA3"), std::nullopt}, // an Arabic-Indic three
        {KeyboardType::decimalPad, "4,2", "4,2"},
        {KeyboardType::decimalPad, "4.2", std::nullopt},
        {KeyboardType::decimalPad, "4,2,1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pasted.toStdString());
        // Each case starts unfocused and with no text, and the keyboard type is set before
        // focusing. A refused paste therefore leaves the text empty, which matches nullopt.
        field->resignFirstResponder();
        field->setText(std::nullopt);
        field->setKeyboardType(c.type);
        ASSERT_TRUE(field->becomeFirstResponder());
        board->setText(c.pasted);
        // paste() is called directly, without the Ctrl+V key.
        field->paste();
        EXPECT_EQ(field->text(), c.text);
    }
    // Typing a second separator is refused too.
    window.sendKey(0, Qt::NoModifier, "1");
    window.sendKey(0, Qt::NoModifier, ",");
    window.sendKey(0, Qt::NoModifier, "5");
    window.sendKey(0, Qt::NoModifier, ",");
    EXPECT_EQ(field->text(), "1,5");
    // What the field showed before may still be deleted.
    field->setText("n/a");
    window.sendKey(Qt::Key_Backspace, Qt::NoModifier, {});
    EXPECT_EQ(field->text(), "n/");
    // The decimal pad offers the locale's separator among its keys.
    window.layoutIfNeeded();
    // The window's keyboard view is cast to KeyboardView so its keys can be read; under this
    // locale they must include ",".
    const auto& keys = dynamic_cast<KeyboardView&>(*window.keyboardView()).keys();
    EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [](const KeyboardView::Key& k) { return k.text == ","; }));
    Locale::setCurrentForTesting(std::nullopt);
}

TEST_F(TextFieldTest, ComposedTextShowsAtTheCaretUntilCommitted)
{
    field->setText("ab");
    ASSERT_TRUE(field->becomeFirstResponder());
    // The caret sits between a and b, at 1.
    window.sendKey(Qt::Key_Left, Qt::NoModifier, {});
    const double before = field->caretRect().x();
    // sendInputMethod takes a commit string and then a composition; a composition alone shows as
    // marked text and stays out of text().
    EXPECT_TRUE(window.sendInputMethod({}, "ka"));
    EXPECT_EQ(field->text(), "ab") << "not part of the text yet";
    EXPECT_EQ(field->markedText(), "ka");
    // The caret moves past the marked text, drawn at position 1.
    EXPECT_GT(field->caretRect().x(), before + 10);
    // Underlined in the text's colour, below where it is drawn.
    window.layoutIfNeeded();
    const QImage image = OffscreenRenderer::render(window, 1);
    const Rect caret = field->convertRectTo(field->caretRect(), nullptr);
    int underlined = 0;
    // Scans the 10 pixels ending 2 points left of the caret, on the caret rect's bottom row; at
    // least 8 of them must be black underline.
    for (int x = int(caret.x()) - 12; x < int(caret.x()) - 2; ++x)
        underlined += image.pixelColor(x, int(caret.maxY()) - 1) == QColor(0, 0, 0);
    EXPECT_GE(underlined, 8);

    // The commit replaces the marked text at position 1, and the caret ends at 2, just after it.
    EXPECT_TRUE(window.sendInputMethod(QString::fromUtf8("\xE3\x81\x8B"), {}));
    EXPECT_EQ(field->text(), QString::fromUtf8("a\xE3\x81\x8B" "b"));
    EXPECT_EQ(field->markedText(), "");
    EXPECT_EQ(field->caretPosition(), 2);
    // A composition given up leaves the text as it was.
    window.sendInputMethod({}, "x");
    window.sendInputMethod({}, {});
    EXPECT_EQ(field->text(), QString::fromUtf8("a\xE3\x81\x8B" "b"));
    EXPECT_EQ(field->markedText(), "");
}

TEST_F(TextFieldTest, ACompositionOverASelectionReplacesItAndEmptyEventsKeepIt)
{
    field->setText("abc");
    ASSERT_TRUE(field->becomeFirstResponder());
    field->selectAll();
    // Events with neither a commit nor a composition leave the selection be.
    EXPECT_TRUE(window.sendInputMethod({}, {}));
    EXPECT_EQ(field->selectedText(), "abc");

    // A composition first deletes the selection, so the delegate's first change is {0, 3, ""}.
    window.sendInputMethod({}, "ka");
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->markedText(), "ka");
    window.sendInputMethod(QString::fromUtf8("\xE3\x81\x8B"), {});
    EXPECT_EQ(field->text(), QString::fromUtf8("\xE3\x81\x8B"));
    EXPECT_EQ(delegate.changes.front(), (Recorder::Change{0, 3, ""}));
}

TEST_F(TextFieldTest, EscapeAndATapOutsideEndEditingAndHideTheKeyboard)
{
    int hides = 0;
    // Counts keyboard-will-hide notifications; this fixture is the observer key, removed at the
    // end.
    NotificationCenter::defaultCenter().addObserver(this, Keyboard::willHideNotification, ObserverQueue::posting,
                                                    [&](const Notification&) { ++hides; });
    testsupport::TouchDriver finger(window);
    window.layoutIfNeeded();
    ASSERT_TRUE(field->becomeFirstResponder());
    window.sendKey(Qt::Key_Escape, Qt::NoModifier, {});
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(hides, 1);

    // A tap on the field gives it the focus and a tap outside takes it away; a
    // drag outside (a scroll) keeps it.
    finger.tap({100, 26});
    ASSERT_TRUE(field->isFirstResponder());
    // A drag that starts outside the field does not end editing.
    finger.drag({100, 300}, {100, 200});
    EXPECT_TRUE(field->isFirstResponder());
    finger.tap({100, 300});
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(hides, 2);

    // Both ask the delegate, which may keep the focus.
    ASSERT_TRUE(field->becomeFirstResponder());
    delegate.allowEnd = false;
    // While the delegate refuses, neither Escape nor a tap outside ends editing, and no hide
    // notification is posted.
    window.sendKey(Qt::Key_Escape, Qt::NoModifier, {});
    finger.tap({100, 300});
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(hides, 2);
    delegate.allowEnd = true;
    NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(TextFieldTest, TapsPlaceTheCaretAndDragsAndDoubleTapsSelect)
{
    field->setText("Harbour town");
    window.layoutIfNeeded();
    testsupport::TouchDriver finger(window);
    // Returns a window point 2 points right of the caret for position, at the field's middle, so a
    // tap lands on the character after it. It moves the selection to measure, so setText is called
    // afterwards to put the text back as it was.
    auto at = [&](int position) {
        // Halfway between the position and the next character would be ambiguous: aim just after it.
        const double x = field->convertPointTo(Point(0, 0), nullptr).x;
        field->setSelection(position, position);
        return Point(x + field->caretRect().x() + 2, 26);
    };
    const Point start = at(0), beforeTown = at(8), end = at(12);
    field->setText("Harbour town");

    finger.tap(beforeTown);
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->caretPosition(), 8);
    // Moves the touch driver's time on so the next tap is not paired with the last one as a double
    // tap.
    finger.advance(1);
    finger.tap(start);
    EXPECT_EQ(field->caretPosition(), 0);
    EXPECT_FALSE(field->hasSelection());

    finger.advance(1);
    finger.drag(start, end);
    EXPECT_EQ(field->anchorPosition(), 0);
    EXPECT_EQ(field->caretPosition(), 12);

    finger.advance(1);
    // Two taps with no time between them make a double tap, which selects the word "town" (8 to
    // 12); the typed X then replaces it.
    finger.tap(at(10));
    finger.tap(at(10));
    EXPECT_EQ(field->selectedText(), "town");
    window.sendKey(0, Qt::NoModifier, "X");
    EXPECT_EQ(field->text(), "Harbour X");
}

TEST_F(TextFieldTest, ALongTextScrollsToKeepTheCaretInView)
{
    window.layoutIfNeeded();
    ASSERT_TRUE(field->becomeFirstResponder());
    // Forty wide letters are wider than the 200-point field.
    for (int i = 0; i < 40; ++i)
        window.sendKey(0, Qt::NoModifier, "W");
    window.sendKey(Qt::Key_A, Qt::ControlModifier, {});
    // The text's start has gone off the left edge; its end, where the caret is, shows.
    EXPECT_LT(field->selectionRect().x(), 0);
    EXPECT_LE(field->selectionRect().maxX(), field->bounds().width());
    EXPECT_LE(field->caretRect().maxX(), field->bounds().width());
    window.sendKey(Qt::Key_Home, Qt::NoModifier, {});
    // Home brings the start back into view, so the caret at 0 sits at a fixed small x inside the
    // field.
    EXPECT_EQ(field->caretRect().x(), 7);
}
