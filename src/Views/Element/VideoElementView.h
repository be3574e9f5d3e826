#pragma once

#include "Model/Element/VideoElement.h"
#include "Model/Resource/ImageResource.h"
#include "Model/Resource/VideoResource.h"
#include "Platform/Media/VideoPlayer.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Layout/Constraint.h"
#include "Views/Element/ElementView.h"

namespace player {

// The video of a video element: its resource (res), or a collection field
// naming a video resource or holding an address (db); none otherwise.
std::shared_ptr<VideoResource> elementVideoResource(const VideoElement& element);
// Its thumbnail resource: the image resource named by thumbRef, for source res only.
std::shared_ptr<ImageResource> elementThumbResource(const VideoElement& element);

// A video shown by its thumbnail, at the thumbnail's aspect ratio. A tap
// starts it (an onload video starts by itself); later taps pause and resume;
// at its end the element's action runs and the video goes back to its start.
class VideoElementView : public ElementView {
public:
    explicit VideoElementView(std::shared_ptr<Element> element);
    ~VideoElementView() override;

    std::shared_ptr<VideoElement> videoElement() const;
    platform::ImageView& thumbnailView() const { return *thumbnailView_; }
    const std::shared_ptr<platform::VideoPlayer>& avPlayer() const { return avPlayer_; }
    // Covers the thumbnail once the player is ready.
    const std::shared_ptr<platform::VideoPlayerView>& avPlayerView() const { return avPlayerView_; }

    // Shows the play placeholder, then the video's first frame once it is read.
    void remoteThumbnail();
    // The placeholder: a play symbol.
    static std::shared_ptr<const platform::Image> playImage();
    // First frames being read now, for every video view.
    static int firstFrameReaders();

    void playVideo();
    // A tap on a video that failed tries it again.
    void videoTapped();
    // Shown when a video the user asked for could not be played.
    static const QString& failureText();
    void itemDidFinishPlaying();

    void didMoveToWindow() override;
    // A video bound to a field follows the record its row is bound to now.
    void reloadContent() override;
    // A row that left stops reading its thumbnail, and reads it again when back.
    void rowSightChanged(platform::TableViewCellSight sight) override;

private:
    // The video of the record this view is bound to.
    std::shared_ptr<VideoResource> ownVideoResource() const;
    // Thumbnail, tap and an onload start for the video of the bound record.
    void bindVideo();
    // The thumbnail resource's picture, else the video's first frame.
    void fetchThumbnail();
    void dropPlayer();
    void startPlayer(bool again);
    void setupThumbnail(std::shared_ptr<const platform::Image> cover, bool isPlaceholder);
    void playerStatusChanged();

    std::shared_ptr<platform::Constraint> ratioConstraint_;
    // Name of the video shown; answers for another one are dropped.
    std::optional<QString> boundVideo_;
    int binding_ = 0;
    // A tap asked for the current player, or it played: its failure is told.
    bool asked_ = false;
    // Where a player that failed stood: the next plays on from there.
    qint64 resumeAtMs_ = 0;
    // Held while the first frame is read for this view; dropping it drops the answer.
    std::shared_ptr<void> frameRequest_;
    // The thumbnail resource's download while it is under way.
    std::shared_ptr<platform::RequestTicket> thumbTicket_;
    // What was let go of as the row left, to ask again once it is back.
    enum class Refetch { none, thumbnail, firstFrame };
    Refetch refetch_ = Refetch::none;

    std::shared_ptr<platform::ImageView> thumbnailView_ = std::make_shared<platform::ImageView>();
    std::shared_ptr<platform::VideoPlayer> avPlayer_;
    std::shared_ptr<platform::VideoPlayerView> avPlayerView_;
};

} // namespace player
