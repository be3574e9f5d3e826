/*
 * Keeps the simulated list of beacons in range, with a beacon identified by its UUID, major and
 * minor. The whole list is reported through updateBeaconsInRange after every change.
 */
#include "Platform/Location/SimulatedBeaconSource.h"

namespace platform {

namespace {
bool sameBeacon(const Beacon& a, const Beacon& b)
{
    return a.proximityUUID == b.proximityUUID && a.major == b.major && a.minor == b.minor;
}
} // namespace

void SimulatedBeaconSource::beaconAppeared(const Beacon& beacon)
{
    // Removing the old entry first keeps one entry per beacon and moves a beacon that appears
    // again to the end, with its new fields.
    std::erase_if(beacons_, [&](const Beacon& b) { return sameBeacon(b, beacon); });
    beacons_.push_back(beacon);
    updateBeaconsInRange(beacons_);
}

void SimulatedBeaconSource::beaconDisappeared(const Beacon& beacon)
{
    std::erase_if(beacons_, [&](const Beacon& b) { return sameBeacon(b, beacon); });
    updateBeaconsInRange(beacons_);
}

void SimulatedBeaconSource::setBeaconsInRange(const std::vector<Beacon>& beacons)
{
    beacons_ = beacons;
    updateBeaconsInRange(beacons_);
}

} // namespace platform
