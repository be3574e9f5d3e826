#pragma once

#include "Platform/UI/GestureRecognizer.h"

#include <deque>

namespace platform {

// Recognizes a finger dragged further than a few points. Continuous: began once
// it moved far enough, changed with every move, ended when lifted. The
// translation counts from where the drag began.
class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    static constexpr double hysteresis = 10;

    // In `view`'s coordinate space (sizes only; the origin does not matter).
    Point translationInView(const View* view) const;
    void setTranslation(const Point& translation, const View* view);
    // From the touch-down point to the finger, in window points.
    Point movement() const { return current_ - start_; }
    // Points per second over the last moments of the drag.
    Point velocityInView(const View* view) const;

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void reset() override;

private:
    struct Sample {
        Point location;
        double time;
    };
    void record(const Point& p, double time);

    Point start_;
    Point origin_;
    Point current_;
    std::deque<Sample> samples_;
};

} // namespace platform
