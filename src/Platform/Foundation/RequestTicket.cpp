/*
 * Keeps a request's priority and let-go flag under one mutex; each setter and attach write under
 * the lock, then have apply bring the attached task up to date on the main thread.
 */
#include "Platform/Foundation/RequestTicket.h"

#include "Platform/Foundation/DispatchQueue.h"

namespace platform {

void RequestTicket::setPriority(int priority)
{
    {
        std::lock_guard lock(mutex_);
        priority_ = priority;
    }
    applyOnMain();
}

void RequestTicket::letGo()
{
    {
        std::lock_guard lock(mutex_);
        letGo_ = true;
    }
    applyOnMain();
}

int RequestTicket::priority() const
{
    std::lock_guard lock(mutex_);
    return priority_;
}

bool RequestTicket::isLetGo() const
{
    std::lock_guard lock(mutex_);
    return letGo_;
}

void RequestTicket::attach(std::shared_ptr<HttpTask> task)
{
    {
        std::lock_guard lock(mutex_);
        task_ = task;
    }
    // What changed since the sender read the ticket; after the send, which
    // went to the main queue first.
    applyOnMain();
}

void RequestTicket::applyOnMain()
{
    // On the main thread this runs at once; elsewhere the queued call holds the ticket through
    // shared_from_this, so a ticket must be owned by a shared_ptr.
    if (isMainThread())
        apply();
    else
        DispatchQueue::main().async([self = shared_from_this()] { self->apply(); });
}

void RequestTicket::apply()
{
    std::shared_ptr<HttpTask> task;
    int priority = 0;
    bool letGo = false;
    {
        std::lock_guard lock(mutex_);
        task = task_.lock();
        priority = priority_;
        letGo = letGo_;
    }
    if (!task || task->isCompleted())
        return;
    // A let-go request is cancelled only before it starts; one already started just has its
    // priority set.
    if (letGo && !task->hasStarted())
        task->cancel();
    else
        task->setPriority(priority);
}

} // namespace platform
