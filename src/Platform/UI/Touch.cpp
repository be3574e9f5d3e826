/*
 * Keeps a touch's location and its previous location in window coordinates; moveTo shifts the
 * current location into the previous one, and the locationInView calls convert to a view's
 * coordinates on request.
 */
#include "Platform/UI/Touch.h"

#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

namespace platform {

Touch::Touch(Window* window, std::shared_ptr<View> view, const Point& locationInWindow, double timestamp)
    : window_(window), view_(std::move(view)), location_(locationInWindow), previous_(locationInWindow),
      timestamp_(timestamp)
{
}

namespace {
Point convert(Window* window, const Point& p, const View* view)
{
    // Nothing to convert for a null view, a touch without a window, or the window itself.
    if (!view || !window || view == window)
        return p;
    return view->convertPointFrom(p, window);
}
} // namespace

Point Touch::locationInView(const View* view) const
{
    return convert(window_, location_, view);
}

Point Touch::previousLocationInView(const View* view) const
{
    return convert(window_, previous_, view);
}

void Touch::moveTo(const Point& locationInWindow, double timestamp, TouchPhase phase)
{
    // The previous location is saved before it is overwritten; the constructor sets both to the
    // first location, so they match until the first move.
    previous_ = location_;
    location_ = locationInWindow;
    timestamp_ = timestamp;
    phase_ = phase;
}

} // namespace platform
