#pragma once

#include "Platform/Media/FrameView.h"

#include <QImage>
#include <functional>
#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoSink;
class QVideoFrame;

namespace platform {

// The pictures of the machine's default camera. Handlers run on the main thread.
class CameraFeed : public FrameSource {
public:
    // Whether the machine has a camera at all; asks the media devices each time.
    static bool isCameraAvailable();
    // None without a camera.
    static std::shared_ptr<CameraFeed> makeDefault();

    ~CameraFeed();
    CameraFeed(const CameraFeed&) = delete;
    CameraFeed& operator=(const CameraFeed&) = delete;

    void start();
    void stop();
    bool hasFailed() const { return failed_; }

    // The camera stopped with an error (taken by another program, unplugged).
    void setFailureHandler(std::function<void()> handler) { failureHandler_ = std::move(handler); }

private:
    CameraFeed();

    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QVideoSink> sink_;
    bool failed_ = false;
    std::function<void()> failureHandler_;
};

// Draws a camera's pictures filling its bounds (aspect fill).
class CameraPictureView : public FrameView<CameraFeed> {
public:
    explicit CameraPictureView(std::shared_ptr<CameraFeed> feed);
    const std::shared_ptr<CameraFeed>& feed() const { return source(); }
};

} // namespace platform
