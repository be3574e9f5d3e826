/*
 * Reads a calendar menu style as a fixed sequence of shading positions, and turns a stored
 * position into a shading or colour through the shading manager.
 */
#include "Model/Section/CalendarMenuSectionStyle.h"

#include "Managers/ShadingManager.h"
#include "Model/Section/StyleEntries.h"

namespace player {

CalendarMenuSectionStyle CalendarMenuSectionStyle::read(BinaryReader& reader,
                                                        const CalendarMenuSectionStyle& defaults)
{
    using S = CalendarMenuSectionStyle;
    // The table's order is the record's order of entries, so reordering it misreads files. Its
    // length is entryCount, the count decodeStyleEntries checks before calling read.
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

std::shared_ptr<Shading> CalendarMenuSectionStyle::shading(Member member) const
{
    const int position = this->*member;
    // A position of -1 means no shading: the result is null, and color() then gives absent.
    return position == -1 ? nullptr : ShadingManager::sharedInstance().shading(position);
}

std::optional<platform::Color> CalendarMenuSectionStyle::color(Member member) const
{
    auto fill = shading(member);
    return fill ? fill->color() : std::nullopt;
}

} // namespace player
