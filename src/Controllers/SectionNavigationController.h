#pragma once

#include "Platform/UI/NavigationController.h"

#include <memory>

namespace player {

// The root stack of the app: the launch screen at the bottom, the section
// screens above it. Never animated. Keeps the registry's current and previous
// section in step with the section screens on the stack, logs them and tracks
// every section screen pushed.
class SectionNavigationController : public platform::NavigationController {
public:
    explicit SectionNavigationController(std::shared_ptr<platform::ViewController> root);

    void pushViewController(const std::shared_ptr<platform::ViewController>& controller, bool animated) override;
    std::shared_ptr<platform::ViewController> popViewController(bool animated) override;
    std::optional<std::vector<std::shared_ptr<platform::ViewController>>>
    popToViewController(platform::ViewController* target, bool animated) override;

    // The visible screen decides; any orientation without one.
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;

    // "Previous section: " and "Current section: " at debug level.
    void log() const;

    // The launch argument that marks a run under user-interface tests.
    static const QString uiTestsArgument;
    static constexpr int tokenLabelTag = 1001;

private:
    void addTokenLabel(platform::ViewController& screen) const;
};

} // namespace player
