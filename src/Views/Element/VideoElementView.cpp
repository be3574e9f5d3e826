#include "Views/Element/VideoElementView.h"

#include "Managers/CollectionManager.h"
#include "Managers/ResourceManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/Table/TableViewCell.h"
#include "Platform/UI/TapGestureRecognizer.h"
#include "Utils/ViewSearch.h"
#include "Views/Element/ElementActionDispatch.h"
#include "Views/Element/ImageElementView.h"

#include <QPainter>
#include <QPainterPath>

namespace player {

std::shared_ptr<VideoResource> elementVideoResource(const VideoElement& element)
{
    auto byName = [](const QString& name) {
        return std::dynamic_pointer_cast<VideoResource>(ResourceManager::sharedInstance().resource(name));
    };
    switch (element.videoSrcType) {
    case SourceType::res:
        return element.videoRef ? byName(*element.videoRef) : nullptr;
    case SourceType::db: {
        auto collection = CollectionManager::current();
        if (!element.videoRef || !collection)
            return nullptr;
        const auto type = collection->fieldTypes().constFind(*element.videoRef);
        if (type == collection->fieldTypes().constEnd())
            return nullptr;
        const auto value = collection->string(*element.videoRef);
        if (!value)
            return nullptr;
        if (*type == FieldType::video)
            return byName(*value);
        if (*type == FieldType::remoteVideo)
            return VideoResource::fromUrlString(*value);
        return nullptr;
    }
    default:
        return nullptr;
    }
}

std::shared_ptr<ImageResource> elementThumbResource(const VideoElement& element)
{
    if (element.thumbSrcType != SourceType::res)
        return nullptr;
    return std::dynamic_pointer_cast<ImageResource>(ResourceManager::sharedInstance().resource(element.thumbRef));
}

VideoElementView::VideoElementView(std::shared_ptr<Element> element) : ElementView(std::move(element))
{
    bindVideo();
}

std::shared_ptr<VideoResource> VideoElementView::ownVideoResource() const
{
    auto video = videoElement();
    std::shared_ptr<VideoResource> resource;
    if (video)
        readOwnRecord([&] { resource = elementVideoResource(*video); });
    return resource;
}

void VideoElementView::bindVideo()
{
    auto video = videoElement();
    auto resource = ownVideoResource();
    boundVideo_ = resource ? resource->name() : std::nullopt;
    if (!boundVideo_)
        return;
    addSubview(thumbnailView_);
    thumbnailView_->makeConstraints([](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });

    if (auto thumb = elementThumbResource(*video)) {
        thumb->image(preferredImageWidth(*video),
                     [this, alive = lifetime(), binding = binding_](bool success, ImageResource::Picture picture) {
                         platform::DispatchQueue::main().async([this, alive, binding, success, picture] {
                             if (alive.expired() || binding != binding_)
                                 return;
                             if (success)
                                 setupThumbnail(picture, false);
                             else
                                 remoteThumbnail();
                         });
                     });
    } else {
        remoteThumbnail();
    }

    if (thumbnailView_->gestureRecognizers().empty()) {
        thumbnailView_->setUserInteractionEnabled(true);
        thumbnailView_->addGestureRecognizer(
            std::make_shared<platform::TapGestureRecognizer>([this](platform::GestureRecognizer& g) {
                if (g.state() == platform::GestureRecognizerState::ended)
                    videoTapped();
            }));
    }
    if (video->playMode == VideoPlayMode::onload)
        playVideo();
}

void VideoElementView::reloadContent()
{
    auto video = videoElement();
    if (!video || video->videoSrcType != SourceType::db)
        return;
    auto resource = ownVideoResource();
    if ((resource ? resource->name() : std::nullopt) == boundVideo_)
        return;
    ++binding_;
    dropPlayer();
    frameReader_.reset();
    if (ratioConstraint_)
        ratioConstraint_->deactivate();
    ratioConstraint_.reset();
    thumbnailView_->setImage(nullptr);
    thumbnailView_->removeFromSuperview();
    bindVideo();
}

void VideoElementView::dropPlayer()
{
    if (avPlayer_) {
        avPlayer_->setStatusHandler({});
        avPlayer_->setFinishHandler({});
        avPlayer_->pause();
    }
    if (avPlayerView_)
        avPlayerView_->removeFromSuperview();
    avPlayer_.reset();
    avPlayerView_.reset();
}

VideoElementView::~VideoElementView()
{
    if (avPlayer_) {
        avPlayer_->setStatusHandler({});
        avPlayer_->setFinishHandler({});
    }
}

std::shared_ptr<VideoElement> VideoElementView::videoElement() const
{
    return std::dynamic_pointer_cast<VideoElement>(element());
}

std::shared_ptr<const platform::Image> VideoElementView::playImage()
{
    static const auto image = [] {
        QImage pixels(128, 128, QImage::Format_ARGB32_Premultiplied);
        pixels.fill(Qt::transparent);
        QPainter p(&pixels);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 140));
        p.drawEllipse(QRectF(4, 4, 120, 120));
        QPainterPath triangle;
        triangle.moveTo(50, 36);
        triangle.lineTo(96, 64);
        triangle.lineTo(50, 92);
        triangle.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(triangle);
        p.end();
        return std::make_shared<const platform::Image>(pixels, 2);
    }();
    return image;
}

void VideoElementView::remoteThumbnail()
{
    // Read asynchronously: a remote video would hold the screen up while the network answers.
    setupThumbnail(playImage(), true);
    auto resource = ownVideoResource();
    const auto url = resource ? resource->videoUrl() : std::nullopt;
    if (!url)
        return;
    frameReader_ = platform::VideoPlayer::firstFrame(*url, [this](QImage frame) {
        // Runs inside the reader's own handler: drop the reader only later.
        platform::DispatchQueue::main().async([reader = std::move(frameReader_)] {});
        if (!frame.isNull())
            setupThumbnail(std::make_shared<const platform::Image>(std::move(frame)), false);
    });
}

void VideoElementView::setupThumbnail(std::shared_ptr<const platform::Image> cover, bool isPlaceholder)
{
    double ratio = 1.0;
    if (cover && cover->size().width > 0 && cover->size().height > 0)
        ratio = cover->size().width / cover->size().height;
    thumbnailView_->setImage(cover);
    thumbnailView_->setContentMode(isPlaceholder ? platform::ContentMode::scaleAspectFit
                                                 : platform::ContentMode::scaleAspectFill);
    if (ratioConstraint_)
        ratioConstraint_->deactivate();
    makeConstraints([&](platform::ConstraintMaker& make) {
        ratioConstraint_ = make.height().equalTo(widthAnchor()).multipliedBy(1.0 / ratio).constraint();
    });
    // The thumbnail comes after the row was measured.
    if (auto* cell = superviewOf<platform::TableViewCell>(*this))
        cell->invalidateRowHeight();
}

void VideoElementView::playVideo()
{
    auto resource = ownVideoResource();
    const auto url = resource ? resource->videoUrl() : std::nullopt;
    if (!url)
        return;
    dropPlayer();
    avPlayer_ = std::make_shared<platform::VideoPlayer>(*url);
    avPlayer_->setFinishHandler([this] { itemDidFinishPlaying(); });
    avPlayer_->setStatusHandler([this] { playerStatusChanged(); });
    avPlayerView_ = std::make_shared<platform::VideoPlayerView>(avPlayer_);
    playerStatusChanged();
}

void VideoElementView::playerStatusChanged()
{
    if (!avPlayer_ || avPlayer_->status() != platform::VideoPlayer::Status::readyToPlay || !avPlayerView_)
        return;
    if (!avPlayerView_->superview()) {
        avPlayerView_->setUserInteractionEnabled(false);
        thumbnailView_->addSubview(avPlayerView_);
        avPlayerView_->makeConstraints([](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    }
    avPlayer_->play();
}

void VideoElementView::videoTapped()
{
    if (avPlayer_ && avPlayerView_) {
        avPlayer_->setRate(avPlayer_->rate() != 0 ? 0 : 1.0);
        return;
    }
    playVideo();
}

void VideoElementView::itemDidFinishPlaying()
{
    auto video = videoElement();
    if (video && isRunnable(video->action))
        dispatchElementAction(video->action);
    if (avPlayer_) {
        avPlayer_->seekToStart();
        avPlayer_->pause();
    }
}

void VideoElementView::didMoveToWindow()
{
    ElementView::didMoveToWindow();
    if (!window() && avPlayer_)
        avPlayer_->pause();
}

} // namespace player
