#pragma once

#include "Platform/UI/Point.h"

#include <memory>
#include <vector>

namespace platform {

class View;
class Window;
class GestureRecognizer;

enum class TouchPhase { began, moved, stationary, ended, cancelled };

// How far outside a control a finger may be lifted and still count as lifted
// on it, as on phones; lifted farther, the control does not act.
inline constexpr double controlTouchMargin = 70;

// One finger on the screen, from touch-down to lift or cancellation. Its view is
// the view hit at touch-down and stays the same while the finger moves.
class Touch {
public:
    Touch(Window* window, std::shared_ptr<View> view, const Point& locationInWindow, double timestamp);

    TouchPhase phase() const { return phase_; }
    View* view() const { return view_.get(); }
    Window* window() const { return window_; }
    double timestamp() const { return timestamp_; }
    // Taps in quick succession at about the same place count up.
    int tapCount() const { return tapCount_; }

    // In the coordinates of `view`; a null view means the window's.
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    Point locationInWindow() const { return location_; }

    // The recognizers that take part in this touch, innermost view first.
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

private:
    friend class Window;
    void moveTo(const Point& locationInWindow, double timestamp, TouchPhase phase);

    Window* window_;
    std::shared_ptr<View> view_;
    Point location_;
    Point previous_;
    double timestamp_;
    TouchPhase phase_ = TouchPhase::began;
    int tapCount_ = 1;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
};

} // namespace platform
