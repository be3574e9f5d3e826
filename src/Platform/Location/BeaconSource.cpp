/*
 * Keeps monitored and ranged regions by identifier, along with the beacons last heard. Each new
 * beacon list becomes delegate calls: entry or exit when a monitored region's state flips, and the
 * matching beacons for every ranged region. Every report goes through deliver, which posts it to
 * the main queue.
 */
#include "Platform/Location/BeaconSource.h"

#include "Platform/Foundation/DispatchQueue.h"

namespace platform {

QString proximityName(Proximity proximity)
{
    switch (proximity) {
    case Proximity::immediate:
        return QStringLiteral("immediate");
    case Proximity::near:
        return QStringLiteral("near");
    case Proximity::far:
        return QStringLiteral("far");
    case Proximity::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

void BeaconSource::deliver(std::function<void(const Delegate&)> report)
{
    // Held weakly, so a report queued for a source that is destroyed before it runs is dropped.
    // The delegate is read when the report runs, not when it was queued.
    std::weak_ptr<BeaconSource> weak = weak_from_this();
    DispatchQueue::main().async([weak, report = std::move(report)] {
        if (auto self = weak.lock())
            report(self->delegate_);
    });
}

bool BeaconSource::anyInRange(const BeaconRegion& region) const
{
    return std::any_of(inRange_.begin(), inRange_.end(), [&](const Beacon& b) { return region.contains(b); });
}

void BeaconSource::startMonitoring(const BeaconRegion& region)
{
    // The starting state comes from the beacons last heard, so a region that already holds one
    // reports entry at once if it asks for entry reports; a region that starts outside reports
    // nothing. Starting again with the same identifier replaces the entry and its state.
    Watched watched{region, anyInRange(region)};
    monitored_[region.identifier] = watched;
    if (watched.inside && region.notifyOnEntry)
        deliver([region](const Delegate& d) {
            if (d.didEnterRegion)
                d.didEnterRegion(region);
        });
    regionsChanged();
}

void BeaconSource::stopMonitoring(const BeaconRegion& region)
{
    monitored_.erase(region.identifier);
    regionsChanged();
}

void BeaconSource::startRangingBeacons(const BeaconRegion& region)
{
    ranged_[region.identifier] = region;
    regionsChanged();
}

void BeaconSource::stopRangingBeacons(const BeaconRegion& region)
{
    ranged_.erase(region.identifier);
    regionsChanged();
}

std::vector<BeaconRegion> BeaconSource::monitoredRegions() const
{
    std::vector<BeaconRegion> out;
    for (const auto& [id, watched] : monitored_)
        out.push_back(watched.region);
    return out;
}

std::vector<BeaconRegion> BeaconSource::rangedRegions() const
{
    std::vector<BeaconRegion> out;
    for (const auto& [id, region] : ranged_)
        out.push_back(region);
    return out;
}

void BeaconSource::updateBeaconsInRange(const std::vector<Beacon>& beacons)
{
    inRange_ = beacons;
    for (auto& [id, watched] : monitored_) {
        bool inside = anyInRange(watched.region);
        // Only changes are reported: a region that stays inside across updates gets no further
        // entry call.
        if (inside == watched.inside)
            continue;
        watched.inside = inside;
        const BeaconRegion region = watched.region;
        if (inside && region.notifyOnEntry)
            deliver([region](const Delegate& d) {
                if (d.didEnterRegion)
                    d.didEnterRegion(region);
            });
        else if (!inside && region.notifyOnExit)
            deliver([region](const Delegate& d) {
                if (d.didExitRegion)
                    d.didExitRegion(region);
            });
    }
    // Named, not bound: clang 14 can't capture a structured binding.
    for (const auto& entry : ranged_) {
        const BeaconRegion& region = entry.second;
        // Sent on every update, even when no beacon matches. For example, a region narrowed to
        // major 1 that hears majors 1 and 2 gets only the major-1 beacon.
        std::vector<Beacon> matching;
        for (const auto& beacon : beacons)
            if (region.contains(beacon))
                matching.push_back(beacon);
        deliver([region, matching](const Delegate& d) {
            if (d.didRangeBeacons)
                d.didRangeBeacons(matching, region);
        });
    }
}

void BeaconSource::reportMonitoringFailure(const std::optional<BeaconRegion>& region, const QString& error)
{
    deliver([region, error](const Delegate& d) {
        if (d.monitoringDidFail)
            d.monitoringDidFail(region, error);
    });
}

void BeaconSource::reportFailure(const QString& error)
{
    deliver([error](const Delegate& d) {
        if (d.didFail)
            d.didFail(error);
    });
}

} // namespace platform
