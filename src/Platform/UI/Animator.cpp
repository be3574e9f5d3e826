#include "Platform/UI/Animator.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/UI/Window.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace platform {

namespace {
std::atomic<int> running{0};
bool inRepeatingStep = false;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

double ease(double t, Animator::Curve curve)
{
    switch (curve) {
    case Animator::Curve::linear: return t;
    case Animator::Curve::easeInOut: return t * t * (3 - 2 * t);
    case Animator::Curve::easeOut: return 1 - (1 - t) * (1 - t);
    }
    return t;
}
} // namespace

Animator::Animator() = default;

Animator::~Animator()
{
    if (counted_)
        --running;
    // The animator may go away inside its own timer's callback (a completion
    // that drops the view); the timer is deleted once that callback is over.
    // Elsewhere it goes at once: the last owner may be a posted call that Qt
    // discards while it holds its event queue, where posting would deadlock.
    if (timer_) {
        timer_->stop();
        if (*inCallback_)
            timer_.release()->deleteLater();
        else
            timer_.reset();
    }
}

int Animator::runningCount()
{
    return running.load();
}

bool Animator::isInRepeatingStep()
{
    return inRepeatingStep;
}

bool Animator::isRunning() const
{
    return timer_ && timer_->isActive();
}

void Animator::ensureTimer()
{
    if (timer_)
        return;
    timer_ = std::make_unique<QTimer>();
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this, inCallback = inCallback_] {
        // Kept by the callback: the animator may be gone when it ends.
        *inCallback = true;
        const auto over = qScopeGuard([inCallback] { *inCallback = false; });
        const double elapsed = (nowMs() - startMs_) / 1000.0;
        if (repeating_) {
            if (step_) {
                inRepeatingStep = true;
                step_(elapsed);
                inRepeatingStep = false;
            }
            return;
        }
        const double t = duration_ <= 0 ? 1 : std::min(1.0, elapsed / duration_);
        // The step may stop or restart the animator.
        auto step = step_;
        if (step)
            step(ease(t, curve_));
        if (t >= 1 && isRunning() && (nowMs() - startMs_) / 1000.0 >= duration_)
            finish(true);
    });
}

void Animator::start(double seconds, std::function<void(double)> step, std::function<void(bool)> done, Curve curve)
{
    stop();
    ensureTimer();
    step_ = std::move(step);
    done_ = std::move(done);
    duration_ = std::max(0.0, seconds);
    curve_ = curve;
    repeating_ = false;
    startMs_ = nowMs();
    counted_ = true;
    ++running;
    timer_->start(duration_ <= 0 ? 0 : 16);
}

void Animator::startRepeating(std::function<void(double)> tick)
{
    stop();
    ensureTimer();
    step_ = std::move(tick);
    done_ = {};
    repeating_ = true;
    startMs_ = nowMs();
    timer_->start(16);
}

void Animator::stop()
{
    if (isRunning())
        finish(false);
}

void Animator::finish(bool finished)
{
    if (timer_)
        timer_->stop();
    if (counted_) {
        counted_ = false;
        --running;
    }
    step_ = {};
    // The callback may start this animator again.
    auto done = std::move(done_);
    done_ = {};
    if (done)
        done(finished);
}

void animateViews(double seconds, const std::function<void()>& changes, std::function<void(bool)> completion)
{
    if (changes)
        changes();
    for (Window* w : Window::allWindows())
        w->layoutIfNeeded();
    if (!completion)
        return;
    // Counted as running until its completion, which may still change the screen.
    ++running;
    DispatchQueue::main().asyncAfter(static_cast<int>(std::max(0.0, seconds) * 1000),
                                     [completion = std::move(completion)] {
                                         --running;
                                         completion(true);
                                     });
}

} // namespace platform
