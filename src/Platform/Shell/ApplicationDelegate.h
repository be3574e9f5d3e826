#pragma once

#include "Platform/UI/Window.h"

#include <memory>

namespace platform {

class Application;
class LaunchOptions;

// Hears about the application's life: launch, the moves between active,
// inactive and background, termination and memory warnings. The application
// makes the window and hands it over before the launch callback.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    Window* window() const { return window_.get(); }
    const std::shared_ptr<Window>& sharedWindow() const { return window_; }
    void setWindow(std::shared_ptr<Window> window) { window_ = std::move(window); }

    // Before the command line is read: the delegate's own options.
    virtual void addLaunchOptions(LaunchOptions& options) {}
    virtual bool didFinishLaunching(Application& application, const LaunchOptions& options) { return true; }
    virtual void willResignActive(Application& application) {}
    virtual void didEnterBackground(Application& application) {}
    virtual void willEnterForeground(Application& application) {}
    virtual void didBecomeActive(Application& application) {}
    virtual void willTerminate(Application& application) {}
    virtual void didReceiveMemoryWarning(Application& application) {}

private:
    std::shared_ptr<Window> window_;
};

} // namespace platform
