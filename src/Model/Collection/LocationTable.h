#pragma once

#include "Platform/Location/Location.h"

#include <QString>
#include <optional>

struct sqlite3;

namespace player::LocationTable {

// Writes the device position (micro-degrees) into row 1 of "LocationTable",
// creating the table when missing. An unknown position is stored as NULL, so
// every distance from it is NULL rather than a distance from (0, 0). With
// `temporary`, the table is the connection's own, in memory, and hides the
// file's: for a file that takes no writes.
bool refresh(sqlite3* database, const std::optional<platform::Location>& position, QString* error,
             bool temporary = false);

// Registers distance(lat1, lng1, lat2, lng2) on the connection: metres between
// two points given in micro-degrees, NULL when an argument is not a number.
bool registerDistanceFunction(sqlite3* database, QString* error);

// Metres along the Earth's surface between two points given in degrees.
double distanceInMetres(double latitude1, double longitude1, double latitude2, double longitude2);

} // namespace player::LocationTable
