#pragma once

#include "Platform/Location/Location.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

class LocationSource;

// One request for a position fix. It is answered once: later answers, and the
// time-out after an answer, are dropped.
class LocationRequest {
public:
    using FixHandler = std::function<void(const Location&)>;
    using FailureHandler = std::function<void(const LocationError&, const std::optional<Location>& lastKnown)>;

    LocationRequest(std::weak_ptr<LocationSource> source, FixHandler onFix, FailureHandler onFailure);

    bool isFinished() const { return finished_; }
    void fulfil(const Location& location);
    void fail(const LocationError& error);

private:
    std::weak_ptr<LocationSource> source_;
    FixHandler onFix_;
    FailureHandler onFailure_;
    bool finished_ = false;
};

// Where positions come from: the system's positioning service, a fixed position
// or a recorded track. Used on the main thread; handlers run there too.
class LocationSource : public std::enable_shared_from_this<LocationSource> {
public:
    explicit LocationSource(AuthorizationStatus status = AuthorizationStatus::notDetermined) : status_(status) {}
    virtual ~LocationSource() = default;
    LocationSource(const LocationSource&) = delete;
    LocationSource& operator=(const LocationSource&) = delete;

    AuthorizationStatus authorizationStatus() const { return status_; }
    void setAuthorizationStatus(AuthorizationStatus status) { status_ = status; }
    // A desktop has no consent prompt: as on a phone whose user agrees, only a
    // status not yet determined changes, to the access asked for.
    virtual void requestAuthorization(AuthorizationStatus access);
    int authorizationRequestCount() const { return authorizationRequests_; }

    // One fix. Exactly one of the handlers runs, once, on the main thread, at the
    // latest after `timeoutMs` (a time-out fails the request). Without access the
    // request fails with `denied`.
    void requestLocation(int timeoutMs, LocationRequest::FixHandler onFix,
                         LocationRequest::FailureHandler onFailure);

    std::optional<Location> lastKnownLocation() const { return lastKnown_; }

protected:
    void noteFix(const Location& location) { lastKnown_ = location; }
    // Obtains a fix for the request and answers it on the main thread.
    virtual void start(const std::shared_ptr<LocationRequest>& request) = 0;

private:
    friend class LocationRequest;
    std::atomic<AuthorizationStatus> status_;
    std::atomic<int> authorizationRequests_{0};
    std::optional<Location> lastKnown_;
};

} // namespace platform
