/*
 * A one-line editable text field. A child label, inset 7 points on each side, shows the text,
 * while the field draws its own caret and border. Every edit goes through replace, which lets the
 * delegate veto the change, stores the text, updates the label and restarts the caret blink. Focus
 * is the window's first responder: a finished touch asks for it, and the become and resign hooks
 * start and stop the blinking animator.
 */
#include "Platform/UI/TextField.h"

#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/Painter.h"
#include "Platform/UI/Window.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr double textInset = 7;

// Null when the view is in no window or its window is not a Window.
Window* windowOf(const View& view)
{
    return dynamic_cast<Window*>(view.window());
}

} // namespace

TextField::TextField()
{
    label_->setUserInteractionEnabled(false);
    addSubview(label_);
    label_->makeConstraints([](ConstraintMaker& make) {
        make.left().equalToSuperview().offset(textInset);
        make.right().equalToSuperview().offset(-textInset);
        make.top().bottom().equalToSuperview();
    });
}

void TextField::setText(const std::optional<QString>& text)
{
    // text_ keeps the difference between no text and empty text, while the label shows both as
    // empty. The delegate is not consulted here.
    text_ = text;
    label_->setText(text.value_or(QString()));
}

void TextField::setBorderStyle(TextFieldBorderStyle style)
{
    borderStyle_ = style;
    setNeedsDisplay();
}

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

bool TextField::resignFirstResponder()
{
    // A field without focus has nothing to give up. The delegate may refuse, in which case the
    // field keeps focus.
    if (!isFirstResponder())
        return true;
    if (delegate_ && !delegate_->textFieldShouldEndEditing(*this))
        return false;
    windowOf(*this)->resignFirstResponder();
    return true;
}

void TextField::replace(int start, int length, const QString& replacement)
{
    // start and length count UTF-16 units of the current text.
    if (delegate_ && !delegate_->textFieldShouldChangeCharacters(*this, start, length, replacement))
        return;
    QString text = text_.value_or(QString());
    text.replace(start, length, replacement);
    setText(text);
    restartCaret();
}

void TextField::didBecomeFirstResponder()
{
    restartCaret();
}

void TextField::didResignFirstResponder()
{
    caretBlink_.stop();
    caretShown_ = false;
    setNeedsDisplay();
}

void TextField::restartCaret()
{
    if (!isFirstResponder())
        return;
    caretShown_ = true;
    setNeedsDisplay();
    // Redraws only when the phase flips: the caret shows for the first half of each
    // caretBlinkPeriod of elapsed time and hides for the second.
    caretBlink_.startRepeating([this](double seconds) {
        const bool shown = std::fmod(seconds, caretBlinkPeriod) < caretBlinkPeriod / 2;
        if (shown != caretShown_) {
            caretShown_ = shown;
            setNeedsDisplay();
        }
    });
}

Rect TextField::caretRect() const
{
    const QFontMetricsF metrics(font().toQt(), Font::referenceDevice());
    const double width = 2;
    // In a field 100 points wide the caret's x is at most max(7, 100 - 7 - 2) = 91, so a long text
    // pins the caret at the right edge; in a field 10 points wide, x is 7.
    const double height = std::min(font().lineHeight(), bounds().height());
    const double x = std::min(textInset + metrics.horizontalAdvance(text_.value_or(QString())),
                              std::max(textInset, bounds().width() - textInset - width));
    return Rect(x, (bounds().height() - height) / 2, width, height);
}

void TextField::insertText(const QString& text)
{
    QString typed = text;
    // With numberPad, "12a3" becomes "123", and input with no digits changes nothing. Typed text
    // is always appended at the end.
    if (keyboardType_ == KeyboardType::numberPad)
        typed.removeIf([](QChar c) { return !c.isDigit(); });
    if (typed.isEmpty())
        return;
    replace(static_cast<int>(text_.value_or(QString()).size()), 0, typed);
}

void TextField::deleteBackward()
{
    const QString text = text_.value_or(QString());
    if (text.isEmpty())
        return;
    // A character outside the basic plane is two units.
    const int length = text.size() >= 2 && text.at(text.size() - 1).isLowSurrogate() ? 2 : 1;
    replace(static_cast<int>(text.size()) - length, length, QString());
}

bool TextField::keyPressed(int key, Qt::KeyboardModifiers)
{
    // Only Return and Enter are consumed, whatever the delegate answers; other keys return false.
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if (delegate_)
        delegate_->textFieldShouldReturn(*this);
    return true;
}

void TextField::touchesEnded(const TouchSet&, Event*)
{
    // Any finished touch on the field asks for focus, wherever the finger lifted.
    becomeFirstResponder();
}

void TextField::draw(Painter& painter, const Rect&)
{
    if (isCaretShown()) {
        // The phone's tint colour.
        painter.setFillColor(Color(0, 122 / 255.0, 1, 1));
        painter.fillRect(caretRect());
    }
    if (borderStyle_ == TextFieldBorderStyle::none)
        return;
    const Rect b = bounds();
    painter.beginPath();
    // Inset by half a point so that the 1-point stroke covers whole pixels instead of straddling
    // the edge.
    const Rect edge(b.x() + 0.5, b.y() + 0.5, b.width() - 1, b.height() - 1);
    if (borderStyle_ == TextFieldBorderStyle::roundedRect)
        painter.addRoundedRect(edge, 5);
    else
        painter.addRect(edge);
    painter.setLineWidth(1);
    // bezel strokes a darker grey; the other bordered styles use a lighter one.
    painter.setStrokeColor(borderStyle_ == TextFieldBorderStyle::bezel ? Color(0.55, 0.55, 0.55, 1)
                                                                        : Color(0.8, 0.8, 0.8, 1));
    painter.strokePath();
}

} // namespace platform
