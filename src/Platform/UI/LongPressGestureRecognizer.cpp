/*
 * Turns a touch held within allowableMovement of its start for minimumPressDuration into a
 * continuous gesture. touchesBegan starts a timer that moves a recognizer still possible to began.
 * Later moves report changed, and lifting the finger ends the gesture, or fails it if the timer
 * hasn't fired yet.
 */
#include "Platform/UI/LongPressGestureRecognizer.h"

#include "Platform/UI/Touch.h"

#include <cmath>

namespace platform {

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, Event*)
{
    if (state() != State::possible || touches.empty())
        return;
    start_ = (*touches.begin())->locationInWindow();
    // The timer checks the state, since moving away or lifting may have failed the gesture first.
    schedule(static_cast<int>(minimumPressDuration_ * 1000), [this] {
        if (state() == State::possible)
            setState(State::began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, Event*)
{
    if (touches.empty())
        return;
    const Point p = (*touches.begin())->locationInWindow();
    if (state() == State::possible) {
        // Straight-line distance: from (0,0) to (6,8) is exactly 10, not beyond the default of 10.
        if (std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement_)
            setState(State::failed);
    } else if (state() == State::began || state() == State::changed) {
        setState(State::changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, Event*)
{
    if (state() == State::began || state() == State::changed)
        setState(State::ended);
    else if (state() == State::possible)
        setState(State::failed);
}

} // namespace platform
