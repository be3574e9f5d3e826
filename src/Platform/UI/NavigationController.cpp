/*
 * Keeps a stack of child screens and shows only the top one, its view filling this controller's
 * view. Every change to the stack goes through transition: push, pop, pop-to and replacing the
 * whole stack. transition swaps the top views, and only while this controller is appearing or
 * visible does it bracket the swap with begin and end appearance calls on the outgoing and
 * incoming screens. Containment follows a fixed order. A screen gets addChild before it joins the
 * stack and didMoveToParent after the transition. A leaving screen gets willMoveToParent(nullptr)
 * before the transition and removeFromParent after it.
 */
#include "Platform/UI/NavigationController.h"

#include "Platform/UI/Window.h"

#include "Platform/Foundation/Logger.h"

#include <algorithm>

namespace platform {

NavigationController::NavigationController() = default;

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
{
    // A null root leaves the stack empty, the same as the default constructor.
    if (root) {
        addChild(root);
        stack_.push_back(std::move(root));
        stack_.back()->didMoveToParent(this);
    }
}

ViewController* NavigationController::visibleViewController() const
{
    ViewController* top = topViewController();
    if (!top)
        return nullptr;
    // Follows the chain of presented controllers to its end; e.g. if the top presents A and A
    // presents B, the result is B.
    while (top->presentedViewController())
        top = top->presentedViewController();
    return top;
}

std::vector<ViewController*> NavigationController::childrenForAppearance() const
{
    // Only the top screen receives forwarded appearance calls; the screens beneath it stay out of
    // the life cycle.
    if (ViewController* top = topViewController())
        return {top};
    return {};
}

void NavigationController::loadView()
{
    ViewController::loadView();
    // The top screen may exist before this view does; placing it right after loading attaches its
    // view.
    placeTop();
}

void NavigationController::placeTop()
{
    ViewController* top = topViewController();
    View* own = viewIfLoaded();
    // Does nothing with an empty stack or before the view loads; loadView calls it again once
    // there is a view.
    if (!top || !own)
        return;
    auto v = top->view();
    v->setFrame(own->bounds());
    // The top view is added only when it is not already a child of this view.
    if (v->superview() != own)
        own->addSubview(v);
}

void NavigationController::viewDidLayoutSubviews()
{
    // Only resizes the top view while it is this view's subview, so a view moved elsewhere is left
    // alone.
    if (ViewController* top = topViewController())
        if (View* v = top->viewIfLoaded(); v && viewIfLoaded() && v->superview() == viewIfLoaded())
            v->setFrame(viewIfLoaded()->bounds());
}

void NavigationController::transition(ViewController* from, ViewController* to, bool animated)
{
    if (from == to)
        return;
    // Only a controller that is on screen (or on its way) moves its children through their life cycle.
    const bool shown = isAppearingOrVisible();
    // The incoming view is loaded before its appearance calls begin, so those calls see a loaded
    // view.
    if (shown && to)
        to->loadViewIfNeeded();
    if (shown) {
        if (from)
            from->beginAppearanceTransition(false, animated);
        if (to)
            to->beginAppearanceTransition(true, animated);
    }
    // The outgoing view leaves before the new top is placed, but its end-appearance call waits
    // until the new top is laid out.
    if (from && from->viewIfLoaded())
        from->viewIfLoaded()->removeFromSuperview();
    if (isViewLoaded())
        placeTop();
    if (shown) {
        // The new top screen may allow the way the device is held, which the one it covers refused.
        if (Window* w = window())
            w->rotateToDeviceOrientation();
        // Laying out before the end calls gives the new top its final frame by the time it hears
        // that it has appeared.
        if (View* own = viewIfLoaded())
            own->layoutIfNeeded();
        if (from)
            from->endAppearanceTransition();
        if (to)
            to->endAppearanceTransition();
    }
    // Runs even off screen, because childForStatusBarAppearance follows whichever screen is now on
    // top.
    setNeedsStatusBarAppearanceUpdate();
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated)
{
    if (!controller)
        return;
    // A screen that has any parent, this one included, is refused, and so is a pointer already on
    // this stack.
    if (controller->parent() || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        LOG_WARNING(QStringLiteral("Cannot push a screen that is already on a stack"));
        return;
    }
    ViewController* from = topViewController();
    addChild(controller);
    stack_.push_back(controller);
    // The push comes first, so placeTop inside transition already sees the new screen as the top.
    transition(from, controller.get(), animated);
    controller->didMoveToParent(this);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated)
{
    // The root is never popped; with one screen or none, nothing changes and null is returned.
    if (stack_.size() < 2)
        return nullptr;
    auto popped = stack_.back();
    // Removed before transition so that topViewController and placeTop see the screen underneath.
    stack_.pop_back();
    popped->willMoveToParent(nullptr);
    transition(popped.get(), topViewController(), animated);
    popped->removeFromParent();
    return popped;
}

std::optional<std::vector<std::shared_ptr<ViewController>>>
NavigationController::popToViewController(ViewController* target, bool animated)
{
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](const auto& c) { return c.get() == target; });
    if (it == stack_.end())
        return std::nullopt;
    // Collects everything above the target in stack order. e.g. with stack [R, A, B, C] and target
    // A, removed is [B, C], and the transition goes from C straight to A, so B never appears.
    std::vector<std::shared_ptr<ViewController>> removed(it + 1, stack_.end());
    // When the target is already on top, an empty list comes back with no life-cycle calls.
    if (removed.empty())
        return removed;
    auto from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    for (const auto& c : removed)
        c->willMoveToParent(nullptr);
    transition(from.get(), target, animated);
    for (const auto& c : removed)
        c->removeFromParent();
    return removed;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated)
{
    if (stack_.empty())
        return {};
    // The front of a non-empty stack is always found by popToViewController, so the empty fallback
    // is never used here.
    return popToViewController(stack_.front().get(), animated).value_or(std::vector<std::shared_ptr<ViewController>>{});
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated)
{
    // A shared copy keeps the old top alive after the stack is cleared.
    auto from = stack_.empty() ? nullptr : stack_.back();
    std::vector<std::shared_ptr<ViewController>> old = stack_;
    stack_.clear();
    for (const auto& c : controllers) {
        // Nulls and repeats in the new list are skipped, and a screen that is already this
        // controller's child is not added again.
        if (!c || std::find(stack_.begin(), stack_.end(), c) != stack_.end())
            continue;
        if (c->parent() != this)
            addChild(c);
        stack_.push_back(c);
    }
    transition(from.get(), topViewController(), animated);
    // Old screens that are not kept are removed only after the transition, so their disappearance
    // calls run while they are still children.
    for (const auto& c : old)
        if (std::find(stack_.begin(), stack_.end(), c) == stack_.end())
            c->removeFromParent();
    // Every screen on the new stack gets didMoveToParent, including the ones that were kept.
    for (const auto& c : stack_)
        c->didMoveToParent(this);
}

} // namespace platform
