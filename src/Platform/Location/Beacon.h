#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace platform {

enum class Proximity { unknown, immediate, near, far };

QString proximityName(Proximity proximity);

// One beacon heard by a beacon source.
struct Beacon {
    QUuid proximityUUID;
    quint16 major = 0;
    quint16 minor = 0;
    // Estimated distance in metres; negative when unknown.
    double accuracy = -1;
    Proximity proximity = Proximity::unknown;
    int rssi = 0;
};

// The beacons of one identifier, optionally narrowed to a major and a minor
// number. Sources know regions by their identifier.
struct BeaconRegion {
    QUuid proximityUUID;
    std::optional<quint16> major;
    std::optional<quint16> minor;
    QString identifier;
    bool notifyOnEntry = true;
    bool notifyOnExit = true;
    bool notifyEntryStateOnDisplay = false;

    bool contains(const Beacon& beacon) const
    {
        return beacon.proximityUUID == proximityUUID && (!major || *major == beacon.major)
            && (!minor || *minor == beacon.minor);
    }
};

} // namespace platform
