#pragma once

#include "Platform/Location/LocationSource.h"

#include <QString>
#include <memory>
#include <vector>

class QFile;
class QNmeaPositionInfoSource;

namespace platform {

// Replays a recorded NMEA track at the pace of its timestamps, from the first
// request on. A fix is the position the replay has reached (the last one once
// the track has ended); before the first position a request waits for it.
class NmeaLocationSource : public LocationSource {
public:
    explicit NmeaLocationSource(QString filePath,
                                AuthorizationStatus status = AuthorizationStatus::authorizedWhenInUse);
    ~NmeaLocationSource() override;

protected:
    void start(const std::shared_ptr<LocationRequest>& request) override;

private:
    void failWaiting(const LocationError& error);

    QString filePath_;
    std::unique_ptr<QFile> file_;
    std::unique_ptr<QNmeaPositionInfoSource> replay_;
    std::optional<Location> reached_;
    std::optional<LocationError> stopped_;
    std::vector<std::shared_ptr<LocationRequest>> waiting_;
};

} // namespace platform
