#pragma once

#include "Model/Element/ImageElement.h"
#include "Model/Resource/ImageResource.h"
#include "Platform/UI/ImageView.h"
#include "Views/Element/ElementView.h"

#include <functional>

namespace player {

// The width, in points, to ask the media cache for: the element's share of the main screen.
double preferredImageWidth(const Element& element);

// An image element's picture, from its resource (res), a collection field (db:
// an image resource name or a remote address) or a variable naming a local
// file. Other sources fail. The completion may run on any thread.
void elementImage(const ImageElement& element, ImageResource::Completion completion);
// The resource elementImage asks; null where it answers a failure.
std::shared_ptr<ImageResource> elementImageResource(const ImageElement& element);

// A picture at the full width its parent gives, as tall as its aspect ratio
// asks; an activity indicator shows until the first answer, which for a
// picture at hand comes at once.
class ImageElementView : public ElementView {
public:
    explicit ImageElementView(std::shared_ptr<Element> element);
    // Lets go of a fetch still waiting: nobody will see its picture.
    ~ImageElementView() override;

    std::shared_ptr<ImageElement> imageElement() const;
    platform::ImageView& imageView() const { return *imageView_; }
    // Null once the first answer came.
    platform::View* activityIndicator() const { return indicator_.lock().get(); }

    // Fetches the picture again for the record the element now stands on. Only
    // the answer to the latest fetch is shown: a slower answer for the row a
    // reused list cell showed before is dropped. A picture of another source
    // than the one shown is cleared at once, its room kept until the answer.
    void reloadImage();
    void reloadContent() override { reloadImage(); }
    // Inside a row of the app's table, has the table measure the row again: at
    // once (with the rows in sight) when the row is wholly in sight, else at the
    // table's next layout pass.
    void layoutTableView();

    void layoutSubviews() override;
    // A row in sight fetches first; one that left lets go of its waiting
    // fetch and fetches again when it comes back.
    void rowSightChanged(platform::TableViewCellSight sight) override;

private:
    void setPicture(ImageResource::Picture picture);
    // Fits the image view's height to the picture's aspect ratio (none: no height).
    void updateImageConstraints();
    // Takes the picture, whether it came at once (before the fetch returned).
    using Answer = std::function<void(bool success, ImageResource::Picture picture, bool atOnce)>;
    // Fetches from `resource` (null: a failure). An answer at hand runs at
    // once; a later one, from any thread, on the main queue while the view lives.
    void fetchPicture(const std::shared_ptr<ImageResource>& resource, Answer answer);

    std::shared_ptr<platform::ImageView> imageView_ = std::make_shared<platform::ImageView>();
    std::weak_ptr<platform::View> indicator_;
    // The height-to-width ratio the image view is constrained to.
    std::optional<double> appliedRatio_;
    // Counts the fetches, so that an answer can tell whether a later fetch replaced it.
    int fetches_ = 0;
    // What the latest fetch asked for, so that a reload for another picture clears the shown one.
    QString source_;
    // The list row the latest fetch was for (-1 outside a list).
    int row_ = -1;
    // The latest fetch's say over its download.
    std::shared_ptr<platform::RequestTicket> ticket_;
    // The latest fetch has not answered yet.
    bool waiting_ = false;
    // It was let go of as its row left.
    bool letGo_ = false;
    // It answered nothing, let go of: fetched again once the row is back.
    bool fetchAgain_ = false;
};

} // namespace player
