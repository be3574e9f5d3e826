#include "Managers/CollectionManager.h"

#include <mutex>

namespace player {

namespace {

// Written on the main thread, but placeholders may be replaced on others.
struct Slot {
    std::mutex mutex;
    std::shared_ptr<CollectionResource> collection;
};

Slot& slot()
{
    static Slot s;
    return s;
}

} // namespace

std::shared_ptr<CollectionResource> CollectionManager::current()
{
    std::lock_guard lock(slot().mutex);
    return slot().collection;
}

void CollectionManager::setCurrent(std::shared_ptr<CollectionResource> collection)
{
    std::lock_guard lock(slot().mutex);
    slot().collection = std::move(collection);
}

void CollectionManager::resetForTesting()
{
    setCurrent(nullptr);
}

} // namespace player
