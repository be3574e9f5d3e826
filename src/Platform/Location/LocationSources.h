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
    // The run's one source, made on first use: every screen and the location
    // service share its fixes, its access and, for a track, one replay, so a
    // screen opened late starts from the last fix. Main thread.
    static std::shared_ptr<LocationSource> shared();
    static void setSharedForTesting(std::shared_ptr<LocationSource> source);
    // Whether the configured kind can give positions at all: a fixed place
    // always, a track whose file can be read, the system's service when the
    // machine has a positioning backend.
    static bool canProvidePositions();
    // Also lets the shared source go.
    static void resetForTesting();
};

} // namespace platform
