/*
 * Turns raw bytes into the map enums with one range check from 0 up to each enum's last case.
 */
#include "Model/Section/MapEnums.h"

namespace player {

namespace {
// Assumes cases numbered without gaps from 0: for MapType, 4 gives earth, and 5 or -1 give none.
template <class E>
std::optional<E> inRange(int raw, E last)
{
    if (raw < 0 || raw > int(last))
        return std::nullopt;
    return E(raw);
}
} // namespace

std::optional<MapType> mapTypeFromRawValue(int raw)
{
    return inRange(raw, MapType::earth);
}

std::optional<CallerType> callerTypeFromRawValue(int raw)
{
    return inRange(raw, CallerType::section);
}

std::optional<AreaStyle> areaStyleFromRawValue(int raw)
{
    return inRange(raw, AreaStyle::switcher);
}

std::optional<RouteStyle> routeStyleFromRawValue(int raw)
{
    return inRange(raw, RouteStyle::outlined);
}

std::optional<StepStyle> stepStyleFromRawValue(int raw)
{
    return inRange(raw, StepStyle::outlined);
}

} // namespace player
