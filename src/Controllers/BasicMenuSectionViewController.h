#pragma once

#include "Controllers/SectionViewController.h"
#include "Model/Section/MenuSection.h"

namespace player {

// A basic menu: one column of option buttons, 5 in from each side with 10
// between them, centred vertically while it is shorter than the visible
// area and scrolling from the top once it is not.
class BasicMenuSectionViewController : public SectionViewController {
public:
    explicit BasicMenuSectionViewController(std::shared_ptr<Section> section = nullptr);

    // None when the screen shows no menu section.
    std::shared_ptr<MenuSection> menuSection() const { return std::dynamic_pointer_cast<MenuSection>(section); }
    // Holds the option views and nothing else.
    const std::shared_ptr<platform::View>& contentView() const { return contentView_; }

    void loadView() override;
    // Chooses between the centred and the top-aligned column by this pass's heights.
    void viewDidLayoutSubviews() override;

private:
    enum class Placement { none, topAligned, centred };
    void place(Placement placement);

    std::shared_ptr<platform::View> contentView_;
    Placement placement_ = Placement::none;
};

} // namespace player
