/*
 * Keeps observers keyed by notification name and delivers posts to them. post copies the matching
 * entries under the lock and calls them outside it: posting-queue blocks run at once, and
 * main-queue blocks go through DispatchQueue::main. Each call first checks that the observer's id
 * is still registered, so a removal also stops deliveries already queued.
 */
#include "Platform/Foundation/NotificationCenter.h"

#include "Platform/Foundation/DispatchQueue.h"

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const void* owner, const QString& name,
                                                               ObserverQueue queue, Block block)
{
    std::lock_guard lock(mutex_);
    // Ids only grow, even across resetForTesting, so a removed id never matches a later observer.
    ObserverId id = nextId_++;
    // The block sits in a shared_ptr so post's copies and queued lambdas share it rather than
    // copying the function.
    entries_.push_back({id, owner, name, queue, std::make_shared<Block>(std::move(block))});
    return id;
}

void NotificationCenter::removeObserver(const void* owner)
{
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [owner](const Entry& e) { return e.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, const QString& name)
{
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.owner == owner && e.name == name; });
}

void NotificationCenter::removeObserverId(ObserverId id)
{
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

bool NotificationCenter::isRegistered(ObserverId id) const
{
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo, const void* object)
{
    std::vector<Entry> matching;
    {
        std::lock_guard lock(mutex_);
        // Only copies are made under the lock, so blocks may add or remove observers, or post,
        // without deadlocking.
        for (const auto& e : entries_)
            if (e.name == name)
                matching.push_back(e);
    }
    Notification notification{name, userInfo, object};
    for (const auto& e : matching) {
        if (e.queue == ObserverQueue::main) {
            // The notification is captured by value, since the post's own copy is gone before the
            // main queue runs this.
            DispatchQueue::main().async([this, id = e.id, block = e.block, notification] {
                if (isRegistered(id))
                    (*block)(notification);
            });
        } else if (isRegistered(e.id)) {
            (*e.block)(notification);
        }
    }
}

void NotificationCenter::resetForTesting()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
}

} // namespace platform
