/*
 * Draws a spinner of 12 spokes. A repeating timer turns elapsed seconds into a phase and redraws
 * only when the phase changes. Drawing fades each spoke by how far it trails the phase. The style
 * picks the size and the default colour.
 */
#include "Platform/UI/ActivityIndicator.h"

#include "Platform/UI/Painter.h"

#include <cmath>
#include <numbers>

namespace platform {

namespace {
constexpr int spokes = 12;

Color defaultColor(ActivityIndicatorStyle style)
{
    return style == ActivityIndicatorStyle::gray ? Color::white(0.5) : Color::whiteColor();
}
} // namespace

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style) : style_(style), color_(defaultColor(style))
{
    const Size s = intrinsicContentSize();
    setFrame(Rect(0, 0, s.width, s.height));
    setUserInteractionEnabled(false);
    // Hidden until startAnimating is called.
    setHidden(true);
}

void ActivityIndicator::setStyle(ActivityIndicatorStyle style)
{
    style_ = style;
    // Changing the style discards any colour set through setColor.
    color_ = defaultColor(style);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void ActivityIndicator::setColor(const Color& color)
{
    color_ = color;
    setNeedsDisplay();
}

Size ActivityIndicator::intrinsicContentSize() const
{
    return style_ == ActivityIndicatorStyle::whiteLarge ? Size(37, 37) : Size(20, 20);
}

void ActivityIndicator::startAnimating()
{
    // Calling it again while already animating changes nothing.
    if (animating_)
        return;
    animating_ = true;
    setHidden(false);
    spinner_.startRepeating([this](double seconds) {
        // Twelve phases a second, so one turn each second: at 0.5 seconds the phase is 6.
        const int phase = static_cast<int>(seconds * spokes) % spokes;
        if (phase != phase_) {
            phase_ = phase;
            setNeedsDisplay();
        }
    });
}

void ActivityIndicator::stopAnimating()
{
    if (!animating_)
        return;
    animating_ = false;
    spinner_.stop();
    // Without hidesWhenStopped the spinner stays on screen, frozen at its last phase.
    if (hidesWhenStopped_)
        setHidden(true);
}

void ActivityIndicator::setHidesWhenStopped(bool hides)
{
    hidesWhenStopped_ = hides;
    // Turning hiding on while animating keeps the spinner shown; turning it off shows it even when
    // stopped.
    setHidden(hides && !animating_);
}

void ActivityIndicator::draw(Painter& painter, const Rect&)
{
    const Rect b = bounds();
    const double r = std::min(b.width(), b.height()) / 2;
    if (r <= 0)
        return;
    const Point c = b.center();
    painter.setLineWidth(r * 0.18);
    painter.setLineCap(Painter::LineCap::round);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the phase is darkest; the ones behind it fade.
        const int age = (phase_ - i + spokes) % spokes;
        painter.setStrokeColor(color_.withAlpha(color_.alpha * (1.0 - age / double(spokes) * 0.85)));
        // The -pi/2 offset puts spoke 0 straight up, with y growing downward, and later spokes go
        // clockwise.
        const double a = i * 2 * std::numbers::pi / spokes - std::numbers::pi / 2;
        painter.beginPath();
        // Each spoke runs from 45% to 90% of the radius, leaving a hole in the middle.
        painter.moveTo({c.x + std::cos(a) * r * 0.45, c.y + std::sin(a) * r * 0.45});
        painter.lineTo({c.x + std::cos(a) * r * 0.9, c.y + std::sin(a) * r * 0.9});
        painter.strokePath();
    }
}

} // namespace platform
