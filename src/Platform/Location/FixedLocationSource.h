#pragma once

#include "Platform/Location/LocationSource.h"

namespace platform {

// Always at one place, for demos and tests. The place is read when a fix is
// requested; a place without a timestamp is stamped then.
class FixedLocationSource : public LocationSource {
public:
    explicit FixedLocationSource(Location location,
                                 AuthorizationStatus status = AuthorizationStatus::authorizedWhenInUse);

    void setLocation(const Location& location) { location_ = location; }
    Location location() const { return location_; }
    // How long a fix takes to arrive; 0 answers on the next turn of the main queue.
    void setResponseDelay(int milliseconds) { delayMs_ = milliseconds; }

protected:
    void start(const std::shared_ptr<LocationRequest>& request) override;

private:
    Location location_;
    int delayMs_ = 0;
};

} // namespace platform
