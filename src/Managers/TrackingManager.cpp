/*
 * Keeps a mutex-guarded list of trackers and fans each event out to them. Both event methods loop
 * over the copy that trackers() returns, so a tracker added or cleared during delivery only
 * affects later events.
 */
#include "Managers/TrackingManager.h"

#include <QStringList>

namespace player {

TrackingManager& TrackingManager::sharedInstance()
{
    static TrackingManager manager;
    return manager;
}

void TrackingManager::add(const std::shared_ptr<Tracker>& tracker)
{
    if (!tracker)
        return;
    std::lock_guard lock(mutex_);
    trackers_.push_back(tracker);
}

void TrackingManager::clean()
{
    std::lock_guard lock(mutex_);
    trackers_.clear();
}

std::vector<std::shared_ptr<Tracker>> TrackingManager::trackers() const
{
    std::lock_guard lock(mutex_);
    return trackers_;
}

void TrackingManager::track(const QString& message)
{
    // With no ';' the split yields the whole message as its only part, so first() always has an
    // element; "a;b;c" has three parts and gives type "a" with an empty value.
    const QStringList parts = message.split(QLatin1Char(';'));
    const QString type = parts.first();
    const QString value = parts.size() == 2 ? parts.at(1) : QString();
    // Called outside the lock, so a tracker may itself send events.
    for (const auto& tracker : trackers())
        tracker->track(type, value);
}

void TrackingManager::autoTrack(const QString& type, const QString& key, const QString& value)
{
    for (const auto& tracker : trackers())
        tracker->autoTrack(type, key, value);
}

} // namespace player
