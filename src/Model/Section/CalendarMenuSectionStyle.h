#pragma once

#include "Platform/UI/Color.h"

#include <memory>
#include <optional>

namespace player {

class BinaryReader;
class Shading;

// The 17 fills of a calendar, as positions in the shading table (-1: none;
// other negative positions are transparent fills).
struct CalendarMenuSectionStyle {
    int backgroundShading = -1;
    int borderShading = -1;
    int monthBackgroundShading = -1;
    int monthBorderShading = -1;
    int monthFontShading = -1;
    int weekBackgroundShading = -1;
    int weekBorderShading = -1;
    int weekFontShading = -1;
    int inactiveDayBackgroundShading = -1;
    int inactiveDayBorderShading = -1;
    int inactiveDayFontShading = -1;
    int activeDayBackgroundShading = -1;
    int activeDayBorderShading = -1;
    int activeDayFontShading = -1;
    int selectedDayBackgroundShading = -1;
    int selectedDayBorderShading = -1;
    int selectedDayFontShading = -1;

    bool operator==(const CalendarMenuSectionStyle&) const = default;

    using Member = int CalendarMenuSectionStyle::*;
    // The fill a member names in the shading table; none for -1.
    std::shared_ptr<Shading> shading(Member member) const;
    // That fill's colour; none without a fill or a colour.
    std::optional<platform::Color> color(Member member) const;

    static constexpr int entryCount = 17;
    // Reads the 17 entries in member order, 255 taking the member of `defaults`.
    static CalendarMenuSectionStyle read(BinaryReader& reader, const CalendarMenuSectionStyle& defaults);
};

} // namespace player
