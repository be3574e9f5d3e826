#pragma once

#include "Platform/UI/GestureRecognizer.h"

namespace platform {

// Recognizes a finger held still for a while. Continuous: began when the time is
// up, changed as the finger then moves, ended when it lifts.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds < 0 ? 0 : seconds; }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double points) { allowableMovement_ = points; }

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;

private:
    double minimumPressDuration_ = 0.5;
    double allowableMovement_ = 10;
    Point start_;
};

} // namespace platform
