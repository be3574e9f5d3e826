/*
 * Keeps the device position in row 1 of a LocationTable and gives SQL a distance function, both in
 * micro-degrees. refresh creates the table if needed and upserts row 1, with NULL coordinates for
 * an unknown position. distance scales its arguments back to degrees and measures metres through
 * distanceInMetres, so a query can pass row 1's coordinates with a record's into it.
 */
#include "Model/Collection/LocationTable.h"

#include "Platform/Location/Geodesy.h"

#include <sqlite3.h>

#include <memory>

namespace player::LocationTable {

namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

bool fail(sqlite3* database, QString* error)
{
    if (error)
        *error = QString::fromUtf8(sqlite3_errmsg(database));
    return false;
}

void bindCoordinate(sqlite3_stmt* statement, int index, std::optional<double> value)
{
    if (value)
        sqlite3_bind_double(statement, index, *value);
    else
        sqlite3_bind_null(statement, index);
}

// Registered for any argument count, so a call with other than four arguments yields NULL instead
// of failing when prepared. Arguments are latitude, longitude, latitude, longitude, each divided
// back to degrees: 48856600 becomes 48.8566.
void distanceFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (argc != 4) {
        sqlite3_result_null(context);
        return;
    }
    double values[4];
    for (int i = 0; i < 4; ++i) {
        const int type = sqlite3_value_type(argv[i]);
        // A NULL from an unknown position, or a text, gives NULL rather than a distance from zero.
        if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
            sqlite3_result_null(context);
            return;
        }
        values[i] = sqlite3_value_double(argv[i]) / 1000000.0;
    }
    sqlite3_result_double(context, distanceInMetres(values[0], values[1], values[2], values[3]));
}

} // namespace

bool refresh(sqlite3* database, const std::optional<platform::Location>& position, QString* error, bool temporary)
{
    // A TEMP table is found before a main one of the same name for an unqualified name, so queries
    // read the connection's own row; temp_store=MEMORY keeps it off disk.
    const char* create = temporary
        ? "PRAGMA temp_store=MEMORY; "
          "CREATE TEMP TABLE IF NOT EXISTS LocationTable (id INTEGER PRIMARY KEY, lon REAL, lat REAL)"
        : "CREATE TABLE IF NOT EXISTS LocationTable (id INTEGER PRIMARY KEY, lon REAL, lat REAL)";
    if (sqlite3_exec(database, create, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(database, error);
    // An upsert: a table that holds other rows but not row 1 still gets it.
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(database,
                           temporary ? "INSERT INTO temp.LocationTable (id, lon, lat) VALUES (1, ?, ?) "
                                       "ON CONFLICT(id) DO UPDATE SET lon = excluded.lon, lat = excluded.lat"
                                     : "INSERT INTO main.LocationTable (id, lon, lat) VALUES (1, ?, ?) "
                                       "ON CONFLICT(id) DO UPDATE SET lon = excluded.lon, lat = excluded.lat",
                           -1, &raw, nullptr)
        != SQLITE_OK)
        return fail(database, error);
    std::unique_ptr<sqlite3_stmt, StatementDeleter> statement(raw);
    std::optional<double> lon;
    std::optional<double> lat;
    if (position) {
        // Scaled to micro-degrees: a longitude of 2.3522 is stored as 2352200.
        lon = position->longitude * 1000000.0;
        lat = position->latitude * 1000000.0;
    }
    bindCoordinate(raw, 1, lon);
    bindCoordinate(raw, 2, lat);
    if (sqlite3_step(raw) != SQLITE_DONE)
        return fail(database, error);
    return true;
}

double distanceInMetres(double latitude1, double longitude1, double latitude2, double longitude2)
{
    return platform::surfaceDistance({latitude1, longitude1}, {latitude2, longitude2});
}

bool registerDistanceFunction(sqlite3* database, QString* error)
{
    if (sqlite3_create_function_v2(database, "distance", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   &distanceFunction, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        return fail(database, error);
    return true;
}

} // namespace player::LocationTable
