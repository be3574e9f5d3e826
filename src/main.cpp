#include "Controllers/SectionNavigationController.h"
#include "Generated/StoryboardScene.h"
#include "Managers/SectionManager.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Shell/Application.h"

namespace {

// Installs the root navigation stack with the launch screen until the player's
// own application delegate takes over here.
class StartupDelegate : public platform::ApplicationDelegate {
public:
    bool didFinishLaunching(platform::Application&, const platform::LaunchOptions&) override
    {
        platform::Logger::shared().addConsoleDestination();
        auto navigation = player::StoryboardScene::Main::mainNavigation();
        player::SectionManager::sharedInstance().setNavigationController(navigation);
        if (window())
            window()->setRootViewController(navigation);
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    return platform::Application::main(argc, argv, [] { return std::make_shared<StartupDelegate>(); });
}
