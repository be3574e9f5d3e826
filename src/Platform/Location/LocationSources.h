#pragma once

#include "Platform/Location/LocationSource.h"

#include <QStringList>
#include <memory>
#include <optional>

namespace platform {

// Which source positions come from, chosen once from the command line:
//   --location LAT,LON      a fixed position (degrees)
//   --location-nmea FILE    replay of a recorded NMEA track
//   --geocoder URL          the reverse-geocoding service (see Geocoder)
// Without either location option the system's positioning service is used.
class LocationSources {
public:
    // Unrelated arguments are ignored. Returns an error text for a malformed or
    // missing value, and then changes nothing.
    static std::optional<QString> configure(const QStringList& arguments);
    // A new source of the configured kind. Main thread.
    static std::shared_ptr<LocationSource> makeDefault();
    // Whether the configured kind can give positions at all: a fixed place
    // always, a track whose file can be read, the system's service when the
    // machine has a positioning backend.
    static bool canProvidePositions();
    static void resetForTesting();
};

} // namespace platform
