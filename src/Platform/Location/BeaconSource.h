#pragma once

#include "Platform/Location/Beacon.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// Watches beacon regions: reports entry and exit of monitored regions and the
// beacons in range of ranged regions. Used on the main thread; reports arrive
// there, on a later turn of the main queue.
class BeaconSource : public std::enable_shared_from_this<BeaconSource> {
public:
    struct Delegate {
        std::function<void(const BeaconRegion&)> didEnterRegion;
        std::function<void(const BeaconRegion&)> didExitRegion;
        std::function<void(const std::vector<Beacon>&, const BeaconRegion&)> didRangeBeacons;
        std::function<void(const std::optional<BeaconRegion>&, const QString&)> monitoringDidFail;
        std::function<void(const QString&)> didFail;
    };

    BeaconSource() = default;
    virtual ~BeaconSource() = default;
    BeaconSource(const BeaconSource&) = delete;
    BeaconSource& operator=(const BeaconSource&) = delete;

    void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }

    virtual void requestAlwaysAuthorization() { ++authorizationRequests_; }
    int authorizationRequestCount() const { return authorizationRequests_; }

    // A region replaces the one with the same identifier. A monitored region that
    // already holds a beacon is reported as entered.
    void startMonitoring(const BeaconRegion& region);
    void stopMonitoring(const BeaconRegion& region);
    void startRangingBeacons(const BeaconRegion& region);
    void stopRangingBeacons(const BeaconRegion& region);

    std::vector<BeaconRegion> monitoredRegions() const;
    std::vector<BeaconRegion> rangedRegions() const;

protected:
    // The beacons in range now; changes become entry, exit and ranging reports.
    void updateBeaconsInRange(const std::vector<Beacon>& beacons);
    void reportMonitoringFailure(const std::optional<BeaconRegion>& region, const QString& error);
    void reportFailure(const QString& error);
    // Called after the set of monitored or ranged regions changed.
    virtual void regionsChanged() {}

private:
    struct Watched {
        BeaconRegion region;
        bool inside = false;
    };
    void deliver(std::function<void(const Delegate&)> report);
    bool anyInRange(const BeaconRegion& region) const;

    Delegate delegate_;
    int authorizationRequests_ = 0;
    std::map<QString, Watched> monitored_;
    std::map<QString, BeaconRegion> ranged_;
    std::vector<Beacon> inRange_;
};

} // namespace platform
