#pragma once

#include "Model/Section/CalendarMenuSection.h"
#include "Views/Shading/ShadingView.h"

#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace player {

// One month of a calendar menu as a rounded card: a title strip with the
// month's name and year, the short weekday names Monday to Sunday, and six
// weeks of day cells, those listed in `days` active. Built once, placed and
// sized by its screen; every part keeps its share of the card's height.
// Subviews in order: the title strip, the weekday row, the weeks area (with
// its six week rows of seven cells each) when the month has a first day.
class CalendarMonthView : public ShadingView {
public:
    static constexpr double borderWidth = 2;
    static constexpr double cornerRadius = 15;
    static constexpr int weeks = 6;
    static constexpr int cellCount = weeks * 7;

    // Transparent and empty.
    explicit CalendarMonthView(const platform::Rect& frame);
    CalendarMonthView(const Month& month, const std::vector<std::shared_ptr<CalendarDay>>& days,
                      const CalendarMenuSectionStyle& style);

    // The day number of each cell, week by week from Monday, 0 for an empty
    // cell; none when the month has no first day (a month outside 1 to 12).
    static std::optional<std::array<int, cellCount>> grid(const Month& month);
    // "March (2019)" in English: the month's name in the device's language
    // and the year; the month's number stands in when it names no month.
    static QString title(const Month& month);

    void addWeekdayNames(platform::View* row, const CalendarMenuSectionStyle& style);
    // Placed below `above` and returned.
    std::shared_ptr<platform::View> addWeeksContainer(platform::View* above);
    // Below the rows already in `container`.
    std::shared_ptr<platform::View> addWeek(platform::View* container);
    // Right of the cells already in `week`.
    void add(const std::shared_ptr<platform::View>& dayView, platform::View* week);
};

} // namespace player
