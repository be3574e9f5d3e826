/*
 * Lets a view move its bounds origin over a larger content area. The bounds origin is the content
 * offset, and every move goes through moveTo, which sets the bounds, runs didScroll and then tells
 * the delegate. A pan recognizer drives handlePan: a drag follows the finger, with rubber-banding
 * past the ends, and on release settle picks a resting offset and glides there. setContentOffset,
 * settle and animated zooms all use the one animator_, and the glides also share animationFrom_
 * and animationTo_, so starting a scroll stops the glide under way. Indicators are shown while
 * scrolling and hidden by a delayed work item. layoutSubviews derives the content size and keeps
 * the offset in range.
 */
#include "Platform/UI/ScrollView.h"

#include "Platform/UI/Painter.h"
#include "Platform/UI/PanGestureRecognizer.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// How far a released drag carries on, in seconds of its speed.
constexpr double decelerationReach = 0.35;
// Release speed above which a pager moves on one page in the flick's direction; slower releases
// settle on the nearest page.
constexpr double pagingFlickSpeed = 200;
// Length passed to the animator for every glide here: settling after a drag, animated offsets and
// animated zooms.
constexpr double settleDuration = 0.3;

// Linear interpolation: t 0 gives a, t 1 gives b; lerp(100, 300, 0.25) is 150.
double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}
} // namespace

ScrollView::ScrollView() : ScrollView(Rect()) {}

// Clipping keeps content outside the bounds from being drawn over neighbouring views.
ScrollView::ScrollView(const Rect& frame) : View(frame), contentGuide_(this, LayoutGuide::Kind::contentArea)
{
    setClipsToBounds(true);
    // The action captures a raw this; the destructor clears the recognizer's delegate, and the
    // recognizer is shared with the view's recognizer list.
    pan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer&) { handlePan(); });
    pan_->setDelegate(this);
    addGestureRecognizer(pan_);
}

ScrollView::~ScrollView()
{
    // The recognizer is held by shared_ptr and may still be reached after this view goes, so it
    // must not call gestureRecognizerShouldBegin on it; a pending hide is cancelled too.
    pan_->setDelegate(nullptr);
    if (hideIndicators_)
        hideIndicators_->cancel();
}

// --- indicators -------------------------------------------------------------

void ScrollView::setShowsVerticalScrollIndicator(bool shows)
{
    // Indicators are painted in drawOverSubviews, so a change only needs a new render.
    showsVerticalIndicator_ = shows;
    setNeedsRender();
}

void ScrollView::setShowsHorizontalScrollIndicator(bool shows)
{
    showsHorizontalIndicator_ = shows;
    setNeedsRender();
}

void ScrollView::showIndicators()
{
    // A pending hide is cancelled, so a scroll that resumes within the linger keeps the bars
    // without flicker; rendering happens only when they were hidden.
    if (hideIndicators_) {
        hideIndicators_->cancel();
        hideIndicators_.reset();
    }
    if (!indicatorsShown_) {
        indicatorsShown_ = true;
        setNeedsRender();
    }
}

void ScrollView::hideIndicatorsLater()
{
    // Does nothing while a finger is down or a deceleration runs; settle's completion calls it
    // again once the glide ends.
    if (!indicatorsShown_ || dragging_ || decelerating_)
        return;
    if (hideIndicators_)
        hideIndicators_->cancel();
    // The delayed item holds only a weak pointer, so it does not keep the view alive and does
    // nothing once the view is gone.
    std::weak_ptr<View> weakSelf = weak_from_this();
    hideIndicators_ = std::make_shared<DispatchWorkItem>([weakSelf] {
        auto self = std::static_pointer_cast<ScrollView>(weakSelf.lock());
        if (!self)
            return;
        self->hideIndicators_.reset();
        self->indicatorsShown_ = false;
        self->setNeedsRender();
    });
    DispatchQueue::main().asyncAfter(scrollIndicatorLingerMs, hideIndicators_);
}

// Example, vertical: bounds height 400 and range 1200 give content 1600 and track 400 - 6 - 2.5 =
// 391.5; length is max(36, 391.5 * 400 / 1600) = 97.875; at offset 600 from the minimum the
// position is 293.625 * 600 / 1200 = 146.8.
std::optional<Rect> ScrollView::indicatorFrame(bool vertical) const
{
    if (!indicatorsShown_ || !(vertical ? showsVerticalIndicator_ : showsHorizontalIndicator_))
        return std::nullopt;
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    const double range = vertical ? max.y - min.y : max.x - min.x;
    // Nothing to scroll along this axis, with the same half-point tolerance canScrollHorizontally
    // and canScrollVertically use.
    if (range <= 0.5)
        return std::nullopt;
    const Rect b = bounds();
    const double visible = vertical ? b.height() : b.width();
    const double content = visible + range;
    // The track leaves room at its end for the other indicator.
    const double track = visible - 2 * scrollIndicatorInset - scrollIndicatorThickness;
    if (track <= 0)
        return std::nullopt;
    // The bar is at least 36 points long, unless the track itself is shorter.
    const double minimum = std::min(track, 36.0);
    double length = std::max(minimum, track * visible / content);
    const double offset = vertical ? b.y() - min.y : b.x() - min.x;
    double position = (track - length) * offset / range;
    // Pulled past an end, the bar shrinks against that end.
    if (position < 0) {
        // Example: dragged 20 past the top gives position -20, so the 97.875 bar shrinks to 77.875
        // at the track's start; it never gets shorter than twice its thickness.
        length = std::max(scrollIndicatorThickness * 2, length + position);
        position = 0;
    } else if (position + length > track) {
        length = std::max(scrollIndicatorThickness * 2, track - position);
        position = track - length;
    }
    // Frames are in bounds coordinates, so the bounds origin (the content offset) is added to keep
    // the bar fixed on screen.
    if (vertical)
        return Rect(b.maxX() - scrollIndicatorInset - scrollIndicatorThickness, b.y() + scrollIndicatorInset + position,
                    scrollIndicatorThickness, length);
    return Rect(b.x() + scrollIndicatorInset + position, b.maxY() - scrollIndicatorInset - scrollIndicatorThickness,
                length, scrollIndicatorThickness);
}

std::optional<Rect> ScrollView::verticalScrollIndicatorFrame() const
{
    return indicatorFrame(true);
}

std::optional<Rect> ScrollView::horizontalScrollIndicatorFrame() const
{
    return indicatorFrame(false);
}

void ScrollView::drawOverSubviews(Painter& painter)
{
    // Painted after the subviews so the bars sit over the content, each axis only when
    // indicatorFrame gives a frame.
    for (bool vertical : {true, false})
        if (const auto frame = indicatorFrame(vertical)) {
            painter.setFillColor(Color(0, 0, 0, 0.35));
            painter.beginPath();
            painter.addRoundedRect(*frame, scrollIndicatorThickness / 2);
            painter.fillPath();
        }
}

void ScrollView::setContentSize(const Size& size)
{
    // An equal size returns early, so repeated layout passes cause no extra render.
    if (size == contentSize_)
        return;
    contentSize_ = size;
    setNeedsRender();
}

void ScrollView::setContentInset(const EdgeInsets& insets)
{
    // Only re-renders; the current offset is not moved into the new range here.
    contentInset_ = insets;
    setNeedsRender();
}

void ScrollView::setScrollEnabled(bool enabled)
{
    scrollEnabled_ = enabled;
    // Disabling the pan stops drags from starting, and canScrollHorizontally and
    // canScrollVertically also turn false, which stops wheel scrolling.
    pan_->setEnabled(enabled);
}

void ScrollView::setCanCancelContentTouches(bool cancels)
{
    canCancelContentTouches_ = cancels;
    // Once the pan is recognized, content views that received the touch get it cancelled.
    pan_->setCancelsTouchesInView(cancels);
}

Point ScrollView::minimumContentOffset() const
{
    // Negative insets-as-offsets let the inset space show before the content's top and leading
    // edges.
    return {-contentInset_.left, -contentInset_.top};
}

Point ScrollView::maximumContentOffset() const
{
    const Point min = minimumContentOffset();
    // Example: content height 1000, bottom inset 50, bounds height 400 gives a maximum of 650;
    // content shorter than the bounds gives the minimum, so max is never below min.
    return {std::max(min.x, contentSize_.width + contentInset_.right - bounds().width()),
            std::max(min.y, contentSize_.height + contentInset_.bottom - bounds().height())};
}

bool ScrollView::canScrollHorizontally() const
{
    // alwaysBounce counts only with bouncing on, letting short content be dragged and spring back.
    return scrollEnabled_ && (maximumContentOffset().x > minimumContentOffset().x + 0.5 ||
                              (bounces_ && alwaysBounceHorizontal_));
}

bool ScrollView::canScrollVertically() const
{
    return scrollEnabled_ &&
           (maximumContentOffset().y > minimumContentOffset().y + 0.5 || (bounces_ && alwaysBounceVertical_));
}

Point ScrollView::clamped(const Point& offset) const
{
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    return {std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
}

void ScrollView::moveTo(const Point& offset)
{
    // An unchanged offset returns early, with no didScroll and no delegate call; otherwise the
    // bounds are set first so both see the new offset.
    if (offset == contentOffset())
        return;
    setBounds(Rect(offset, bounds().size));
    didScroll();
    if (delegate_)
        delegate_->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(const Point& offset, bool animated)
{
    // Any glide or deceleration stops first; an unanimated offset is applied as given, without
    // clamping.
    animator_.stop();
    decelerating_ = false;
    if (!animated) {
        moveTo(offset);
        return;
    }
    animationFrom_ = contentOffset();
    animationTo_ = offset;
    // The delegate hears of the end only when the glide finished, not when it was stopped by
    // another scroll.
    animator_.start(settleDuration, [this](double t) { glide(t); },
        [this](bool finished) {
            if (finished && delegate_)
                delegate_->scrollViewDidEndScrollingAnimation(*this);
        });
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated)
{
    const Rect b = bounds();
    // Example: bounds y 0 and height 400 with a rect spanning 500 to 600 gives 200, its bottom at
    // the bounds' bottom; a rect from 100 to 900 gives 100, its top edge winning.
    auto along = [](double now, double size, double lo, double hi) {
        if (hi > now + size)
            now = hi - size;
        return lo < now ? lo : now;
    };
    const Point target = clamped({along(b.x(), b.width(), rect.minX(), rect.maxX()),
                                  along(b.y(), b.height(), rect.minY(), rect.maxY())});
    if (target != contentOffset())
        setContentOffset(target, animated);
}

void ScrollView::keepOffsetInRange()
{
    // A finger holds the content where it wants it, past an end or not.
    if (dragging_)
        return;
    // A glide under way comes to rest inside.
    if (animator_.isRunning()) {
        // Only the glide's end is moved inside; its start stays, so the glide carries on smoothly
        // to a valid rest.
        animationTo_ = clamped(animationTo_);
        return;
    }
    const Point inside = clamped(contentOffset());
    if (inside != contentOffset())
        moveTo(inside);
}

void ScrollView::glide(double t)
{
    // t comes from the animator; with the ease-out curve settle passes, it is already eased.
    moveTo({lerp(animationFrom_.x, animationTo_.x, t), lerp(animationFrom_.y, animationTo_.y, t)});
}

void ScrollView::shiftContentOffset(const Point& delta)
{
    if (delta == Point())
        return;
    // Set directly rather than through moveTo: no didScroll or delegate call for this shift.
    setBounds(Rect(contentOffset() + delta, bounds().size));
    // A drag follows start minus translation, so shifting the start keeps the finger on the same
    // content; glide ends shift for the same reason.
    dragStartOffset_ = dragStartOffset_ + delta;
    animationFrom_ = animationFrom_ + delta;
    animationTo_ = animationTo_ + delta;
}

// --- dragging ---------------------------------------------------------------

bool ScrollView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer)
{
    // Only this view's pan is gated; any other recognizer that asks may begin.
    if (&recognizer != pan_.get())
        return true;
    // A drag goes to the innermost scroll view that can follow its main direction.
    const Point m = pan_->movement();
    // Equal movement on both axes counts as vertical.
    return std::abs(m.x) > std::abs(m.y) ? canScrollHorizontally() : canScrollVertically();
}

void ScrollView::handlePan()
{
    switch (pan_->state()) {
    case GestureRecognizerState::began:
        // A finger stops any glide and deceleration, taking hold of the content where it is.
        animator_.stop();
        decelerating_ = false;
        dragging_ = true;
        // The delegate may still move the content (a pager putting its neighbours in place).
        if (delegate_)
            delegate_->scrollViewWillBeginDragging(*this);
        // Read after the delegate call, so a move the delegate makes becomes the drag's start.
        dragStartOffset_ = contentOffset();
        break;
    case GestureRecognizerState::changed: {
        // The translation is cumulative since the drag began, so each change recomputes the
        // position from dragStartOffset_ rather than adding steps.
        const Point t = pan_->translationInView(this);
        const Point min = minimumContentOffset(), max = maximumContentOffset();
        auto follow = [&](double start, double delta, double lo, double hi, bool can, double current) {
            // An axis that cannot scroll keeps its current offset.
            if (!can)
                return current;
            // Example with bouncing: minimum 0, drag wanting -40 gives -20.
            double p = start - delta;
            // Past an end the content follows at half speed, or not at all without bouncing.
            if (p < lo)
                p = bounces_ ? lo - (lo - p) / 2 : lo;
            else if (p > hi)
                p = bounces_ ? hi + (p - hi) / 2 : hi;
            return p;
        };
        const Point now = contentOffset();
        showIndicators();
        moveTo({follow(dragStartOffset_.x, t.x, min.x, max.x, canScrollHorizontally(), now.x),
                follow(dragStartOffset_.y, t.y, min.y, max.y, canScrollVertically(), now.y)});
        break;
    }
    case GestureRecognizerState::ended:
    case GestureRecognizerState::cancelled: {
        dragging_ = false;
        const Point v = pan_->velocityInView(this);
        // Velocity is negated because content moves opposite to the offset; a cancelled drag
        // settles with zero velocity, onto the nearest page or back inside the range.
        settle(pan_->state() == GestureRecognizerState::ended ? Point(-v.x, -v.y) : Point());
        break;
    }
    default: break;
    }
}

void ScrollView::settle(const Point& velocity)
{
    const Point from = contentOffset();
    Point target = from;
    const Size page = bounds().size;
    // Example: page width 300, offset 420, so current is 1.4: speed 500 gives page 2 (600), speed
    // -500 gives page 1 (300), a slow release rounds to page 1. The 1e-6 keeps a position a hair
    // under an exact page from flooring one page short.
    auto pageTarget = [&](double offset, double speed, double size) {
        if (size <= 0)
            return offset;
        const double current = offset / size;
        double index;
        if (speed > pagingFlickSpeed)
            index = std::floor(current + 1e-6) + 1;
        else if (speed < -pagingFlickSpeed)
            index = std::ceil(current - 1e-6) - 1;
        else
            index = std::round(current);
        return index * size;
    };
    // Without paging the rest point is decelerationReach seconds at release speed: 1000 points per
    // second carries 350 points further.
    if (canScrollHorizontally())
        target.x = pagingEnabled_ ? pageTarget(from.x, velocity.x, page.width) : from.x + velocity.x * decelerationReach;
    if (canScrollVertically())
        target.y = pagingEnabled_ ? pageTarget(from.y, velocity.y, page.height) : from.y + velocity.y * decelerationReach;
    // Clamped before the delegate sees it; a target the delegate changes is used as given.
    target = clamped(target);
    if (delegate_)
        delegate_->scrollViewWillEndDragging(*this, velocity, target);
    // Decided after the delegate's change, so a delegate can turn a move into a stop or the
    // reverse.
    const bool moves = target != from;
    if (delegate_)
        delegate_->scrollViewDidEndDragging(*this, moves);
    if (!moves) {
        hideIndicatorsLater();
        return;
    }
    // While set, hideIndicatorsLater does nothing; the completion clears it whether the glide
    // finished or was stopped.
    decelerating_ = true;
    animationFrom_ = from;
    animationTo_ = target;
    animator_.start(
        settleDuration, [this](double t) { glide(t); },
        [this](bool finished) {
            decelerating_ = false;
            hideIndicatorsLater();
            if (finished && delegate_)
                delegate_->scrollViewDidEndDecelerating(*this);
        },
        Animator::Curve::easeOut);
}

bool ScrollView::scrollByWheel(double dx, double dy)
{
    // A wheel turn is ignored during a finger drag and when scrolling is off; false also when the
    // content could not move.
    if (!scrollEnabled_ || dragging_)
        return false;
    const Point from = contentOffset();
    if (pagingEnabled_) {
        // A wheel turn on a pager moves one page.
        Point target = from;
        // Example: width 300 and x 420 rounds to page 1, so a turn forward targets 600; max(1,
        // width) avoids dividing by zero, and a zero width targets 0.
        if (dx != 0 && canScrollHorizontally())
            target.x = (std::round(from.x / std::max(1.0, bounds().width())) + (dx > 0 ? 1 : -1)) * bounds().width();
        if (dy != 0 && canScrollVertically())
            target.y = (std::round(from.y / std::max(1.0, bounds().height())) + (dy > 0 ? 1 : -1)) * bounds().height();
        target = clamped(target);
        if (target == from)
            return false;
        showIndicators();
        setContentOffset(target, true);
        // The linger timer starts at once, while the animated page glide is still under way.
        hideIndicatorsLater();
        return true;
    }
    // A plain wheel turn moves at once and is clamped, so it never bounces past an end.
    Point target(canScrollHorizontally() ? from.x + dx : from.x, canScrollVertically() ? from.y + dy : from.y);
    target = clamped(target);
    if (target == from)
        return false;
    showIndicators();
    setContentOffset(target, false);
    hideIndicatorsLater();
    return true;
}

// --- zooming ----------------------------------------------------------------

View* ScrollView::zoomView()
{
    // Zooming needs the delegate's view for zooming; without a delegate there is none.
    return delegate_ ? delegate_->viewForZooming(*this) : nullptr;
}

void ScrollView::applyZoom(double scale)
{
    View* v = zoomView();
    if (!v)
        return;
    zoom_ = scale;
    v->setTransformScale(scale);
    const Rect f = v->frame();
    // Content size is the zoom view's frame origin plus its frame size times the scale: frame (10,
    // 0, 200, 100) at scale 2 gives 410 by 200.
    setContentSize({f.x() + f.width() * scale, f.y() + f.height() * scale});
    if (delegate_)
        delegate_->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double scale, bool animated)
{
    if (!zoomView())
        return;
    // max(minimum, maximum) keeps std::clamp's bounds ordered when the maximum is set below the
    // minimum.
    scale = std::clamp(scale, minimumZoom_, std::max(minimumZoom_, maximumZoom_));
    if (scale == zoom_)
        return;
    if (!animated) {
        applyZoom(scale);
        return;
    }
    const double from = zoom_;
    // Each frame applies an interpolated scale; this glide has no completion, so no delegate
    // end-of-zoom call is made.
    animator_.start(settleDuration, [this, from, scale](double t) { applyZoom(lerp(from, scale, t)); });
}

bool ScrollView::zoomByWheel(double steps)
{
    View* v = zoomView();
    if (!v || steps == 0)
        return false;
    const double before = zoom_;
    // Each step is 10 percent: two steps scale by 1.21, minus two by about 0.83, then clamped to
    // the limits.
    setZoomScale(zoom_ * std::pow(1.1, steps), false);
    // Already at a limit, the scale does not change and the turn is reported as unused.
    if (zoom_ == before)
        return false;
    if (delegate_)
        delegate_->scrollViewDidEndZooming(*this, v, zoom_);
    return true;
}

void ScrollView::layoutSubviews()
{
    // The base layout runs first, so subview frames and the content guide are current below.
    View::layoutSubviews();
    // While zoomed, the content size follows the zoom view, and the pass returns early, skipping
    // the offset check and the keyboard check.
    if (zoom_ != 1) {
        if (View* v = zoomView()) {
            const Rect f = v->frame();
            setContentSize({f.x() + f.width() * zoom_, f.y() + f.height() * zoom_});
            return;
        }
    }
    // Content placed by constraints on the content area gives the content size.
    const Size fromLayout = contentGuide_.layoutFrame().size;
    // Once the guide has given a size, the flag stays set, so a later zero size (content removed)
    // still applies; before that, a zero-size guide leaves a hand-set size alone.
    if (sizesContentFromLayout() && (fromLayout.width > 0 || fromLayout.height > 0 || contentSizeFromLayout_)) {
        contentSizeFromLayout_ = true;
        setContentSize(fromLayout);
    }
    // Content that shrank, or bounds that grew back (the keyboard gone), leave
    // no blank band past the end. A subclass that sizes its content keeps its own.
    if (sizesContentFromLayout())
        keepOffsetInRange();
    // Shrunk to make room for the keyboard: the text being edited stays in sight.
    if (bounds().size != laidOutSize_) {
        // The first pass with a changed size also records it, so only later changes trigger the
        // check.
        laidOutSize_ = bounds().size;
        // Only when the focused responder lies inside this scroll view.
        if (auto* window = dynamic_cast<Window*>(this->window());
            window && window->firstResponder() && window->firstResponder()->isDescendant(this))
            window->scrollFirstResponderToVisible();
    }
}

} // namespace platform
