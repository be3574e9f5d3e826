#pragma once

#include "Platform/Location/Location.h"

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>


namespace platform {

// Reverse geocoding through a web service that answers like the common open
// geocoding servers: GET <address>?lat=..&lon=..&format=jsonv2 gives one JSON
// object with an "address" object, or {"error": ...} when nothing is there.
// Without a configured address nothing is asked and no place is found.
class Geocoder {
public:
    // Each found place, in the service's order; a place may carry no placemark.
    using Success = std::function<void(const std::vector<std::optional<Placemark>>&)>;
    using Failure = std::function<void(const LocationError&)>;

    Geocoder();
    virtual ~Geocoder();

    // The process-wide service address; absent by default.
    static void setServiceAddress(const std::optional<QUrl>& address);
    static std::optional<QUrl> serviceAddress();

    // Main thread. Exactly one handler runs, once, on the main thread, within `timeoutMs`.
    virtual void reverseGeocode(double latitude, double longitude, int timeoutMs, Success onSuccess,
                                Failure onFailure);

    // The places of one reply body; std::nullopt when the body is not a reply.
    static std::optional<std::vector<std::optional<Placemark>>> parseReply(const QByteArray& body);
};

} // namespace platform
