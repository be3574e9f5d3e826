#pragma once

#include "Platform/UI/NavigationController.h"

#include <memory>

namespace player {

// The root stack of the app: the launch screen at the bottom, the section
// screens above it. Never animated.
class SectionNavigationController : public platform::NavigationController {
public:
    explicit SectionNavigationController(std::shared_ptr<platform::ViewController> root);
};

} // namespace player
