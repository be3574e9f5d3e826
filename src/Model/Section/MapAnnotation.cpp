/*
 * Builds map pins: mapPosition turns a record's location into a place, MapAnnotation carries a
 * fixed place with its label, picture and action, and StepMapAnnotation takes its place from a
 * route step's node.
 */
#include "Model/Section/MapAnnotation.h"

#include "Model/Section/OnlineMapSection.h"

namespace player {

std::optional<MapCoordinate> mapPosition(const std::optional<platform::Location>& location)
{
    // Both must be zero to count as empty: latitude 0, longitude 5 is kept.
    if (!location || (location->latitude == 0 && location->longitude == 0))
        return std::nullopt;
    return MapCoordinate{location->latitude, location->longitude};
}

MapAnnotation::MapAnnotation(const MapCoordinate& coordinate, std::optional<QString> label,
                             std::shared_ptr<ImageResource> imageResource, std::shared_ptr<Action> action)
    : label(std::move(label)), imageResource(std::move(imageResource)), action(std::move(action)), coordinate_(coordinate)
{
}

StepMapAnnotation::StepMapAnnotation(std::shared_ptr<OnlineMapStep> step) : step(std::move(step))
{
    // Any missing link leaves the default coordinate.
    if (this->step && this->step->node && this->step->node->coordinate)
        coordinate_ = *this->step->node->coordinate;
}

} // namespace player
