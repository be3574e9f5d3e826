#include "Views/Element/VideoElementView.h"

#include "Generated/L10n.h"
#include "Managers/CollectionManager.h"
#include "Managers/ResourceManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/TapGestureRecognizer.h"
#include "Platform/UI/Toast.h"
#include "Utils/ViewSearch.h"
#include "Views/Element/ElementActionDispatch.h"
#include "Views/Element/ImageElementView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <list>
#include <utility>
#include <unordered_map>
#include <vector>

namespace player {

namespace {

using Frame = std::shared_ptr<const platform::Image>;

// First frames by video address. A scrolled list shows the same videos over
// and over: each is read once (one reader however many rows wait for it) and
// kept in a small cache, least recently used out, so reused rows don't start
// a media player again. Only a frame turned by its video's turn is kept: one
// that came before the turn is shown meanwhile, and its reader goes on until
// the turn comes, even once no row waits for it.
class FirstFrames {
public:
    struct Request {
        QUrl url;
        // `last`: no other answer follows.
        std::function<void(Frame, bool last)> done;
        ~Request() { FirstFrames::shared().release(url); }
    };

    static FirstFrames& shared()
    {
        // Never destroyed: readers must not be taken apart after the application.
        static auto* frames = new FirstFrames;
        return *frames;
    }

    Frame cached(const QUrl& url)
    {
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            if (it->first == url) {
                cache_.splice(cache_.begin(), cache_, it);
                return cache_.front().second;
            }
        }
        return nullptr;
    }

    // `done` runs with the frame as it is read, last once it is upright or
    // can't be turned (null when unreadable), unless the request was dropped
    // before.
    std::shared_ptr<Request> read(const QUrl& url, std::function<void(Frame, bool last)> done)
    {
        auto request = std::make_shared<Request>();
        request->url = url;
        request->done = std::move(done);
        const QString key = url.toString();
        auto& pending = pending_[key];
        pending.waiters.push_back(request);
        if (pending.reader) {
            if (pending.unturned)
                request->done(pending.unturned, false);
            return request;
        }
        auto reader = platform::VideoPlayer::firstFrame(url, [this, url](QImage frame, platform::PictureTurn turn) {
            answer(url, std::move(frame), turn);
        });
        // Looked up again: an answer given at once has already taken the entry away.
        if (auto it = pending_.find(key); it != pending_.end() && !it->second.reader)
            it->second.reader = std::move(reader);
        return request;
    }

    int readers() const { return int(pending_.size()); }

private:
    struct Pending {
        std::shared_ptr<platform::VideoPlayer> reader;
        std::vector<std::weak_ptr<Request>> waiters;
        // Shown while its turn is read.
        Frame unturned;
    };

    static constexpr int maxFrames = 24;
    static constexpr qsizetype maxBytes = 64 * 1024 * 1024;

    void answer(const QUrl& url, QImage frame, platform::PictureTurn turn)
    {
        auto it = pending_.find(url.toString());
        if (it == pending_.end())
            return;
        Frame cover = frame.isNull() ? nullptr : std::make_shared<const platform::Image>(std::move(frame));
        if (turn == platform::PictureTurn::pending) {
            it->second.unturned = cover;
            // A waiter's answer may start other reads.
            const auto waiters = it->second.waiters;
            for (const auto& waiter : waiters) {
                if (auto request = waiter.lock(); request && request->done && cover)
                    request->done(cover, false);
            }
            return;
        }
        Pending pending = std::move(it->second);
        pending_.erase(it);
        // Runs inside the reader's own handler: drop the reader only later.
        platform::DispatchQueue::main().async([reader = std::move(pending.reader)] {});
        if (cover && turn == platform::PictureTurn::known)
            store(url, cover);
        for (const auto& waiter : pending.waiters) {
            if (auto request = waiter.lock(); request && request->done)
                request->done(cover, true);
        }
    }

    // Nobody waits for the frame any more: stop reading it, unless only its
    // turn is missing, which then comes for the cache.
    void release(const QUrl& url)
    {
        auto it = pending_.find(url.toString());
        if (it == pending_.end() || it->second.unturned)
            return;
        for (const auto& waiter : it->second.waiters) {
            if (!waiter.expired())
                return;
        }
        pending_.erase(it);
    }

    void store(const QUrl& url, const Frame& cover)
    {
        cache_.emplace_front(url, cover);
        qsizetype bytes = 0;
        int count = 0;
        for (auto it = cache_.begin(); it != cache_.end();) {
            bytes += it->second->pixels().sizeInBytes();
            if (++count > 1 && (count > maxFrames || bytes > maxBytes))
                it = cache_.erase(it);
            else
                ++it;
        }
    }

    std::unordered_map<QString, Pending> pending_;
    std::list<std::pair<QUrl, Frame>> cache_;
};

} // namespace

int VideoElementView::firstFrameReaders()
{
    return FirstFrames::shared().readers();
}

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

    fetchThumbnail();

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

void VideoElementView::fetchThumbnail()
{
    refetch_ = Refetch::none;
    auto video = videoElement();
    auto thumb = video ? elementThumbResource(*video) : nullptr;
    if (!thumb) {
        remoteThumbnail();
        return;
    }
    auto ticket = std::make_shared<platform::RequestTicket>();
    ticket->setPriority(fetchPriority(rowSight()));
    thumbTicket_ = ticket;
    thumb->image(
        preferredImageWidth(*video),
        [this, alive = lifetime(), binding = binding_, ticket](bool success, ImageResource::Picture picture) {
            platform::DispatchQueue::main().async([this, alive, binding, success, picture, ticket] {
                if (alive.expired() || binding != binding_ || ticket != thumbTicket_)
                    return;
                thumbTicket_.reset();
                if (success) {
                    setupThumbnail(picture, false);
                } else if (ticket->isLetGo()) {
                    // Let go of as the row left: asked again once it is back.
                    if (rowSight() == platform::TableViewCellSight::left)
                        refetch_ = Refetch::thumbnail;
                    else
                        fetchThumbnail();
                } else {
                    remoteThumbnail();
                }
            });
        },
        ticket);
}

void VideoElementView::rowSightChanged(platform::TableViewCellSight sight)
{
    ElementView::rowSightChanged(sight);
    if (sight == platform::TableViewCellSight::left) {
        if (thumbTicket_)
            thumbTicket_->letGo();
        // Dropping the request stops the reader, unless another row waits for it.
        if (frameRequest_) {
            frameRequest_.reset();
            refetch_ = Refetch::firstFrame;
        }
        return;
    }
    switch (std::exchange(refetch_, Refetch::none)) {
    case Refetch::thumbnail:
        fetchThumbnail();
        return;
    case Refetch::firstFrame:
        remoteThumbnail();
        return;
    case Refetch::none:
        break;
    }
    if (thumbTicket_ && !thumbTicket_->isLetGo())
        thumbTicket_->setPriority(fetchPriority(sight));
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
    asked_ = false;
    dropPlayer();
    frameRequest_.reset();
    if (thumbTicket_)
        thumbTicket_->letGo();
    thumbTicket_.reset();
    refetch_ = Refetch::none;
    // Bound again, its row is at least near.
    if (rowSight() == platform::TableViewCellSight::left)
        ElementView::rowSightChanged(platform::TableViewCellSight::near);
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
    if (thumbTicket_)
        thumbTicket_->letGo();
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
    auto resource = ownVideoResource();
    const auto url = resource ? resource->videoUrl() : std::nullopt;
    if (url) {
        if (auto known = FirstFrames::shared().cached(*url)) {
            setupThumbnail(known, false);
            return;
        }
    }
    // Read asynchronously: a remote video would hold the screen up while the network answers.
    setupThumbnail(playImage(), true);
    if (!url)
        return;
    frameRequest_ = FirstFrames::shared().read(*url, [this](Frame cover, bool last) {
        if (last)
            frameRequest_.reset();
        if (cover)
            setupThumbnail(cover, false);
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
    rowContentResized();
}

const QString& VideoElementView::failureText()
{
    return L10n::videoUnavailable();
}

void VideoElementView::playVideo()
{
    startPlayer(false);
}

void VideoElementView::startPlayer(bool again)
{
    auto resource = ownVideoResource();
    const auto url = resource ? resource->videoUrl() : std::nullopt;
    if (!url)
        return;
    // A retry that failed before it played keeps the place of the one before.
    resumeAtMs_ = again && avPlayer_ ? std::max(resumeAtMs_, avPlayer_->positionMs()) : 0;
    dropPlayer();
    avPlayer_ = std::make_shared<platform::VideoPlayer>(*url, again);
    avPlayer_->setFinishHandler([this] { itemDidFinishPlaying(); });
    avPlayer_->setStatusHandler([this] { playerStatusChanged(); });
    avPlayerView_ = std::make_shared<platform::VideoPlayerView>(avPlayer_);
    playerStatusChanged();
}

void VideoElementView::playerStatusChanged()
{
    if (avPlayer_ && avPlayer_->status() == platform::VideoPlayer::Status::failed && asked_) {
        asked_ = false;
        platform::Toast::show(this, failureText());
        return;
    }
    if (!avPlayer_ || avPlayer_->status() != platform::VideoPlayer::Status::readyToPlay || !avPlayerView_)
        return;
    // A video that plays and then breaks off says so, however it started.
    asked_ = true;
    if (!avPlayerView_->superview()) {
        avPlayerView_->setUserInteractionEnabled(false);
        thumbnailView_->addSubview(avPlayerView_);
        avPlayerView_->makeConstraints([](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    }
    if (const qint64 at = std::exchange(resumeAtMs_, 0); at > 0)
        avPlayer_->seekTo(at);
    avPlayer_->play();
}

void VideoElementView::videoTapped()
{
    asked_ = true;
    if (avPlayer_ && avPlayer_->status() == platform::VideoPlayer::Status::failed) {
        startPlayer(true);
        return;
    }
    if (avPlayer_ && avPlayerView_) {
        avPlayer_->setRate(avPlayer_->rate() != 0 ? 0 : 1.0);
        return;
    }
    playVideo();
}

void VideoElementView::itemDidFinishPlaying()
{
    // The action may close the screen that holds this view, or bind the view
    // to another record's video: the player is rewound before it runs.
    auto self = weak_from_this().lock();
    if (avPlayer_ && avPlayer_->isStream()) {
        // A stream can't go back to its start: the thumbnail shows again, and
        // a tap reads it anew. The player goes once its own call has returned.
        platform::DispatchQueue::main().async([ended = avPlayer_, endedView = avPlayerView_] {});
        dropPlayer();
    } else if (avPlayer_) {
        avPlayer_->seekToStart();
        avPlayer_->pause();
    }
    auto video = videoElement();
    if (video && isRunnable(video->action))
        dispatchElementAction(video->action);
}

void VideoElementView::didMoveToWindow()
{
    ElementView::didMoveToWindow();
    if (!window() && avPlayer_)
        avPlayer_->pause();
}

} // namespace player
