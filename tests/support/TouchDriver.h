#pragma once

#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

namespace testsupport {

// A finger on a window, with timestamps it chooses, so that speeds are known.
class TouchDriver {
public:
    explicit TouchDriver(platform::Window& window, double startTime = 1000) : window_(window), time_(startTime) {}

    void tap(const platform::Point& p)
    {
        window_.sendTouch(platform::TouchPhase::began, p, time_);
        time_ += 0.05;
        window_.sendTouch(platform::TouchPhase::ended, p, time_);
        time_ += 0.05;
    }

    // Moves in even steps over the given time; the finger lifts at `to` unless asked to stay.
    void drag(const platform::Point& from, const platform::Point& to, double seconds = 0.5, int steps = 10,
              bool lift = true)
    {
        window_.sendTouch(platform::TouchPhase::began, from, time_);
        for (int i = 1; i <= steps; ++i) {
            time_ += seconds / steps;
            const double f = double(i) / steps;
            window_.sendTouch(platform::TouchPhase::moved,
                              {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}, time_);
        }
        if (lift)
            window_.sendTouch(platform::TouchPhase::ended, to, time_);
        time_ += 1;
    }

    // The centre of a view, in window coordinates.
    static platform::Point centerOf(const platform::View& view)
    {
        return view.convertPointTo(view.bounds().center(), nullptr);
    }

    double time() const { return time_; }
    void advance(double seconds) { time_ += seconds; }

private:
    platform::Window& window_;
    double time_;
};

} // namespace testsupport
