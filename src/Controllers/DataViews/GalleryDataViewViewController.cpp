/*
 * Pages through the rows of the section's collection with a horizontal page view controller. Each
 * page is a GalleryItemViewController holding a row index, its record key and a copy of the
 * gallery's image template bound to that row, inside a zooming scroll view. The gallery builds
 * pages on demand for the data source, seeks the collection when a swipe completes, and turns to
 * the current record on next, prev and reappearing. Collection updates, set actions, arriving rows
 * and filters all go through rebindPage. It compares the result generation, row count and
 * completeness it remembers, skips an unchanged result, and otherwise moves, keeps or replaces the
 * page shown.
 */
#include "Controllers/DataViews/GalleryDataViewViewController.h"

#include "Constants/Constants.h"
#include "Factories/ElementFactory.h"
#include "Managers/CollectionManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/TapGestureRecognizer.h"

#include <algorithm>

namespace player {

using platform::ConstraintMaker;
using platform::Point;

// --- page ---------------------------------------------------------------------

GalleryItemViewController::GalleryItemViewController() = default;

GalleryItemViewController::~GalleryItemViewController()
{
    // The scroll view is held by shared pointer and can outlive the page, so it is left without a
    // delegate pointing at a destroyed object.
    scrollView->setDelegate(nullptr);
}

void GalleryItemViewController::loadView()
{
    platform::ViewController::loadView();
    platform::View* root = view().get();
    root->addSubview(scrollView);
    scrollView->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(root); });
    scrollView->setMinimumZoomScale(minimumZoomScale);
    scrollView->setMaximumZoomScale(maximumZoomScale);
    scrollView->setDelegate(this);

    std::shared_ptr<ImageElement> picture;
    // A page without a template or a row index, such as the empty page, gets no picture and stops
    // after the scroll view.
    if (imageElement && pageIndex) {
        picture = std::dynamic_pointer_cast<ImageElement>(imageElement->copy());
        if (picture)
            picture->setAssociatedRowPosition(*pageIndex);
    }
    {
        // The cursor sits on the page's row only while the element view is built, so the view
        // reads that row. The scoped seek ends with the block, which lets pages be built ahead of
        // a swipe without moving the cursor.
        std::optional<CollectionResource::ScopedSeek> onRow;
        if (auto collection = picture ? CollectionManager::current() : nullptr)
            onRow.emplace(collection, *pageIndex);
        imageElementView = std::dynamic_pointer_cast<ImageElementView>(
            picture ? ElementFactory::elementView(picture) : nullptr);
    }
    if (!imageElementView)
        return;
    platform::ScrollView* scroll = scrollView.get();
    scroll->addSubview(imageElementView);
    imageElementView->makeConstraints([&](ConstraintMaker& make) {
        make.width().equalTo(scroll->widthAnchor());
        make.left().equalTo(scroll);
        // Where the picture rests once the centring constraint is gone.
        make.top().equalTo(scroll).priority(platform::LayoutPriority::defaultLow);
        // Kept so that the first zoom can hand centring over to content insets.
        centerConstraint = make.centerY().equalTo(scroll->centerYAnchor()).constraint();
    });

    // The recognizer captures only a weak pointer, so it does not keep its own page alive.
    std::weak_ptr<platform::ViewController> weakSelf = weak_from_this();
    auto doubleTap = std::make_shared<platform::TapGestureRecognizer>([weakSelf](platform::GestureRecognizer& tap) {
        if (auto self = std::static_pointer_cast<GalleryItemViewController>(weakSelf.lock()))
            self->toggleZoom(tap.locationInView(self->scrollView.get()));
    });
    doubleTap->setNumberOfTapsRequired(2);
    scroll->addGestureRecognizer(doubleTap);
}

void GalleryItemViewController::moveToRow(int row)
{
    pageIndex = row;
    if (!imageElementView)
        return;
    // Rebinds the existing copy and reloads its image in place, keeping the element view and its
    // constraints.
    if (auto picture = imageElementView->element())
        picture->setAssociatedRowPosition(row);
    imageElementView->reloadImage();
}

void GalleryItemViewController::scrollViewDidZoom(platform::ScrollView&)
{
    // Turned off once; after that the low-priority top constraint holds the picture and insets
    // centre it.
    if (centerConstraint && centerConstraint->isActive()) {
        centerConstraint->deactivate();
        if (auto* root = viewIfLoaded())
            root->layoutIfNeeded();
    }
    centerZoomedView();
}

void GalleryItemViewController::centerZoomedView()
{
    platform::View* zoomed = imageElementView.get();
    if (!zoomed)
        return;
    platform::ScrollView& s = *scrollView;
    // The picture as shown: its laid-out frame at the zoom scale.
    const double shownWidth = zoomed->frame().width() * s.zoomScale();
    const double shownHeight = zoomed->frame().height() * s.zoomScale();
    platform::EdgeInsets insets = s.contentInset();
    // Centres on each axis only while the picture fits. For example, a frame 600 high with content
    // 400 high gives a top inset of 100; a picture taller than the frame, or one of zero height,
    // gets 0 and scrolls.
    insets.top = s.frame().height() >= shownHeight && zoomed->frame().height() > 0
        ? s.frame().height() / 2 - s.contentSize().height / 2
        : 0;
    insets.left = s.frame().width() >= shownWidth && zoomed->frame().width() > 0
        ? s.frame().width() / 2 - s.contentSize().width / 2
        : 0;
    s.setContentInset(insets);
    // New insets change the scrollable range, so the current offset is clamped back into it.
    const Point min = s.minimumContentOffset();
    const Point max = s.maximumContentOffset();
    const Point offset = s.contentOffset();
    s.setContentOffset({std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)});
}

void GalleryItemViewController::toggleZoom(const Point& location)
{
    if (!imageElementView)
        return;
    platform::ScrollView& s = *scrollView;
    // A double click at any zoom above 1 returns to 1; only at 1 does it zoom in.
    if (s.zoomScale() > minimumZoomScale) {
        s.setZoomScale(minimumZoomScale);
        return;
    }
    // The point of the picture under the click comes to the middle of the page.
    const platform::Rect before = imageElementView->frame();
    // The click point measured in the unzoomed picture. If (100, 50) is clicked, at 2.5 that point
    // lies 250 past the picture's new left edge. Subtracting half of a 320-wide bounds leaves an
    // offset 90 past that edge, clamped to the scrollable range.
    const Point inPicture(location.x - before.x(), location.y - before.y());
    s.setZoomScale(doubleTapZoomScale);
    const platform::Rect after = imageElementView->frame();
    const double z = s.zoomScale();
    const Point min = s.minimumContentOffset();
    const Point max = s.maximumContentOffset();
    s.setContentOffset({std::clamp(after.x() + inPicture.x * z - s.bounds().width() / 2, min.x, max.x),
                        std::clamp(after.y() + inPicture.y * z - s.bounds().height() / 2, min.y, max.y)});
}

// --- gallery ------------------------------------------------------------------

GalleryDataViewViewController::GalleryDataViewViewController(std::shared_ptr<DataView> dataView,
                                                             std::shared_ptr<DataViewSection> section)
    : DataViewViewController(std::move(dataView), std::move(section))
{
}

GalleryDataViewViewController::~GalleryDataViewViewController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The pager can outlive the gallery, so it is left without pointers back into it.
    if (pageViewController) {
        pageViewController->setDataSource(nullptr);
        pageViewController->setDelegate(nullptr);
    }
}

std::shared_ptr<GalleryDataView> GalleryDataViewViewController::galleryDataView() const
{
    return std::dynamic_pointer_cast<GalleryDataView>(dataView);
}

int GalleryDataViewViewController::rowCount() const
{
    auto c = collection();
    return c ? c->count() : 0;
}

void GalleryDataViewViewController::loadView()
{
    DataViewViewController::loadView();
    platform::View* root = view().get();
    pageViewController = std::make_shared<platform::PageViewController>(platform::PageViewControllerNavigationOrientation::horizontal);
    pageViewController->setDataSource(this);
    pageViewController->setDelegate(this);
    // Child containment order: add the child, add its view, then report didMoveToParent.
    addChild(pageViewController);
    auto pages = pageViewController->view();
    root->addSubview(pages);
    // The pages fill the area of the frame's content scroll view; the bars are then brought
    // forward so they stay above the pages.
    pages->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(contentScrollView.get()); });
    pageViewController->didMoveToParent(this);
    root->bringSubviewToFront(topBarsContainerView.get());
    root->bringSubviewToFront(bottomBarsContainerView.get());

    auto& notifications = platform::NotificationCenter::defaultCenter();
    // Both notifications lead to rebindPage, on the queue that posted them.
    for (const QString& name : {Constants::Notifications::collectionUpdated, Constants::Notifications::setAction})
        notifications.addObserver(this, name, platform::ObserverQueue::posting,
                                  [this](const platform::Notification&) { rebindPage(); });
    observeCollectionGrowth([this] { rebindPage(); });
}

void GalleryDataViewViewController::viewDidLoad()
{
    DataViewViewController::viewDidLoad();
    auto c = collection();
    if (!c)
        return;
    // Opens on the cursor's row; an out-of-range position yields the empty page.
    pageViewController->setViewControllers({viewController(c->currentPosition())},
                                           platform::PageViewControllerNavigationDirection::forward, true);
    // Snapshot of the result the first page stands for, so rebindPage does nothing until that
    // result changes.
    pagedResult_ = c->resultGeneration();
    pagedRows_ = c->count();
    pagedComplete_ = c->isComplete();
    showAwaitingRecord(showsRecord());
}

bool GalleryDataViewViewController::showsRecord() const
{
    const auto shown = pageViewController ? pageViewController->viewControllers()
                                          : std::vector<std::shared_ptr<platform::ViewController>>{};
    auto* page = shown.empty() ? nullptr : dynamic_cast<GalleryItemViewController*>(shown.front().get());
    // A page without a row index is the empty page.
    return page && page->pageIndex;
}

void GalleryDataViewViewController::rebindPage()
{
    auto c = collection();
    if (!c || !pageViewController)
        return;
    // The read may end without a row: nothing is awaited any more.
    showAwaitingRecord(showsRecord());
    // A read that ends without another row still decides the page: its
    // record may be gone from the result.
    if (c->resultGeneration() == pagedResult_ && c->count() == pagedRows_ && c->isComplete() == pagedComplete_)
        return;
    pagedResult_ = c->resultGeneration();
    pagedRows_ = c->count();
    pagedComplete_ = c->isComplete();
    const auto shown = pageViewController->viewControllers();
    auto* page = shown.empty() ? nullptr : dynamic_cast<GalleryItemViewController*>(shown.front().get());
    if (!page)
        return;
    if (!page->pageIndex) {
        // The page of no record gives way to the current record's once its row is in.
        if (c->hasCurrentRecord() && !c->isCurrentOutsideResult()) {
            pageViewController->setViewControllers({viewController(c->currentPosition())},
                                                   platform::PageViewControllerNavigationDirection::forward, false);
            showAwaitingRecord(showsRecord());
        }
        return;
    }
    if (!c->hasChosenRecord() && c->hasCurrentRecord() && !c->isCurrentOutsideResult()) {
        // The user chose no page: the gallery shows the first record of the
        // new result, the nearest one closest first.
        if (page->pageIndex != c->currentPosition() || page->recordKey != c->currentKey())
            pageViewController->setViewControllers({viewController(c->currentPosition())},
                                                   platform::PageViewControllerNavigationDirection::forward, false);
        return;
    }
    // Reached when the user chose a record or the current record is not in the result. A page with
    // a key finds its record's new row; a page without one keeps its index while that row still
    // exists.
    std::optional<int> row;
    if (page->recordKey)
        row = c->rowOfKey(*page->recordKey);
    else if (*page->pageIndex < c->count())
        row = page->pageIndex;
    if (row) {
        // Updating the index in place makes the data source build the new row's neighbours. For
        // example, key 42 moving from row 3 to row 7 makes a back swipe show row 6.
        if (*row != *page->pageIndex)
            page->moveToRow(*row);
        return;
    }
    // Its record may be among the rows still to come.
    if (!c->isComplete())
        return;
    // The result is complete and the page's record is gone from it, so the current record's page
    // replaces it without animation.
    pageViewController->setViewControllers({viewController(c->currentPosition())},
                                           platform::PageViewControllerNavigationDirection::forward, false);
}

void GalleryDataViewViewController::viewWillAppear(bool animated)
{
    DataViewViewController::viewWillAppear(animated);
    // Only after viewDidLoad has set the first page.
    if (pageViewController && !pageViewController->viewControllers().empty())
        showCurrentRecord(platform::PageViewControllerNavigationDirection::forward, false);
}

void GalleryDataViewViewController::handle(const std::shared_ptr<Action>& action)
{
    DataViewViewController::handle(action);
    if (!action || !pageViewController)
        return;
    if (action->actionType == ActionType::filter) {
        // The search box may take the same action after this screen: once
        // both have, the page shows what the search found.
        platform::DispatchQueue::main().async([weak = weak_from_this()] {
            if (auto self = std::static_pointer_cast<GalleryDataViewViewController>(weak.lock()))
                self->rebindPage();
        });
        return;
    }
    // The base handle has moved the cursor; the page turns with the matching animation direction.
    if (action->actionType == ActionType::next)
        showCurrentRecord(platform::PageViewControllerNavigationDirection::forward);
    else if (action->actionType == ActionType::prev)
        showCurrentRecord(platform::PageViewControllerNavigationDirection::reverse);
}

void GalleryDataViewViewController::chooseShownRecord()
{
    auto c = collection();
    const auto shown = pageViewController ? pageViewController->viewControllers()
                                          : std::vector<std::shared_ptr<platform::ViewController>>{};
    auto* page = shown.empty() ? nullptr : dynamic_cast<GalleryItemViewController*>(shown.front().get());
    if (!c || !page || !page->pageIndex)
        return;
    // A shown record that is already current is chosen as it stands; otherwise the cursor seeks to
    // the page's row.
    if (page->recordKey && c->currentKey() == page->recordKey)
        c->chooseCurrent();
    else
        c->seek(*page->pageIndex);
}

void GalleryDataViewViewController::showCurrentRecord(platform::PageViewControllerNavigationDirection direction,
                                                      bool animated)
{
    auto c = collection();
    if (!c)
        return;
    const auto shown = pageViewController->viewControllers();
    auto* page = shown.empty() ? nullptr : dynamic_cast<GalleryItemViewController*>(shown.front().get());
    // Its row may hold another record since: the page is the current record's.
    if (page && page->pageIndex == c->currentPosition() && (!page->recordKey || page->recordKey == c->currentKey()))
        return;
    // Any other page gives way to a fresh page for the current position.
    pageViewController->setViewControllers({viewController(c->currentPosition())}, direction, animated);
}

void GalleryDataViewViewController::pageViewControllerDidFinishAnimating(
    platform::PageViewController& pager, bool, const std::shared_ptr<platform::ViewController>&, bool completed)
{
    // A swipe that did not complete leaves the cursor where it was.
    if (!completed)
        return;
    const auto shown = pager.viewControllers();
    auto* page = shown.empty() ? nullptr : dynamic_cast<GalleryItemViewController*>(shown.front().get());
    if (page && page->pageIndex)
        if (auto c = collection())
            c->seek(*page->pageIndex);
}

std::shared_ptr<GalleryItemViewController> GalleryDataViewViewController::viewController(int index) const
{
    auto page = std::make_shared<GalleryItemViewController>();
    const int count = rowCount();
    // Returns the empty page when there is no section, the collection is empty, or the index is
    // out of range; with 5 rows, index 5 gets it.
    if (!dataViewSection || count <= 0 || index < 0 || index >= count)
        return page;
    page->pageIndex = index;
    // The key lets rebindPage find the record after the result is reordered.
    if (auto c = collection())
        page->recordKey = c->keyAt(index);
    if (auto gallery = galleryDataView())
        page->imageElement = gallery->mainImage;
    return page;
}

std::shared_ptr<platform::ViewController>
GalleryDataViewViewController::viewControllerBefore(platform::PageViewController&, platform::ViewController& page)
{
    auto* item = dynamic_cast<GalleryItemViewController*>(&page);
    // The first page and the empty page have nothing before them.
    if (!item || !item->pageIndex || *item->pageIndex <= 0)
        return nullptr;
    return viewController(*item->pageIndex - 1);
}

std::shared_ptr<platform::ViewController>
GalleryDataViewViewController::viewControllerAfter(platform::PageViewController&, platform::ViewController& page)
{
    auto* item = dynamic_cast<GalleryItemViewController*>(&page);
    // With 5 rows, page 4 has nothing after it, since 4 + 1 >= 5.
    if (!item || !item->pageIndex || *item->pageIndex + 1 >= rowCount())
        return nullptr;
    return viewController(*item->pageIndex + 1);
}

} // namespace player
