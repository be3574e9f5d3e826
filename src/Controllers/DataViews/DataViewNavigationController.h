#pragma once

#include "Platform/UI/NavigationController.h"

namespace player {

class DataViewSectionViewController;

// The inner stack of a data-view section; keeps its section screen's current
// and previous data view in step with the stack.
class DataViewNavigationController : public platform::NavigationController {
public:
    using platform::NavigationController::NavigationController;

    DataViewSectionViewController* dataViewSectionController() const;

    void pushViewController(const std::shared_ptr<platform::ViewController>& controller, bool animated) override;
    std::shared_ptr<platform::ViewController> popViewController(bool animated) override;
    std::optional<std::vector<std::shared_ptr<platform::ViewController>>>
    popToViewController(platform::ViewController* target, bool animated) override;

    void log() const;
};

} // namespace player
