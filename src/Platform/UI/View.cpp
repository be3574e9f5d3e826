/*
 * Runs the view tree: geometry and look setters, moving views between superviews and windows,
 * coordinate conversion, hit testing, gesture recognizer ownership, dirty marking for painting,
 * and constraint layout through one LayoutEngine kept at the root. Every setter that changes
 * something visible ends in requestUpdate, which calls the root's update handler so a pass can be
 * scheduled. Layout state is two flags per view: needsLayout_ for the view itself, and
 * descendantNeedsLayout_ set on every ancestor of a flagged view. layoutIfNeeded walks only the
 * flagged branches, and the engine hears of subtrees joining or leaving the tree so its records
 * follow the hierarchy.
 */
#include "Platform/UI/View.h"

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/Layout/LayoutConstraint.h"
#include "Platform/UI/Layout/LayoutEngine.h"
#include "Platform/UI/Painter.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <functional>

namespace platform {

namespace {
// Visits the view before its subviews, depth first, in subview order.
void forEachInSubtree(View* v, const std::function<void(View*)>& fn)
{
    fn(v);
    for (const auto& s : v->subviews())
        forEachInSubtree(s.get(), fn);
}
} // namespace

View::View() : LayoutItem(this, false) {}

View::View(const Rect& frame) : LayoutItem(this, false), frame_(frame) {}

View::~View()
{
    // Recognizers may outlive the view through other shared_ptrs, so their back pointers are
    // cleared here.
    for (const auto& r : recognizers_)
        r->view_ = nullptr;
    // Constraints go first, while the engine and the tree they name still exist.
    const auto constraints = std::move(constraints_);
    // A moved-from vector is only valid in an unspecified state; clearing it makes it empty. Then
    // detachConstraint, reached while constraints are invalidated, finds nothing to erase here.
    constraints_.clear();
    for (const auto& c : constraints)
        c->invalidate();
    // Done here while the view is whole; its guides see to their own records.
    if (LayoutItem::engine_)
        LayoutItem::engine_->itemDestroyed(this);
    // The tree's own engine is destroyed here, in the body, while the subviews and guides it names
    // still exist.
    engine_.reset();
    // Subviews held elsewhere survive this view, so they must not keep pointing at it.
    for (const auto& s : subviews_)
        s->superview_ = nullptr;
}

// --- geometry -------------------------------------------------------------

void View::setFrame(const Rect& frame)
{
    if (frame == frame_)
        return;
    // A move alone needs only a new render, not layout or a new draw(). For example, (0,0,100,50)
    // to (10,0,100,50) only renders again.
    const bool resized = frame.size != frame_.size;
    frame_ = frame;
    if (LayoutItem::engine_)
        LayoutItem::engine_->frameChanged(this);
    if (resized) {
        setNeedsLayout();
        if (redrawsOnSizeChange())
            setNeedsDisplay();
    }
    setNeedsRender();
}

// Used by the layout engine. It passes the root so that marking does not walk up the tree for
// every view. Unlike setFrame, it does not report the frame back to the engine.
void View::setFrameFromLayout(const Rect& frame, View* root)
{
    if (frame == frame_)
        return;
    const bool resized = frame.size != frame_.size;
    frame_ = frame;
    if (resized) {
        markNeedsLayout(root);
        if (redrawsOnSizeChange())
            markNeedsDisplay(root);
    }
    requestUpdate(root);
}

void View::setBounds(const Rect& bounds)
{
    if (bounds.origin != boundsOrigin_) {
        boundsOrigin_ = bounds.origin;
        setNeedsRender();
    }
    // The size changes about the fixed centre. For example, frame (0,0,100,100) given bounds 50×50
    // becomes (25,25,50,50).
    if (bounds.size != frame_.size) {
        const Point c = center();
        setFrame(Rect(c.x - bounds.width() / 2, c.y - bounds.height() / 2, bounds.width(), bounds.height()));
    }
}

void View::setCenter(const Point& center)
{
    setFrame(Rect(center.x - frame_.width() / 2, center.y - frame_.height() / 2, frame_.width(), frame_.height()));
}

void View::setTransformScale(double scale)
{
    // The negated test also rejects NaN as well as zero and negatives. Conversion and hit testing
    // divide by this scale.
    if (!(scale > 0) || scale == scale_)
        return;
    scale_ = scale;
    setNeedsRender();
}

// --- look -----------------------------------------------------------------

void View::setAlpha(double alpha)
{
    // Clamping comes before the equality test, so 1.5 on a view already at 1 does nothing.
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == alpha_)
        return;
    alpha_ = alpha;
    setNeedsRender();
}

void View::setHidden(bool hidden)
{
    if (hidden == hidden_)
        return;
    hidden_ = hidden;
    setNeedsRender();
    didChangeHidden();
}

void View::setContentMode(ContentMode mode)
{
    if (mode == contentMode_)
        return;
    contentMode_ = mode;
    setNeedsDisplay();
}

// --- hierarchy ------------------------------------------------------------

bool View::isDescendant(const View* ancestor) const
{
    for (const View* v = this; v; v = v->superview_)
        if (v == ancestor)
            return true;
    return false;
}

View* View::rootView()
{
    View* v = this;
    while (v->superview_)
        v = v->superview_;
    return v;
}

View* View::window() const
{
    for (const View* v = this; v; v = v->superview_)
        if (v->windowRoot_)
            return const_cast<View*>(v);
    return nullptr;
}

void View::notifyWindowChange(View* oldWindow, View* newWindow, bool will)
{
    // Typing must not reach an input that is no longer on screen.
    if (auto* w = dynamic_cast<Window*>(oldWindow); will && w && w->firstResponder() &&
                                                      w->firstResponder()->isDescendant(this))
        w->resignFirstResponder();
    // Every view in the subtree gets the hook, parents before children. Callers send all the
    // "will" calls before changing the hierarchy and all the "did" calls after.
    forEachInSubtree(this, [&](View* v) {
        if (will)
            v->willMoveToWindow(newWindow);
        else
            v->didMoveToWindow();
    });
}

void View::setWindowRoot(bool isRoot)
{
    if (isRoot == windowRoot_)
        return;
    View* oldWindow = window();
    // For example, a view with no windowed ancestor that becomes a root goes from no window to
    // itself. A root inside another window's tree falls back to that window when unmarked.
    View* newWindow = isRoot ? this : (superview_ ? superview_->window() : nullptr);
    if (oldWindow != newWindow)
        notifyWindowChange(oldWindow, newWindow, true);
    windowRoot_ = isRoot;
    if (oldWindow != newWindow)
        notifyWindowChange(oldWindow, newWindow, false);
}

void View::addSubview(const std::shared_ptr<View>& view)
{
    insertSubview(view, subviews_.size());
}

void View::insertSubview(const std::shared_ptr<View>& view, size_t index)
{
    // A view can't hold itself or one of its ancestors.
    if (!view || isDescendant(view.get()))
        return;
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        const size_t from = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // Erasing first shifts later items down by one. Moving A from [A,B,C] to index 2 gives
        // [B,A,C], just before C, where it was asked for.
        if (index > from)
            --index;
        subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
        setNeedsRender();
        // A reorder within the same superview sends no hooks and marks no layout, only a render.
        return;
    }
    // Keeps the view alive while the old superview erases it from its list.
    std::shared_ptr<View> keep = view;
    View* oldWindow = view->window();
    View* newWindow = window();
    view->willMoveToSuperview(this);
    if (oldWindow != newWindow)
        view->notifyWindowChange(oldWindow, newWindow, true);
    if (view->superview_)
        view->detachFromSuperview();
    subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
    view->superview_ = this;
    // The subtree joins this tree's layout.
    view->engine_.reset();
    if (LayoutEngine* engine = rootView()->engine_.get())
        engine->subtreeAdded(view.get());
    if (oldWindow != newWindow)
        view->notifyWindowChange(oldWindow, newWindow, false);
    view->didMoveToSuperview();
    didAddSubview(view.get());
    // The added subtree is laid out in full in the next pass, since its frames were solved, if at
    // all, in another tree.
    view->markSubtreeNeedsLayout();
    setNeedsLayout();
    setNeedsRender();
}

void View::markSubtreeNeedsLayout()
{
    forEachInSubtree(this, [](View* v) {
        v->needsLayout_ = true;
        // Only views with children carry the descendant flag, so the pass does not stop at leaves.
        v->descendantNeedsLayout_ = !v->subviews_.empty();
    });
    // Stops at the first ancestor already flagged. It relies on the rule that such an ancestor's
    // own ancestors are flagged too.
    for (View* v = superview_; v && !v->descendantNeedsLayout_; v = v->superview_)
        v->descendantNeedsLayout_ = true;
}

// Precondition: superview_ is set; both callers make sure of it.
void View::detachFromSuperview()
{
    View* parent = superview_;
    parent->willRemoveSubview(this);
    // Constraints between the subtree and the rest of the old tree end here.
    forEachInSubtree(this, [&](View* v) {
        // Copied because deactivate can remove the constraint from this very list.
        const auto list = v->constraints_;
        for (const auto& c : list) {
            View* a = c->firstView();
            View* b = c->secondView();
            // Constraints wholly inside the moving subtree stay active and move with it.
            if ((a && !a->isDescendant(this)) || (b && !b->isDescendant(this)))
                c->deactivate();
        }
    });
    // Runs before superview_ is cleared, so rootView() still reaches the old tree's root and its
    // engine.
    if (LayoutEngine* engine = rootView()->engine_.get())
        engine->subtreeRemoved(this);
    auto& siblings = parent->subviews_;
    auto pos = std::find_if(siblings.begin(), siblings.end(), [&](const auto& s) { return s.get() == this; });
    std::shared_ptr<View> keep;
    if (pos != siblings.end()) {
        keep = *pos;
        siblings.erase(pos);
    }
    superview_ = nullptr;
    parent->setNeedsLayout();
    parent->setNeedsRender();
}

void View::removeFromSuperview()
{
    if (!superview_)
        return;
    View* parent = superview_;
    // The superview's list may hold the last reference. This copy keeps the view alive through
    // detaching and the hooks after it.
    std::shared_ptr<View> keep;
    for (const auto& s : parent->subviews_)
        if (s.get() == this)
            keep = s;
    View* oldWindow = window();
    willMoveToSuperview(nullptr);
    if (oldWindow)
        notifyWindowChange(oldWindow, nullptr, true);
    detachFromSuperview();
    if (oldWindow)
        notifyWindowChange(oldWindow, nullptr, false);
    didMoveToSuperview();
}

void View::bringSubviewToFront(View* view)
{
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == view; });
    if (it == subviews_.end())
        return;
    auto keep = *it;
    subviews_.erase(it);
    // The last subview is drawn on top and is the first that hitTest tries.
    subviews_.push_back(keep);
    setNeedsRender();
}

void View::sendSubviewToBack(View* view)
{
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == view; });
    if (it == subviews_.end())
        return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
    setNeedsRender();
}

// --- coordinates and hit testing ------------------------------------------

namespace {
Point toRoot(const View* v, Point p)
{
    // Each step maps from a view's own coordinates to its superview's: (p − boundsOrigin) × scale
    // + frame.origin. The root's own frame is not applied. For example, frame origin (10,20),
    // bounds origin (0,5) and scale 2 take (3,5) to (16,20).
    for (; v && v->superview(); v = v->superview())
        p = Point((p.x - v->bounds().x()) * v->transformScale() + v->frame().x(),
                  (p.y - v->bounds().y()) * v->transformScale() + v->frame().y());
    return p;
}

Point fromRoot(const View* v, Point p)
{
    std::vector<const View*> chain;
    // Applies the inverse of toRoot's step, from the root down. A null view leaves the point in
    // root coordinates.
    for (; v && v->superview(); v = v->superview())
        chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = Point((p.x - (*it)->frame().x()) / (*it)->transformScale() + (*it)->bounds().x(),
                  (p.y - (*it)->frame().y()) / (*it)->transformScale() + (*it)->bounds().y());
    return p;
}
} // namespace

Point View::convertPointTo(const Point& point, const View* view) const
{
    return fromRoot(view, toRoot(this, point));
}

Point View::convertPointFrom(const Point& point, const View* view) const
{
    return fromRoot(this, toRoot(view, point));
}

Rect View::convertRectTo(const Rect& rect, const View* view) const
{
    // Only the origin is converted; the size passes through unchanged.
    return Rect(convertPointTo(rect.origin, view), rect.size);
}

Rect View::convertRectFrom(const Rect& rect, const View* view) const
{
    return Rect(convertPointFrom(rect.origin, view), rect.size);
}

bool View::pointInside(const Point& point, const Event*) const
{
    return bounds().contains(point);
}

View* View::hitTest(const Point& point, const Event* event)
{
    // An alpha below 0.01 counts as invisible. Since pointInside is tested first, the parts of
    // subviews lying outside this view's bounds can't be hit.
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01 || !pointInside(point, event))
        return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* s = it->get();
        // The same step as fromRoot, from this view's coordinates into the subview's.
        const Point inside((point.x - s->frame_.x()) / s->scale_ + s->boundsOrigin_.x,
                           (point.y - s->frame_.y()) / s->scale_ + s->boundsOrigin_.y);
        if (View* hit = s->hitTest(inside, event))
            return hit;
    }
    return this;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer)
{
    if (!recognizer)
        return;
    // A recognizer belongs to one view at a time.
    if (recognizer->view_ && recognizer->view_ != this)
        recognizer->view_->removeGestureRecognizer(recognizer.get());
    // Adding the same recognizer twice keeps one entry.
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) == recognizers_.end())
        recognizers_.push_back(recognizer);
    recognizer->view_ = this;
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer)
{
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](const auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end())
        return;
    (*it)->view_ = nullptr;
    recognizers_.erase(it);
}

Responder* View::nextResponder() const
{
    if (nextResponder_)
        return nextResponder_;
    return superview_;
}

// --- drawing --------------------------------------------------------------

void View::draw(Painter&, const Rect&) {}

void View::setNeedsDisplay()
{
    markNeedsDisplay(nullptr);
}

void View::markNeedsDisplay(View* root)
{
    needsDisplay_ = true;
    // An absent dirty rect together with needsDisplay_ means the whole view.
    dirtyRect_.reset();
    requestUpdate(root);
}

void View::setNeedsDisplay(const Rect& rect)
{
    // When the whole view is already dirty, a part adds nothing.
    if (needsDisplay_)
        return;
    Rect dirty = rect.intersected(bounds());
    if (dirty.isEmpty())
        return;
    if (dirtyRect_) {
        const double x0 = std::min(dirtyRect_->minX(), dirty.minX()), y0 = std::min(dirtyRect_->minY(), dirty.minY());
        const double x1 = std::max(dirtyRect_->maxX(), dirty.maxX()), y1 = std::max(dirtyRect_->maxY(), dirty.maxY());
        // Grows to the smallest rectangle holding both. For example, (0,0,10,10) and (20,5,10,10)
        // give (0,0,30,15).
        dirty = Rect(x0, y0, x1 - x0, y1 - y0);
    }
    dirtyRect_ = dirty;
    requestUpdate();
}

void View::setNeedsRender()
{
    requestUpdate();
}

void View::requestUpdate(View* root)
{
    if (!root)
        root = rootView();
    // Without a handler on the root, the mark is kept but no pass is scheduled.
    if (root->updateRequestHandler_)
        root->updateRequestHandler_();
}

// --- layout ---------------------------------------------------------------

void View::setNeedsLayout()
{
    markNeedsLayout(nullptr);
}

void View::markNeedsLayout(View* root)
{
    needsLayout_ = true;
    // Stops at the first ancestor already flagged, as markSubtreeNeedsLayout does.
    for (View* v = superview_; v && !v->descendantNeedsLayout_; v = v->superview_)
        v->descendantNeedsLayout_ = true;
    requestUpdate(root);
}

LayoutEngine& View::ensureEngine()
{
    View* root = rootView();
    // Created lazily, on the first layout or fitting request in the tree.
    if (!root->engine_)
        root->engine_ = std::make_unique<LayoutEngine>(root);
    return *root->engine_;
}

void View::constraintsChanged()
{
    View* root = rootView();
    if (root->engine_)
        root->engine_->markDirty();
    // The superview is marked because its layoutSubviews is where solved frames are applied to its
    // subviews.
    if (superview_)
        superview_->setNeedsLayout();
    else
        setNeedsLayout();
}

void View::layoutIfNeeded()
{
    View* root = rootView();
    LayoutEngine& engine = ensureEngine();
    // Layout code may change constraints or frames elsewhere in the tree; go round
    // until it settles (bounded, as a view that keeps changing would loop forever).
    for (int pass = 0; pass < 16; ++pass) {
        engine.update();
        if (!root->needsLayout_ && !root->descendantNeedsLayout_ && !engine.needsUpdate())
            break;
        root->layoutRecursively(root);
    }
    engine.update();
}

void View::layoutRecursively(View* view)
{
    if (view->needsLayout_) {
        // Cleared before layoutSubviews runs, so that a setNeedsLayout from inside it flags the
        // view again for the next pass.
        view->needsLayout_ = false;
        if (view->layoutDelegate_)
            view->layoutDelegate_->viewWillLayoutSubviews();
        view->layoutSubviews();
        if (view->layoutDelegate_)
            view->layoutDelegate_->viewDidLayoutSubviews();
    }
    if (!view->descendantNeedsLayout_)
        return;
    view->descendantNeedsLayout_ = false;
    // Copied because layoutSubviews may add or remove subviews. The superview_ test skips a child
    // that has since moved to another parent.
    const auto children = view->subviews_;
    for (const auto& s : children)
        if (s->superview_ == view && (s->needsLayout_ || s->descendantNeedsLayout_))
            layoutRecursively(s.get());
}

void View::layoutSubviews()
{
    ensureEngine().update();
}

void View::invalidateIntrinsicContentSize()
{
    if (LayoutItem::engine_)
        LayoutItem::engine_->intrinsicSizeChanged(this);
    if (superview_)
        superview_->setNeedsLayout();
    setNeedsLayout();
}

void View::heightForWidthChanged()
{
    if (LayoutItem::engine_)
        LayoutItem::engine_->placementModeChanged(this);
    setNeedsLayout();
}

float View::contentHuggingPriority(LayoutAxis axis) const
{
    // Index 0 holds the horizontal value and index 1 the vertical, here and in the three methods
    // below.
    return hugging_[axis == LayoutAxis::horizontal ? 0 : 1];
}

void View::setContentHuggingPriority(float priority, LayoutAxis axis)
{
    hugging_[axis == LayoutAxis::horizontal ? 0 : 1] = priority;
    if (LayoutItem::engine_)
        LayoutItem::engine_->intrinsicPrioritiesChanged(this);
    setNeedsLayout();
}

float View::contentCompressionResistancePriority(LayoutAxis axis) const
{
    return compression_[axis == LayoutAxis::horizontal ? 0 : 1];
}

void View::setContentCompressionResistancePriority(float priority, LayoutAxis axis)
{
    compression_[axis == LayoutAxis::horizontal ? 0 : 1] = priority;
    if (LayoutItem::engine_)
        LayoutItem::engine_->intrinsicPrioritiesChanged(this);
    setNeedsLayout();
}

Size View::systemLayoutSizeFitting(const Size& target, float horizontalPriority, float verticalPriority)
{
    return ensureEngine().fittingSize(this, target, horizontalPriority, verticalPriority);
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool translates)
{
    if (translates == translatesMask_)
        return;
    translatesMask_ = translates;
    if (LayoutItem::engine_)
        LayoutItem::engine_->placementModeChanged(this);
    setNeedsLayout();
}

LayoutGuide* View::safeAreaLayoutGuide()
{
    // Created once, on first use. Later calls return the same guide.
    if (!safeAreaGuide_)
        safeAreaGuide_ = addLayoutGuide(LayoutGuide::Kind::safeArea);
    return safeAreaGuide_;
}

LayoutGuide* View::addLayoutGuide(LayoutGuide::Kind kind)
{
    // The vector holds unique_ptrs, so the returned pointer stays valid as more guides are added.
    guides_.push_back(std::make_unique<LayoutGuide>(this, kind));
    return guides_.back().get();
}

void View::setSafeAreaInsets(const EdgeInsets& insets)
{
    if (insets == safeAreaInsets_)
        return;
    safeAreaInsets_ = insets;
    if (LayoutEngine* engine = rootView()->engine_.get())
        engine->safeAreaChanged(this);
    setNeedsLayout();
}

void View::attachConstraint(const std::shared_ptr<LayoutConstraint>& c)
{
    // A view placed by constraints usually holds a few: one block for them.
    if (constraints_.capacity() == 0)
        constraints_.reserve(4);
    constraints_.push_back(c);
}

void View::detachConstraint(const LayoutConstraint* c)
{
    auto it = std::find_if(constraints_.begin(), constraints_.end(), [&](const auto& p) { return p.get() == c; });
    if (it != constraints_.end())
        constraints_.erase(it);
}

void View::invalidateConstraintsNaming(const LayoutItem* guide)
{
    // Copied because invalidate removes entries from constraints_.
    const auto constraints = constraints_;
    for (const auto& c : constraints)
        if (c->first_.item == guide || (c->second_ && c->second_->item == guide))
            c->invalidate();
}

void View::makeConstraints(const std::function<void(ConstraintMaker&)>& build)
{
    ConstraintMaker maker(this);
    build(maker);
    // Turned off before activation so that the mask does not add constraints of its own.
    setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate(maker.build());
}

void View::remakeConstraints(const std::function<void(ConstraintMaker&)>& build)
{
    removeConstraints();
    makeConstraints(build);
}

void View::updateConstraints(const std::function<void(ConstraintMaker&)>& build)
{
    ConstraintMaker maker(this);
    build(maker);
    setTranslatesAutoresizingMaskIntoConstraints(false);
    for (const auto& made : maker.build()) {
        std::shared_ptr<LayoutConstraint> match;
        for (const auto& c : constraints_) {
            // The constant is left out of the match on purpose: a match with another constant is
            // updated in place. Only the first match found is changed.
            if (c->builderView_ == this && c->first_ == made->first_ && c->second_ == made->second_ &&
                c->relation_ == made->relation_ && c->multiplier_ == made->multiplier_ &&
                c->priority_ == made->priority_) {
                match = c;
                break;
            }
        }
        if (match)
            match->setConstant(made->constant_);
        else
            made->activate();
    }
}

void View::removeConstraints()
{
    const auto list = constraints_;
    for (const auto& c : list)
        if (c->builderView_ == this)
            c->deactivate();
}

} // namespace platform
