/*
 * Builds a basic menu screen as a column of option views inside the section's scroll view.
 * loadView stacks one MenuOptionView per menu element in a content view and first lays the column
 * out top-aligned. After each layout pass, viewDidLayoutSubviews compares the scroll view's height
 * with the column's height and switches the column between centred and top-aligned. place keeps
 * the last choice in placement_, so constraints are remade only when that choice changes.
 */
#include "Controllers/BasicMenuSectionViewController.h"

#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Views/Menu/MenuOptionView.h"

namespace player {

namespace {
constexpr double sideMargin = 5;
constexpr double gap = 10;
} // namespace

BasicMenuSectionViewController::BasicMenuSectionViewController(std::shared_ptr<Section> section)
    : SectionViewController(std::move(section)), contentView_(std::make_shared<platform::View>())
{
}

void BasicMenuSectionViewController::loadView()
{
    SectionViewController::loadView();
    contentView_->setUserInteractionEnabled(true);
    contentScrollView->setAlwaysBounceVertical(true);
    contentScrollView->addSubview(contentView_);
    // Each option hangs from the one before it, and the first hangs from the content view's top,
    // 10 below it.
    platform::View* previous = nullptr;
    if (auto menu = menuSection()) {
        for (const auto& option : menu->elements) {
            auto optionView = std::make_shared<MenuOptionView>(option, MenuType::basic);
            contentView_->addSubview(optionView);
            optionView->makeConstraints([&](platform::ConstraintMaker& make) {
                make.left().equalToSuperview().offset(sideMargin);
                make.right().equalToSuperview().offset(-sideMargin);
                make.top().equalTo(previous ? previous->bottomAnchor() : contentView_->topAnchor()).offset(gap);
            });
            previous = optionView.get();
        }
    }
    // placement_ starts as none, so this first call always lays out the column.
    place(Placement::topAligned);
}

void BasicMenuSectionViewController::place(Placement placement)
{
    // Remade only when the choice changes: remaking asks for another layout pass.
    if (placement == placement_)
        return;
    placement_ = placement;
    platform::View* root = view().get();
    // The last option pins the content view's bottom 10 below it, so the column's height follows
    // its options. With no options, nothing pins the bottom.
    platform::View* last = contentView_->subviews().empty() ? nullptr : contentView_->subviews().back().get();
    platform::ScrollView* scroll = contentScrollView.get();
    contentView_->remakeConstraints([&](platform::ConstraintMaker& make) {
        if (placement == Placement::centred) {
            make.leading().trailing().equalToSuperview();
            make.centerY().equalTo(scroll->centerYAnchor());
        } else {
            make.leading().trailing().top().bottom().equalToSuperview();
            // Asks the column to be as tall as the root view, but at low priority, so the other
            // vertical pins win wherever they disagree.
            make.height().equalTo(root->heightAnchor()).priority(platform::LayoutPriority::defaultLow);
        }
        make.width().equalTo(root->widthAnchor());
        if (last)
            make.bottom().equalTo(last->bottomAnchor()).offset(gap);
    });
}

void BasicMenuSectionViewController::viewDidLayoutSubviews()
{
    SectionViewController::viewDidLayoutSubviews();
    // Skips any pass before loadView has put the content view into the scroll view.
    if (!contentScrollView || contentView_->superview() != contentScrollView.get())
        return;
    const double visible = contentScrollView->frame().height();
    const double column = contentView_->frame().height();
    // With a visible height of 600, a 400-tall column is centred and a 700-tall one is top-aligned
    // and scrolls. Equal heights also choose top-aligned.
    place(visible > column ? Placement::centred : Placement::topAligned);
}

} // namespace player
