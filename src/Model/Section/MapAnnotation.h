#pragma once

#include "Model/Action/Action.h"
#include "Model/Resource/ImageResource.h"
#include "Platform/UI/Map/Annotation.h"
#include "Utils/MapZoom.h"

#include <QString>
#include <memory>
#include <optional>

namespace player {

class OnlineMapStep;

// The place a record's location stands for on a map: none when the record has
// no location, or when it is exactly latitude 0, longitude 0 (what an empty
// location field holds). Places on the equator or the prime meridian are places.
std::optional<MapCoordinate> mapPosition(const std::optional<platform::Location>& location);

// The pin of a place of an online map section, or of a record of a map data view.
class MapAnnotation : public platform::Annotation {
public:
    MapAnnotation(const MapCoordinate& coordinate, std::optional<QString> label,
                  std::shared_ptr<ImageResource> imageResource, std::shared_ptr<Action> action);

    MapCoordinate coordinate() const override { return coordinate_; }
    void setCoordinate(const MapCoordinate& coordinate) { coordinate_ = coordinate; }
    // The label, or one space: a pin always has a title, so its callout always shows.
    std::optional<QString> title() const override { return label ? label : QStringLiteral(" "); }
    std::optional<QString> subtitle() const override { return std::nullopt; }

    // Position of the record in the collection's result; set by those who make the pin.
    int index = 0;
    // The key of that record, by which the pin finds its row in a new result;
    // none for a section's places and in a collection without keys.
    std::optional<qint64> recordKey;
    std::optional<QString> label;
    // Shown in the callout.
    std::shared_ptr<ImageResource> imageResource;
    // Run by a tap on the callout.
    std::shared_ptr<Action> action;

private:
    MapCoordinate coordinate_;
};

// The marker of one step of a route.
class StepMapAnnotation : public platform::Annotation {
public:
    // At the step's node; at latitude 0, longitude 0 when it has none.
    explicit StepMapAnnotation(std::shared_ptr<OnlineMapStep> step);

    MapCoordinate coordinate() const override { return coordinate_; }
    void setCoordinate(const MapCoordinate& coordinate) { coordinate_ = coordinate; }

    std::shared_ptr<OnlineMapStep> step;

private:
    MapCoordinate coordinate_;
};

} // namespace player
