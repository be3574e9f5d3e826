/*
 * Holds a value clamped to 0..100, and draws a grey track circle, a coloured arc clockwise from
 * the top and a whole-number percentage. Every value change goes through show, which clamps and
 * asks for a redraw. setValue stops the animator first, and startProgress has the animator step
 * through show with an eased fraction.
 */
#include "Platform/UI/ProgressRing.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/UI/Painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {

ProgressRing::ProgressRing()
{
    setBackgroundColor(std::nullopt);
}

void ProgressRing::show(double value)
{
    value_ = std::clamp(value, minValue, maxValue);
    setNeedsDisplay();
}

void ProgressRing::setValue(double value)
{
    animator_.stop();
    show(value);
}

void ProgressRing::startProgress(double value, double seconds, std::function<void()> completion)
{
    // Starts from the value on screen, so replacing a running animation carries on from where it
    // was drawn.
    const double from = value_;
    const double to = std::clamp(value, minValue, maxValue);
    animator_.start(
        seconds, [this, from, to](double t) { show(from + (to - from) * t); },
        [completion = std::move(completion)](bool finished) {
            // The completion runs only when the animator reports it finished, not when it was
            // stopped.
            if (finished && completion)
                completion();
        },
        Animator::Curve::easeInOut);
}

void ProgressRing::setRingWidth(double width)
{
    ringWidth_ = std::max(0.0, width);
    setNeedsDisplay();
}

void ProgressRing::setRingColor(const Color& color)
{
    ringColor_ = color;
    setNeedsDisplay();
}

void ProgressRing::setTrackColor(const Color& color)
{
    trackColor_ = color;
    setNeedsDisplay();
}

void ProgressRing::setShowsValueLabel(bool shows)
{
    showsValue_ = shows;
    setNeedsDisplay();
}

void ProgressRing::setFontColor(const Color& color)
{
    fontColor_ = color;
    setNeedsDisplay();
}

void ProgressRing::draw(Painter& painter, const Rect&)
{
    const Rect b = bounds();
    // The stroke is centred on the circle, so half the ring width is taken off each side. Example:
    // bounds 100x80 with width 10 give radius 35, and the stroke reaches 40 from the centre.
    const double radius = (std::min(b.width(), b.height()) - ringWidth_) / 2;
    // Bounds no wider than the ring draw nothing.
    if (radius <= 0)
        return;
    const Point c = b.center();
    painter.setLineWidth(ringWidth_);
    painter.setStrokeColor(trackColor_);
    painter.strokeEllipse(Rect(c.x - radius, c.y - radius, 2 * radius, 2 * radius));
    if (value_ > 0) {
        // Minus a quarter turn is the top with y down. Example: value 25 ends the arc a quarter
        // turn later, on the right.
        const double start = -std::numbers::pi / 2;
        painter.setStrokeColor(ringColor_);
        painter.setLineCap(Painter::LineCap::round);
        painter.beginPath();
        painter.addArc(c, radius, start, start + 2 * std::numbers::pi * value_ / maxValue, true);
        painter.strokePath();
    }
    if (showsValue_) {
        // The text height is at least 8 points, else 0.45 of the radius, so radius 35 gives 15.75.
        // Flooring shows 99.6 as 99%, so 100% appears only when full.
        const double size = std::max(8.0, radius * 0.45);
        painter.drawText(QStringLiteral("%1%").arg(static_cast<int>(std::floor(value_))),
                         Rect(c.x - radius, c.y - size * 0.75, 2 * radius, size * 1.5), Font::systemFont(size),
                         fontColor_, TextAlignment::center, false);
    }
}

} // namespace platform
