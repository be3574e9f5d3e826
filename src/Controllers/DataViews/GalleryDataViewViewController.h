#pragma once

#include "Controllers/DataViews/DataViewViewController.h"
#include "Platform/UI/Layout/Constraint.h"
#include "Platform/UI/PageViewController.h"
#include "Views/Element/ImageElementView.h"

#include <optional>

namespace player {

// One page of a gallery: the picture of one row in a scroll view that zooms
// from 1 to 5 times (a pinch on a phone; Ctrl+wheel or a double click on a
// desktop). The page's picture is bound to its row and shows that row's
// record; building it, also ahead of a swipe, leaves the cursor where it is.
class GalleryItemViewController : public platform::ViewController, private platform::ScrollViewDelegate {
public:
    static constexpr double minimumZoomScale = 1;
    static constexpr double maximumZoomScale = 5;
    // Where a double click zooms in to, about the point clicked.
    static constexpr double doubleTapZoomScale = 2.5;

    GalleryItemViewController();
    ~GalleryItemViewController() override;

    std::shared_ptr<platform::ScrollView> scrollView = std::make_shared<platform::ScrollView>();
    std::shared_ptr<ImageElementView> imageElementView;
    // Holds the picture in the middle until the first zoom; insets do it afterwards.
    std::shared_ptr<platform::Constraint> centerConstraint;
    // None for the empty page of an empty gallery.
    std::optional<int> pageIndex;
    // The key of the page's record, by which it finds its row in a new result.
    std::optional<qint64> recordKey;
    // The gallery's template; each page shows a copy bound to its row.
    std::shared_ptr<ImageElement> imageElement;

    void loadView() override;
    // Keeps the picture centred while it is smaller than the page.
    void centerZoomedView();
    // The page's record stands on another row now.
    void moveToRow(int row);

private:
    platform::View* viewForZooming(platform::ScrollView&) override { return imageElementView.get(); }
    void scrollViewDidZoom(platform::ScrollView&) override;
    void toggleZoom(const platform::Point& location);
};

// The rows of the section's collection as pages swiped sideways, opening on
// the row under the cursor. The page shown is the current record: a swipe
// that settles on a page moves the cursor there, and next and prev turn to
// the record they move to. The page shown holds its record's key: a new
// result (a write to the order field, a filter) moves it to its record's new
// row, so that its neighbours are that row's; when its record left the
// result, the current record's page takes its place.
class GalleryDataViewViewController : public DataViewViewController,
                                      private platform::PageViewControllerDataSource,
                                      private platform::PageViewControllerDelegate {
public:
    GalleryDataViewViewController(std::shared_ptr<DataView> dataView, std::shared_ptr<DataViewSection> section);
    ~GalleryDataViewViewController() override;

    std::shared_ptr<platform::PageViewController> pageViewController;

    std::shared_ptr<GalleryDataView> galleryDataView() const;
    // A new page for the row; an empty page for a row the collection lacks.
    std::shared_ptr<GalleryItemViewController> viewController(int index) const;

    void loadView() override;
    void viewDidLoad() override;
    // Back on top after a walk to other records elsewhere (a detail's next),
    // the page shown is the current record, the one the bars act on.
    void viewWillAppear(bool animated) override;
    void handle(const std::shared_ptr<Action>& action) override;
    // The record of the page shown.
    void chooseShownRecord() override;

protected:
    // Swiping goes through the records in the collection's order.
    bool showsRecordOrder() const override { return true; }

private:
    int rowCount() const;
    std::shared_ptr<platform::ViewController> viewControllerBefore(platform::PageViewController&,
                                                                   platform::ViewController& page) override;
    std::shared_ptr<platform::ViewController> viewControllerAfter(platform::PageViewController&,
                                                                  platform::ViewController& page) override;
    int presentationCount(platform::PageViewController&) override { return rowCount(); }
    void pageViewControllerDidFinishAnimating(platform::PageViewController&, bool finished,
                                              const std::shared_ptr<platform::ViewController>& previous,
                                              bool completed) override;
    void showCurrentRecord(platform::PageViewControllerNavigationDirection direction, bool animated = true);
    void rebindPage();
    // The page shown is a record's, not the page of no record.
    bool showsRecord() const;

    // The result the pages stand for: its number, how many of its rows were
    // in and whether that was all of them.
    quint64 pagedResult_ = 0;
    int pagedRows_ = -1;
    bool pagedComplete_ = false;
};

} // namespace player
