#pragma once

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Painter.h"
#include "Platform/UI/View.h"

#include <QImage>
#include <QPainter>
#include <functional>
#include <memory>

class QVideoFrame;

namespace platform {

// Fixes the media backend (video frames need ffmpeg) before the first media
// object does; every maker of one calls it.
void chooseMediaBackend();

// The latest picture of a stream of video frames, and whom to tell of a new one.
class FrameSource {
public:
    // Null before the first picture.
    const QImage& currentFrame() const { return frame_; }
    void setFrameHandler(std::function<void()> handler) { frameChanged_ = std::move(handler); }

protected:
    // Keeps the frame's picture, passing over frames that give none.
    void takeFrame(const QVideoFrame& frame);
    void takeImage(QImage image);

private:
    QImage frame_;
    std::function<void()> frameChanged_;
};

// Draws the latest picture of a frame source (a video player, a camera),
// filling its bounds (aspect fill) and redrawing with each new picture. The
// source has `currentFrame()` and `setFrameHandler(fn)`; it may outlive the view.
template <class Source>
class FrameView : public View {
public:
    explicit FrameView(std::shared_ptr<Source> source) : source_(std::move(source))
    {
        if (source_)
            source_->setFrameHandler([this] { setNeedsDisplay(); });
    }
    ~FrameView() override
    {
        if (source_)
            source_->setFrameHandler({});
    }

    void draw(Painter& painter, const Rect&) override
    {
        if (!source_ || source_->currentFrame().isNull())
            return;
        const QImage& frame = source_->currentFrame();
        const Rect target = ImageView::imageRect({double(frame.width()), double(frame.height())}, bounds(),
                                                 ContentMode::scaleAspectFill);
        painter.qpainter().drawImage(target.toQt(), frame);
    }

protected:
    const std::shared_ptr<Source>& source() const { return source_; }
    bool redrawsOnSizeChange() const override { return true; }
    bool keepsPainting() const override { return false; }

private:
    std::shared_ptr<Source> source_;
};

} // namespace platform
