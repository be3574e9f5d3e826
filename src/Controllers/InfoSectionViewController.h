#pragma once

#include "Controllers/SectionViewController.h"
#include "Model/Section/InfoSection.h"

namespace player {

// A content page: the section's element tree as the whole content of the
// scroll view, as wide as the visible screen, scrolling vertically.
class InfoSectionViewController : public SectionViewController {
public:
    explicit InfoSectionViewController(std::shared_ptr<Section> section = nullptr)
        : SectionViewController(std::move(section))
    {
    }

    // None when the screen shows no info section.
    std::shared_ptr<InfoSection> infoSection() const { return std::dynamic_pointer_cast<InfoSection>(section); }

    void loadView() override;
};

} // namespace player
