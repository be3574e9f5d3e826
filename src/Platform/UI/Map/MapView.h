#pragma once

#include "Platform/Location/LocationSource.h"
#include "Platform/UI/Animator.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Map/Annotation.h"
#include "Platform/UI/Map/AnnotationView.h"
#include "Platform/UI/Map/MapGeometry.h"
#include "Platform/UI/Map/Overlay.h"
#include "Platform/UI/Map/TileSource.h"
#include "Platform/UI/View.h"
#include "Platform/UI/WheelHandler.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace platform {

class MapView;
class PanGestureRecognizer;
class TapGestureRecognizer;
class DispatchWorkItem;

// Where a map looks from. The map is drawn flat and north up, so pitch and
// heading are kept as given but change nothing on screen.
struct MapCamera {
    LocationCoordinate2D centerCoordinate;
    // Metres above the centre; the map shows the ground under a 30 degree
    // vertical field of view.
    double altitude = 0;
    double pitch = 0;
    double heading = 0;
};

// Told what the map view does and asked for the views of its annotations and
// the renderers of its overlays. Not owned: clear the map view's delegate
// before the delegate goes away.
class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    // None: the map view's own view (a red pin; the blue dot for the user's location).
    virtual std::shared_ptr<AnnotationView> viewFor(MapView&, const std::shared_ptr<Annotation>&) { return nullptr; }
    // None: the overlay is not drawn.
    virtual std::shared_ptr<OverlayRenderer> rendererFor(MapView&, const std::shared_ptr<Overlay>&) { return nullptr; }
    virtual void didSelect(MapView&, AnnotationView&) {}
    virtual void didDeselect(MapView&, AnnotationView&) {}
    virtual void didUpdateUserLocation(MapView&, UserLocation&) {}
    virtual void regionWillChange(MapView&, bool animated) {}
    virtual void regionDidChange(MapView&, bool animated) {}
};

// A slippy map drawn into the view tree: Web Mercator raster tiles from a
// TileSource (the nearest level already loaded stands in while a tile loads,
// a grey grid where there is none), overlays drawn by their renderers, and
// annotation views placed on their coordinates, made only for annotations
// in sight and reused by identifier. A finger drags it (and flings it on),
// the wheel and a double tap zoom, a tap selects an annotation view or
// deselects. While `showsUserLocation` is set it follows the device's
// position with a blue dot and its accuracy circle.
//
// Camera values read back (centre, region, camera, zoom) are those last set,
// also while an animation towards them still runs; drawing and the point
// conversions follow what is on screen.
class MapView : public View, public WheelHandler, private GestureRecognizerDelegate {
public:
    static constexpr double animationSeconds = 0.35;
    // Tile zoom levels: the world is 256 × 2^zoom points wide.
    static constexpr double minimumZoom = 0;
    static constexpr double maximumZoom = 29;

    MapView();
    explicit MapView(const Rect& frame);
    ~MapView() override;

    MapViewDelegate* delegate() const { return delegate_; }
    void setDelegate(MapViewDelegate* delegate) { delegate_ = delegate; }

    MapType mapType() const { return mapType_; }
    void setMapType(MapType type);
    const std::shared_ptr<TileSource>& tileSource() const { return tiles_; }
    // By default TileSource::shared().
    void setTileSource(std::shared_ptr<TileSource> source);
    // The attributions of the layers on show, in a corner.
    const std::shared_ptr<Label>& attributionLabel() const { return attribution_; }

    // --- Camera ---
    LocationCoordinate2D centerCoordinate() const;
    void setCenterCoordinate(const LocationCoordinate2D& center, bool animated = false);
    // The area in view, grown where needed to fill the view's shape.
    CoordinateRegion region() const;
    void setRegion(const CoordinateRegion& region, bool animated = false);
    // The region that shows the given one whole in this view's shape.
    CoordinateRegion regionThatFits(const CoordinateRegion& region) const;
    MapCamera camera() const;
    void setCamera(const MapCamera& camera, bool animated = false);
    double zoom() const;
    // Brings every one of the annotations into view, a little inside the edges.
    void showAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations, bool animated);

    Point convertCoordinate(const LocationCoordinate2D& coordinate, const View* toView) const;
    LocationCoordinate2D convertPoint(const Point& point, const View* fromView) const;

    // --- Annotations ---
    const std::vector<std::shared_ptr<Annotation>>& annotations() const { return annotations_; }
    void addAnnotation(const std::shared_ptr<Annotation>& annotation);
    void addAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations);
    void removeAnnotation(const std::shared_ptr<Annotation>& annotation);
    void removeAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations);
    // The view of an annotation in sight (or selected); none otherwise.
    std::shared_ptr<AnnotationView> viewFor(const Annotation* annotation) const;
    // A view put aside under the identifier, ready for another annotation; none when there is none.
    std::shared_ptr<AnnotationView> dequeueReusableAnnotationView(const QString& identifier);
    std::vector<std::shared_ptr<Annotation>> selectedAnnotations() const;
    // Selects one annotation at a time, making its view if it has none.
    void selectAnnotation(const std::shared_ptr<Annotation>& annotation, bool animated);
    void deselectAnnotation(const std::shared_ptr<Annotation>& annotation, bool animated);

    // --- Overlays ---
    const std::vector<std::shared_ptr<Overlay>>& overlays() const { return overlays_; }
    void addOverlay(const std::shared_ptr<Overlay>& overlay);
    void addOverlays(const std::vector<std::shared_ptr<Overlay>>& overlays);
    void removeOverlay(const std::shared_ptr<Overlay>& overlay);
    std::shared_ptr<OverlayRenderer> rendererFor(const Overlay* overlay) const;

    // --- The user's position ---
    bool showsUserLocation() const { return showsUserLocation_; }
    void setShowsUserLocation(bool shows);
    // Present while the position shows; its location comes with the first fix.
    const std::shared_ptr<UserLocation>& userLocation() const { return userLocation_; }
    // Where positions come from; by default LocationSources::makeDefault().
    void setLocationSource(std::shared_ptr<LocationSource> source);
    // Seconds between fixes while the position shows.
    static constexpr int userLocationIntervalMs = 1000;

    // --- View ---
    void layoutSubviews() override;
    void draw(Painter& painter, const Rect& rect) override;
    bool wheelTurned(const Point& location, double dx, double dy, bool zoom) override;
    void didMoveToWindow() override;

    // What the tiles of the last drawing were: how many were drawn from their
    // own level, how many from another level and how many as the grey grid.
    struct TileStatistics {
        int exact = 0;
        int substituted = 0;
        int missing = 0;
    };
    const TileStatistics& lastTileStatistics() const { return tileStatistics_; }
    // Bytes held by the tiles scaled for the device, and what they may hold:
    // a ring of tiles around the view, for every layer.
    qint64 scaledTileBytes() const { return scaledTiles_.totalCost(); }
    qint64 scaledTileLimit() const { return scaledTiles_.maxCost(); }

private:
    struct Camera {
        MapPoint center{0.5, 0.5};
        // Points per unit of the plane.
        double worldSize = 512;
    };

    void setUp();
    // Both ends of camera changes: the model value and, unless animated, what shows.
    void moveCamera(Camera target, bool animated);
    void show(const Camera& camera);
    Camera clamped(Camera camera) const;
    Camera cameraFor(const CoordinateRegion& region) const;
    MapDrawingContext drawingContext() const;
    Point pointInView(const MapPoint& point) const;

    void placeAnnotationViews();
    std::shared_ptr<AnnotationView> makeView(const std::shared_ptr<Annotation>& annotation);
    void insertByDepth(const std::shared_ptr<AnnotationView>& view);
    void putAside(const Annotation* annotation);
    void keepInside(const std::vector<View*>& callouts);
    void updateAttribution();
    void tilesArrived();

    void handlePan(GestureRecognizer& recognizer);
    void handleTap(GestureRecognizer& recognizer);
    void handleDoubleTap(GestureRecognizer& recognizer);
    void zoomAbout(const Point& location, double levels, bool animated);
    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& a, GestureRecognizer& b) override;

    // `again`: a re-ask while the map stays shown, which the source paces.
    void requestUserLocation(bool again = false);
    void userLocationFound(const Location& location);

    struct TileRange {
        int z = 0;
        int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    };
    static TileRange tilesInView(const TileLayer& layer, const MapDrawingContext& context);
    MapDrawingContext contextFor(const Camera& camera) const;
    void loadTilesInView();
    void drawTiles(Painter& painter, const MapDrawingContext& context);
    void drawOverlays(Painter& painter, const MapDrawingContext& context);
    void scaleTileAside(const QImage& image, int side);
    // Draws again, sharp, once nothing has moved for restMs.
    void scheduleRestRedraw();
    void drawUserAccuracy(Painter& painter, const MapDrawingContext& context);
    // Drawn straight into each frame: a moving map would make a kept painting stale every frame.
    bool keepsPainting() const override { return false; }

    MapViewDelegate* delegate_ = nullptr;
    MapType mapType_ = MapType::standard;
    std::shared_ptr<TileSource> tiles_;
    std::shared_ptr<Label> attribution_;
    std::shared_ptr<View> annotationContainer_;

    Camera model_;
    Camera shown_;
    double pitch_ = 0;
    double heading_ = 0;
    Animator cameraAnimator_;
    Animator momentum_;
    Camera panStart_;

    std::vector<std::shared_ptr<Annotation>> annotations_;
    std::unordered_map<const Annotation*, std::shared_ptr<AnnotationView>> views_;
    std::map<QString, std::vector<std::shared_ptr<AnnotationView>>> reusable_;
    std::shared_ptr<Annotation> selected_;

    std::vector<std::shared_ptr<Overlay>> overlays_;
    mutable std::unordered_map<const Overlay*, std::shared_ptr<OverlayRenderer>> renderers_;
    // The overlays drawn once into an image a quarter larger than the view on
    // every side: copied while the map pans, scaled while it zooms, and drawn
    // again once the zoom has rested for restMs.
    struct OverlayLayer {
        QImage image;
        MapPoint origin;
        double worldSize = 0;
        double scale = 0;
        quint64 version = 0;
    };
    static constexpr int restMs = 150;
    OverlayLayer overlayLayer_;
    mutable quint64 overlayVersion_ = 1;
    bool restRedrawDue_ = false;
    qint64 lastMoveMs_ = 0;
    std::shared_ptr<DispatchWorkItem> restRedraw_;
    std::shared_ptr<void> restBusy_;
    // Tiles scaled once to the device size of a resting zoom, then copied pixel
    // for pixel; by the source tile's cache key, the least recently drawn going first.
    QCache<qint64, QImage> scaledTiles_;
    QSet<qint64> scalingTiles_;
    int scaledTileSide_ = 0;
    int lastTileSide_ = 0;

    bool showsUserLocation_ = false;
    std::shared_ptr<UserLocation> userLocation_;
    std::shared_ptr<LocationSource> locationSource_;
    // While the user's position shows on a map in a window.
    std::optional<LocationSource::Listening> listening_;
    void listenWhileShown();
    std::shared_ptr<DispatchWorkItem> nextFix_;

    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<TapGestureRecognizer> tap_;
    std::shared_ptr<TapGestureRecognizer> doubleTap_;
    TileStatistics tileStatistics_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace platform
