#pragma once

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/UI/Animator.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Layout/LayoutGuide.h"
#include "Platform/UI/View.h"

#include <memory>
#include <optional>

namespace platform {

class ScrollView;
class PanGestureRecognizer;

// Told what a scroll view does. Not owned: clear the scroll view's delegate
// before the delegate goes away.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    // The offset where the scroll will come to rest may be changed here.
    virtual void scrollViewWillEndDragging(ScrollView&, const Point& velocity, Point& targetContentOffset) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    virtual View* viewForZooming(ScrollView&) { return nullptr; }
    virtual void scrollViewDidZoom(ScrollView&) {}
    virtual void scrollViewDidEndZooming(ScrollView&, View* view, double scale) {}
};

// Shows a part of a larger content area and moves over it as a finger drags or
// the wheel turns. The content size comes from the constraints of its content
// views to its edges (its content area) or is set by hand. A drag that starts
// on a content view cancels that view's touch once it scrolls. Paging settles
// on multiples of the bounds; zooming scales the delegate's view for zooming.
class ScrollView : public View, private GestureRecognizerDelegate {
public:
    ScrollView();
    explicit ScrollView(const Rect& frame);
    ~ScrollView() override;

    Size contentSize() const { return contentSize_; }
    void setContentSize(const Size& size);
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(const Point& offset, bool animated = false);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& insets);

    // Moves the content the least that brings `rect` (content coordinates) into
    // the bounds; of a rectangle larger than the bounds its top and leading
    // edges show. Kept between the minimum and maximum offsets.
    void scrollRectToVisible(const Rect& rect, bool animated);

    // The offsets a scroll comes to rest between.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool bounce) { alwaysBounceVertical_ = bounce; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool bounce) { alwaysBounceHorizontal_ = bounce; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool paging) { pagingEnabled_ = paging; }
    bool canCancelContentTouches() const { return canCancelContentTouches_; }
    void setCanCancelContentTouches(bool cancels);

    double minimumZoomScale() const { return minimumZoom_; }
    void setMinimumZoomScale(double scale) { minimumZoom_ = scale; }
    double maximumZoomScale() const { return maximumZoom_; }
    void setMaximumZoomScale(double scale) { maximumZoom_ = scale; }
    double zoomScale() const { return zoom_; }
    // Kept between the limits; needs a view for zooming from the delegate.
    void setZoomScale(double scale, bool animated = false);

    ScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }

    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    PanGestureRecognizer* panGestureRecognizer() const { return pan_.get(); }

    // Thin bars along the trailing and bottom edges that show where the view
    // is in its content while it scrolls (by finger, wheel or deceleration),
    // gone a moment after it stops; only along an axis that can scroll.
    bool showsVerticalScrollIndicator() const { return showsVerticalIndicator_; }
    void setShowsVerticalScrollIndicator(bool shows);
    bool showsHorizontalScrollIndicator() const { return showsHorizontalIndicator_; }
    void setShowsHorizontalScrollIndicator(bool shows);
    // In the bounds' coordinates; absent while not shown.
    std::optional<Rect> verticalScrollIndicatorFrame() const;
    std::optional<Rect> horizontalScrollIndicatorFrame() const;
    static constexpr double scrollIndicatorThickness = 2.5;
    static constexpr double scrollIndicatorInset = 3;
    // How long the indicators stay after the content came to rest.
    static constexpr int scrollIndicatorLingerMs = 500;

    // Whether a finger or the wheel can move the content along each axis.
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    // Scrolls by a wheel turn in points, without bouncing; true when it moved.
    virtual bool scrollByWheel(double dx, double dy);
    // Zooms by wheel steps around a point in the content; true when it zoomed.
    bool zoomByWheel(double steps);

    LayoutGuide* contentLayoutGuide() override { return &contentGuide_; }
    void layoutSubviews() override;

protected:
    // Runs whenever the content offset moved, before the delegate hears of it.
    virtual void didScroll() {}
    // False for a subclass that sets its content size itself.
    virtual bool sizesContentFromLayout() const { return true; }
    // Moves the content offset and any drag or glide under way by `delta`, so
    // that content which changed size above the visible part does not jump.
    void shiftContentOffset(const Point& delta);
    void drawOverSubviews(Painter& painter) override;

private:
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;
    void handlePan();
    void settle(const Point& velocity);
    void moveTo(const Point& offset);
    void glide(double t);
    Point clamped(const Point& offset) const;
    void keepOffsetInRange();
    void applyZoom(double scale);
    View* zoomView();
    // Shows the indicators while the user scrolls; `lingering` lets them go a moment later.
    void showIndicators();
    void hideIndicatorsLater();
    std::optional<Rect> indicatorFrame(bool vertical) const;

    Size contentSize_;
    EdgeInsets contentInset_;
    bool contentSizeFromLayout_ = false;
    LayoutGuide contentGuide_;
    bool scrollEnabled_ = true;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool pagingEnabled_ = false;
    bool canCancelContentTouches_ = true;
    double minimumZoom_ = 1;
    double maximumZoom_ = 1;
    double zoom_ = 1;
    ScrollViewDelegate* delegate_ = nullptr;
    std::shared_ptr<PanGestureRecognizer> pan_;
    Point dragStartOffset_;
    // The ends of the glide under way.
    Point animationFrom_;
    Point animationTo_;
    bool dragging_ = false;
    bool decelerating_ = false;
    Animator animator_;
    bool showsVerticalIndicator_ = true;
    bool showsHorizontalIndicator_ = true;
    bool indicatorsShown_ = false;
    std::shared_ptr<DispatchWorkItem> hideIndicators_;
    // The size of the last layout pass, to see the view shrink under the keyboard.
    Size laidOutSize_;
};

} // namespace platform
