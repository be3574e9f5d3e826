/*
 * Builds the horizontal menu's view tree: a content view inside the inherited scroll view, pinned
 * to its edges so that its size sets the scrollable area, holds one option view per menu element,
 * chained left to right. The last option's right edge, plus the gap, closes the content view on
 * the right, so each added option widens the scroll range.
 */
#include "Controllers/HorizontalMenuSectionViewController.h"

#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Views/Menu/MenuOptionView.h"

#include <algorithm>

namespace player {

namespace {
constexpr double gap = 10;
} // namespace

void HorizontalMenuSectionViewController::loadView()
{
    SectionViewController::loadView();
    platform::View* root = view().get();
    platform::ScrollView* scroll = contentScrollView.get();
    auto content = std::make_shared<platform::View>();
    content->setUserInteractionEnabled(true);
    scroll->setAlwaysBounceHorizontal(true);
    scroll->addSubview(content);
    // Matching the scroll view's height keeps it from scrolling vertically. The low-priority
    // screen width holds only while the options are narrower than the screen; a longer chain
    // pushes the content wider.
    content->makeConstraints([&](platform::ConstraintMaker& make) {
        make.leading().trailing().top().bottom().equalToSuperview();
        make.height().equalTo(scroll->heightAnchor());
        make.width().equalTo(root->widthAnchor()).priority(platform::LayoutPriority::defaultLow);
    });

    auto menu = menuSection();
    if (!menu)
        return;
    // A negative width (style bytes 128 to 254) would turn the options inside out; they get none.
    const double share = std::max(0.0, double(float(menu->menuOverridenStyle.buttonWidth)) / 100.0);
    platform::View* previous = nullptr;
    for (const auto& option : menu->elements) {
        auto optionView = std::make_shared<MenuOptionView>(option, MenuType::horizontal);
        content->addSubview(optionView);
        optionView->makeConstraints([&](platform::ConstraintMaker& make) {
            make.centerY().equalTo(content->centerYAnchor());
            // Each option starts one gap after the previous one, and the first starts one gap in
            // from the content's left edge.
            make.left().equalTo(previous ? previous->rightAnchor() : content->leftAnchor()).offset(gap);
            // For example, a buttonWidth of 30 gives a share of 0.3, so each option is 30% of the
            // visible width.
            make.width().equalTo(scroll->widthAnchor()).multipliedBy(share);
        });
        previous = optionView.get();
    }
    // With no options, only the low-priority screen width sizes the content.
    if (previous)
        content->makeConstraints([&](platform::ConstraintMaker& make) {
            make.right().equalTo(previous->rightAnchor()).offset(gap);
        });
}

} // namespace player
