#pragma once

#include "Platform/UI/Color.h"
#include "Platform/UI/Map/MapGeometry.h"
#include "Platform/UI/Point.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform {

class Painter;

// Something drawn on the map itself, below the annotation views, by the
// renderer the map view's delegate gives for it. Held by std::shared_ptr.
class Overlay {
public:
    virtual ~Overlay() = default;
    // The area of the plane it covers; x may run past 1 across the antimeridian.
    virtual MapRect boundingMapRect() const = 0;
};

// A line through coordinates, drawn straight on the plane between them. Its
// plane points keep going east or west across the antimeridian, so a line
// from 179 to -179 is 2 degrees long, not 358.
class Polyline : public Overlay {
public:
    explicit Polyline(std::vector<LocationCoordinate2D> coordinates);

    const std::vector<LocationCoordinate2D>& coordinates() const { return coordinates_; }
    size_t pointCount() const { return coordinates_.size(); }
    const std::vector<MapPoint>& points() const { return points_; }
    MapRect boundingMapRect() const override { return bounds_; }

private:
    std::vector<LocationCoordinate2D> coordinates_;
    std::vector<MapPoint> points_;
    MapRect bounds_;
};

// A line that follows the great circles between its coordinates (the
// shortest way on the earth), as points about one degree of arc apart.
class GeodesicPolyline : public Polyline {
public:
    explicit GeodesicPolyline(const std::vector<LocationCoordinate2D>& coordinates);
};

// Where the plane lands in the map view while it draws.
struct MapDrawingContext {
    // The plane point at the view's top-left corner; x may be any number.
    MapPoint origin;
    // Points of the view per unit of the plane.
    double worldSize = 256;
    // The part of the plane in view, from `origin`.
    MapRect visible;

    Point pointFor(const MapPoint& p) const { return {(p.x - origin.x) * worldSize, (p.y - origin.y) * worldSize}; }
};

// Draws one overlay. Subclasses draw their kind; this one draws nothing.
class OverlayRenderer {
public:
    explicit OverlayRenderer(std::shared_ptr<Overlay> overlay) : overlay_(std::move(overlay)) {}
    virtual ~OverlayRenderer() = default;

    const std::shared_ptr<Overlay>& overlay() const { return overlay_; }
    double alpha() const { return alpha_; }
    void setAlpha(double alpha) { alpha_ = alpha; }

    virtual void draw(Painter& painter, const MapDrawingContext& context) const {}

private:
    std::shared_ptr<Overlay> overlay_;
    double alpha_ = 1;
};

// Strokes a polyline. Without a stroke colour nothing shows.
class PolylineRenderer : public OverlayRenderer {
public:
    explicit PolylineRenderer(std::shared_ptr<Polyline> polyline);

    const std::optional<Color>& strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::optional<Color> color) { strokeColor_ = color; }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width) { lineWidth_ = width; }

    void draw(Painter& painter, const MapDrawingContext& context) const override;
    // The runs of view points drawn for one copy of the line: points outside
    // the view are left out and points closer than half a point merged.
    static std::vector<std::vector<Point>> visibleRuns(const std::vector<MapPoint>& points,
                                                       const MapDrawingContext& context, double worldOffset,
                                                       double margin);

private:
    std::optional<Color> strokeColor_;
    double lineWidth_ = 1;
};

} // namespace platform
