#pragma once

#include "Platform/Location/LocationSource.h"

#include <memory>
#include <vector>

class QGeoPositionInfoSource;

namespace platform {

// The machine's own positioning service; where there is none, every request
// fails as unavailable.
class SystemLocationSource : public LocationSource {
public:
    SystemLocationSource();
    ~SystemLocationSource() override;

protected:
    void start(const std::shared_ptr<LocationRequest>& request) override;

private:
    void finishWaiting(const std::function<void(LocationRequest&)>& answer);

    bool created_ = false;
    std::unique_ptr<QGeoPositionInfoSource> source_;
    std::vector<std::shared_ptr<LocationRequest>> waiting_;
};

} // namespace platform
