/*
 * Counts taps whose touches all stay within allowableMovement of where the first tap began,
 * failing once one strays. Each lift adds a tap: the last required one ends the gesture, and any
 * earlier one schedules failure unless another touch begins within maximumTapInterval.
 */
#include "Platform/UI/TapGestureRecognizer.h"

#include "Platform/UI/Touch.h"

#include <cmath>

namespace platform {

bool TapGestureRecognizer::wandered(const TouchSet& touches) const
{
    for (const auto& t : touches) {
        const Point p = t->locationInWindow();
        // A finger moved 6 and 8 points is exactly 10 away and still counts.
        if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement)
            return true;
    }
    return false;
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, Event*)
{
    if (state() != State::possible || touches.empty())
        return;
    // A new touch cancels the failure scheduled by the previous lift.
    cancelScheduled();
    if (taps_ == 0)
        start_ = (*touches.begin())->locationInWindow();
    else if (wandered(touches))
        setState(State::failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, Event*)
{
    if (state() == State::possible && wandered(touches))
        setState(State::failed);
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, Event*)
{
    if (state() != State::possible)
        return;
    if (wandered(touches)) {
        setState(State::failed);
        return;
    }
    if (++taps_ >= tapsRequired_) {
        setState(State::ended);
        return;
    }
    schedule(maximumTapInterval, [this] {
        if (state() == State::possible)
            setState(State::failed);
    });
}

void TapGestureRecognizer::reset()
{
    // The next gesture starts a fresh count and takes a new anchor.
    taps_ = 0;
}

} // namespace platform
