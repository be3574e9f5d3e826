#pragma once

#include <optional>

namespace player {

// Map kind of online map sections and map data views.
enum class MapType { roadmap = 0, satellite = 1, hybrid = 2, terrain = 3, earth = 4 };

// What kind of caller a map point answers to.
enum class CallerType { normal = 0, section = 1 };

// The look of an image-map area.
enum class AreaStyle { hidden = 0, border = 1, lighten = 2, darken = 3, target = 4, switcher = 5 };

// The line of an image-map route; note it starts with solid, unlike StepStyle.
enum class RouteStyle { solid = 0, hidden = 1, strong = 2, outlined = 3 };

// The marker of a route step, and the style byte of an online-map route.
enum class StepStyle { hidden = 0, solid = 1, strong = 2, outlined = 3 };

// None for values without a case; each reader supplies its own fallback.
std::optional<MapType> mapTypeFromRawValue(int raw);
std::optional<CallerType> callerTypeFromRawValue(int raw);
std::optional<AreaStyle> areaStyleFromRawValue(int raw);
std::optional<RouteStyle> routeStyleFromRawValue(int raw);
std::optional<StepStyle> stepStyleFromRawValue(int raw);

// A range of zoom levels.
struct ZoomRange {
    int minimum = 0;
    int maximum = 0;
    bool operator==(const ZoomRange&) const = default;
};

} // namespace player
