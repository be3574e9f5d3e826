/*
 * Converts a Qt position into the app's Location. The horizontal accuracy is copied only when the
 * position carries one, and a position without a valid timestamp is stamped with the current UTC
 * time.
 */
#pragma once

#include "Platform/Location/Location.h"

#include <QGeoPositionInfo>

namespace platform {

inline Location locationFromPositionInfo(const QGeoPositionInfo& info)
{
    Location location;
    location.latitude = info.coordinate().latitude();
    location.longitude = info.coordinate().longitude();
    if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
        location.horizontalAccuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
    location.timestamp = info.timestamp().isValid() ? info.timestamp() : QDateTime::currentDateTimeUtc();
    return location;
}

} // namespace platform
