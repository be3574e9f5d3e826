/*
 * Builds a calendar menu screen as a strip of month cards laid left to right in a content view
 * that is as tall as the section's scroll view. Each CalendarMonthView gets only the section's
 * days whose month and year match its own. Once every card is placed, the content view's right and
 * bottom are pinned to the last card, which gives the strip its scrollable width.
 */
#include "Controllers/CalendarMenuSectionViewController.h"

#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Views/Calendar/CalendarMonthView.h"

namespace player {

namespace {
constexpr double gap = 10;
} // namespace

void CalendarMenuSectionViewController::loadView()
{
    SectionViewController::loadView();
    platform::View* root = view().get();
    platform::ScrollView* scroll = contentScrollView.get();
    auto content = std::make_shared<platform::View>();
    content->setUserInteractionEnabled(true);
    scroll->addSubview(content);
    content->makeConstraints([&](platform::ConstraintMaker& make) {
        make.leading().trailing().top().bottom().equalToSuperview();
        make.height().equalTo(scroll->heightAnchor());
        make.width().equalTo(root->widthAnchor()).priority(platform::LayoutPriority::defaultLow);
    });

    // Without a calendar section, the content view stays empty.
    auto calendar = calendarSection();
    if (!calendar)
        return;
    platform::View* previous = nullptr;
    for (const Month& month : calendar->months()) {
        std::vector<std::shared_ptr<CalendarDay>> days;
        for (const auto& day : calendar->days)
            if (day->month == month.month && day->year == month.year)
                days.push_back(day);
        auto monthView = std::make_shared<CalendarMonthView>(month, days, calendar->calendarMenuOverridenStyle);
        content->addSubview(monthView);
        monthView->makeConstraints([&](platform::ConstraintMaker& make) {
            // A 320-wide scroll view gives 300-wide cards, leaving 10 on either side.
            make.width().equalTo(scroll->widthAnchor()).offset(-2 * gap);
            // Top and bottom insets are high rather than required priority, so they can yield
            // where they conflict with the content view's fixed height.
            make.top().equalTo(content->topAnchor()).offset(gap).priority(platform::LayoutPriority::defaultHigh);
            make.bottom().equalTo(content->bottomAnchor()).offset(-gap).priority(platform::LayoutPriority::defaultHigh);
            // Each card starts 10 to the right of the previous card, and the first starts 10 from
            // the content's left edge.
            make.left().equalTo(previous ? previous->rightAnchor() : content->leftAnchor()).offset(gap);
        });
        previous = monthView.get();
    }
    // With no months there is no last card, and the content keeps only its first constraints.
    if (previous)
        content->makeConstraints([&](platform::ConstraintMaker& make) {
            make.right().equalTo(previous->rightAnchor()).offset(gap);
            make.bottom().equalTo(previous->bottomAnchor()).offset(gap);
        });
}

} // namespace player
