/*
 * Builds the list menu: a content view pinned inside the inherited scroll view, option rows
 * chained top to bottom inside it, and a gradient view behind the rows. The content is as wide as
 * the screen. The last row's bottom closes the content, so its height is the rows' total and the
 * list scrolls once the rows are taller than the screen.
 */
#include "Controllers/ListMenuSectionViewController.h"

#include "Managers/ShadingManager.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Views/Menu/MenuOptionView.h"
#include "Views/Shading/ShadingView.h"

namespace player {

void ListMenuSectionViewController::loadView()
{
    SectionViewController::loadView();
    platform::View* root = view().get();
    auto content = std::make_shared<platform::View>();
    content->setUserInteractionEnabled(true);
    contentScrollView->setAlwaysBounceVertical(true);
    contentScrollView->addSubview(content);
    content->makeConstraints([&](platform::ConstraintMaker& make) {
        make.leading().trailing().top().bottom().equalToSuperview();
        make.width().equalTo(root->widthAnchor());
        // This loses to the last row's bottom whenever there are rows. With none, the empty
        // content fills the screen height.
        make.height().equalTo(root->heightAnchor()).priority(platform::LayoutPriority::defaultLow);
    });

    auto menu = menuSection();
    platform::View* previous = nullptr;
    if (menu) {
        for (const auto& option : menu->elements) {
            auto optionView = std::make_shared<MenuOptionView>(option, MenuType::list);
            content->addSubview(optionView);
            optionView->makeConstraints([&](platform::ConstraintMaker& make) {
                make.left().right().equalToSuperview();
                // Rows stack without gaps: each row's top is the previous row's bottom, and the
                // first row's top is the content's top.
                make.top().equalTo(previous ? previous->bottomAnchor() : content->topAnchor());
            });
            previous = optionView.get();
        }
    }
    if (previous)
        content->makeConstraints([&](platform::ConstraintMaker& make) { make.bottom().equalTo(previous->bottomAnchor()); });

    // A missing colour is see-through: a gradient painter would fill the whole
    // list with an opaque default instead, and styles of 10 or 11 entries name
    // neither colour.
    auto colorOf = [&](int index) -> platform::Color {
        // Without a menu, the -1 index is never looked up and the colour is clear.
        auto color = menu ? ShadingManager::sharedInstance().shading(index)->color() : std::nullopt;
        return color.value_or(platform::Color::clear());
    };
    auto gradient = std::make_shared<ShadingView>(ShadingType::fillDegreeUpDown,
                                                  colorOf(menu ? menu->menuOverridenStyle.topShading : -1),
                                                  colorOf(menu ? menu->menuOverridenStyle.bottomShading : -1));
    content->addSubview(gradient);
    gradient->makeConstraints([](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    // Sent to the back so the rows draw over it. Pinned to the content's edges, it covers exactly
    // the stacked rows.
    content->sendSubviewToBack(gradient.get());
}

} // namespace player
