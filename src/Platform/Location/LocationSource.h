#pragma once

#include "Platform/Location/Location.h"

#include <QDateTime>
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

// Who is waiting for a fix: a screen the user has just opened (`now`), or one
// that asks again while it stays shown (`background`).
enum class LocationAsk { now, background };

// Where positions come from: the system's positioning service, a fixed position
// or a recorded track. Used on the main thread; handlers run there too.
//
// The one pace of asking for every user of the source (the location service,
// maps, the look-around view): after a failed request the source waits
// `retryMs` before it starts a background re-ask, twice as long after each
// further failure up to `maxRetryMs`; meanwhile such a request fails at once
// with `backingOff`. A request for a screen just opened starts at once, and
// any fix, asked for or reported by the source on its own, ends the wait.
class LocationSource : public std::enable_shared_from_this<LocationSource> {
public:
    static constexpr int retryMs = 10000;
    static constexpr int maxRetryMs = 300000;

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
                         LocationRequest::FailureHandler onFailure, LocationAsk ask = LocationAsk::now);

    std::optional<Location> lastKnownLocation() const { return lastKnown_; }
    // Background re-asks are refused now.
    bool isBackingOff() const;
    // Hears every new fix the source has, whoever asked for it or none did.
    void setFixObserver(std::function<void(const Location&)> observer) { fixObserver_ = std::move(observer); }
    // The clock of the back-off, for tests.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

    // While one lives the source takes every fix its service reports, with no
    // request out too, so that the first fix after a failure ends the wait at
    // once: a screen that needs the position holds one while it shows.
    class Listening {
    public:
        explicit Listening(const std::shared_ptr<LocationSource>& source);
        ~Listening();
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;

    private:
        std::weak_ptr<LocationSource> source_;
    };
    bool isListening() const { return listeners_ > 0; }

protected:
    // The first listener came, the last one went.
    virtual void startListening() {}
    virtual void stopListening() {}
    // A fix the source has, answering requests or not.
    void noteFix(const Location& location);
    // Obtains a fix for the request and answers it on the main thread.
    virtual void start(const std::shared_ptr<LocationRequest>& request) = 0;

private:
    friend class LocationRequest;
    std::atomic<AuthorizationStatus> status_;
    std::atomic<int> authorizationRequests_{0};
    std::optional<Location> lastKnown_;
    QDateTime now() const;
    void noteFailure();
    // Failed requests in a row, and when a background re-ask may start again.
    int failures_ = 0;
    std::optional<QDateTime> retryAfter_;
    std::function<void(const Location&)> fixObserver_;
    std::function<QDateTime()> clock_;
    int listeners_ = 0;
};

} // namespace platform
