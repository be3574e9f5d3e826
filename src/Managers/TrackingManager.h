#pragma once

#include "Model/Trackers/Tracker.h"

#include <memory>
#include <mutex>
#include <vector>

namespace player {

// Passes every analytics event on to the registered trackers, in the order
// they were added, synchronously on the calling thread.
class TrackingManager {
public:
    static TrackingManager& sharedInstance();
    void resetForTesting() { clean(); }

    // No duplicate check: a tracker added twice receives every event twice.
    void add(const std::shared_ptr<Tracker>& tracker);
    void clean();
    std::vector<std::shared_ptr<Tracker>> trackers() const;

    // "type;value"; any other number of parts gives the first part and an empty value.
    void track(const QString& message);
    void autoTrack(const QString& type, const QString& key, const QString& value);

private:
    TrackingManager() = default;

    // Trackers are added on the loader thread, events come on the main thread.
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Tracker>> trackers_;
};

} // namespace player
