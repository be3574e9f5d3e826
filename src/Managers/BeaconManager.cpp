/*
 * Tracks the enabled beacon triggers and the source that hears their regions. monitor makes the
 * source lazily and, on its first call, attaches the delegate and asks for always-on access;
 * enable and the monitoring calls go through it. setSource swaps sources and, once monitoring has
 * started, moves every active trigger's region to the new one. Enter and exit reports come back
 * through regionEvent. It finds the trigger by region name and passes that trigger's script to the
 * external trigger manager.
 */
#include "Managers/BeaconManager.h"

#include "Managers/ExternalTriggerManager.h"
#include "Model/ExternalTriggers/BeaconExternalTrigger.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Location/BluetoothBeaconSource.h"
#include "Utils/LocationText.h"

namespace player {

BeaconManager& BeaconManager::sharedInstance()
{
    static BeaconManager manager;
    return manager;
}

void BeaconManager::resetForTesting()
{
    // The old source's delegate is cleared, so its callbacks, which capture this, stop arriving.
    if (source_)
        source_->setDelegate({});
    source_.reset();
    started_ = false;
    activeBeacons_.clear();
}

void BeaconManager::setSource(std::shared_ptr<platform::BeaconSource> source)
{
    if (source_)
        source_->setDelegate({});
    source_ = std::move(source);
    // Before the first enable a new source is only stored; monitor attaches it later.
    if (!started_ || !source_)
        return;
    attach(*source_);
    source_->requestAlwaysAuthorization();
    for (const auto& beacon : activeBeacons_)
        startMonitoring(*beacon);
}

void BeaconManager::attach(platform::BeaconSource& source)
{
    platform::BeaconSource::Delegate delegate;
    // Ranging only logs what is heard; scripts run on entry and exit alone.
    delegate.didRangeBeacons = [](const std::vector<platform::Beacon>& beacons, const platform::BeaconRegion&) {
        for (const auto& beacon : beacons)
            LOG_DEBUG(shortDescription(beacon));
    };
    delegate.didEnterRegion = [this](const platform::BeaconRegion& region) { regionEvent(region, true); };
    delegate.didExitRegion = [this](const platform::BeaconRegion& region) { regionEvent(region, false); };
    delegate.monitoringDidFail = [](const std::optional<platform::BeaconRegion>& region, const QString& error) {
        LOG_ERROR(QStringLiteral("Failed to monitoring region: ") + (region ? region->identifier : QStringLiteral("-"))
                  + QStringLiteral(". Error: ") + error);
    };
    delegate.didFail = [](const QString& error) { LOG_ERROR(QStringLiteral("Location Manager failed: ") + error); };
    source.setDelegate(std::move(delegate));
}

platform::BeaconSource& BeaconManager::monitor()
{
    if (!source_)
        source_ = std::make_shared<platform::BluetoothBeaconSource>();
    // started_ makes attaching and the access request happen once, even when setSource put the
    // source in place first.
    if (!started_) {
        started_ = true;
        attach(*source_);
        source_->requestAlwaysAuthorization();
    }
    return *source_;
}

void BeaconManager::enable(const std::shared_ptr<BeaconExternalTrigger>& beacon)
{
    // Null and already-active triggers are ignored.
    if (!beacon || std::find(activeBeacons_.begin(), activeBeacons_.end(), beacon) != activeBeacons_.end())
        return;
    // Sources know regions by name: a second trigger of that name would take over the first one's region.
    if (beacon->name) {
        for (const auto& active : activeBeacons_)
            if (active->name == beacon->name) {
                LOG_WARNING(QStringLiteral("Beacon trigger not enabled: another trigger named %1 is active")
                                .arg(*beacon->name));
                return;
            }
    }
    // Starts the source even for a trigger whose region is absent, since startMonitoring would
    // return before reaching monitor.
    monitor();
    activeBeacons_.push_back(beacon);
    startMonitoring(*beacon);
}

void BeaconManager::disable(const std::shared_ptr<BeaconExternalTrigger>& beacon)
{
    auto it = std::find(activeBeacons_.begin(), activeBeacons_.end(), beacon);
    if (it == activeBeacons_.end())
        return;
    activeBeacons_.erase(it);
    stopMonitoring(*beacon);
}

void BeaconManager::startMonitoring(const BeaconExternalTrigger& beacon)
{
    auto region = beacon.region();
    if (!region)
        return;
    // Entry, exit and the current state when the display turns on are all reported.
    region->notifyEntryStateOnDisplay = true;
    region->notifyOnEntry = true;
    region->notifyOnExit = true;
    // The region is monitored for crossings and also ranged for the debug log.
    monitor().startMonitoring(*region);
    monitor().startRangingBeacons(*region);
}

void BeaconManager::stopMonitoring(const BeaconExternalTrigger& beacon)
{
    auto region = beacon.region();
    if (!region)
        return;
    monitor().stopMonitoring(*region);
    monitor().stopRangingBeacons(*region);
}

void BeaconManager::regionEvent(const platform::BeaconRegion& region, bool entered)
{
    LOG_DEBUG((entered ? QStringLiteral("Enter region ") : QStringLiteral("Exit region ")) + shortDescription(region));
    std::optional<QString> script;
    for (const auto& beacon : activeBeacons_)
        if (beacon->name && *beacon->name == region.identifier) {
            script = entered ? beacon->onEnter : beacon->onExit;
            break;
        }
    ExternalTriggerManager::sharedInstance().runScript(script);
}

} // namespace player
