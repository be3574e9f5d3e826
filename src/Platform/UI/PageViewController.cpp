/*
 * Shows one current page inside a paging scroll view and asks the data source for its neighbours
 * only when a drag begins. placePages lays out before, current and after side by side, and sets
 * the content size and offset so that the current page is in view. When the drag, or the
 * deceleration after it, ends, settle picks the page nearest the offset and makes it current with
 * the appearance calls. It then drops the neighbours again and tells the delegate. A wheel or
 * trackpad turns pages through turnByWheel, which gathers travel and calls setViewControllers, so
 * the page changes at once with no scrolling.
 */
#include "Platform/UI/PageViewController.h"

#include <QDateTime>
#include <cmath>

namespace platform {

namespace {
// Wheel travel that turns a page, and the pause before the next turn, so that a
// trackpad's stream of small steps turns one page at a time.
constexpr double wheelTurnDistance = 40;
constexpr qint64 wheelTurnPauseMs = 300;
} // namespace

class PageViewController::PagerScrollView : public ScrollView {
public:
    explicit PagerScrollView(PageViewController& owner, const Rect& frame) : ScrollView(frame), owner_(owner) {}
    bool scrollByWheel(double dx, double dy) override
    {
        // Wheel deltas along the paging axis become page turns instead of scrolling; the return
        // value tells the scroll view whether the wheel was used.
        return owner_.turnByWheel(owner_.orientation_ == PageViewControllerNavigationOrientation::horizontal ? dx : dy);
    }

private:
    PageViewController& owner_;
};

PageViewController::PageViewController(PageViewControllerNavigationOrientation orientation)
    : orientation_(orientation)
{
}

PageViewController::~PageViewController()
{
    // The scroll view's delegate pointer to this controller is cleared so that the scroll view
    // does not keep a pointer to a destroyed controller.
    if (scroll_)
        scroll_->setDelegate(nullptr);
}

std::vector<std::shared_ptr<ViewController>> PageViewController::viewControllers() const
{
    if (!current_)
        return {};
    return {current_};
}

std::vector<ViewController*> PageViewController::childrenForAppearance() const
{
    if (current_)
        return {current_.get()};
    return {};
}

double PageViewController::pageLength() const
{
    if (!scroll_)
        return 0;
    const Size s = scroll_->bounds().size;
    return orientation_ == PageViewControllerNavigationOrientation::horizontal ? s.width : s.height;
}

void PageViewController::loadView()
{
    ViewController::loadView();
    // Starts at the view's bounds; viewDidLayoutSubviews keeps it matched to them afterwards.
    scroll_ = std::make_shared<PagerScrollView>(*this, view()->bounds());
    scroll_->setPagingEnabled(true);
    // Bouncing lets the pager drag along its axis even when the content is one page long, which it
    // is until the neighbours arrive.
    if (orientation_ == PageViewControllerNavigationOrientation::horizontal)
        scroll_->setAlwaysBounceHorizontal(true);
    else
        scroll_->setAlwaysBounceVertical(true);
    scroll_->setDelegate(this);
    view()->addSubview(scroll_);
    placePages();
}

void PageViewController::viewDidLayoutSubviews()
{
    if (!scroll_)
        return;
    scroll_->setFrame(viewIfLoaded()->bounds());
    placePages();
}

void PageViewController::addPage(const std::shared_ptr<ViewController>& page)
{
    // Null is ignored, and a page that is already this controller's child is not added twice.
    if (!page || page->parent() == this)
        return;
    addChild(page);
    // Before the scroll view exists, the page's view stays unattached; placePages adds it later.
    if (scroll_)
        scroll_->addSubview(page->view());
    page->didMoveToParent(this);
}

void PageViewController::removePage(const std::shared_ptr<ViewController>& page)
{
    if (!page)
        return;
    page->willMoveToParent(nullptr);
    // The view is taken out only while it sits in this scroll view; elsewhere it is left where it
    // is.
    if (View* v = page->viewIfLoaded(); v && v->superview() == scroll_.get())
        v->removeFromSuperview();
    page->removeFromParent();
}

void PageViewController::placePages()
{
    if (!scroll_)
        return;
    const Size size = scroll_->bounds().size;
    const bool horizontal = orientation_ == PageViewControllerNavigationOrientation::horizontal;
    double at = 0;
    // The order is fixed as before, current, after. e.g. with all three on a 320-wide horizontal
    // pager, the frames start at 0, 320 and 640, the content is 960 wide and the offset is 320.
    for (const auto* page : {&before_, &current_, &after_}) {
        if (!*page)
            continue;
        auto v = (*page)->view();
        if (v->superview() != scroll_.get())
            scroll_->addSubview(v);
        v->setFrame(horizontal ? Rect(at, 0, size.width, size.height) : Rect(0, at, size.width, size.height));
        at += horizontal ? size.width : size.height;
    }
    scroll_->setContentSize(horizontal ? Size(at, size.height) : Size(size.width, at));
    // The offset is one page length when a before page exists and 0 otherwise, so the current page
    // is the one in view.
    const double offset = before_ ? (horizontal ? size.width : size.height) : 0;
    // While a finger drags or the view coasts, the offset is left alone so the gesture is not
    // pulled away.
    if (!scroll_->isDragging() && !scroll_->isDecelerating())
        scroll_->setContentOffset(horizontal ? Point(offset, 0) : Point(0, offset));
}

void PageViewController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers,
                                            PageViewControllerNavigationDirection, bool, std::function<void(bool)> completion)
{
    // Neighbours left from an interrupted drag are removed first, so only the new current page
    // remains.
    dropNeighbours();
    auto next = controllers.empty() ? nullptr : controllers.front();
    auto old = current_;
    // Setting the page already shown skips the life-cycle calls, but completion is still called
    // with true.
    if (next != old) {
        const bool shown = isAppearingOrVisible();
        if (shown && next)
            next->loadViewIfNeeded();
        if (shown && old)
            old->beginAppearanceTransition(false, false);
        if (shown && next)
            next->beginAppearanceTransition(true, false);
        // current_ changes before the views are swapped so that placePages lays out the new page.
        current_ = next;
        removePage(old);
        addPage(next);
        placePages();
        if (shown && old)
            old->endAppearanceTransition();
        if (shown && next)
            next->endAppearanceTransition();
    }
    if (completion)
        completion(true);
}

void PageViewController::dropNeighbours()
{
    // The locals keep the neighbour pages alive while removePage detaches them.
    auto before = std::move(before_);
    auto after = std::move(after_);
    before_.reset();
    after_.reset();
    removePage(before);
    removePage(after);
}

bool PageViewController::turnByWheel(double delta)
{
    // No turn happens without a page or a data source, or during a drag or coast; false lets the
    // wheel event go elsewhere.
    if (!current_ || !dataSource_ || delta == 0 || scroll_->isDragging() || scroll_->isDecelerating())
        return false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Within 300 ms of the last turn the wheel is consumed without gathering travel, so the tail
    // of one flick does not turn a second page.
    if (now - lastWheelTurnMs_ < wheelTurnPauseMs)
        return true;
    // A change of direction restarts the count; e.g. a travel of 30 followed by a step of -5 gives
    // -5, not 25.
    if ((wheelTravel_ > 0) != (delta > 0))
        wheelTravel_ = 0;
    wheelTravel_ += delta;
    // Below 40 the step is consumed but no page turns; e.g. steps of 15, 15 and 15 turn a page on
    // the third, at a travel of 45.
    if (std::abs(wheelTravel_) < wheelTurnDistance)
        return true;
    const bool forward = wheelTravel_ > 0;
    wheelTravel_ = 0;
    auto next = forward ? dataSource_->viewControllerAfter(*this, *current_)
                        : dataSource_->viewControllerBefore(*this, *current_);
    // At either end nothing turns and false lets the wheel through; the pause clock is not
    // restarted.
    if (!next)
        return false;
    lastWheelTurnMs_ = now;
    auto previous = current_;
    setViewControllers({next}, forward ? PageViewControllerNavigationDirection::forward
                                       : PageViewControllerNavigationDirection::reverse,
                       true);
    // The delegate hears of a wheel turn as if it were a finished and completed swipe.
    if (delegate_)
        delegate_->pageViewControllerDidFinishAnimating(*this, true, previous, true);
    return true;
}

void PageViewController::scrollViewWillBeginDragging(ScrollView&)
{
    if (!current_ || !dataSource_)
        return;
    dropNeighbours();
    // Either neighbour may be null at an end of the pages; addPage ignores null.
    before_ = dataSource_->viewControllerBefore(*this, *current_);
    after_ = dataSource_->viewControllerAfter(*this, *current_);
    addPage(before_);
    addPage(after_);
    placePages();
    // The shown page stays where the finger holds it.
    const double offset = before_ ? pageLength() : 0;
    scroll_->setContentOffset(orientation_ == PageViewControllerNavigationOrientation::horizontal ? Point(offset, 0)
                                                                                                  : Point(0, offset));
}

void PageViewController::scrollViewDidEndDragging(ScrollView&, bool decelerate)
{
    // With deceleration, settling waits for scrollViewDidEndDecelerating instead.
    if (!decelerate)
        settle();
}

void PageViewController::scrollViewDidEndDecelerating(ScrollView&)
{
    settle();
}

void PageViewController::settle()
{
    const double length = pageLength();
    if (length <= 0 || !current_)
        return;
    const Point offset = scroll_->contentOffset();
    const double along = orientation_ == PageViewControllerNavigationOrientation::horizontal ? offset.x : offset.y;
    // Rounds to the nearest page; e.g. with a length of 320 and an offset of 500, 500/320 ≈ 1.56
    // gives index 2.
    const int index = static_cast<int>(std::lround(along / length));
    // Lists only the pages present, so index 1 is the current page only when a before page exists.
    std::vector<std::shared_ptr<ViewController>> order;
    for (const auto& p : {before_, current_, after_})
        if (p)
            order.push_back(p);
    // An index outside the pages present falls back to the current page, which makes the result no
    // change.
    auto landed = index >= 0 && index < int(order.size()) ? order[size_t(index)] : current_;
    auto previous = current_;
    const bool completed = landed != previous;
    if (completed) {
        const bool shown = isAppearingOrVisible();
        if (shown) {
            previous->beginAppearanceTransition(false, true);
            landed->beginAppearanceTransition(true, true);
        }
        current_ = landed;
        // The landed page leaves its neighbour slot so that dropNeighbours does not remove it.
        if (before_ == landed)
            before_.reset();
        if (after_ == landed)
            after_.reset();
        if (shown) {
            previous->endAppearanceTransition();
            landed->endAppearanceTransition();
        }
        // The old page is detached only after the end-appearance calls.
        removePage(previous);
    }
    // Any remaining neighbours are dropped, and the next drag asks the data source again.
    dropNeighbours();
    placePages();
    // The delegate is told even when the page did not change; finished is always true, and
    // completed says whether the page changed.
    if (delegate_)
        delegate_->pageViewControllerDidFinishAnimating(*this, true, previous, completed);
}

} // namespace platform
