/*
 * Holds the state that every recognizer shares: its actions, the enabled switch, failure
 * requirements, current touches and at most one delayed call. Subclasses change state through
 * setState, which marks the change as pending and tells the window at once. The friend View and
 * Window classes call runActions and resetToPossible.
 */
#include "Platform/UI/GestureRecognizer.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/UI/Touch.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

#include <algorithm>

namespace platform {

GestureRecognizer::GestureRecognizer(Action action)
{
    // An empty action is not stored, so runActions never calls an empty function.
    if (action)
        actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer()
{
    cancelScheduled();
}

void GestureRecognizer::addTarget(Action action)
{
    if (action)
        actions_.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (!enabled) {
        // Disabling a gesture in progress cancels it. A possible gesture with touches down fails,
        // and one with no touches stays possible.
        if (state_ == State::began || state_ == State::changed)
            setState(State::cancelled);
        else if (state_ == State::possible && !touches_.empty())
            setState(State::failed);
    }
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other)
{
    // Null and self are ignored. The other recognizer is held weakly, so requiring it does not
    // keep it alive.
    if (other && other.get() != this)
        failureRequirements_.push_back(other);
}

Point GestureRecognizer::locationInView(const View* view) const
{
    if (touches_.empty())
        return {};
    // Averages the touch locations: touches at (0,0) and (10,20) give (5,10).
    double x = 0, y = 0;
    for (const auto& t : touches_) {
        const Point p = t->locationInView(view);
        x += p.x;
        y += p.y;
    }
    const double n = static_cast<double>(touches_.size());
    return {x / n, y / n};
}

void GestureRecognizer::touchesCancelled(const TouchSet&, Event*)
{
    if (state_ == State::began || state_ == State::changed)
        setState(State::cancelled);
    else if (state_ == State::possible)
        setState(State::failed);
}

void GestureRecognizer::setState(State state)
{
    state_ = state;
    // Only began, changed, ended and cancelled mark a change for the window to act on.
    if (state != State::possible && state != State::failed)
        pending_ = true;
    if (state == State::failed || state == State::cancelled || state == State::ended)
        cancelScheduled();
    // A change outside touch delivery (a timer) is arbitrated at once.
    if (Window* window = view_ ? dynamic_cast<Window*>(view_->window()) : nullptr)
        window->gestureStateChanged();
}

void GestureRecognizer::schedule(int milliseconds, std::function<void()> fn)
{
    cancelScheduled();
    // The item holds the recognizer weakly and clears scheduled_ before running fn, so fn may
    // schedule again without its new item being dropped.
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    scheduled_ = std::make_shared<DispatchWorkItem>([weak, fn = std::move(fn)] {
        if (auto self = weak.lock()) {
            self->scheduled_.reset();
            fn();
        }
    });
    DispatchQueue::main().asyncAfter(milliseconds, scheduled_);
}

void GestureRecognizer::cancelScheduled()
{
    if (scheduled_) {
        scheduled_->cancel();
        scheduled_.reset();
    }
}

void GestureRecognizer::resetToPossible()
{
    cancelScheduled();
    state_ = State::possible;
    pending_ = false;
    accepted_ = false;
    touches_.clear();
    reset();
}

void GestureRecognizer::runActions()
{
    pending_ = false;
    // Iterates over a copy, so an action that adds a target does not disturb the loop.
    const auto actions = actions_;
    for (const auto& action : actions)
        action(*this);
}

} // namespace platform
