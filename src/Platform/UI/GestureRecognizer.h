#pragma once

#include "Platform/UI/Point.h"
#include "Platform/UI/Responder.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class View;
class Touch;
class Event;
class GestureRecognizer;
class DispatchWorkItem;

enum class GestureRecognizerState { possible, began, changed, ended, cancelled, failed };

// Asked by a recognizer before it acts. Not owned: clear the recognizer's
// delegate before the delegate goes away.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&)
    {
        return false;
    }
};

// Watches the touches of its view and the views below it and turns them into a
// gesture. The window shows each recognizer the touches before the hit view gets
// them; the first recognizer to recognize wins the touch sequence, the others
// fail, and (by default) the hit view's touches are cancelled. A discrete
// gesture (tap) goes straight from possible to ended; a continuous one (pan,
// long press) goes through began and changed. Every state change past possible
// runs the recognizer's actions.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using State = GestureRecognizerState;
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    void addTarget(Action action);

    View* view() const { return view_; }
    State state() const { return state_; }

    bool isEnabled() const { return enabled_; }
    // Turning a recognizer off while it recognizes cancels the gesture.
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }

    GestureRecognizerDelegate* delegate() const { return delegate_; }
    void setDelegate(GestureRecognizerDelegate* delegate) { delegate_ = delegate; }

    // This recognizer acts only once `other` has failed; it fails when `other` recognizes.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

    // The centre of the touches in `view`'s coordinates (the window's for null).
    Point locationInView(const View* view) const;
    int numberOfTouches() const { return static_cast<int>(touches_.size()); }

    // The touches of the sequence; subclasses move their state from here.
    virtual void touchesBegan(const TouchSet& touches, Event* event) {}
    virtual void touchesMoved(const TouchSet& touches, Event* event) {}
    virtual void touchesEnded(const TouchSet& touches, Event* event) {}
    virtual void touchesCancelled(const TouchSet& touches, Event* event);
    // Back to possible after a gesture ended, failed or was cancelled.
    virtual void reset() {}
    // A discrete gesture that may still recognize after every finger lifted
    // (a tap waiting for its next tap) answers true.
    virtual bool isWaitingForMoreTouches() const { return false; }

protected:
    void setState(State state);
    // Runs `fn` after the delay unless the recognizer was reset in between.
    void schedule(int milliseconds, std::function<void()> fn);
    void cancelScheduled();

private:
    friend class View;
    friend class Window;

    void resetToPossible();
    void runActions();

    View* view_ = nullptr;
    State state_ = State::possible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    GestureRecognizerDelegate* delegate_ = nullptr;
    std::vector<Action> actions_;
    std::vector<std::weak_ptr<GestureRecognizer>> failureRequirements_;
    TouchSet touches_;
    // The window's arbitration: a state change not yet acted on, and whether the
    // recognizer has won its sequence.
    bool pending_ = false;
    bool accepted_ = false;
    std::shared_ptr<DispatchWorkItem> scheduled_;
};

} // namespace platform
