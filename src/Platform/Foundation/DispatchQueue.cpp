/*
 * Gives a dispatch-queue API on top of Qt. The main queue posts each lambda as a queued call onto
 * the QCoreApplication thread, and the five global queues submit to one shared QThreadPool with a
 * priority per QoS. Delayed work always arms a single-shot QTimer on the main thread. Two atomic
 * counters track queued main work and queued or running pool work.
 */
#include "Platform/Foundation/DispatchQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace platform {

void DispatchWorkItem::perform()
{
    if (cancelled_)
        return;
    // The block is moved out before it runs, so a second perform does nothing and its captures are
    // released once it returns.
    auto block = std::move(block_);
    block_ = nullptr;
    if (block)
        block();
}

namespace {

QThreadPool& workerPool()
{
    // Sized above the core count: background work may block on a semaphore
    // while waiting for the main queue, and must not starve other workers.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // At least 16 threads, or four per ideal thread count when that is larger.
        p->setMaxThreadCount(std::max(16, QThread::idealThreadCount() * 4));
        // Idle threads leave the pool after 30 seconds.
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

std::atomic<int> backgroundWork{0};
std::atomic<int> mainWork{0};

void postToMain(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object the work is dropped and never runs.
    if (!app)
        return;
    // Counted before posting and uncounted as the call begins, so mainWork counts work queued and
    // not yet started.
    ++mainWork;
    QMetaObject::invokeMethod(
        app,
        [work = std::move(work)] {
            --mainWork;
            work();
        },
        Qt::QueuedConnection);
}

// Owns the pending timers of delayed work: deleting it cancels them all.
QObject*& delayedWorkOwner()
{
    // Parented to the application so it goes with it; made again on demand after
    // cancelDelayedWorkForTesting deletes it.
    static QObject* owner = nullptr;
    if (!owner)
        owner = new QObject(QCoreApplication::instance());
    return owner;
}

} // namespace

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

DispatchQueue& DispatchQueue::main()
{
    static DispatchQueue queue(true, 0);
    return queue;
}

DispatchQueue& DispatchQueue::global(QoS qos)
{
    // Priorities 0 to 4 go to QThreadPool::start, where a higher number starts sooner.
    static DispatchQueue background(false, 0), utility(false, 1), standard(false, 2), initiated(false, 3),
        interactive(false, 4);
    switch (qos) {
    case QoS::background: return background;
    case QoS::utility: return utility;
    case QoS::defaultQoS: return standard;
    case QoS::userInitiated: return initiated;
    case QoS::userInteractive: return interactive;
    }
    return standard;
}

void DispatchQueue::async(std::function<void()> work)
{
    if (isMain_) {
        postToMain(std::move(work));
        return;
    }
    ++backgroundWork;
    workerPool().start(
        [work = std::move(work)] {
            // The counter drops when the work returns or throws.
            struct Done {
                ~Done() { --backgroundWork; }
            } done;
            work();
        },
        priority_);
}

int DispatchQueue::backgroundWorkCount()
{
    return backgroundWork.load();
}

int DispatchQueue::mainWorkCount()
{
    return mainWork.load();
}

void DispatchQueue::async(const std::shared_ptr<DispatchWorkItem>& item)
{
    // The lambda holds the shared pointer, so the item lives until it has run.
    async([item] { item->perform(); });
}

void DispatchQueue::asyncAfter(int milliseconds, std::function<void()> work)
{
    // A zero or negative delay is a plain async.
    if (milliseconds <= 0) {
        async(std::move(work));
        return;
    }
    // Timers live on the main thread; a global queue hops back to its pool when due.
    std::function<void()> fire = isMain_ ? std::move(work) : [this, work = std::move(work)]() mutable {
        async(std::move(work));
    };
    // The timer must be armed on the main thread, so arming is itself posted; the delay starts
    // when the main loop picks this up.
    postToMain([milliseconds, fire = std::move(fire)]() mutable {
        QTimer::singleShot(milliseconds, delayedWorkOwner(), std::move(fire));
    });
}

void DispatchQueue::cancelDelayedWorkForTesting()
{
    QObject*& owner = delayedWorkOwner();
    // Deleting the owner deletes the pending timers, so their work never runs.
    delete owner;
    owner = nullptr;
}

void DispatchQueue::asyncAfter(int milliseconds, const std::shared_ptr<DispatchWorkItem>& item)
{
    asyncAfter(milliseconds, [item] { item->perform(); });
}

} // namespace platform
