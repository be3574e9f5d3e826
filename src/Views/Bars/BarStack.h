#pragma once

#include <memory>
#include <span>

namespace platform {
class ConstraintMaker;
class View;
} // namespace platform

namespace player {

class BarElement;
class Element;

// Bars and search boxes sit across their container by the element's
// alignment and its width in percent of the container.
void placeAcross(platform::ConstraintMaker& make, platform::View* container, const Element& element);

enum class BarStackEdge { top, bottom };

// Stacks the bars' views in the container from the given edge; from the bottom
// the list's last bar sits at the very bottom and the others above it. Returns
// the bar view farthest from that edge, or nullptr when no bar has a view.
platform::View* stackBars(platform::View* container, std::span<const std::shared_ptr<BarElement>> bars,
                          BarStackEdge edge);

} // namespace player
