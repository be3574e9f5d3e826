/*
 * Position requests and the back-off shared by all their users. requestLocation creates a
 * LocationRequest and arms its timeout. It refuses the request at once when access is denied or a
 * background ask meets the back-off, and otherwise hands it to the subclass's start. Whichever of
 * fulfil or fail comes first wins and reports to the source through a weak pointer: a fix clears
 * the back-off and a failure lengthens it. Listening counts its holders and starts or stops the
 * subclass's listening on the first and the last.
 */
#include "Platform/Location/LocationSource.h"

#include "Platform/Foundation/DispatchQueue.h"

namespace platform {

LocationRequest::LocationRequest(std::weak_ptr<LocationSource> source, FixHandler onFix, FailureHandler onFailure)
    : source_(std::move(source)), onFix_(std::move(onFix)), onFailure_(std::move(onFailure))
{
}

void LocationRequest::fulfil(const Location& location)
{
    // Later answers are dropped, such as the armed timeout firing after a fix or a fix arriving
    // after the timeout.
    if (finished_)
        return;
    finished_ = true;
    // Through the weak pointer, a request that outlives its source still answers its own handler.
    if (auto source = source_.lock())
        source->noteFix(location);
    // Moving the handler out and clearing the other one releases what they capture, and neither
    // can run again, even if the handler re-enters.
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
    if (auto source = source_.lock()) {
        lastKnown = source->lastKnown_;
        // A refusal for backing off is not a failure of the service, so it does not lengthen the
        // wait.
        if (error.code != LocationError::Code::backingOff)
            source->noteFailure();
    }
    auto handler = std::move(onFailure_);
    onFix_ = nullptr;
    if (handler)
        handler(error, lastKnown);
}

LocationSource::Listening::Listening(const std::shared_ptr<LocationSource>& source) : source_(source)
{
    // The post-increment makes only the step from 0 to 1 holder start listening.
    if (source && source->listeners_++ == 0)
        source->startListening();
}

LocationSource::Listening::~Listening()
{
    // If the source is already gone there is nothing to stop.
    if (auto source = source_.lock(); source && --source->listeners_ == 0)
        source->stopListening();
}

void LocationSource::requestAuthorization(AuthorizationStatus access)
{
    ++authorizationRequests_;
    // Only an undetermined status changes, and only to an authorized access; denied or restricted
    // stays as it is.
    if (status_ == AuthorizationStatus::notDetermined
        && (access == AuthorizationStatus::authorizedWhenInUse || access == AuthorizationStatus::authorizedAlways))
        status_ = access;
}

QDateTime LocationSource::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

bool LocationSource::isBackingOff() const
{
    return retryAfter_ && now() < *retryAfter_;
}

void LocationSource::noteFix(const Location& location)
{
    // A repeat of the same fix, with the same time and place, does not wake the observer, but it
    // still ends the back-off.
    const bool same = lastKnown_ && lastKnown_->timestamp == location.timestamp
        && lastKnown_->latitude == location.latitude && lastKnown_->longitude == location.longitude;
    lastKnown_ = location;
    failures_ = 0;
    retryAfter_.reset();
    if (!same && fixObserver_)
        fixObserver_(location);
}

void LocationSource::noteFailure()
{
    // Requests out together fail together: one wait for all of them.
    if (isBackingOff())
        return;
    // Waits grow 10, 20, 40, 80 and 160 s for failures_ 0 to 4, then 320 s is capped to 300 s; the
    // shift stops at 5 and the count at 6, so nothing overflows.
    const int wait = retryMs << std::min(failures_, 5);
    failures_ = std::min(failures_ + 1, 6);
    retryAfter_ = now().addMSecs(std::min(wait, maxRetryMs));
}

void LocationSource::requestLocation(int timeoutMs, LocationRequest::FixHandler onFix,
                                     LocationRequest::FailureHandler onFailure, LocationAsk ask)
{
    auto request = std::make_shared<LocationRequest>(weak_from_this(), std::move(onFix), std::move(onFailure));
    // Only background re-asks are refused during the wait; a request for a screen just opened goes
    // ahead.
    if (ask == LocationAsk::background && isBackingOff()) {
        DispatchQueue::main().async([request] {
            request->fail({LocationError::Code::backingOff,
                           QStringLiteral("Waiting before asking the positioning service again")});
        });
        return;
    }
    // The timeout is armed before any other check, so every path has a deadline; a negative
    // timeout fires on the next turn of the queue.
    DispatchQueue::main().asyncAfter(std::max(0, timeoutMs), [request, timeoutMs] {
        request->fail({LocationError::Code::timeout,
                       QStringLiteral("No position arrived within %1 ms").arg(timeoutMs)});
    });
    AuthorizationStatus status = status_;
    if (status == AuthorizationStatus::denied || status == AuthorizationStatus::restricted) {
        // Answered on a later turn, so the handler never runs before requestLocation returns.
        DispatchQueue::main().async([request] {
            request->fail({LocationError::Code::denied, QStringLiteral("Location access is denied")});
        });
        return;
    }
    // start runs synchronously; the subclass answers later through fulfil or fail, and the timer
    // covers it if it never does.
    start(request);
}

} // namespace platform
