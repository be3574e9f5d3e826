#pragma once

#include "Platform/Location/BeaconSource.h"

#include <QByteArray>
#include <QDateTime>
#include <memory>

class QBluetoothDeviceDiscoveryAgent;
class QBluetoothDeviceInfo;
class QTimer;

namespace platform {

// Hears beacons in the Bluetooth LE advertisements around the machine while
// some region is watched. A machine without an adapter hears nothing.
class BluetoothBeaconSource : public BeaconSource {
public:
    // A beacon unheard for this long has left.
    static constexpr int goneAfterMs = 15000;
    static constexpr int reportIntervalMs = 1000;
    static constexpr quint16 manufacturerId = 0x004C;

    BluetoothBeaconSource();
    ~BluetoothBeaconSource() override;

    // The beacon in one manufacturer-data payload (the 0x02 0x15 beacon frame),
    // with its distance estimated from the signal; none for other payloads.
    static std::optional<Beacon> parseAdvertisement(const QByteArray& manufacturerData, int rssi);

protected:
    void regionsChanged() override;

private:
    void heard(const QBluetoothDeviceInfo& device);
    void report();

    bool adapterChecked_ = false;
    bool hasAdapter_ = false;
    std::unique_ptr<QBluetoothDeviceDiscoveryAgent> agent_;
    std::unique_ptr<QTimer> timer_;
    struct Heard {
        Beacon beacon;
        QDateTime lastHeard;
    };
    std::vector<Heard> heard_;
};

} // namespace platform
