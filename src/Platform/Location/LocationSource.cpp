#include "Platform/Location/LocationSource.h"

#include "Platform/Foundation/DispatchQueue.h"

namespace platform {

LocationRequest::LocationRequest(std::weak_ptr<LocationSource> source, FixHandler onFix, FailureHandler onFailure)
    : source_(std::move(source)), onFix_(std::move(onFix)), onFailure_(std::move(onFailure))
{
}

void LocationRequest::fulfil(const Location& location)
{
    if (finished_)
        return;
    finished_ = true;
    if (auto source = source_.lock())
        source->lastKnown_ = location;
    auto handler = std::move(onFix_);
    onFailure_ = nullptr;
    if (handler)
        handler(location);
}

void LocationRequest::fail(const LocationError& error)
{
    if (finished_)
        return;
    finished_ = true;
    std::optional<Location> lastKnown;
    if (auto source = source_.lock())
        lastKnown = source->lastKnown_;
    auto handler = std::move(onFailure_);
    onFix_ = nullptr;
    if (handler)
        handler(error, lastKnown);
}

void LocationSource::requestAuthorization(AuthorizationStatus access)
{
    ++authorizationRequests_;
    if (status_ == AuthorizationStatus::notDetermined
        && (access == AuthorizationStatus::authorizedWhenInUse || access == AuthorizationStatus::authorizedAlways))
        status_ = access;
}

void LocationSource::requestLocation(int timeoutMs, LocationRequest::FixHandler onFix,
                                     LocationRequest::FailureHandler onFailure)
{
    auto request = std::make_shared<LocationRequest>(weak_from_this(), std::move(onFix), std::move(onFailure));
    DispatchQueue::main().asyncAfter(std::max(0, timeoutMs), [request, timeoutMs] {
        request->fail({LocationError::Code::timeout,
                       QStringLiteral("No position arrived within %1 ms").arg(timeoutMs)});
    });
    AuthorizationStatus status = status_;
    if (status == AuthorizationStatus::denied || status == AuthorizationStatus::restricted) {
        DispatchQueue::main().async([request] {
            request->fail({LocationError::Code::denied, QStringLiteral("Location access is denied")});
        });
        return;
    }
    start(request);
}

} // namespace platform
