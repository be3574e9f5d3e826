#pragma once

#include "Platform/Location/BeaconSource.h"

#include <memory>
#include <vector>

namespace player {

class BeaconExternalTrigger;

// Watches the regions of the enabled beacon triggers and runs a trigger's enter
// or exit script when its region is entered or left. Main thread only.
class BeaconManager {
public:
    static BeaconManager& sharedInstance();
    void resetForTesting();

    // Where beacons are heard; the Bluetooth scanner unless set. Regions of the
    // enabled triggers move to a new source.
    void setSource(std::shared_ptr<platform::BeaconSource> source);

    // Makes the trigger active and watches its region; an active trigger, or
    // another trigger with the same name, is left as it is.
    void enable(const std::shared_ptr<BeaconExternalTrigger>& beacon);
    // Stops watching the trigger's region; a trigger that is not active changes nothing.
    void disable(const std::shared_ptr<BeaconExternalTrigger>& beacon);

    std::vector<std::shared_ptr<BeaconExternalTrigger>> activeBeacons() const { return activeBeacons_; }

private:
    BeaconManager() = default;
    // The source, made at the first enable, when always-on access is asked for.
    platform::BeaconSource& monitor();
    void attach(platform::BeaconSource& source);
    void startMonitoring(const BeaconExternalTrigger& beacon);
    void stopMonitoring(const BeaconExternalTrigger& beacon);
    void regionEvent(const platform::BeaconRegion& region, bool entered);

    std::shared_ptr<platform::BeaconSource> source_;
    bool started_ = false;
    std::vector<std::shared_ptr<BeaconExternalTrigger>> activeBeacons_;
};

} // namespace player
