/*
 * Answers each request with a copy of the configured place, after the set delay and through the
 * main queue, so the answer never arrives inside requestLocation itself.
 */
#include "Platform/Location/FixedLocationSource.h"

#include "Platform/Foundation/DispatchQueue.h"

namespace platform {

FixedLocationSource::FixedLocationSource(Location location, AuthorizationStatus status)
    : LocationSource(status), location_(std::move(location))
{
}

void FixedLocationSource::start(const std::shared_ptr<LocationRequest>& request)
{
    // Stamping a copy keeps the stored place without a timestamp, so each later fix gets the time
    // of its own request.
    Location fix = location_;
    if (!fix.timestamp.isValid())
        fix.timestamp = QDateTime::currentDateTimeUtc();
    DispatchQueue::main().asyncAfter(delayMs_, [request, fix] { request->fulfil(fix); });
}

} // namespace platform
