#pragma once

#include <functional>
#include <QtGlobal>
#include <memory>

class QTimer;

namespace platform {

// Drives one animation on the main thread's event loop, about 60 steps a second.
// Starting it again, or stopping it, ends the running animation (its `done`
// hears false).
class Animator {
public:
    enum class Curve { linear, easeInOut, easeOut };

    Animator();
    ~Animator();
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    // `step` gets the eased progress from 0 to 1; it is called with 1 before
    // `done(true)`. A duration of 0 or less finishes on the next turn of the loop.
    void start(double seconds, std::function<void(double)> step, std::function<void(bool)> done = {},
               Curve curve = Curve::easeInOut);
    // Calls `tick` with the seconds since the start until stopped.
    void startRepeating(std::function<void(double)> tick);
    void stop();
    bool isRunning() const;

    // Finite animations running anywhere; the offscreen shell waits for none.
    static int runningCount();
    // True while a repeating animation (a spinner) takes its step: what it
    // changes does not keep the app from counting as idle.
    static bool isInRepeatingStep();

private:
    void ensureTimer();
    void finish(bool finished);

    std::unique_ptr<QTimer> timer_;
    // True while the timer's callback runs.
    std::shared_ptr<bool> inCallback_ = std::make_shared<bool>(false);
    std::function<void(double)> step_;
    std::function<void(bool)> done_;
    double duration_ = 0;
    qint64 startMs_ = 0;
    Curve curve_ = Curve::linear;
    bool repeating_ = false;
    bool counted_ = false;
};

// Applies `changes` at once and lays out the windows (this toolkit draws no
// in-between frames of view animations), then calls `completion` after the
// duration on the main queue.
void animateViews(double seconds, const std::function<void()>& changes, std::function<void(bool)> completion = {});

} // namespace platform
