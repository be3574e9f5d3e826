#pragma once

#include "Platform/UI/Animator.h"
#include "Platform/UI/Map/MapView.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

#include <cmath>
#include <memory>

namespace testsupport {

// A map at the top left of a shown window of its own, drawing from `source`
// over Madrid at `zoom`, laid out once.
struct MapInWindow {
    MapInWindow(std::shared_ptr<platform::TileSource> source, double width, double height, double zoom)
    {
        auto controller = std::make_shared<platform::ViewController>();
        window.setRootViewController(controller);
        window.makeKeyAndVisible();
        map = std::make_shared<platform::MapView>(platform::Rect(0, 0, width, height));
        map->setTileSource(std::move(source));
        controller->view()->addSubview(map);
        map->setRegion({{40.4168, -3.7038}, {0, width / (256 * std::exp2(zoom)) * 360}}, false);
        window.layoutIfNeeded();
    }
    // One frame: the window laid out, as on screen; true once no animation runs.
    bool frame()
    {
        window.layoutIfNeeded();
        return platform::Animator::runningCount() == 0;
    }

    platform::Window window;
    std::shared_ptr<platform::MapView> map;
};

} // namespace testsupport
