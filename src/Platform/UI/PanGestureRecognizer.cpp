/*
 * Follows the first touch of each event from touch-down to lift and keeps three positions: the
 * touch-down point, the point the drag counts from, and the latest point. The recognizer stays
 * possible until the finger is hysteresis points from the touch-down point, then goes to began, to
 * changed on later moves, and to ended on lift. A lift that never left the dead zone makes it
 * fail. Recent timed positions go into a short queue that velocityInView reads, and reset empties
 * the queue and the points for the next gesture.
 */
#include "Platform/UI/PanGestureRecognizer.h"

#include "Platform/UI/Touch.h"

#include <cmath>

namespace platform {

namespace {
// Velocity looks at this much of the recent drag.
constexpr double velocityWindow = 0.1;
} // namespace

void PanGestureRecognizer::record(const Point& p, double time)
{
    samples_.push_back({p, time});
    // Keep one sample at or beyond the window's start, so that a lift right
    // after the last move still has a speed.
    while (samples_.size() > 2 && time - samples_[1].time >= velocityWindow)
        samples_.pop_front();
}

// Only a fresh recognizer takes a touch-down, and it uses just the first touch of the set.
void PanGestureRecognizer::touchesBegan(const TouchSet& touches, Event*)
{
    if (state() != State::possible || touches.empty())
        return;
    const auto& t = *touches.begin();
    start_ = origin_ = current_ = t->locationInWindow();
    samples_.clear();
    record(current_, t->timestamp());
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches, Event*)
{
    // Moves are recorded in every state so the velocity samples stay current.
    if (touches.empty())
        return;
    const auto& t = *touches.begin();
    current_ = t->locationInWindow();
    record(current_, t->timestamp());
    if (state() == State::possible) {
        // Example: start (0,0), move to (6,8) has distance 10, which is not below 10, so the
        // gesture begins.
        if (std::hypot(current_.x - start_.x, current_.y - start_.y) < hysteresis)
            return;
        // The drag starts where it left the dead zone, so nothing jumps.
        origin_ = current_;
        setState(State::began);
    } else if (state() == State::began || state() == State::changed) {
        setState(State::changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, Event*)
{
    // A lift may come with no touches; the last recorded point then stands.
    if (!touches.empty()) {
        const auto& t = *touches.begin();
        current_ = t->locationInWindow();
        record(current_, t->timestamp());
    }
    if (state() == State::began || state() == State::changed)
        setState(State::ended);
    else if (state() == State::possible)
        setState(State::failed);
}

void PanGestureRecognizer::reset()
{
    samples_.clear();
    start_ = origin_ = current_ = {};
}

Point PanGestureRecognizer::translationInView(const View*) const
{
    // The view is not consulted, so the result is a difference in window points.
    if (state() == State::possible || state() == State::failed)
        return {};
    return current_ - origin_;
}

void PanGestureRecognizer::setTranslation(const Point& translation, const View*)
{
    // Makes the next translation equal the given one. Example: current (50,20) with (0,0) moves
    // origin_ to (50,20).
    origin_ = current_ - translation;
}

Point PanGestureRecognizer::velocityInView(const View*) const
{
    // Uses the oldest and newest kept samples. Example: (0,0) at 0.05 and (30,0) at 0.20 give 30 /
    // 0.15 = 200 points per second in x.
    if (samples_.size() < 2)
        return {};
    const Sample& a = samples_.front();
    const Sample& b = samples_.back();
    const double dt = b.time - a.time;
    // Equal timestamps would divide by zero.
    if (dt <= 0)
        return {};
    return {(b.location.x - a.location.x) / dt, (b.location.y - a.location.y) / dt};
}

} // namespace platform
