/*
 * Holds the app-wide list of element trees from the global-bodies block, appended in file order by
 * decode and read by position. Every access to the list takes the mutex, so readers can look at
 * the list while decode is still appending.
 */
#include "Managers/GlobalBodysManager.h"

#include "Utils/BinaryReader.h"

namespace player {

GlobalBodysManager& GlobalBodysManager::sharedInstance()
{
    static GlobalBodysManager instance;
    return instance;
}

void GlobalBodysManager::resetForTesting()
{
    std::lock_guard lock(mutex_);
    bodys_.clear();
}

bool GlobalBodysManager::decode(BinaryReader& reader)
{
    const int count = reader.readShort();
    {
        std::lock_guard lock(mutex_);
        // Capacity grows by what reader.reservable allows for the count, not by the raw count
        // taken from the file.
        bodys_.reserve(bodys_.size() + reader.reservable(count));
    }
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        auto body = Element::make<VerticalContainerElement>(reader, &ok);
        {
            std::lock_guard lock(mutex_);
            // A body that failed to read is still appended before decode returns false, so it ends
            // up last in the list.
            bodys_.push_back(body);
        }
        // A cut-short file reads as empty bodies: stop instead of counting them all out.
        if (!ok || reader.overran())
            return false;
    }
    return true;
}

std::shared_ptr<VerticalContainerElement> GlobalBodysManager::body(int index) const
{
    std::lock_guard lock(mutex_);
    // A negative or past-the-end index gives none instead of failing.
    if (index < 0 || index >= int(bodys_.size()))
        return nullptr;
    return bodys_[index];
}

std::vector<std::shared_ptr<VerticalContainerElement>> GlobalBodysManager::bodys() const
{
    std::lock_guard lock(mutex_);
    return bodys_;
}

} // namespace player
