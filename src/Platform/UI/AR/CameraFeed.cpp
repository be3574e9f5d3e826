/*
 * Feeds the default camera's pictures through a capture session into a video sink, and hands each
 * one to takeFrame on the main thread. A camera error marks the feed as failed once and calls the
 * failure handler. failed_ is never cleared, so a failed feed stays off.
 */
#include "Platform/UI/AR/CameraFeed.h"


#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace platform {

bool CameraFeed::isCameraAvailable()
{
    chooseMediaBackend();
    // Asks again on every call, so a camera plugged in or pulled out later is noticed.
    return !QMediaDevices::videoInputs().isEmpty();
}

std::shared_ptr<CameraFeed> CameraFeed::makeDefault()
{
    if (!isCameraAvailable())
        return nullptr;
    // The constructor is private, so make_shared can't reach it.
    return std::shared_ptr<CameraFeed>(new CameraFeed());
}

CameraFeed::CameraFeed()
    : camera_(std::make_unique<QCamera>(QMediaDevices::defaultVideoInput()))
    , session_(std::make_unique<QMediaCaptureSession>())
    , sink_(std::make_unique<QVideoSink>())
{
    session_->setCamera(camera_.get());
    session_->setVideoSink(sink_.get());
    // With the camera as context, pictures from capture threads arrive queued on the main thread.
    QObject::connect(sink_.get(), &QVideoSink::videoFrameChanged, camera_.get(),
                     [this](const QVideoFrame& frame) { takeFrame(frame); });
    QObject::connect(camera_.get(), &QCamera::errorOccurred, camera_.get(),
                     [this](QCamera::Error error, const QString&) {
                         // failed_ makes the handler run at most once per feed.
                         if (error == QCamera::NoError || failed_)
                             return;
                         failed_ = true;
                         // Calling a copy keeps the handler alive even if it replaces
                         // failureHandler_ while it runs.
                         if (auto handler = failureHandler_)
                             handler();
                     });
}

CameraFeed::~CameraFeed()
{
    // No handler may run while the camera is taken apart.
    sink_->disconnect();
    // The camera is stopped only after both disconnects, so frames or errors raised while it stops
    // reach no lambda that holds this.
    camera_->disconnect();
    camera_->stop();
}

void CameraFeed::start()
{
    if (!failed_)
        camera_->start();
}

void CameraFeed::stop()
{
    camera_->stop();
}

CameraPictureView::CameraPictureView(std::shared_ptr<CameraFeed> feed) : FrameView(std::move(feed))
{
    setBackgroundColor(Color::black());
}

} // namespace platform
