/*
 * Keeps the app's last position and its reverse-geocoded place, and decides when to ask the
 * location source for a new fix. Location-usage notifications are handled on the main queue by
 * needLocationUsage, which throttles them and requests one fix. Fixes pass through take, which
 * keeps only newer positions, posts an update and starts the reverse geocoding that fills the
 * placemark. The position and the placemark sit behind a mutex so other threads can read them. A
 * generation counter, bumped by resetForTesting, makes callbacks started before a reset do
 * nothing. A request counter tells the latest request apart from those it replaced.
 */
#include "Managers/LocationManager.h"

#include "Constants/Constants.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Location/LocationSources.h"
#include "Utils/LocationText.h"
#include "Utils/LocationUsage.h"

#include <algorithm>

namespace player {

namespace {

// Runs the work inline when already on the main thread, so it may finish before onMain returns.
// Otherwise it is queued on the main queue.
void onMain(std::function<void()> work)
{
    if (platform::isMainThread())
        work();
    else
        platform::DispatchQueue::main().async(std::move(work));
}

void post(const QString& name)
{
    platform::NotificationCenter::defaultCenter().post(name);
}

// Enough to tell places apart in a log without giving the address away.
QString loggablePlace(const platform::Placemark& placemark)
{
    QStringList parts;
    if (placemark.locality)
        parts << *placemark.locality;
    if (placemark.country)
        parts << *placemark.country;
    // Empty when neither locality nor country is known.
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString describe(const LocationServiceError& error)
{
    // Any error that isn't a platform LocationError is reported as an authorization failure.
    if (const auto* failure = std::get_if<platform::LocationError>(&error))
        return failure->description;
    return QStringLiteral("Location access is not authorized");
}

LocationManager& LocationManager::sharedInstance()
{
    static LocationManager manager;
    return manager;
}

LocationManager::LocationManager()
{
    observeUsage();
}

void LocationManager::observeUsage()
{
    // Decoders post on the loader thread: the handler hops to the main queue so
    // that the throttle and the stored values change in one place only.
    auto& center = platform::NotificationCenter::defaultCenter();
    // resetForTesting calls this again, so the earlier registration is removed before the new one
    // is added.
    center.removeObserver(this);
    center.addObserver(this, Constants::Notifications::locationUsageNotification, platform::ObserverQueue::main,
                       [this](const platform::Notification& n) { needLocationUsage(n); });
}

void LocationManager::resetForTesting()
{
    {
        std::lock_guard lock(mutex_);
        currentLocation_.reset();
        currentPlacemark_.reset();
    }
    lastLocationDate_.reset();
    forgetRequests();
    if (source_)
        source_->setFixObserver(nullptr);
    source_.reset();
    geocoder_.reset();
    clock_ = nullptr;
    // Bumped after everything is cleared, so callbacks captured with the old generation return
    // early instead of writing into the fresh state.
    ++generation_;
    observeUsage();
}

QDateTime LocationManager::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

void LocationManager::setSource(std::shared_ptr<platform::LocationSource> source)
{
    // The old source's fix observer is cleared so that its fixes stop reaching take.
    if (source_)
        source_->setFixObserver(nullptr);
    source_ = std::move(source);
    observeSource();
    // What the old source did says nothing of the new one.
    forgetRequests();
}

void LocationManager::observeSource()
{
    if (!source_)
        return;
    if (clock_)
        source_->setClock(clock_);
    // The observer captures the generation current now, so a reset disables it even while the
    // source stays in place.
    const quint64 generation = generation_;
    source_->setFixObserver([this, generation](const platform::Location& location) {
        // Announced at once only when the service has none to wait for: at
        // other times its own requests set the pace.
        if (generation != generation_ || !failed_)
            return;
        // failed_ is only true after the latest request failed. A pushed fix recovers from that
        // failure, and clearing failed_ makes later pushes wait for the next request again.
        failed_ = false;
        take(location);
    });
}

void LocationManager::forgetRequests()
{
    // Bumping request_ means the callbacks of a request still in flight no longer match, so they
    // leave requesting_ and failed_ alone.
    ++request_;
    requesting_ = false;
    failed_ = false;
}

void LocationManager::setGeocoder(std::shared_ptr<platform::Geocoder> geocoder)
{
    geocoder_ = std::move(geocoder);
}

void LocationManager::setClock(std::function<QDateTime()> clock)
{
    clock_ = std::move(clock);
    // The clock is passed on only when both a source and a clock are set. Clearing the clock
    // doesn't reset the source's clock.
    if (source_ && clock_)
        source_->setClock(clock_);
}

platform::LocationSource& LocationManager::source()
{
    if (!source_) {
        // The shared platform source is created lazily on first use, and its fix observer is
        // installed at the same time.
        source_ = platform::LocationSources::shared();
        observeSource();
    }
    return *source_;
}

std::shared_ptr<platform::LocationSource> LocationManager::sharedSource()
{
    // Called only to create the default source if there isn't one yet.
    source();
    return source_;
}

platform::Geocoder& LocationManager::geocoder()
{
    if (!geocoder_)
        geocoder_ = std::make_shared<platform::Geocoder>();
    return *geocoder_;
}

std::optional<platform::Location> LocationManager::currentLocation() const
{
    std::lock_guard lock(mutex_);
    return currentLocation_;
}

std::optional<platform::Placemark> LocationManager::currentPlacemark() const
{
    std::lock_guard lock(mutex_);
    return currentPlacemark_;
}

std::optional<platform::Location> LocationManager::freshestLocation() const
{
    auto current = currentLocation();
    // Off the main thread, or before any source exists, only the stored position is used. This
    // method never creates the source.
    if (!platform::isMainThread() || !source_)
        return current;
    const auto last = source_->lastKnownLocation();
    if (!last)
        return current;
    // Without times to compare, the announced position stands.
    if (!current || (last->timestamp.isValid() && current->timestamp.isValid() && current->timestamp < last->timestamp))
        return last;
    return current;
}

bool LocationManager::storeIfNewer(const platform::Location& location)
{
    std::lock_guard lock(mutex_);
    // Fixes may arrive out of order; a late, older one must not replace a newer one.
    if (currentLocation_ && location.timestamp.isValid() && currentLocation_->timestamp.isValid()
        && location.timestamp < currentLocation_->timestamp)
        return false;
    currentLocation_ = location;
    return true;
}

void LocationManager::needLocationUsage(const platform::Notification& notification)
{
    // The answer to the request out serves this asker too.
    if (requesting_)
        return;
    const QDateTime now = this->now();
    const bool again = notification.userInfo.value(LocationUsage::againKey).toBool();
    // A re-ask the source would refuse is no request.
    if (again && source().isBackingOff())
        return;
    // A notification is dropped unless strictly more than throttleMs have passed since the last
    // accepted one. At exactly throttleMs the last date equals now minus throttleMs, so it is
    // still dropped.
    if (lastLocationDate_ && !(*lastLocationDate_ < now.addMSecs(-throttleMs)))
        return;
    // The date is set before the request goes out, so a request that fails still starts the
    // throttle.
    lastLocationDate_ = now;

    auto consumer = notification.userInfo.constFind(QStringLiteral("consumer"));
    LOG_INFO(QStringLiteral("Location usage needed by ")
             + (consumer == notification.userInfo.constEnd() ? QStringLiteral("-") : consumer->toString()));
    requestAuthorization(platform::AuthorizationStatus::authorizedWhenInUse);

    const quint64 generation = generation_;
    // Each request gets the next number. Only the callbacks of the latest request update
    // requesting_ and failed_.
    const quint64 request = ++request_;
    requesting_ = true;
    source().requestLocation(
        fixTimeoutMs,
        [this, generation, request](const platform::Location& location) {
            if (generation != generation_)
                return;
            if (request == request_)
                requesting_ = false;
            // Any successful fix clears failed_, even one answering a request that a newer one has
            // replaced.
            failed_ = false;
            take(location);
        },
        [this, generation, request](const platform::LocationError& error, const std::optional<platform::Location>&) {
            if (generation != generation_)
                return;
            if (request == request_) {
                requesting_ = false;
                failed_ = true;
            }
            // Back-off refusals are expected and are not logged as errors.
            if (error.code != platform::LocationError::Code::backingOff)
                LOG_ERROR(error.description);
        },
        again ? platform::LocationAsk::background : platform::LocationAsk::now);
}

void LocationManager::take(const platform::Location& location)
{
    const auto current = currentLocation();
    // The source tells of a fix before the request it answers hears it.
    if (current && current->timestamp == location.timestamp && current->latitude == location.latitude
        && current->longitude == location.longitude)
        return;
    // An older position is dropped here without a notification or a geocode.
    if (!storeIfNewer(location)) {
        LOG_DEBUG(QStringLiteral("Ignored a position older than the current one"));
        return;
    }
    LOG_DEBUG(QStringLiteral("Retrieved location: ") + loggableDescription(location));
    // The update is posted before geocoding starts, so listeners may still see the placemark of
    // the earlier position.
    post(Constants::Notifications::locationUpdateNotification);
    reverseGeocode(location);
}

void LocationManager::reverseGeocode(const platform::Location& location)
{
    const quint64 generation = generation_;
    geocoder().reverseGeocode(
        location.latitude, location.longitude, geocodingTimeoutMs,
        [this, generation, location](const std::vector<std::optional<platform::Placemark>>& places) {
            // Only the first result is used. An empty list, or an absent first entry, keeps the
            // old placemark and posts nothing.
            if (generation != generation_ || places.empty() || !places.front())
                return;
            {
                std::lock_guard lock(mutex_);
                // The place of a position that a newer one has replaced is stale.
                if (currentLocation_ && currentLocation_->timestamp.isValid() && location.timestamp.isValid()
                    && location.timestamp < currentLocation_->timestamp)
                    return;
                currentPlacemark_ = places.front();
            }
            LOG_DEBUG(QStringLiteral("Retrieved placemark: ") + places.front()->locality.value_or(QStringLiteral("-")));
            post(Constants::Notifications::placemarkUpdateNotification);
        },
        [this, generation](const platform::LocationError& error) {
            if (generation != generation_)
                return;
            LOG_ERROR(error.description);
            // A failed lookup still posts the placemark update, leaving the stored placemark
            // unchanged.
            post(Constants::Notifications::placemarkUpdateNotification);
        });
}

void LocationManager::requestAuthorization(platform::AuthorizationStatus access)
{
    onMain([this, access] {
        // Nothing is asked when the status already matches. Otherwise the request is queued for a
        // later turn of the main queue, and a reset in between cancels it through the generation
        // check.
        if (source().authorizationStatus() == access)
            return;
        const quint64 generation = generation_;
        platform::DispatchQueue::main().async([this, access, generation] {
            if (generation != generation_)
                return;
            // Only the two authorized statuses are ever requested from the source. Any other value
            // of access does nothing.
            if (access == platform::AuthorizationStatus::authorizedWhenInUse
                || access == platform::AuthorizationStatus::authorizedAlways)
                source().requestAuthorization(access);
        });
    });
}

void LocationManager::getLocation(LocationCompletion completion)
{
    onMain([this, completion = std::move(completion)] {
        // When not authorized, the completion gets no position and notAuthorized, and the source
        // isn't asked.
        if (!platform::isAuthorized(source().authorizationStatus())) {
            if (completion)
                completion(std::nullopt, LocationAuthorizationError::notAuthorized);
            return;
        }
        const quint64 generation = generation_;
        source().requestLocation(
            fixTimeoutMs,
            [this, generation, completion](const platform::Location& location) {
                LOG_DEBUG(loggableDescription(location));
                // Unlike take, this path stores the fix only if it is newer, with no notification
                // and no geocode. The completion gets the fix even when it wasn't stored.
                if (generation == generation_)
                    storeIfNewer(location);
                if (completion)
                    completion(location, std::nullopt);
            },
            [completion](const platform::LocationError& error, const std::optional<platform::Location>& lastKnown) {
                LOG_ERROR(error.description);
                // On failure the completion gets the source's last known position, if any,
                // together with the error.
                if (completion)
                    completion(lastKnown, error);
            });
    });
}

void LocationManager::getPlacemark(PlacemarkCompletion completion)
{
    onMain([this, completion = std::move(completion)] {
        // Uses the stored position, not freshestLocation.
        std::optional<platform::Location> location = currentLocation();
        if (!location) {
            if (completion)
                completion(std::nullopt, platform::LocationError{platform::LocationError::Code::missingData,
                                                                 QStringLiteral("No position to look up")});
            return;
        }
        const quint64 generation = generation_;
        geocoder().reverseGeocode(
            location->latitude, location->longitude, geocodingTimeoutMs,
            [this, generation, completion](const std::vector<std::optional<platform::Placemark>>& places) {
                std::optional<platform::Placemark> placemark = places.empty() ? std::nullopt : places.front();
                LOG_DEBUG(placemark ? loggablePlace(*placemark) : QString());
                // Unlike reverseGeocode, an empty result clears the stored placemark, no update
                // notification is posted, and the position isn't checked against a newer one.
                if (generation == generation_) {
                    std::lock_guard lock(mutex_);
                    currentPlacemark_ = placemark;
                }
                if (completion)
                    completion(placemark, std::nullopt);
            },
            [completion](const platform::LocationError& error) {
                LOG_ERROR(error.description);
                if (completion)
                    completion(std::nullopt, error);
            });
    });
}

} // namespace player
