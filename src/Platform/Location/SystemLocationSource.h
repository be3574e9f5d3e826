#pragma once

#include "Platform/Location/LocationSource.h"

#include <functional>
#include <memory>
#include <vector>

class QGeoPositionInfoSource;

namespace platform {

// The machine's own positioning service; where there is none, every request
// fails as unavailable.
class SystemLocationSource : public LocationSource {
public:
    using Factory = std::function<QGeoPositionInfoSource*()>;
    // Without a factory, the machine's default service. Access refused by the
    // service is asked about again every `accessProbeMs`, as a phone's user may
    // grant it later in the settings.
    explicit SystemLocationSource(Factory factory = {}, int accessProbeMs = 10000);
    ~SystemLocationSource() override;

protected:
    void start(const std::shared_ptr<LocationRequest>& request) override;
    void startListening() override;
    void stopListening() override;

private:
    // The service, made on first use; false where the machine has none.
    bool service();
    void finishWaiting(const std::function<void(LocationRequest&)>& answer);

    void probeAccessLater();

    Factory factory_;
    int accessProbeMs_;
    bool probing_ = false;
    bool created_ = false;
    std::unique_ptr<QGeoPositionInfoSource> source_;
    std::vector<std::shared_ptr<LocationRequest>> waiting_;
};

} // namespace platform
