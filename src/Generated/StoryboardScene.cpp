/*
 * Builds the app's starting screens in code: a white launch screen, and a main navigation stack
 * whose first screen is a newly made launcher. Each call builds new controllers, and none are
 * shared between calls.
 */
#include "Generated/StoryboardScene.h"

#include "Controllers/LauncherViewController.h"
#include "Controllers/SectionNavigationController.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/View.h"

namespace player::StoryboardScene {

std::shared_ptr<platform::ViewController> LaunchScreen::initialScene()
{
    auto screen = std::make_shared<platform::ViewController>();
    screen->view()->setBackgroundColor(platform::Color::whiteColor());
    return screen;
}

std::shared_ptr<LauncherViewController> Main::launcher()
{
    return std::make_shared<LauncherViewController>();
}

std::shared_ptr<SectionNavigationController> Main::mainNavigation()
{
    // launcher() is called here, so each stack gets its own launcher.
    return std::make_shared<SectionNavigationController>(launcher());
}

} // namespace player::StoryboardScene
