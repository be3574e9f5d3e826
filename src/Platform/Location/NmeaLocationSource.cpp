/*
 * Serves location requests from an NMEA file replayed in simulation mode. The first start opens
 * the file and connects the replay's position and error signals. After that, each new request is
 * answered from the last position reached or the recorded stop error, or is queued in waiting_
 * until the first position arrives. Answers to new requests are posted to the main queue, while
 * queued requests are answered inside the signal handlers.
 */
#include "Platform/Location/NmeaLocationSource.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Location/PositionInfo.h"

#include <QFile>
#include <QNmeaPositionInfoSource>

namespace platform {

NmeaLocationSource::NmeaLocationSource(QString filePath, AuthorizationStatus status)
    : LocationSource(status), filePath_(std::move(filePath))
{
}

NmeaLocationSource::~NmeaLocationSource()
{
    // The replay is stopped and released before file_, which it reads from, is destroyed.
    if (replay_)
        replay_->stopUpdates();
    replay_.reset();
}

void NmeaLocationSource::failWaiting(const LocationError& error)
{
    // The list is taken out before any request is answered, so whatever the answers do cannot
    // change the list being walked.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& request : waiting)
        request->fail(error);
}

void NmeaLocationSource::start(const std::shared_ptr<LocationRequest>& request)
{
    // Only the first start tries to open the file. Once stopped_ holds an error, no reopen is
    // tried and later requests are failed with that error.
    if (!replay_ && !stopped_) {
        file_ = std::make_unique<QFile>(filePath_);
        if (!file_->open(QIODevice::ReadOnly)) {
            stopped_ = LocationError{LocationError::Code::unavailable,
                                     QStringLiteral("Cannot open the NMEA file %1").arg(filePath_)};
        } else {
            replay_ = std::make_unique<QNmeaPositionInfoSource>(QNmeaPositionInfoSource::SimulationMode);
            replay_->setDevice(file_.get());
            QObject::connect(replay_.get(), &QGeoPositionInfoSource::positionUpdated,
                             [this](const QGeoPositionInfo& info) {
                                 reached_ = locationFromPositionInfo(info);
                                 noteFix(*reached_);
                                 auto waiting = std::move(waiting_);
                                 waiting_.clear();
                                 for (const auto& r : waiting)
                                     r->fulfil(*reached_);
                             });
            QObject::connect(replay_.get(), &QGeoPositionInfoSource::errorOccurred,
                             [this](QGeoPositionInfoSource::Error error) {
                                 // A replay time-out does not end the track, so waiting requests
                                 // stay queued.
                                 if (error == QGeoPositionInfoSource::UpdateTimeoutError)
                                     return;
                                 stopped_ = LocationError{LocationError::Code::unavailable,
                                                          QStringLiteral("The NMEA replay stopped")};
                                 failWaiting(*stopped_);
                             });
            replay_->startUpdates();
        }
    }
    if (reached_) {
        DispatchQueue::main().async([request, fix = *reached_] { request->fulfil(fix); });
    } else if (stopped_) {
        DispatchQueue::main().async([request, error = *stopped_] { request->fail(error); });
    } else {
        // Requests that have already finished on their own are dropped here, so the list does not
        // fill with dead entries.
        std::erase_if(waiting_, [](const auto& r) { return r->isFinished(); });
        waiting_.push_back(request);
    }
}

} // namespace platform
