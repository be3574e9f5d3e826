#pragma once

#include "Platform/UI/ViewController.h"

#include <optional>

namespace platform {

// A stack of screens of which the top one is shown, filling the controller's
// view. Moves are never animated. push, pop and pop-to are virtual so that a
// subclass can keep its own bookkeeping before or after calling them here.
class NavigationController : public ViewController {
public:
    NavigationController();
    explicit NavigationController(std::shared_ptr<ViewController> root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
    ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
    // What is on screen: the top screen, or what it presents.
    ViewController* visibleViewController() const;

    // Pushing a screen that is already on a stack is refused with a warning.
    virtual void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // The removed screen; none when only the root is left.
    virtual std::shared_ptr<ViewController> popViewController(bool animated);
    // The removed screens (empty when the target is on top); none when the target
    // is not on the stack.
    virtual std::optional<std::vector<std::shared_ptr<ViewController>>> popToViewController(ViewController* target,
                                                                                             bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);

    // No bar is drawn by this toolkit; screens draw their own chrome. The flag is
    // kept for callers that set it.
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated) { barHidden_ = hidden; }

    void loadView() override;
    void viewDidLayoutSubviews() override;
    ViewController* childForStatusBarAppearance() const override { return topViewController(); }

protected:
    std::vector<ViewController*> childrenForAppearance() const override;

private:
    // Replaces the top screen `from` with `to` on screen, with the life-cycle calls.
    void transition(ViewController* from, ViewController* to, bool animated);
    void placeTop();

    std::vector<std::shared_ptr<ViewController>> stack_;
    bool barHidden_ = true;
};

} // namespace platform
