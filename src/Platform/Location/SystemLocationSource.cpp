/*
 * Wraps the machine's positioning service, which is created on the first request or listen, for
 * both one-shot requests and continuous listening. Each request is queued and asks the service for
 * one update, limited to a minute. The position signal answers every queued request at once and
 * notes the fix. The error signal fails them all as denied, timeout or unavailable. An access
 * error marks the source denied and schedules a later update request, and a position that arrives
 * afterwards restores authorizedWhenInUse.
 */
#include "Platform/Location/SystemLocationSource.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Location/PositionInfo.h"

#include <QGeoPositionInfoSource>

namespace platform {

namespace {
// The time limit for each update request, in milliseconds: one minute.
constexpr int pendingLimitMs = 60000;
}

SystemLocationSource::SystemLocationSource(Factory factory, int accessProbeMs)
    : factory_(std::move(factory)), accessProbeMs_(accessProbeMs)
{
}

SystemLocationSource::~SystemLocationSource() = default;

void SystemLocationSource::probeAccessLater()
{
    // At most one probe is pending at a time, so a second access error before it runs schedules
    // nothing more.
    if (probing_)
        return;
    probing_ = true;
    // Held weakly, so a probe that runs after the source is gone finds nothing and does nothing;
    // the locked pointer is cast back to this class.
    std::weak_ptr<LocationSource> weak = weak_from_this();
    DispatchQueue::main().asyncAfter(accessProbeMs_, [weak] {
        auto self = std::static_pointer_cast<SystemLocationSource>(weak.lock());
        if (!self)
            return;
        self->probing_ = false;
        // The probe is a plain update request. If access is still refused, its access error
        // schedules the next probe, so probing repeats every accessProbeMs for as long as access
        // is denied.
        if (self->authorizationStatus() == AuthorizationStatus::denied && self->source_)
            self->source_->requestUpdate(pendingLimitMs);
    });
}

void SystemLocationSource::finishWaiting(const std::function<void(LocationRequest&)>& answer)
{
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& request : waiting)
        answer(*request);
}

bool SystemLocationSource::service()
{
    // The service is made only once. If the factory or the default source gives null, every later
    // call returns false without trying again.
    if (!created_) {
        created_ = true;
        source_.reset(factory_ ? factory_() : QGeoPositionInfoSource::createDefaultSource(nullptr));
        if (source_) {
            QObject::connect(source_.get(), &QGeoPositionInfoSource::positionUpdated,
                             [this](const QGeoPositionInfo& info) {
                                 Location fix = locationFromPositionInfo(info);
                                 // A position is the service's word that access was granted.
                                 if (authorizationStatus() == AuthorizationStatus::denied)
                                     setAuthorizationStatus(AuthorizationStatus::authorizedWhenInUse);
                                 noteFix(fix);
                                 finishWaiting([&](LocationRequest& r) { r.fulfil(fix); });
                             });
            QObject::connect(source_.get(), &QGeoPositionInfoSource::errorOccurred,
                             [this](QGeoPositionInfoSource::Error error) {
                                 LocationError failure{LocationError::Code::unavailable,
                                                       QStringLiteral("The positioning service failed")};
                                 if (error == QGeoPositionInfoSource::AccessError) {
                                     setAuthorizationStatus(AuthorizationStatus::denied);
                                     probeAccessLater();
                                     failure = {LocationError::Code::denied,
                                                QStringLiteral("Location access is denied")};
                                 } else if (error == QGeoPositionInfoSource::UpdateTimeoutError) {
                                     failure = {LocationError::Code::timeout,
                                                QStringLiteral("The positioning service found no position")};
                                 }
                                 finishWaiting([&](LocationRequest& r) { r.fail(failure); });
                             });
        }
    }
    return source_ != nullptr;
}

void SystemLocationSource::startListening()
{
    if (service())
        source_->startUpdates();
}

void SystemLocationSource::stopListening()
{
    if (source_)
        source_->stopUpdates();
}

void SystemLocationSource::start(const std::shared_ptr<LocationRequest>& request)
{
    if (!service()) {
        DispatchQueue::main().async([request] {
            request->fail({LocationError::Code::unavailable, QStringLiteral("No positioning service is available")});
        });
        return;
    }
    // Drop requests already answered by their own time-out.
    std::erase_if(waiting_, [](const auto& r) { return r->isFinished(); });
    waiting_.push_back(request);
    // Each request asks the service for an update, and whichever answer comes goes to every
    // request that is waiting at that time.
    source_->requestUpdate(pendingLimitMs);
}

} // namespace platform
