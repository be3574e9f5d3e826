/*
 * A single-line editable text field that draws itself: it keeps the text, a caret and an anchor
 * whose span is the selection, and an input method's marked text, shown at the caret but not part
 * of the text. Every edit goes through replace, which checks the keyboard type and then the
 * delegate before committing; changed() then scrolls the caret into view, restarts the blink and
 * redraws. Positions are measured by laying the text out as one unwrapped line each time they are
 * needed. Focus comes from the window's first responder; touches place, drag or select, and keys
 * move, delete or use the clipboard.
 */
#include "Platform/UI/Controls/TextField.h"

#include "Platform/Foundation/Locale.h"
#include "Platform/UI/Painter.h"
#include "Platform/UI/Touch.h"
#include "Platform/UI/Window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Padding between the bounds and the text on the left and right.
constexpr double textInset = 7;
constexpr double caretWidth = 2;
// The phone's tint colour: caret, selection and the marked text's underline.
const Color tint(0, 122 / 255.0, 1, 1);

Window* windowOf(const View& view)
{
    return dynamic_cast<Window*>(view.window());
}

// One unwrapped line laid out for measuring and for moving by characters or words.
class Line {
public:
    // Exactly one line is created and wrapping is off, so lineAt(0) below always exists and holds
    // the whole text.
    Line(const QString& text, const Font& font) : layout_(text, font.toQt(), Font::referenceDevice())
    {
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout_.setTextOption(option);
        layout_.setCacheEnabled(true);
        layout_.beginLayout();
        layout_.createLine();
        layout_.endLayout();
    }
    double x(int position) const { return layout_.lineAt(0).cursorToX(position); }
    // Between characters: a point past a glyph's middle gives the position after it.
    int position(double x) const { return layout_.lineAt(0).xToCursor(x, QTextLine::CursorBetweenCharacters); }
    double width() const { return layout_.lineAt(0).naturalTextWidth(); }
    int next(int from, bool word) const
    {
        return layout_.nextCursorPosition(from, word ? QTextLayout::SkipWords : QTextLayout::SkipCharacters);
    }
    int previous(int from, bool word) const
    {
        return layout_.previousCursorPosition(from, word ? QTextLayout::SkipWords : QTextLayout::SkipCharacters);
    }
    // False inside a grapheme cluster, such as between a letter and its combining mark.
    bool isBoundary(int position) const { return layout_.isValidCursorPosition(position); }

private:
    QTextLayout layout_;
};

// One line holds no line breaks: pasted ones become spaces.
QString oneLine(QString text)
{
    // Each break becomes one space, so the length and every position stay the same.
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

QClipboard* clipboard()
{
    // Without a GUI application there is no clipboard; callers then do nothing.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

TextField::TextField() = default;

// --- properties ------------------------------------------------------------

void TextField::setText(const std::optional<QString>& text)
{
    text_ = text;
    // Caret and anchor both go to the end, so a new text starts with nothing selected.
    caret_ = anchor_ = int(currentText().size());
    changed();
}

void TextField::setTextColor(const Color& color)
{
    textColor_ = color;
    setNeedsDisplay();
}

void TextField::setFont(const Font& font)
{
    font_ = font;
    changed();
}

void TextField::setBorderStyle(TextFieldBorderStyle style)
{
    borderStyle_ = style;
    setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool secure)
{
    secure_ = secure;
    changed();
}

QString TextField::displayText() const
{
    if (secure_)
        return QString(currentText().size() + marked_.size(), QChar(0x2022));
    QString shown = currentText();
    // Marked text is shown at the caret; display positions after the caret are shifted by its
    // length.
    return shown.insert(caret_, marked_);
}

// --- focus -----------------------------------------------------------------

bool TextField::isFirstResponder() const
{
    auto* window = windowOf(*this);
    return window && window->firstResponder() == this;
}

bool TextField::becomeFirstResponder()
{
    auto* window = windowOf(*this);
    return window && window->makeFirstResponder(this);
}

bool TextField::canResignFirstResponder()
{
    return !delegate_ || delegate_->textFieldShouldEndEditing(*this);
}

bool TextField::resignFirstResponder()
{
    // Nothing to do when not focused; the delegate can keep the focus by refusing.
    if (!isFirstResponder())
        return true;
    if (!canResignFirstResponder())
        return false;
    windowOf(*this)->resignFirstResponder();
    return true;
}

void TextField::didBecomeFirstResponder()
{
    restartCaret();
}

void TextField::didResignFirstResponder()
{
    caretBlink_.stop();
    caretShown_ = false;
    // A composition not yet inserted is dropped.
    marked_.clear();
    // Editing again starts with nothing selected.
    anchor_ = caret_;
    dragging_ = false;
    setNeedsDisplay();
}

void TextField::restartCaret()
{
    if (!isFirstResponder())
        return;
    caretShown_ = true;
    setNeedsDisplay();
    caretBlink_.startRepeating([this](double seconds) {
        // Example: were the period one second, the caret would show for the first half of each
        // second since the restart and hide for the second; a redraw is asked only when that
        // flips.
        const bool shown = std::fmod(seconds, caretBlinkPeriod) < caretBlinkPeriod / 2;
        if (shown != caretShown_) {
            caretShown_ = shown;
            setNeedsDisplay();
        }
    });
}

// --- caret and selection ---------------------------------------------------

QString TextField::selectedText() const
{
    return currentText().mid(std::min(caret_, anchor_), std::abs(caret_ - anchor_));
}

void TextField::setSelection(int anchor, int caret)
{
    const Line line(currentText(), font_);
    const int size = int(currentText().size());
    auto snap = [&](int p) {
        p = std::clamp(p, 0, size);
        // Moves down to the nearest cursor boundary, so neither end falls inside a cluster.
        while (p > 0 && !line.isBoundary(p))
            --p;
        return p;
    };
    anchor_ = snap(anchor);
    caret_ = snap(caret);
    changed();
}

int TextField::nextPosition(int from, bool word) const
{
    return Line(currentText(), font_).next(from, word);
}

int TextField::previousPosition(int from, bool word) const
{
    return Line(currentText(), font_).previous(from, word);
}

void TextField::moveCaret(int position, bool extend)
{
    caret_ = position;
    if (!extend)
        anchor_ = position;
    changed();
}

void TextField::selectWordAt(int position)
{
    const QString text = currentText();
    if (text.isEmpty())
        return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(std::clamp(position, 0, int(text.size())));
    int start = position;
    // When the position is not a word's start, go back to the previous boundary; the next boundary
    // then ends that word. Example: in "hello world" position 8 goes back to 6 and selects 6...11;
    // position 5, the end of "hello", goes back to 0 and selects "hello".
    if (!(finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)))
        start = std::max(0, int(finder.toPreviousBoundary()));
    finder.setPosition(start);
    const int end = int(finder.toNextBoundary());
    // toNextBoundary gives -1 at the text's end; the selection then runs to the end.
    setSelection(start, end < 0 ? int(text.size()) : end);
}

double TextField::xOf(int displayPosition) const
{
    // Measured in the display text, from the inset and moved left by the scroll.
    return textInset - scroll_ + Line(displayText(), font_).x(displayPosition);
}

int TextField::positionAt(const Point& point) const
{
    // Dots measure differently from the text they hide.
    const Line line(secure_ ? displayText() : currentText(), font_);
    const int p = line.position(point.x - textInset + scroll_);
    // Clamped to the real text's length, which is all that edits can address.
    return std::clamp(p, 0, int(currentText().size()));
}

Rect TextField::caretRect() const
{
    const double height = std::min(font_.lineHeight(), bounds().height());
    // The caret sits after any marked text and is kept inside the bounds with its whole width.
    const double x = std::clamp(xOf(caret_ + int(marked_.size())), 0.0, std::max(0.0, bounds().width() - caretWidth));
    return Rect(x, (bounds().height() - height) / 2, caretWidth, height);
}

Rect TextField::selectionRect() const
{
    if (!hasSelection())
        return {};
    const double height = std::min(font_.lineHeight(), bounds().height());
    const double left = xOf(std::min(caret_, anchor_));
    const double right = xOf(std::max(caret_, anchor_));
    return Rect(left, (bounds().height() - height) / 2, right - left, height);
}

void TextField::changed()
{
    keepCaretInView();
    restartCaret();
    setNeedsDisplay();
}

void TextField::keepCaretInView()
{
    // No empty room after the text's end either.
    const Line line(displayText(), font_);
    // The room for text: the bounds less both insets and the caret's width.
    const double visible = std::max(0.0, bounds().width() - 2 * textInset - caretWidth);
    const double caretX = line.x(caret_ + int(marked_.size()));
    // First the caret is brought into view. Example: with 100 visible and the caret at x 250, the
    // scroll rises to at least 150.
    scroll_ = std::clamp(scroll_, caretX - visible, caretX);
    // This clamp wins over the first: a text narrower than the room is never scrolled, and the
    // scroll never passes the text's end.
    scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, line.width() - visible));
}

// --- editing ---------------------------------------------------------------

bool TextField::acceptsForKeyboard(const QString& replacement, const QString& next) const
{
    // Only what comes in is judged, so that a field showing something else can still be cleared.
    if (keyboardType_ == KeyboardType::standard || replacement.isEmpty())
        return true;
    const QString separator = Locale::current().decimalSeparator();
    // Only a replacement holding the locale's separator counts as decimal input.
    const bool decimal = keyboardType_ == KeyboardType::decimalPad && replacement.contains(separator);
    QString digits = replacement;
    if (decimal)
        digits.remove(separator);
    // The pad's own digits: other scripts' digits would not read back as a number.
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    // The whole text may hold one separator only: typing a second one is refused.
    return !decimal || next.count(separator) == 1;
}

bool TextField::replace(int start, int length, const QString& replacement)
{
    QString next = currentText();
    next.replace(start, length, replacement);
    // Both checks see the would-be text; if either refuses, nothing changes.
    if (!acceptsForKeyboard(replacement, next))
        return false;
    if (delegate_ && !delegate_->textFieldShouldChangeCharacters(*this, start, length, replacement))
        return false;
    text_ = next;
    // The caret lands after the new text, with nothing selected.
    caret_ = anchor_ = start + int(replacement.size());
    changed();
    return true;
}

bool TextField::replaceSelection(const QString& replacement)
{
    const int start = std::min(caret_, anchor_);
    return replace(start, std::abs(caret_ - anchor_), replacement);
}

void TextField::insertText(const QString& text)
{
    marked_.clear();
    const QString typed = oneLine(text);
    // Empty input replaces a selection, deleting it, but with no selection it would change
    // nothing.
    if (typed.isEmpty() && !hasSelection())
        return;
    replaceSelection(typed);
}

void TextField::setMarkedText(const QString& text)
{
    const QString composing = oneLine(text);
    // Input methods send empty events outside any composition: they change nothing.
    if (composing.isEmpty() && marked_.isEmpty())
        return;
    // A composition started over a selection replaces it, as a typed key would,
    // and shows where the selection was.
    if (marked_.isEmpty() && hasSelection())
        replaceSelection({});
    // The marked text sits at the caret with nothing selected.
    anchor_ = caret_;
    marked_ = composing;
    changed();
}

void TextField::deleteBackward()
{
    if (hasSelection()) {
        replaceSelection({});
        return;
    }
    if (caret_ == 0)
        return;
    // The previous position steps over a whole cluster, so one backspace removes a letter together
    // with its marks.
    const int start = previousPosition(caret_, false);
    replace(start, caret_ - start, {});
}

void TextField::deleteForward()
{
    if (hasSelection()) {
        replaceSelection({});
        return;
    }
    if (caret_ >= int(currentText().size()))
        return;
    replace(caret_, nextPosition(caret_, false) - caret_, {});
}

void TextField::copy()
{
    // Hidden text never leaves the field through the clipboard.
    if (secure_ || !hasSelection())
        return;
    if (auto* board = clipboard())
        board->setText(selectedText());
}

void TextField::cut()
{
    if (secure_ || !hasSelection())
        return;
    const QString taken = selectedText();
    // The clipboard is set only if the delegate let the deletion happen.
    if (replaceSelection({}))
        if (auto* board = clipboard())
            board->setText(taken);
}

void TextField::paste()
{
    auto* board = clipboard();
    if (!board)
        return;
    const QString pasted = oneLine(board->text());
    if (!pasted.isEmpty())
        replaceSelection(pasted);
}

bool TextField::keyPressed(int key, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers & Qt::ShiftModifier;
    // Control both picks the shortcuts below and makes Left and Right move by words.
    const bool word = modifiers & Qt::ControlModifier;
    const int end = int(currentText().size());
    if (modifiers & Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_A: selectAll(); return true;
        case Qt::Key_C: copy(); return true;
        case Qt::Key_X: cut(); return true;
        case Qt::Key_V: paste(); return true;
        default: break;
        }
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (delegate_)
            delegate_->textFieldShouldReturn(*this);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Tab asks the delegate to move forward, Shift+Tab and Backtab backward; with no delegate
        // the key is left unhandled.
        return delegate_ && delegate_->textFieldShouldTab(*this, key == Qt::Key_Tab && !shift);
    // The key counts as handled even when the delegate keeps the focus.
    case Qt::Key_Escape: resignFirstResponder(); return true;
    case Qt::Key_Backspace: deleteBackward(); return true;
    case Qt::Key_Delete: deleteForward(); return true;
    case Qt::Key_Left:
        // A selection collapses to its side before the caret moves on.
        if (hasSelection() && !shift)
            moveCaret(std::min(caret_, anchor_), false);
        else
            moveCaret(previousPosition(caret_, word), shift);
        return true;
    case Qt::Key_Right:
        if (hasSelection() && !shift)
            moveCaret(std::max(caret_, anchor_), false);
        else
            moveCaret(nextPosition(caret_, word), shift);
        return true;
    // One line: Up and Down go to its ends.
    case Qt::Key_Up:
    case Qt::Key_Home: moveCaret(0, shift); return true;
    case Qt::Key_Down:
    case Qt::Key_End: moveCaret(end, shift); return true;
    default: return false;
    }
}

// --- touches ---------------------------------------------------------------

void TextField::touchesBegan(const TouchSet& touches, Event*)
{
    // The focus comes when the touch ends, so that a drag that scrolls the page
    // leaves the field alone; a focused field places the caret at once.
    if (!isFirstResponder() || touches.empty())
        return;
    // Only one touch is followed.
    const auto& touch = *touches.begin();
    const int at = positionAt(touch->locationInView(this));
    if (touch->tapCount() == 2) {
        selectWordAt(at);
        return;
    }
    if (touch->tapCount() >= 3) {
        selectAll();
        return;
    }
    dragging_ = true;
    moveCaret(at, false);
}

void TextField::touchesMoved(const TouchSet& touches, Event*)
{
    if (dragging_ && !touches.empty())
        moveCaret(positionAt((*touches.begin())->locationInView(this)), true);
}

void TextField::touchesEnded(const TouchSet& touches, Event*)
{
    dragging_ = false;
    // A touch that ends on an unfocused field focuses it and places the caret there; if focusing
    // fails, nothing changes.
    if (isFirstResponder() || !becomeFirstResponder() || touches.empty())
        return;
    moveCaret(positionAt((*touches.begin())->locationInView(this)), false);
}

// --- drawing ---------------------------------------------------------------

void TextField::draw(Painter& painter, const Rect&)
{
    // The width may have changed since the last edit.
    keepCaretInView();
    const Rect b = bounds();
    QPainter& p = painter.qpainter();
    p.save();
    // The clip keeps the text inside the insets but reaches a caret's width further right, so a
    // caret after the last character still shows.
    p.setClipRect(QRectF(textInset, 0, std::max(0.0, b.width() - 2 * textInset + caretWidth), b.height()),
                  Qt::IntersectClip);
    const double lineHeight = std::min(font_.lineHeight(), b.height());
    const double top = (b.height() - lineHeight) / 2;
    // A selection is painted only while the field has focus.
    if (hasSelection() && isFirstResponder()) {
        painter.setFillColor(tint.withAlpha(0.25));
        painter.fillRect(selectionRect());
    }
    const QString shown = displayText();
    if (!shown.isEmpty()) {
        p.setFont(font_.toQt());
        p.setPen(textColor_.toQt());
        // The baseline is the ascender below the top of the vertically centred line.
        p.drawText(QPointF(textInset - scroll_, top + font_.ascender()), shown);
    }
    if (!marked_.isEmpty()) {
        const double left = xOf(caret_);
        painter.setFillColor(textColor_);
        // A one-unit line at the bottom of the text line underlines the marked text.
        painter.fillRect(Rect(left, top + lineHeight - 1, xOf(caret_ + int(marked_.size())) - left, 1));
    }
    p.restore();
    // Drawn after the clip is restored, so a caret kept inside the bounds is never cut by the
    // insets.
    if (isCaretShown()) {
        painter.setFillColor(tint);
        painter.fillRect(caretRect());
    }
    if (borderStyle_ == TextFieldBorderStyle::none)
        return;
    painter.beginPath();
    // Inset by half a unit so the one-unit stroke falls inside the bounds.
    const Rect edge(b.x() + 0.5, b.y() + 0.5, b.width() - 1, b.height() - 1);
    if (borderStyle_ == TextFieldBorderStyle::roundedRect)
        painter.addRoundedRect(edge, 5);
    else
        painter.addRect(edge);
    painter.setLineWidth(1);
    // The bezel style gets a darker grey than the other bordered styles.
    painter.setStrokeColor(borderStyle_ == TextFieldBorderStyle::bezel ? Color(0.55, 0.55, 0.55, 1)
                                                                        : Color(0.8, 0.8, 0.8, 1));
    painter.strokePath();
}

} // namespace platform
