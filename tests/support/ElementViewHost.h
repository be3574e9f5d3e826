#pragma once

#include "Managers/ShadingManager.h"
#include "Model/Element/ContainerElement.h"
#include "Model/Element/Element.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Utils/BinaryReader.h"
#include "Views/Element/ElementActionDispatch.h"
#include "support/ShadingWriter.h"

#include <memory>
#include <vector>

namespace testsupport {

// Every view of type T under `view`, depth first, in the order they are drawn.
template <typename T>
std::vector<std::shared_ptr<T>> subviewsOfType(const platform::View& view)
{
    std::vector<std::shared_ptr<T>> found;
    for (const auto& child : view.subviews()) {
        if (auto match = std::dynamic_pointer_cast<T>(child))
            found.push_back(match);
        for (auto& inner : subviewsOfType<T>(*child))
            found.push_back(std::move(inner));
    }
    return found;
}

// A window whose stage (`root`, at the window's origin) holds one element view pinned to its top, left and
// right (its height left to the view), and a record of the actions element
// views hand to the dispatcher.
class ElementViewHost {
public:
    explicit ElementViewHost(double width = 300, double height = 600)
    {
        controller = std::make_shared<platform::ViewController>();
        controller->setView(std::make_shared<platform::View>());
        // The controller's view takes the window's size; the stage keeps the one asked for.
        root = std::make_shared<platform::View>(platform::Rect(0, 0, width, height));
        controller->view()->addSubview(root);
        window.setRootViewController(controller);
        window.makeKeyAndVisible();
        player::setElementActionHandlerForTesting(
            [this](const std::shared_ptr<player::Action>& action) { actions.push_back(action); });
    }
    ~ElementViewHost()
    {
        // Views leaving the window unsubscribe from the dispatcher.
        root->removeFromSuperview();
        player::setElementActionHandlerForTesting({});
        player::ShadingManager::sharedInstance().resetForTesting();
    }

    // Pinned to top, left and right; `height` fixes the height when given.
    void show(const std::shared_ptr<platform::View>& view, std::optional<double> height = std::nullopt)
    {
        root->addSubview(view);
        view->makeConstraints([&](platform::ConstraintMaker& make) {
            make.top().left().right().equalToSuperview();
            if (height)
                make.height().equalTo(*height);
        });
        layout();
    }
    void layout() { root->rootView()->layoutIfNeeded(); }

    // A view's frame in the root's coordinates.
    platform::Rect frameOf(const platform::View& view) const { return view.convertRectTo(view.bounds(), root.get()); }

    // Fills the shading table.
    static void loadShadings(const std::vector<ShadingFixture>& shadings)
    {
        AppFileWriter w;
        writeShadingTable(w, shadings);
        player::BinaryReader reader(w.data());
        player::ShadingManager::sharedInstance().decode(reader);
    }

    // Seven fills at the positions of `StyleFill`: red, blue and green, a
    // yellow-to-black gradient, a picture fill, white and black.
    enum StyleFill { redFill, blueFill, greenFill, gradientFill, imageFill, whiteFill, blackFill };
    static void loadStyleFills()
    {
        loadShadings({ShadingFixture::solid(Qt::red), ShadingFixture::solid(Qt::blue), ShadingFixture::solid(Qt::green),
                      ShadingFixture::gradient(2, Qt::yellow, Qt::black), ShadingFixture{7},
                      ShadingFixture::solid(Qt::white), ShadingFixture::solid(Qt::black)});
    }

    platform::Window window;
    std::shared_ptr<platform::ViewController> controller;
    std::shared_ptr<platform::View> root;
    std::vector<std::shared_ptr<player::Action>> actions;
};

// Element builders for view tests: the fields a view reads, set directly.
template <class T>
std::shared_ptr<T> element(int perWidth = 100, player::HorizontalAlignment horizontal = player::HorizontalAlignment::left)
{
    auto e = std::make_shared<T>();
    e->perWidth = static_cast<int16_t>(perWidth);
    e->parentAlignment.horizontal = horizontal;
    e->action = std::make_shared<player::Action>();
    return e;
}

template <class T = player::VerticalContainerElement>
std::shared_ptr<T> container(std::vector<std::shared_ptr<player::Element>> childs, int perWidth = 100)
{
    auto c = element<T>(perWidth);
    c->childs = std::move(childs);
    return c;
}

} // namespace testsupport
