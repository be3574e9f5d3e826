#pragma once

#include "Platform/Shell/Application.h"
#include "Platform/UI/ProgressRing.h"
#include "Platform/UI/ViewController.h"

#include <functional>
#include <memory>

namespace player {

// The first screen: loads the app file while its ring follows the progress,
// then opens the start section, or tells the user that loading failed.
class LauncherViewController : public platform::ViewController {
public:
    LauncherViewController();

    // Set by the storyboard scene; the screen goes on without it, unanimated.
    std::weak_ptr<platform::ProgressRing> circularProgressRingView;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void progressed(float percent);
    void finished(bool loaded);
    // Animates the ring, or calls the completion at once without one.
    void animateRing(double value, double seconds, std::function<void()> completion);

    // Keeps an offscreen run waiting while loading shows nothing, such as a
    // slow remote configuration; dropped once loading has shown its end.
    std::shared_ptr<platform::Application::BusyToken> loading_;
};

} // namespace player
