#pragma once

#include "Controllers/SectionViewController.h"
#include "Model/Section/MenuSection.h"

namespace player {

// A list menu: full-width option rows stacked from the top of the scroll
// view without gaps, over one vertical gradient from the menu style's top
// to its bottom colour that spans the rows only.
class ListMenuSectionViewController : public SectionViewController {
public:
    explicit ListMenuSectionViewController(std::shared_ptr<Section> section = nullptr)
        : SectionViewController(std::move(section))
    {
    }

    // None when the screen shows no menu section.
    std::shared_ptr<MenuSection> menuSection() const { return std::dynamic_pointer_cast<MenuSection>(section); }

    void loadView() override;
};

} // namespace player
