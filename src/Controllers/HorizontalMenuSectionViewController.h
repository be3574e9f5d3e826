#pragma once

#include "Controllers/SectionViewController.h"
#include "Model/Section/MenuSection.h"

namespace player {

// A horizontal menu: the options side by side in one row centred vertically
// that scrolls sideways, each as wide as the style's `buttonWidth` percent
// of the visible width, 10 apart and 10 in from both ends.
class HorizontalMenuSectionViewController : public SectionViewController {
public:
    explicit HorizontalMenuSectionViewController(std::shared_ptr<Section> section = nullptr)
        : SectionViewController(std::move(section))
    {
    }

    // None when the screen shows no menu section.
    std::shared_ptr<MenuSection> menuSection() const { return std::dynamic_pointer_cast<MenuSection>(section); }

    void loadView() override;
};

} // namespace player
