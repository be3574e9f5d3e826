#pragma once

#include "Platform/Location/BeaconSource.h"

namespace platform {

// Beacons that come and go on command, for demos and tests.
class SimulatedBeaconSource : public BeaconSource {
public:
    // A beacon with the same UUID, major and minor is replaced.
    void beaconAppeared(const Beacon& beacon);
    void beaconDisappeared(const Beacon& beacon);
    void setBeaconsInRange(const std::vector<Beacon>& beacons);

    void failMonitoring(const std::optional<BeaconRegion>& region, const QString& error)
    {
        reportMonitoringFailure(region, error);
    }
    void fail(const QString& error) { reportFailure(error); }

private:
    std::vector<Beacon> beacons_;
};

} // namespace platform
