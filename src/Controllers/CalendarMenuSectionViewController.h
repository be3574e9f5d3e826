#pragma once

#include "Controllers/SectionViewController.h"
#include "Model/Section/CalendarMenuSection.h"

namespace player {

// A calendar menu: one month card per month that holds a listed day, in the
// order the months first appear, side by side in a strip that scrolls
// sideways without paging. Each card is 20 narrower and 20 lower than the
// visible area, 10 from its neighbours and the edges.
class CalendarMenuSectionViewController : public SectionViewController {
public:
    explicit CalendarMenuSectionViewController(std::shared_ptr<Section> section = nullptr)
        : SectionViewController(std::move(section))
    {
    }

    // None when the screen shows no calendar menu section.
    std::shared_ptr<CalendarMenuSection> calendarSection() const
    {
        return std::dynamic_pointer_cast<CalendarMenuSection>(section);
    }

    void loadView() override;
};

} // namespace player
