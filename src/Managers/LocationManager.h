#pragma once

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Location/Geocoder.h"
#include "Platform/Location/LocationSource.h"

#include <QDateTime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace player {

enum class LocationAuthorizationError { notAuthorized };

// What a one-shot position request can fail with: the service's own refusal or
// an error of the location source.
using LocationServiceError = std::variant<platform::LocationError, LocationAuthorizationError>;

// The one source of the device position and of the place there. Components ask
// for a position by posting "LocationUsageNotification"; the service answers at
// most once every 2 seconds and announces what it found with
// "LocationUpdateNotification" and "PlacemarkUpdateNotification". One request
// is out at a time, its answer serving every asker meanwhile. After a failed
// one, a screen's re-ask (a notice marked LocationUsage::againKey) waits out
// the source's back-off (platform::LocationSource); a screen just shown is
// answered at once, and so is the first fix the source has on its own.
//
// May be created on any thread; all its work happens on the main queue. The
// current position and place may be read from any thread.
class LocationManager {
public:
    static constexpr int throttleMs = 2000;
    static constexpr int fixTimeoutMs = 30000;
    static constexpr int geocodingTimeoutMs = 10000;
    // The wait after a first failed request, and the longest one.
    static constexpr int retryMs = platform::LocationSource::retryMs;
    static constexpr int maxRetryMs = platform::LocationSource::maxRetryMs;

    using LocationCompletion =
        std::function<void(const std::optional<platform::Location>&, const std::optional<LocationServiceError>&)>;
    using PlacemarkCompletion =
        std::function<void(const std::optional<platform::Placemark>&, const std::optional<platform::LocationError>&)>;

    static LocationManager& sharedInstance();
    // Main thread: forgets positions, place, throttle, source, geocoder and clock,
    // and observes the usage notification again (tests clear the centre).
    void resetForTesting();

    // Where positions come from; by default the one chosen by
    // platform::LocationSources (command line), else the system's. Main thread.
    void setSource(std::shared_ptr<platform::LocationSource> source);
    void setGeocoder(std::shared_ptr<platform::Geocoder> geocoder);
    // The clock of the throttle, for tests.
    void setClock(std::function<QDateTime()> clock);

    std::optional<platform::Location> currentLocation() const;
    std::optional<platform::Placemark> currentPlacemark() const;
    // The newest fix the run has, however it came: the current position, or a
    // later one the source gave a map or another screen that asked it
    // directly. On other threads, the current position.
    std::optional<platform::Location> freshestLocation() const;

    // The handler of "LocationUsageNotification". Main thread.
    void needLocationUsage(const platform::Notification& notification);
    // Asks for the access, on the main queue, unless it is in force.
    void requestAuthorization(platform::AuthorizationStatus access);
    // One fix for the caller, without announcing it. The completion runs on the main thread.
    void getLocation(LocationCompletion completion);
    // Reverse geocoding of the current position, without announcing it. The
    // completion runs on the main thread.
    void getPlacemark(PlacemarkCompletion completion);

    // The source the service asks, for a screen that listens to it while it shows.
    std::shared_ptr<platform::LocationSource> sharedSource();

private:
    LocationManager();
    void observeUsage();
    platform::LocationSource& source();
    platform::Geocoder& geocoder();
    // Stores the fix unless an older one than the current position.
    bool storeIfNewer(const platform::Location& location);
    // Stores and announces a new fix, and looks up its place.
    void take(const platform::Location& location);
    // Hears the fixes the source has besides the answers to this service.
    void observeSource();
    void reverseGeocode(const platform::Location& location);

    // Read from any thread, written on the main thread.
    mutable std::mutex mutex_;
    std::optional<platform::Location> currentLocation_;
    std::optional<platform::Placemark> currentPlacemark_;

    // Main thread only.
    std::optional<QDateTime> lastLocationDate_;
    std::shared_ptr<platform::LocationSource> source_;
    std::shared_ptr<platform::Geocoder> geocoder_;
    std::function<QDateTime()> clock_;
    QDateTime now() const;
    void forgetRequests();
    // The request out, if `requesting_`; answers to older ones change nothing.
    quint64 request_ = 0;
    bool requesting_ = false;
    // The last request failed and no fix has come since.
    bool failed_ = false;
    // Results of requests made before a reset are dropped.
    quint64 generation_ = 0;
};

QString describe(const LocationServiceError& error);

} // namespace player
