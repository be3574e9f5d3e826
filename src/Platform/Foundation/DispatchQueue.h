#pragma once

#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

namespace platform {

enum class QoS { background, utility, defaultQoS, userInitiated, userInteractive };

// A unit of work that can be cancelled until it starts. Whatever the block
// captures stays alive until the item has run or has been cancelled and dropped.
class DispatchWorkItem {
public:
    explicit DispatchWorkItem(std::function<void()> block) : block_(std::move(block)) {}
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    void perform();

private:
    std::function<void()> block_;
    std::atomic<bool> cancelled_{false};
};

class DispatchQueue {
public:
    // The main queue runs on the Qt event loop of the main thread.
    static DispatchQueue& main();
    // Global queues run on a shared pool of worker threads.
    static DispatchQueue& global(QoS qos = QoS::defaultQoS);

    void async(std::function<void()> work);
    void async(const std::shared_ptr<DispatchWorkItem>& item);
    void asyncAfter(int milliseconds, std::function<void()> work);
    void asyncAfter(int milliseconds, const std::shared_ptr<DispatchWorkItem>& item);

    bool isMain() const { return isMain_; }

    // Work queued or running on the global queues: while there is some, a
    // result may still be on its way to the screen.
    static int backgroundWorkCount();
    // Work queued on the main queue and not yet begun: Qt's glib loop says it
    // is about to wait while such work is still queued.
    static int mainWorkCount();

    // Drops every delayed work item not yet due, so that one test's timers
    // never fire inside the next. Main thread only.
    static void cancelDelayedWorkForTesting();

private:
    DispatchQueue(bool isMain, int priority) : isMain_(isMain), priority_(priority) {}
    bool isMain_;
    int priority_;
};

bool isMainThread();

} // namespace platform
