/*
 * Lays out, draws and handles taps for the on-screen keyboard view. layoutSubviews rebuilds keys_
 * from the current type and shift state, and draw paints each key from that list. Touches find a
 * key by position in the same list, keep its index in pressed_ for highlighting, and on release
 * pass the key's text or special kind to the handler. Changing the type or the shift state only
 * marks the layout dirty, so keys_ is rebuilt on the next layout pass.
 */
#include "Platform/UI/KeyboardView.h"

#include "Platform/Foundation/Locale.h"
#include "Platform/UI/Painter.h"
#include "Platform/UI/Touch.h"

namespace platform {

namespace {
// Letter rows; the longest has ten letters, and that sets the key width for all rows.
const char* const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
// Points between keys. Each key frame is inset by half of this on each side, and the touch area
// grows back by the same half.
constexpr double gap = 6;
} // namespace

KeyboardView::KeyboardView(Handler handler) : handler_(std::move(handler))
{
    setBackgroundColor(Color(0.82, 0.83, 0.86));
}

void KeyboardView::setKeyboardType(KeyboardType type)
{
    if (type == type_)
        return;
    type_ = type;
    // A new type starts unshifted, since only the letter layout has a shift key.
    shifted_ = false;
    setNeedsLayout();
}

void KeyboardView::layoutSubviews()
{
    View::layoutSubviews();
    // Keys are rebuilt from scratch on every pass, so the list matches the current bounds, type
    // and shift state.
    keys_.clear();
    if (type_ == KeyboardType::standard)
        layOutLetters();
    else
        layOutDigits();
    setNeedsDisplay();
}

void KeyboardView::layOutLetters()
{
    const Rect b = bounds();
    // Four rows share the height that is left after one top gap. For example, a 216-point view
    // gives (216 − 6) / 4 = 52.5 points per row.
    const double rowHeight = (b.height() - gap) / 4;
    const double keyWidth = (b.width() - gap) / 10;
    auto place = [&](double x, int row, double width, QString text, Special special) {
        keys_.push_back({std::move(text), special,
                         Rect(x + gap / 2, gap + row * rowHeight, width - gap, rowHeight - gap)});
    };
    for (int row = 0; row < 3; ++row) {
        const QString letters = QString::fromLatin1(rows[row]);
        // Shorter rows are centred; the nine-letter row starts half a key width further in.
        double x = gap / 2 + (10 - letters.size()) * keyWidth / 2;
        if (row == 2) {
            place(gap / 2, row, keyWidth * 1.5, QStringLiteral("⇧"), Special::shift);
            // On the last row, the letters start right after the 1.5-wide shift key: 1.5 + 7 + 1.5
            // (backspace) fills the ten key widths.
            x = gap / 2 + keyWidth * 1.5;
        }
        for (const QChar c : letters) {
            place(x, row, keyWidth, shifted_ ? QString(c.toUpper()) : QString(c), Special::none);
            x += keyWidth;
        }
        if (row == 2)
            place(b.width() - gap / 2 - keyWidth * 1.5, row, keyWidth * 1.5, QStringLiteral("⌫"), Special::backspace);
    }
    // On the bottom row, space spans key widths 2 to 7.5 and return spans 7.5 to 10; the first two
    // widths stay empty.
    place(gap / 2 + keyWidth * 2, 3, keyWidth * 5.5, QStringLiteral("space"), Special::space);
    place(gap / 2 + keyWidth * 7.5, 3, keyWidth * 2.5, QStringLiteral("return"), Special::ret);
}

void KeyboardView::layOutDigits()
{
    // Three columns of four rows, as a phone's number pad: 1 to 9, then the
    // separator (decimal pad only), 0 and backspace.
    const Rect b = bounds();
    const double rowHeight = (b.height() - gap) / 4;
    const double keyWidth = (b.width() - gap) / 3;
    auto place = [&](int column, int row, QString text, Special special) {
        keys_.push_back({std::move(text), special,
                         Rect(gap / 2 + column * keyWidth + gap / 2, gap + row * rowHeight, keyWidth - gap,
                              rowHeight - gap)});
    };
    // Digits 1 to 9 fill rows 0 to 2 from left to right; for example, 5 goes to column 1, row 1.
    for (int digit = 1; digit <= 9; ++digit)
        place((digit - 1) % 3, (digit - 1) / 3, QString::number(digit), Special::none);
    // A plain number pad leaves the bottom-left cell empty.
    if (type_ == KeyboardType::decimalPad)
        place(0, 3, Locale::current().decimalSeparator(), Special::none);
    place(1, 3, QStringLiteral("0"), Special::none);
    place(2, 3, QStringLiteral("⌫"), Special::backspace);
}

void KeyboardView::draw(Painter& painter, const Rect&)
{
    for (size_t i = 0; i < keys_.size(); ++i) {
        const Key& k = keys_[i];
        // Shift, backspace and return are drawn darker, but a shift key that is on is drawn white.
        const bool dark = k.special == Special::shift || k.special == Special::backspace || k.special == Special::ret;
        // The pressed key's colour takes precedence over both of those.
        painter.setFillColor(int(i) == pressed_ ? Color(0.7, 0.71, 0.74)
                             : dark && !(k.special == Special::shift && shifted_) ? Color(0.67, 0.69, 0.73)
                                                                                  : Color::whiteColor());
        painter.beginPath();
        painter.addRoundedRect(k.frame, 5);
        painter.fillPath();
        // Letters are 20 points, digits 24 and special-key labels 14. The text box is 1.4 × size
        // tall and centred on the key.
        const double size = k.special == Special::none ? (type_ == KeyboardType::standard ? 20 : 24) : 14;
        painter.drawText(k.text, Rect(k.frame.x(), k.frame.midY() - size * 0.7, k.frame.width(), size * 1.4),
                         Font::systemFont(size), Color::black(), TextAlignment::center, false);
    }
}

int KeyboardView::keyAt(const TouchSet& touches) const
{
    if (touches.empty())
        return -1;
    // Only one touch from the set is used.
    const Point p = (*touches.begin())->locationInView(this);
    for (size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i].frame.insetBy(-gap / 2, -gap / 2).contains(p))
            return int(i);
    return -1;
}

void KeyboardView::press(int index)
{
    // Redraws only when the pressed key changes, so moving within one key causes no repaint.
    if (index == pressed_)
        return;
    pressed_ = index;
    setNeedsDisplay();
}

void KeyboardView::touchesBegan(const TouchSet& touches, Event*)
{
    press(keyAt(touches));
}

void KeyboardView::touchesMoved(const TouchSet& touches, Event*)
{
    press(keyAt(touches));
}

void KeyboardView::touchesEnded(const TouchSet& touches, Event*)
{
    // The key is taken from where the finger lifts, not from where it went down.
    const int index = keyAt(touches);
    press(-1);
    if (index < 0)
        return;
    const Key key = keys_[size_t(index)];
    switch (key.special) {
    case Special::shift:
        // Shift toggles the case and relabels the keys; the handler is not called.
        shifted_ = !shifted_;
        setNeedsLayout();
        return;
    case Special::space: handler_(QStringLiteral(" "), Special::space); return;
    case Special::none:
        handler_(key.text, Special::none);
        // A capital is for one letter.
        if (shifted_) {
            shifted_ = false;
            setNeedsLayout();
        }
        return;
    // Backspace and return reach the handler with empty text.
    default: handler_({}, key.special); return;
    }
}

void KeyboardView::touchesCancelled(const TouchSet&, Event*)
{
    // A cancelled touch clears the highlight without typing anything.
    press(-1);
}

} // namespace platform
