/*
 * Keeps the process-wide choice of where positions come from, set from command-line arguments.
 * configure parses --location, --location-nmea and --geocoder, stores the choice under a mutex,
 * drops the cached shared source and hands any geocoder address to Geocoder. makeDefault builds a
 * fixed, NMEA-file or system source from the current choice, and shared caches one of them.
 * canProvidePositions answers from the choice without building a source.
 */
#include "Platform/Location/LocationSources.h"

#include "Platform/Location/FixedLocationSource.h"
#include "Platform/Location/Geocoder.h"
#include "Platform/Location/NmeaLocationSource.h"
#include "Platform/Location/SystemLocationSource.h"

#include <QFileInfo>
#include <QGeoPositionInfoSource>
#include <QUrl>
#include <mutex>
#include <utility>

namespace platform {

namespace {

struct Choice {
    std::optional<Location> fixed;
    std::optional<QString> nmeaFile;
};

std::mutex choiceMutex;
Choice choice;
std::shared_ptr<LocationSource> sharedSource;

// "52.5, 13.4" parses once the spaces are trimmed; "91,0" or "1,2,3" is rejected. The timestamp
// stays invalid, so the fixed source stamps each fix.
std::optional<Location> parseLatLon(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool okLat = false, okLon = false;
    double lat = parts[0].trimmed().toDouble(&okLat);
    double lon = parts[1].trimmed().toDouble(&okLon);
    if (!okLat || !okLon || lat < -90 || lat > 90 || lon < -180 || lon > 180)
        return std::nullopt;
    Location location;
    location.latitude = lat;
    location.longitude = lon;
    return location;
}

} // namespace

std::optional<QString> LocationSources::configure(const QStringList& arguments)
{
    Choice next;
    std::optional<QUrl> geocoder;
    // Unknown arguments are skipped; among the options the last one wins, and --location and
    // --location-nmea clear each other.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        if (option != QLatin1String("--location") && option != QLatin1String("--location-nmea")
            && option != QLatin1String("--geocoder"))
            continue;
        // A missing or bad value ends configure before anything is stored, because the choice is
        // written only after the loop.
        if (i + 1 >= arguments.size())
            return QStringLiteral("%1 needs a value").arg(option);
        const QString value = arguments[++i];
        if (option == QLatin1String("--location")) {
            next.fixed = parseLatLon(value);
            if (!next.fixed)
                return QStringLiteral("--location needs LAT,LON in degrees");
            next.nmeaFile.reset();
        } else if (option == QLatin1String("--location-nmea")) {
            next.nmeaFile = value;
            next.fixed.reset();
        } else {
            // StrictMode rejects malformed addresses, and only http and https schemes are
            // accepted.
            QUrl url(value, QUrl::StrictMode);
            if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
                return QStringLiteral("--geocoder needs an http or https address");
            geocoder = url;
        }
    }
    {
        std::lock_guard lock(choiceMutex);
        choice = next;
        // Dropping the cached source makes the next shared() build one from the new choice;
        // holders of the old source keep it.
        sharedSource.reset();
    }
    // Without --geocoder the address set before is left untouched.
    if (geocoder)
        Geocoder::setServiceAddress(geocoder);
    return std::nullopt;
}

std::shared_ptr<LocationSource> LocationSources::makeDefault()
{
    Choice current;
    {
        std::lock_guard lock(choiceMutex);
        current = choice;
    }
    // Fixed comes first, then NMEA, then the system source; configure leaves at most one of the
    // first two set.
    if (current.fixed)
        return std::make_shared<FixedLocationSource>(*current.fixed);
    if (current.nmeaFile)
        return std::make_shared<NmeaLocationSource>(*current.nmeaFile);
    return std::make_shared<SystemLocationSource>();
}

std::shared_ptr<LocationSource> LocationSources::shared()
{
    {
        std::lock_guard lock(choiceMutex);
        if (sharedSource)
            return sharedSource;
    }
    // The source is built outside the lock; if another caller stored one meanwhile, that one is
    // returned and this one is dropped, so all callers share one instance.
    auto made = makeDefault();
    std::lock_guard lock(choiceMutex);
    if (!sharedSource)
        sharedSource = std::move(made);
    return sharedSource;
}

void LocationSources::setSharedForTesting(std::shared_ptr<LocationSource> source)
{
    std::lock_guard lock(choiceMutex);
    sharedSource = std::move(source);
}

bool LocationSources::canProvidePositions()
{
    Choice current;
    {
        std::lock_guard lock(choiceMutex);
        current = choice;
    }
    if (current.fixed)
        return true;
    // The file only has to exist and be readable; its contents are not checked here.
    if (current.nmeaFile) {
        const QFileInfo file(*current.nmeaFile);
        return file.isFile() && file.isReadable();
    }
    // An empty list of positioning plugins means the system source could give no fix.
    return !QGeoPositionInfoSource::availableSources().isEmpty();
}

void LocationSources::resetForTesting()
{
    // The old source is released after the lock ends, so its destructor never runs under
    // choiceMutex.
    std::shared_ptr<LocationSource> gone;
    {
        std::lock_guard lock(choiceMutex);
        choice = {};
        gone = std::exchange(sharedSource, nullptr);
    }
}

} // namespace platform
