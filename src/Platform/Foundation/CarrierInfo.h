#pragma once

#include <QString>
#include <optional>

namespace platform {

// The mobile carrier of the device's SIM. This device has none, so every
// query reports that nothing is available.
struct CarrierInfo {
    std::optional<QString> carrierName;
    std::optional<QString> mobileNetworkCode;
    std::optional<QString> isoCountryCode;

    static std::optional<CarrierInfo> current() { return std::nullopt; }
};

// The advertising identifier. Tracking is never enabled here, and the
// identifier is all zeros, as when the user has not allowed tracking.
class AdvertisingIdentifier {
public:
    static bool isTrackingEnabled() { return false; }
    static QString identifier() { return QStringLiteral("00000000-0000-0000-0000-000000000000"); }
};

} // namespace platform
