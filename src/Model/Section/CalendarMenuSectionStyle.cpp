#include "Model/Section/CalendarMenuSectionStyle.h"

#include "Model/Section/StyleEntries.h"

namespace player {

CalendarMenuSectionStyle CalendarMenuSectionStyle::read(BinaryReader& reader,
                                                        const CalendarMenuSectionStyle& defaults)
{
    using S = CalendarMenuSectionStyle;
    static constexpr int S::*members[entryCount] = {
        &S::backgroundShading,
        &S::borderShading,
        &S::monthBackgroundShading,
        &S::monthBorderShading,
        &S::monthFontShading,
        &S::weekBackgroundShading,
        &S::weekBorderShading,
        &S::weekFontShading,
        &S::inactiveDayBackgroundShading,
        &S::inactiveDayBorderShading,
        &S::inactiveDayFontShading,
        &S::activeDayBackgroundShading,
        &S::activeDayBorderShading,
        &S::activeDayFontShading,
        &S::selectedDayBackgroundShading,
        &S::selectedDayBorderShading,
        &S::selectedDayFontShading,
    };
    S style;
    for (auto member : members)
        style.*member = StyleEntries::entry(reader, defaults.*member);
    return style;
}

} // namespace player
