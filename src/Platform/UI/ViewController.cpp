/*
 * Manages one screen's root view and its links to other screens. The view is made lazily through
 * loadView. Child controllers are owned in children_ and point back through a raw parent_. A
 * presented screen is owned through presented_ and points back through a raw presenting_.
 * Appearance calls flow from a container down to the children whose views sit inside this view.
 * Each layout pass of the root view reaches the controller through layoutRelay_, which first hands
 * the safe area to the children and adjusts the first scroll view's insets. Presenting and
 * dismissing report to the window, which also holds alerts that must wait their turn.
 */
#include "Platform/UI/ViewController.h"

#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Window.h"

#include <algorithm>

namespace platform {

ViewController::ViewController() = default;

ViewController::~ViewController()
{
    // What this screen presents stays up, as the window's root's (a sheet open
    // while its section moves on); with no root free to take it, it goes, as
    // it can't outlive its presenter on screen.
    if (presented_) {
        Window* win = presented_->window();
        ViewController* root = win ? win->rootViewController() : nullptr;
        // A root on its way out (its window closing) takes nothing.
        const auto rootAlive = root ? root->weak_from_this().lock() : nullptr;
        // The hand-over happens only when the root is alive, is another screen, presents nothing
        // itself, and the presented screen has nothing above it. So exactly one screen moves,
        // never a chain.
        if (rootAlive && root != this && !root->presented_ && !presented_->presented_) {
            // presenting_ is repointed before ownership moves, so the moved screen never keeps a
            // pointer to this dying controller.
            presented_->presenting_ = root;
            root->presented_ = std::move(presented_);
        } else {
            // dismiss runs while this object is still whole, so the window hears of each screen in
            // the chain before the links go.
            dismiss(false);
        }
    }
    // The view may outlive this controller through other shared owners, so it is cut off from
    // layoutRelay_ and from this responder.
    if (view_) {
        view_->setLayoutDelegate(nullptr);
        view_->setNextResponder(nullptr);
    }
    // Children may be held elsewhere, so their back-pointers are cleared to keep them from
    // pointing at a freed parent.
    for (const auto& c : children_)
        c->parent_ = nullptr;
}

std::shared_ptr<View> ViewController::view()
{
    loadViewIfNeeded();
    return view_;
}

void ViewController::loadViewIfNeeded()
{
    // loading_ stops re-entry: a loadView override that calls view() gets whatever view_ holds so
    // far instead of recursing.
    if (view_ || loading_)
        return;
    loading_ = true;
    loadView();
    // An override that sets no view falls back to the plain screen-sized view, so viewDidLoad
    // always finds a view.
    if (!view_)
        ViewController::loadView();
    loading_ = false;
    // viewDidLoad comes after loading_ is cleared, so calls to view() inside it return the loaded
    // view.
    viewDidLoad();
}

void ViewController::setView(std::shared_ptr<View> view)
{
    // Setting the same view again returns here, so the view is not detached and then re-attached.
    if (view_ == view)
        return;
    // The outgoing view stops reporting layout to this controller and leaves the responder chain
    // before it is dropped.
    if (view_) {
        view_->setLayoutDelegate(nullptr);
        view_->setNextResponder(nullptr);
    }
    view_ = std::move(view);
    if (view_) {
        view_->setLayoutDelegate(&layoutRelay_);
        view_->setNextResponder(this);
    }
}

void ViewController::loadView()
{
    const QSizeF size = Screen::main().bounds();
    setView(std::make_shared<View>(Rect(0, 0, size.width(), size.height())));
}

// --- containment ------------------------------------------------------------

void ViewController::addChild(const std::shared_ptr<ViewController>& child)
{
    // A null child, this controller itself, or a child already here is ignored, so children_ never
    // holds duplicates.
    if (!child || child.get() == this || child->parent_ == this)
        return;
    // A child taken from another parent leaves it first, and that parent's
    // didMoveToParent(nullptr) fires before this move is announced.
    if (child->parent_)
        child->removeFromParent();
    child->willMoveToParent(this);
    children_.push_back(child);
    child->parent_ = this;
}

void ViewController::removeFromParent()
{
    ViewController* parent = parent_;
    if (!parent)
        return;
    auto it = std::find_if(parent->children_.begin(), parent->children_.end(),
                           [&](const auto& c) { return c.get() == this; });
    // keep holds the child while it is erased. If the parent held the only reference, erasing
    // would otherwise destroy this object in the middle of its own method.
    std::shared_ptr<ViewController> keep;
    if (it != parent->children_.end()) {
        keep = *it;
        parent->children_.erase(it);
    }
    parent_ = nullptr;
    didMoveToParent(nullptr);
}

NavigationController* ViewController::navigationController() const
{
    // The walk starts at this controller, so a navigation controller finds itself.
    for (const ViewController* c = this; c; c = c->parent_)
        if (auto* nav = dynamic_cast<const NavigationController*>(c))
            return const_cast<NavigationController*>(nav);
    return nullptr;
}

Window* ViewController::window() const
{
    return view_ ? dynamic_cast<Window*>(view_->window()) : nullptr;
}

Responder* ViewController::nextResponder() const
{
    // The order is the view's superview, then the parent controller, then the presenter. A root
    // view in a window goes up the views; a presented screen's view has no superview in its
    // controller chain, so it falls back to parent_ and then to presenting_.
    if (view_ && view_->superview())
        return view_->superview();
    if (parent_)
        return parent_;
    return presenting_;
}

// --- appearance -------------------------------------------------------------

std::vector<ViewController*> ViewController::childrenForAppearance() const
{
    std::vector<ViewController*> out;
    // Only children whose loaded views lie inside this view follow its appearance. A child whose
    // view is off the tree hears nothing.
    for (const auto& c : children_)
        if (c->view_ && view_ && c->view_->isDescendant(view_.get()))
            out.push_back(c.get());
    return out;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    if (appearing) {
        // A repeated begin in the same direction is ignored. The view is loaded before
        // viewWillAppear so overrides can touch it.
        if (appearance_ == Appearance::appeared || appearance_ == Appearance::appearing)
            return;
        loadViewIfNeeded();
        // The animated flag is kept for endAppearanceTransition, whose did-callbacks report it.
        animatedTransition_ = animated;
        appearance_ = Appearance::appearing;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::disappeared || appearance_ == Appearance::disappearing)
            return;
        animatedTransition_ = animated;
        appearance_ = Appearance::disappearing;
        viewWillDisappear(animated);
    }
    // The parent hears will-appear or will-disappear before its children.
    for (ViewController* c : childrenForAppearance())
        c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition()
{
    if (appearance_ == Appearance::appearing) {
        appearance_ = Appearance::appeared;
        viewDidAppear(animatedTransition_);
    } else if (appearance_ == Appearance::disappearing) {
        appearance_ = Appearance::disappeared;
        viewDidDisappear(animatedTransition_);
    } else {
        // An end with no transition under way does nothing and is not passed on to children.
        return;
    }
    for (ViewController* c : childrenForAppearance())
        c->endAppearanceTransition();
}

// --- layout ---------------------------------------------------------------

void ViewController::LayoutRelay::viewWillLayoutSubviews()
{
    // Children get their safe area and the scroll view its insets before the controller's
    // viewWillLayoutSubviews, so the override sees current values.
    owner_.shareSafeAreaWithChildren();
    owner_.adjustScrollViewInsets();
    owner_.viewWillLayoutSubviews();
}

void ViewController::LayoutRelay::viewDidLayoutSubviews()
{
    owner_.viewDidLayoutSubviews();
    // Children may have been placed only now (a stack filling its new bounds):
    // insets from a child's earlier frame would cut its screen short. The
    // children lay out after this, with the insets of their new frames.
    owner_.shareSafeAreaWithChildren();
}

void ViewController::adjustScrollViewInsets()
{
    // Only the first subview of the root is looked at, and only if it is a ScrollView.
    if (!view_ || view_->subviews().empty())
        return;
    auto* scroll = dynamic_cast<ScrollView*>(view_->subviews().front().get());
    if (!scroll)
        return;
    // By as much as the scroll view reaches under the unsafe edges.
    const EdgeInsets safe = view_->safeAreaInsets();
    const Rect f = scroll->frame();
    const double height = view_->bounds().height();
    // With safe.top 20, a scroll view at y 0 gets top 20. With a view height 800, safe.bottom 34
    // and a scroll view from y 0 to 800, the bottom is 0 + 800 - (800 - 34) = 34. Turning
    // adjustsInsets_ off makes wanted zero, which takes earlier additions back out.
    const EdgeInsets wanted = adjustsInsets_ ? EdgeInsets{std::max(0.0, safe.top - f.y()), 0,
                                                          std::max(0.0, f.y() + f.height() - (height - safe.bottom)), 0}
                                             : EdgeInsets{};
    if (wanted == insetsAdded_)
        return;
    EdgeInsets insets = scroll->contentInset();
    // Checked before the insets change, since the offset is compared with the old top inset.
    const bool atTop = scroll->contentOffset().y == -insets.top;
    // Only this code's own share moves. Insets the app set stay: with an app top inset of 10 and
    // wanted going from 20 to 44, the top goes from 30 to 54.
    insets.top += wanted.top - insetsAdded_.top;
    insets.bottom += wanted.bottom - insetsAdded_.bottom;
    insetsAdded_ = wanted;
    scroll->setContentInset(insets);
    // Content resting at the top stays at the top.
    if (atTop)
        scroll->setContentOffset({scroll->contentOffset().x, -insets.top});
}

void ViewController::shareSafeAreaWithChildren()
{
    // A child's view is safe where it overlaps this view's safe area.
    if (!view_)
        return;
    const EdgeInsets in = view_->safeAreaInsets();
    const Size size = view_->bounds().size;
    for (const auto& c : children_) {
        View* v = c->viewIfLoaded();
        // Children without a view, sharing the root view, or not under it are skipped.
        if (!v || v == view_.get() || !v->superview() || !v->isDescendant(view_.get()))
            continue;
        // convertRectTo gives the rectangle in the root's bounds space, so the bounds origin is
        // subtracted to measure from the visible edges.
        const Rect f = v->convertRectTo(v->bounds(), view_.get());
        const Point origin = view_->bounds().origin;
        const double top = f.y() - origin.y, left = f.x() - origin.x;
        // With in.top 44 and a child at top 20, its top inset is 24. A child ending at 320 in an
        // 800-high view with in.bottom 34 gets 320 - 766, clamped to 0.
        v->setSafeAreaInsets({std::max(0.0, in.top - top), std::max(0.0, in.left - left),
                              std::max(0.0, top + f.height() - (size.height - in.bottom)),
                              std::max(0.0, left + f.width() - (size.width - in.right))});
    }
}

// --- presentation -----------------------------------------------------------

void ViewController::present(const std::shared_ptr<ViewController>& controller, bool animated,
                             std::function<void()> completion)
{
    if (!controller || controller.get() == this)
        return;
    Window* win = window();
    if (!win) {
        LOG_WARNING(QStringLiteral("Cannot present a screen from a screen that is not in a window"));
        return;
    }
    // A screen already presented, contained, or in a window is refused.
    if (controller->presenting_ || controller->parent_ || controller->window()) {
        LOG_WARNING(QStringLiteral("Cannot present a screen that is already shown"));
        return;
    }
    if (controller->isAlert()) {
        // An alert waits in the window's queue while one is shown or others are already waiting,
        // which keeps alerts in order.
        if (win->showsAlert() || win->pendingAlertCount() > 0) {
            win->enqueueAlert(*this, controller, animated, std::move(completion));
            return;
        }
        // Over a sheet or a picker of this screen's: a message is never lost behind it.
        if (presented_) {
            ViewController* top = presented_.get();
            // The alert goes on top of the highest screen in this screen's presentation chain.
            while (top->presented_)
                top = top->presented_.get();
            top->presentNow(controller, animated, std::move(completion));
            return;
        }
    }
    if (presented_) {
        LOG_WARNING(QStringLiteral("Cannot present a screen while another one is presented"));
        return;
    }
    presentNow(controller, animated, std::move(completion));
}

void ViewController::presentNow(const std::shared_ptr<ViewController>& controller, bool animated,
                                std::function<void()> completion)
{
    Window* win = window();
    // Both links are set before the window hears, so the window sees a connected pair.
    presented_ = controller;
    controller->presenting_ = this;
    win->presentationBegan(*controller, animated);
    // The completion runs as soon as presentationBegan returns.
    if (completion)
        completion();
}

void ViewController::dismiss(bool animated, std::function<void()> completion)
{
    if (!presented_) {
        // A screen that presents nothing dismisses itself through its presenter.
        if (presenting_)
            presenting_->dismiss(animated, std::move(completion));
        return;
    }
    // Everything presented above goes too, from the top down.
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto c = presented_; c; c = c->presented_)
        chain.push_back(c);
    // The presented screens' window: this screen may have left it meanwhile.
    Window* win = chain.front()->window();
    // From the top down. Each screen is kept alive by chain until this method returns, even after
    // its presenter drops presented_.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto& c = *it;
        if (win)
            win->dismissalBegan(*c, animated);
        if (c->presenting_)
            c->presenting_->presented_.reset();
        c->presenting_ = nullptr;
    }
    if (completion)
        completion();
    // Alerts waiting in the queue get their turn once the chain is gone.
    if (win)
        win->presentPendingAlerts();
}

// --- interface --------------------------------------------------------------

unsigned ViewController::supportedInterfaceOrientations() const
{
    // Tablets allow every orientation; other devices allow all but upside down.
    return Device::current().isTablet() ? InterfaceOrientationMask::all : InterfaceOrientationMask::allButUpsideDown;
}

void ViewController::attemptRotationToDeviceOrientation()
{
    // Every window is asked, not only this screen's.
    for (Window* w : Window::allWindows())
        w->rotateToDeviceOrientation();
}

void ViewController::setNeedsStatusBarAppearanceUpdate()
{
    // Nothing happens while the view is not in a window.
    if (Window* w = window())
        w->statusBarAppearanceChanged();
}

} // namespace platform
