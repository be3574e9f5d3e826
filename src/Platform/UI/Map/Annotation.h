#pragma once

#include "Platform/Location/Location.h"
#include "Platform/UI/Map/MapGeometry.h"

#include <QString>
#include <optional>

namespace platform {

// Something placed at a coordinate of a map. The map view asks for a view
// for each one that comes into sight; the annotation itself draws nothing.
// Held by std::shared_ptr; the map view keeps those added to it.
class Annotation {
public:
    virtual ~Annotation() = default;

    virtual LocationCoordinate2D coordinate() const = 0;
    // The callout shows the title; without one there is no callout.
    virtual std::optional<QString> title() const { return std::nullopt; }
    virtual std::optional<QString> subtitle() const { return std::nullopt; }
};

// An annotation that is only a coordinate and texts.
class PointAnnotation : public Annotation {
public:
    explicit PointAnnotation(LocationCoordinate2D coordinate = {}, std::optional<QString> title = std::nullopt,
                             std::optional<QString> subtitle = std::nullopt)
        : coordinate_(coordinate), title_(std::move(title)), subtitle_(std::move(subtitle))
    {
    }

    LocationCoordinate2D coordinate() const override { return coordinate_; }
    void setCoordinate(const LocationCoordinate2D& coordinate) { coordinate_ = coordinate; }
    std::optional<QString> title() const override { return title_; }
    std::optional<QString> subtitle() const override { return subtitle_; }

private:
    LocationCoordinate2D coordinate_;
    std::optional<QString> title_;
    std::optional<QString> subtitle_;
};

// The device's position as the map view shows it while it shows the user's
// location; the map view owns it and updates it.
class UserLocation : public Annotation {
public:
    // Absent until the first fix.
    const std::optional<Location>& location() const { return location_; }
    LocationCoordinate2D coordinate() const override
    {
        return location_ ? LocationCoordinate2D{location_->latitude, location_->longitude} : LocationCoordinate2D{};
    }
    std::optional<QString> title() const override { return QStringLiteral("My Location"); }
    bool isUpdating() const { return updating_; }

private:
    friend class MapView;
    std::optional<Location> location_;
    bool updating_ = false;
};

} // namespace platform
