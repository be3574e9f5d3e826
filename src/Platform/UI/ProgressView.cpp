/*
 * Keeps the requested progress in progress_ and the drawn fraction in shown_. A plain change
 * copies one to the other. An animated one tweens shown_ from its current value over fillSeconds.
 * Drawing paints the whole track, then its left shown fraction.
 */
#include "Platform/UI/ProgressView.h"

#include "Platform/UI/Painter.h"

#include <algorithm>

namespace platform {

ProgressView::ProgressView()
{
    setFrame(Rect(0, 0, 100, 2));
}

void ProgressView::setProgress(double progress, bool animated)
{
    progress_ = std::clamp(progress, 0.0, 1.0);
    if (!animated) {
        animator_.stop();
        shown_ = progress_;
        setNeedsDisplay();
        return;
    }
    // Tweens from the drawn fraction, so a change mid-fill doesn't jump.
    const double from = shown_, to = progress_;
    animator_.start(fillSeconds, [this, from, to](double t) {
        shown_ = from + (to - from) * t;
        setNeedsDisplay();
    });
}

void ProgressView::setShownProgress(double shown)
{
    shown_ = std::clamp(shown, 0.0, 1.0);
    setNeedsDisplay();
}

void ProgressView::setProgressTintColor(const Color& color)
{
    tint_ = color;
    setNeedsDisplay();
}

void ProgressView::setTrackTintColor(const Color& color)
{
    track_ = color;
    setNeedsDisplay();
}

void ProgressView::draw(Painter& painter, const Rect&)
{
    const Rect b = bounds();
    painter.setFillColor(track_);
    painter.fillRect(b);
    painter.setFillColor(tint_);
    // Example: width 100 and shown 0.4 fill 40 points.
    painter.fillRect(Rect(b.x(), b.y(), b.width() * shown_, b.height()));
}

} // namespace platform
