#pragma once

#include <memory>

namespace platform {
class ViewController;
}

namespace player {

class LauncherViewController;
class SectionNavigationController;

// The screens the app starts with, built in code. Main thread.
namespace StoryboardScene {

namespace LaunchScreen {
// What shows while the process starts: a blank screen.
std::shared_ptr<platform::ViewController> initialScene();
} // namespace LaunchScreen

namespace Main {
std::shared_ptr<LauncherViewController> launcher();
// The root navigation stack with the launch screen as its first screen.
std::shared_ptr<SectionNavigationController> mainNavigation();
inline std::shared_ptr<SectionNavigationController> initialScene() { return mainNavigation(); }
} // namespace Main

} // namespace StoryboardScene

} // namespace player
