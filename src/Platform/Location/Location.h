#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace platform {

// One position fix, in degrees.
struct Location {
    double latitude = 0;
    double longitude = 0;
    // Metres; negative when unknown.
    double horizontalAccuracy = -1;
    // When the fix was taken; invalid when unknown.
    QDateTime timestamp;
};

// The place found at a position by reverse geocoding; every field may be missing.
struct Placemark {
    std::optional<QString> name;
    std::optional<QString> thoroughfare;
    std::optional<QString> subThoroughfare;
    std::optional<QString> locality;
    std::optional<QString> subLocality;
    std::optional<QString> administrativeArea;
    std::optional<QString> subAdministrativeArea;
    std::optional<QString> postalCode;
    std::optional<QString> country;
    std::optional<QString> isoCountryCode;
};

struct LocationError {
    enum class Code {
        denied,      // the user refused access
        unavailable, // no source of positions, or it stopped
        timeout,     // nothing arrived within the time allowed
        missingData, // nothing to work on
        network,     // the geocoding service could not be reached or answered badly
        backingOff,  // a background re-ask while the source waits after failed requests
    };
    Code code = Code::unavailable;
    QString description;
};

enum class AuthorizationStatus { notDetermined, restricted, denied, authorizedAlways, authorizedWhenInUse };

inline bool isAuthorized(AuthorizationStatus status)
{
    return status == AuthorizationStatus::authorizedAlways || status == AuthorizationStatus::authorizedWhenInUse;
}

} // namespace platform
