/*
 * Turns Bluetooth LE advertisements into beacon reports while some region is watched.
 * regionsChanged starts or stops a discovery agent and a report timer. Each device the agent
 * discovers or updates passes through heard, which parses its manufacturer data and keeps only the
 * newest sighting of each UUID, major and minor. Once a second the timer's report drops sightings
 * older than goneAfterMs and hands the rest to updateBeaconsInRange of the base class, which turns
 * changes into entry, exit and ranging reports. The adapter is looked for only once, on the first
 * watch.
 */
#include "Platform/Location/BluetoothBeaconSource.h"

#include "Platform/Foundation/Logger.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QTimer>
#include <cmath>

namespace platform {

BluetoothBeaconSource::BluetoothBeaconSource() = default;
BluetoothBeaconSource::~BluetoothBeaconSource()
{
    // A scan still running is stopped before the unique_ptr members destroy the agent and the
    // timer, whose connected lambdas capture this.
    if (agent_)
        agent_->stop();
}

std::optional<Beacon> BluetoothBeaconSource::parseAdvertisement(const QByteArray& data, int rssi)
{
    // The frame is 23 bytes: 0x02 and 0x15, a 16-byte UUID, big-endian major and minor, then a
    // signed measured-power byte; any other length or prefix is not a beacon.
    if (data.size() != 23 || quint8(data[0]) != 0x02 || quint8(data[1]) != 0x15)
        return std::nullopt;
    Beacon beacon;
    beacon.proximityUUID = QUuid::fromRfc4122(data.mid(2, 16));
    // High byte first: bytes 0x01 0x2C give major 300.
    beacon.major = quint16((quint8(data[18]) << 8) | quint8(data[19]));
    beacon.minor = quint16((quint8(data[20]) << 8) | quint8(data[21]));
    const int measuredPower = qint8(data[22]); // signal at one metre
    beacon.rssi = rssi;
    // A zero signal or zero reference power leaves nothing to estimate from, so accuracy -1 marks
    // the distance as unknown.
    if (rssi == 0 || measuredPower == 0) {
        beacon.accuracy = -1;
        beacon.proximity = Proximity::unknown;
        return beacon;
    }
    // Log-distance path loss in free space.
    beacon.accuracy = std::pow(10.0, double(measuredPower - rssi) / 20.0);
    beacon.proximity = beacon.accuracy < 0.5 ? Proximity::immediate
        : beacon.accuracy < 4.0              ? Proximity::near
                                             : Proximity::far;
    return beacon;
}

void BluetoothBeaconSource::regionsChanged()
{
    bool watching = !monitoredRegions().empty() || !rangedRegions().empty();
    if (!watching) {
        if (agent_)
            agent_->stop();
        if (timer_)
            timer_->stop();
        return;
    }
    // The adapter is checked once, so a machine without one never starts a scan, however often the
    // regions change later.
    if (!adapterChecked_) {
        adapterChecked_ = true;
        hasAdapter_ = !QBluetoothLocalDevice::allDevices().isEmpty();
        if (!hasAdapter_)
            LOG_INFO(QStringLiteral("No Bluetooth adapter: no beacons will be heard"));
    }
    if (!hasAdapter_)
        return;
    if (!agent_) {
        agent_ = std::make_unique<QBluetoothDeviceDiscoveryAgent>();
        // A timeout of 0 keeps the LE scan running until it is stopped, instead of ending after a
        // fixed time.
        agent_->setLowEnergyDiscoveryTimeout(0);
        QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::deviceDiscovered,
                         [this](const QBluetoothDeviceInfo& info) { heard(info); });
        QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::deviceUpdated,
                         [this](const QBluetoothDeviceInfo& info, QBluetoothDeviceInfo::Fields) { heard(info); });
        QObject::connect(agent_.get(), &QBluetoothDeviceDiscoveryAgent::errorOccurred,
                         [this](QBluetoothDeviceDiscoveryAgent::Error) { reportFailure(agent_->errorString()); });
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(reportIntervalMs);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { report(); });
    }
    // After all regions were dropped the agent and timer were only stopped, so they restart here;
    // a change while they run leaves them alone.
    if (!agent_->isActive())
        agent_->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    if (!timer_->isActive())
        timer_->start();
}

void BluetoothBeaconSource::heard(const QBluetoothDeviceInfo& device)
{
    auto beacon = parseAdvertisement(device.manufacturerData(manufacturerId), device.rssi());
    if (!beacon)
        return;
    // The earlier sighting of the same beacon is removed, so each beacon is listed once with its
    // latest signal and time.
    std::erase_if(heard_, [&](const Heard& h) {
        return h.beacon.proximityUUID == beacon->proximityUUID && h.beacon.major == beacon->major
            && h.beacon.minor == beacon->minor;
    });
    heard_.push_back({*beacon, QDateTime::currentDateTimeUtc()});
}

void BluetoothBeaconSource::report()
{
    // A beacon last heard 16 s ago falls before the 15 s cutoff and is dropped, which the base
    // class sees as leaving.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addMSecs(-goneAfterMs);
    std::erase_if(heard_, [&](const Heard& h) { return h.lastHeard < cutoff; });
    std::vector<Beacon> beacons;
    for (const auto& h : heard_)
        beacons.push_back(h.beacon);
    // An empty list is passed too, so the base class can report exits when every beacon has gone.
    updateBeaconsInRange(beacons);
}

} // namespace platform
