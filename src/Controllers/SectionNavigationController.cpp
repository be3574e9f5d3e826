#include "Controllers/SectionNavigationController.h"

namespace player {

SectionNavigationController::SectionNavigationController(std::shared_ptr<platform::ViewController> root)
    : platform::NavigationController(std::move(root))
{
}

} // namespace player
