#pragma once

#include "Platform/Location/Beacon.h"
#include "Platform/Location/Location.h"

#include <QString>

namespace player {

// The shortest decimal text that reads back as the same double: at least one
// digit after the point (41.0), exponent form below 0.0001 (5e-05).
QString shortestDecimalText(double value);

// "latitude,longitude" in full precision: the text by which positions are shown and stored.
QString shortDescription(const platform::Location& location);

// The position to two decimals (about a kilometre), for log lines: positions are personal data.
QString loggableDescription(const platform::Location& location);

// "\"identifier\": UUID, major, minor"; a missing major or minor shows 0.
QString shortDescription(const platform::BeaconRegion& region);

// Six lines: "Beacon:", "UUID: ", "Major: ", "Minor: ", "Distance: ", "Proximity: ".
QString shortDescription(const platform::Beacon& beacon);

} // namespace player
