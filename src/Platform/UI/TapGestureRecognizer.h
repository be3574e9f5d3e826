#pragma once

#include "Platform/UI/GestureRecognizer.h"

namespace platform {

// Recognizes a number of taps in quick succession, each lifted before it moved
// more than a few points. Discrete: it ends with the last tap.
class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps < 1 ? 1 : taps; }

    // How far a finger may wander and how long the next tap may take.
    static constexpr double allowableMovement = 10;
    static constexpr int maximumTapInterval = 350;

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void reset() override;
    bool isWaitingForMoreTouches() const override { return taps_ > 0 && taps_ < tapsRequired_; }

private:
    bool wandered(const TouchSet& touches) const;

    int tapsRequired_ = 1;
    int taps_ = 0;
    Point start_;
};

} // namespace platform
