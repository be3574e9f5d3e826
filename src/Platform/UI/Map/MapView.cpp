#include "Platform/UI/Map/MapView.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Location/LocationSources.h"
#include "Platform/Shell/Application.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/Map/CalloutView.h"
#include "Platform/UI/Painter.h"
#include "Platform/UI/PanGestureRecognizer.h"
#include "Platform/UI/TapGestureRecognizer.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_set>

namespace platform {

namespace {

constexpr double tileSize = TileSource::tileSize;
// tan of half the camera's vertical field of view (30 degrees).
const double halfFieldTan = std::tan(15.0 * std::numbers::pi / 180.0);
// Annotations this far outside the view already get their views, so that
// pins do not pop in at the edges.
constexpr double annotationMargin = 80;
// Fitting keeps annotations this far inside the edges (a pin stands above its point).
constexpr double fitInset = 40;
// A fling slows down with this time constant, and stops below this speed (points per second).
constexpr double flingSeconds = 0.35;
constexpr double flingStopSpeed = 8;
// A finger lifted slower than this (points per second) leaves the map where it is.
constexpr double flingStartSpeed = 100;
// Views kept aside per reuse identifier: enough for a zoom that takes hundreds of pins out of sight.
constexpr size_t reuseQueueLimit = 512;
// The grid fills places that have no tile: above and below the world, and tiles not in memory.
const Color gridColor(0.93, 0.92, 0.89);
const Color gridLineColor(0.84, 0.83, 0.80);

// Each zoom level doubles the world: zoom 0 is one tile wide, and zoom 3 is 8 tiles wide.
double worldSizeFor(double zoom)
{
    return tileSize * std::exp2(zoom);
}

// Qt hands larger image drawings to its thread pool, which costs more than
// drawing a tile's rows on this thread (and stalls when the machine is busy);
// so images go in strips of rows. Both take the painter in device pixels.
constexpr int stripRows = 32;

void copyImage(QPainter& painter, const QPoint& at, const QImage& image, int deviceHeight)
{
    // The loop starts at the first row on the device and stops at its bottom edge. For example,
    // at.y = -40 starts at row 40 of the image.
    for (int y = std::max(0, -at.y()); y < image.height() && at.y() + y < deviceHeight; y += stripRows)
        painter.drawImage(QPointF(at.x(), at.y() + y), image, QRectF(0, y, image.width(), std::min(stripRows, image.height() - y)));
}

void scaleImage(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& source, int deviceHeight)
{
    // An empty target or source would divide by zero below.
    if (target.height() <= 0 || source.height() <= 0)
        return;
    // Each strip of the target takes the matching rows of the source.
    const double rowsPerPixel = source.height() / target.height();
    // Only target rows on the device are drawn. Each strip takes source rows in proportion: a
    // 256-row source drawn 512 rows high takes 16 source rows per 32-row strip.
    const double top = std::max(target.top(), 0.0), bottom = std::min(target.bottom(), double(deviceHeight));
    for (double y = top; y < bottom; y += stripRows) {
        const double h = std::min(double(stripRows), bottom - y);
        painter.drawImage(QRectF(target.left(), y, target.width(), h), image,
                          QRectF(source.left(), source.top() + (y - target.top()) * rowsPerPixel, source.width(), h * rowsPerPixel));
    }
}

} // namespace

MapView::MapView()
{
    setUp();
}

MapView::MapView(const Rect& frame) : View(frame)
{
    setUp();
}

MapView::~MapView()
{
    *alive_ = false;
    // The destructor cancels the pending location and redraw work items, stops observing the tile
    // source, and clears the recognisers' delegate pointer to this view.
    if (nextFix_)
        nextFix_->cancel();
    if (restRedraw_)
        restRedraw_->cancel();
    if (tiles_)
        tiles_->removeObserver(this);
    for (const auto& g : {std::static_pointer_cast<GestureRecognizer>(pan_), std::static_pointer_cast<GestureRecognizer>(tap_),
                          std::static_pointer_cast<GestureRecognizer>(doubleTap_)})
        g->setDelegate(nullptr);
}

void MapView::setUp()
{
    setClipsToBounds(true);
    // The tiles cover the whole view; where there are none the grid does.
    setBackgroundColor(std::nullopt);

    // The annotation container is added before the attribution label, so the label stays above
    // every pin.
    annotationContainer_ = std::make_shared<View>(bounds());
    addSubview(annotationContainer_);
    attribution_ = std::make_shared<Label>();
    attribution_->setFont(Font::systemFont(10));
    attribution_->setTextColor(Color::white(0.2));
    attribution_->setBackgroundColor(Color::white(1, 0.75));
    attribution_->setHidden(true);
    addSubview(attribution_);

    pan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& g) { handlePan(g); });
    tap_ = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) { handleTap(g); });
    doubleTap_ = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) { handleDoubleTap(g); });
    // The single and double tap recognisers may recognise together (see
    // gestureRecognizerShouldRecognizeSimultaneously), so the first tap of a double tap still
    // selects.
    doubleTap_->setNumberOfTapsRequired(2);
    for (const auto& g : {std::static_pointer_cast<GestureRecognizer>(pan_), std::static_pointer_cast<GestureRecognizer>(tap_),
                          std::static_pointer_cast<GestureRecognizer>(doubleTap_)}) {
        g->setDelegate(this);
        addGestureRecognizer(g);
    }
    // The tile source is set last because updateAttribution needs attribution_ to exist.
    setTileSource(TileSource::shared());
}

void MapView::setMapType(MapType type)
{
    if (type == mapType_)
        return;
    mapType_ = type;
    updateAttribution();
    setNeedsDisplay();
}

void MapView::setTileSource(std::shared_ptr<TileSource> source)
{
    if (tiles_)
        tiles_->removeObserver(this);
    tiles_ = std::move(source);
    if (tiles_) {
        // The observer callback checks the weak alive_ token, so it does nothing once this view's
        // token is gone.
        std::weak_ptr<bool> alive = alive_;
        tiles_->addObserver(this, [this, alive] {
            if (alive.lock())
                tilesArrived();
        });
    }
    updateAttribution();
    setNeedsDisplay();
}

void MapView::tilesArrived()
{
    setNeedsDisplay();
    // A tile that failed and may be asked for again comes back this way too.
    loadTilesInView();
}

void MapView::updateAttribution()
{
    // Attributions are collected across the layers of the current map type without repeats and
    // joined with " · ". The label is hidden when there are none, and layoutSubviews places it.
    QStringList texts;
    if (tiles_)
        for (const auto& layer : tiles_->layers(mapType_))
            if (layer.attribution && !texts.contains(*layer.attribution))
                texts << *layer.attribution;
    attribution_->setText(texts.join(QStringLiteral(" · ")));
    attribution_->setHidden(texts.isEmpty());
    setNeedsLayout();
}

// --- camera -------------------------------------------------------------------

MapView::Camera MapView::clamped(Camera camera) const
{
    // A world size that is not finite or not positive falls back to model_'s; the world size is
    // then held within the zoom limits.
    if (!std::isfinite(camera.worldSize) || camera.worldSize <= 0)
        camera.worldSize = model_.worldSize;
    camera.worldSize = std::clamp(camera.worldSize, worldSizeFor(minimumZoom), worldSizeFor(maximumZoom));
    if (!std::isfinite(camera.center.x))
        camera.center.x = 0.5;
    // x wraps into [0, 1): 1.3 becomes 0.3, and -0.2 becomes 0.8.
    camera.center.x -= std::floor(camera.center.x);
    // The view never looks past the top or bottom of the world unless the world is smaller than it.
    const double half = bounds().height() / 2 / camera.worldSize;
    // For example, a view 600 high at worldSize 1024 gives half = 0.293, so y is held within
    // [0.293, 0.707]. At worldSize 512, half * 2 exceeds 1 and the world is centred.
    if (!std::isfinite(camera.center.y) || half * 2 >= 1)
        camera.center.y = 0.5;
    else
        camera.center.y = std::clamp(camera.center.y, half, 1 - half);
    return camera;
}

void MapView::show(const Camera& camera)
{
    // Only the drawn camera changes; animation and fling frames go through here while model_ keeps
    // the target.
    shown_ = camera;
    setNeedsDisplay();
    setNeedsLayout();
}

void MapView::moveCamera(Camera target, bool animated)
{
    target = clamped(target);
    if (delegate_)
        delegate_->regionWillChange(*this, animated);
    // model_ takes the target at once, so centerCoordinate, region and zoom report the destination
    // while an animation runs. A running fling is stopped.
    model_ = target;
    momentum_.stop();
    if (!animated) {
        cameraAnimator_.stop();
        show(target);
        if (delegate_)
            delegate_->regionDidChange(*this, false);
        return;
    }
    const Camera from = shown_;
    double dx = target.center.x - from.center.x;
    // For example, going from x 0.9 to 0.1 gives dx = 0.2 eastward instead of -0.8; frames past 1
    // are wrapped by clamped.
    dx -= std::round(dx); // the short way round
    // The animation interpolates log2 of the world size, so zoom changes at an even rate: halfway
    // from 1024 to 4096 is 2048, not 2560.
    const double logFrom = std::log2(from.worldSize), logTo = std::log2(target.worldSize);
    cameraAnimator_.start(
        animationSeconds,
        [this, from, target, dx, logFrom, logTo](double p) {
            Camera c;
            c.center = {from.center.x + dx * p, from.center.y + (target.center.y - from.center.y) * p};
            c.worldSize = std::exp2(logFrom + (logTo - logFrom) * p);
            show(clamped(c));
        },
        [this, alive = std::weak_ptr<bool>(alive_)](bool finished) {
            // regionDidChange is sent only when the animation ran to its end and the view still
            // exists; an animation stopped by a new move leaves that move to report.
            if (finished && alive.lock() && delegate_)
                delegate_->regionDidChange(*this, true);
        });
}

LocationCoordinate2D MapView::centerCoordinate() const
{
    return Mercator::unproject(model_.center);
}

void MapView::setCenterCoordinate(const LocationCoordinate2D& center, bool animated)
{
    Camera c = model_;
    c.center = Mercator::project(center);
    moveCamera(c, animated);
}

static CoordinateRegion regionOf(const MapPoint& center, double worldSize, const Size& size)
{
    CoordinateRegion region;
    region.center = Mercator::unproject(center);
    if (size.width <= 0 || size.height <= 0)
        return region;
    // The longitude span is the view width as a share of the world, capped at 360 when the world
    // is narrower than the view.
    region.span.longitudeDelta = std::min(360.0, size.width / worldSize * 360.0);
    const double top = std::max(0.0, center.y - size.height / 2 / worldSize);
    const double bottom = std::min(1.0, center.y + size.height / 2 / worldSize);
    // Because Mercator is not linear in latitude, the span comes from unprojecting the top and
    // bottom edges, each clipped to the world.
    region.span.latitudeDelta = Mercator::unproject({0, top}).latitude - Mercator::unproject({0, bottom}).latitude;
    return region;
}

CoordinateRegion MapView::region() const
{
    return regionOf(model_.center, model_.worldSize, bounds().size);
}

MapView::Camera MapView::cameraFor(const CoordinateRegion& region) const
{
    Camera c = model_;
    c.center = Mercator::project(region.center);
    const double w = bounds().width(), h = bounds().height();
    double ws = std::numeric_limits<double>::infinity();
    // The fitted world size is the smaller of the width fit and the height fit, so the whole
    // region shows. For example, a 400-point wide view and a longitudeDelta of 90 give 1600.
    if (w > 0 && region.span.longitudeDelta > 0)
        ws = std::min(ws, w / (std::min(region.span.longitudeDelta, 360.0) / 360.0));
    if (h > 0 && region.span.latitudeDelta > 0) {
        const double north = std::min(Mercator::maximumLatitude, region.center.latitude + region.span.latitudeDelta / 2);
        const double south = std::max(-Mercator::maximumLatitude, region.center.latitude - region.span.latitudeDelta / 2);
        const double dy = Mercator::project({south, 0}).y - Mercator::project({north, 0}).y;
        if (dy > 0)
            ws = std::min(ws, h / dy);
    }
    // When neither span gives a size, the zoom of model_ is kept. cameraFor does not clamp;
    // moveCamera and regionThatFits do.
    if (std::isfinite(ws))
        c.worldSize = ws;
    return c;
}

void MapView::setRegion(const CoordinateRegion& region, bool animated)
{
    moveCamera(cameraFor(region), animated);
}

CoordinateRegion MapView::regionThatFits(const CoordinateRegion& region) const
{
    // Clamping here makes the answer reflect the zoom limits and the vertical limit that setRegion
    // would apply.
    const Camera c = clamped(cameraFor(region));
    return regionOf(c.center, c.worldSize, bounds().size);
}

MapCamera MapView::camera() const
{
    MapCamera camera;
    camera.centerCoordinate = centerCoordinate();
    camera.pitch = pitch_;
    camera.heading = heading_;
    const double visibleMetres =
        bounds().height() / model_.worldSize * Mercator::metresPerUnit(camera.centerCoordinate.latitude);
    // The visible height in metres is the altitude times 2·tan(15°); setCamera inverts this to get
    // back the world size.
    camera.altitude = visibleMetres / (2 * halfFieldTan);
    return camera;
}

void MapView::setCamera(const MapCamera& camera, bool animated)
{
    pitch_ = camera.pitch;
    heading_ = camera.heading;
    Camera c = model_;
    c.center = Mercator::project(camera.centerCoordinate);
    const double h = bounds().height();
    // A zero altitude or a view with no height keeps the current zoom.
    if (camera.altitude > 0 && h > 0)
        c.worldSize = h * Mercator::metresPerUnit(camera.centerCoordinate.latitude) / (camera.altitude * 2 * halfFieldTan);
    moveCamera(c, animated);
}

double MapView::zoom() const
{
    return std::log2(model_.worldSize / tileSize);
}

void MapView::showAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations, bool animated)
{
    std::vector<double> longitudes;
    double north = -90, south = 90;
    for (const auto& a : annotations) {
        if (!a)
            continue;
        const LocationCoordinate2D c = a->coordinate();
        longitudes.push_back(c.longitude);
        north = std::max(north, c.latitude);
        south = std::min(south, c.latitude);
    }
    double west = 0, width = 0;
    if (!Mercator::longitudeBand(longitudes, west, width))
        return;
    const double top = Mercator::project({north, 0}).y, bottom = Mercator::project({south, 0}).y;
    // wx and hy are the band's width and height as shares of the world.
    const double wx = width / 360.0, hy = bottom - top;
    const double w = bounds().width(), h = bounds().height();
    // The inset is at most a quarter of the view, and max(1.0, …) keeps the space to fit into
    // positive on tiny views.
    const double insetX = std::min(fitInset, w / 4), insetY = std::min(fitInset, h / 4);
    double ws = std::numeric_limits<double>::infinity();
    if (wx > 0)
        ws = std::min(ws, std::max(1.0, w - 2 * insetX) / wx);
    if (hy > 0)
        ws = std::min(ws, std::max(1.0, h - 2 * insetY) / hy);
    // One place alone is shown at street level; fitting never goes closer than that.
    ws = std::min(ws, worldSizeFor(17));
    Camera c;
    // x may pass 1 when the band crosses the antimeridian: west 170 and width 20 give 0.972 +
    // 0.028 = 1.0, which clamped wraps to 0.
    c.center = {(west + 180.0) / 360.0 + wx / 2, top + hy / 2};
    c.worldSize = ws;
    moveCamera(c, animated);
}

MapDrawingContext MapView::drawingContext() const
{
    return contextFor(shown_);
}

MapDrawingContext MapView::contextFor(const Camera& camera) const
{
    MapDrawingContext context;
    context.worldSize = camera.worldSize;
    const double w = bounds().width() / camera.worldSize, h = bounds().height() / camera.worldSize;
    // origin is the view's top-left corner in map units; the visible width and height are the
    // view's size divided by worldSize.
    context.origin = {camera.center.x - w / 2, camera.center.y - h / 2};
    context.visible = {context.origin, w, h};
    return context;
}

Point MapView::pointInView(const MapPoint& point) const
{
    const MapDrawingContext context = drawingContext();
    // The copy of the point nearest the middle of the view.
    const double x = point.x + std::round(shown_.center.x - point.x);
    // The rounding picks the copy of the point within half a world of the centre. For example,
    // centre 0.95 and point 0.02 give round(0.93) = 1, so x = 1.02, just east of the centre.
    return context.pointFor({x, point.y});
}

Point MapView::convertCoordinate(const LocationCoordinate2D& coordinate, const View* toView) const
{
    return convertPointTo(pointInView(Mercator::project(coordinate)), toView);
}

LocationCoordinate2D MapView::convertPoint(const Point& point, const View* fromView) const
{
    const Point local = convertPointFrom(point, fromView);
    const MapDrawingContext context = drawingContext();
    // This is the inverse of pointInView, using the drawn camera rather than model_.
    return Mercator::unproject({context.origin.x + local.x / context.worldSize, context.origin.y + local.y / context.worldSize});
}

// --- annotations -----------------------------------------------------------------

void MapView::addAnnotation(const std::shared_ptr<Annotation>& annotation)
{
    addAnnotations({annotation});
}

void MapView::addAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations)
{
    // Null and already-added annotations are ignored; their views are made at the next layout.
    for (const auto& a : annotations)
        if (a && std::find(annotations_.begin(), annotations_.end(), a) == annotations_.end())
            annotations_.push_back(a);
    setNeedsLayout();
}

void MapView::removeAnnotation(const std::shared_ptr<Annotation>& annotation)
{
    removeAnnotations({annotation});
}

void MapView::removeAnnotations(const std::vector<std::shared_ptr<Annotation>>& annotations)
{
    std::unordered_set<const Annotation*> gone;
    for (const auto& a : annotations) {
        if (!a)
            continue;
        gone.insert(a.get());
        // The selection is cleared before the view is put aside, so its callout is hidden and the
        // delegate hears of the deselection.
        if (a == selected_)
            deselectAnnotation(a, false);
        putAside(a.get());
    }
    // Annotations are matched by address, collected in the set above.
    std::erase_if(annotations_, [&](const auto& a) { return gone.contains(a.get()); });
    setNeedsLayout();
}

std::shared_ptr<AnnotationView> MapView::viewFor(const Annotation* annotation) const
{
    auto it = views_.find(annotation);
    return it == views_.end() ? nullptr : it->second;
}

std::shared_ptr<AnnotationView> MapView::dequeueReusableAnnotationView(const QString& identifier)
{
    // Views come back last in, first out. The view still holds its old annotation until makeView
    // gives it the new one.
    auto it = reusable_.find(identifier);
    if (it == reusable_.end() || it->second.empty())
        return nullptr;
    auto view = std::move(it->second.back());
    it->second.pop_back();
    view->prepareForReuse();
    return view;
}

std::shared_ptr<AnnotationView> MapView::makeView(const std::shared_ptr<Annotation>& annotation)
{
    // The delegate gets the first chance; without a view from it, the user's position gets the
    // blue dot with a callout and any other annotation gets a pin.
    std::shared_ptr<AnnotationView> view = delegate_ ? delegate_->viewFor(*this, annotation) : nullptr;
    if (!view) {
        if (annotation == userLocation_) {
            view = std::make_shared<UserLocationAnnotationView>(annotation);
            view->setCanShowCallout(true);
        } else {
            view = std::make_shared<PinAnnotationView>(annotation);
        }
    }
    // setAnnotation runs only when the view holds a different annotation, which is the case for a
    // dequeued view.
    if (view->annotation() != annotation)
        view->setAnnotation(annotation);
    views_[annotation.get()] = view;
    insertByDepth(view);
    return view;
}

void MapView::insertByDepth(const std::shared_ptr<AnnotationView>& view)
{
    // Southern annotations stand in front of northern ones.
    auto depth = [](const View* v) {
        auto* a = static_cast<const AnnotationView*>(v);
        return a->annotation() ? Mercator::project(a->annotation()->coordinate()).y : 0.0;
    };
    const double y = depth(view.get());
    const auto& subviews = annotationContainer_->subviews();
    // The container's subviews are kept in order of projected y, so later subviews (drawn in
    // front) lie further south. upper_bound puts a view of equal depth after the ones already
    // there.
    auto at = std::upper_bound(subviews.begin(), subviews.end(), y,
                               [&](double value, const std::shared_ptr<View>& v) { return value < depth(v.get()); });
    annotationContainer_->insertSubview(view, size_t(at - subviews.begin()));
}

void MapView::putAside(const Annotation* annotation)
{
    auto it = views_.find(annotation);
    if (it == views_.end())
        return;
    // The view is held here so it outlives its removal from views_ and from the container.
    auto view = it->second;
    views_.erase(it);
    view->hideCallout();
    view->removeFromSuperview();
    // Views without a reuse identifier are released. A full queue of reuseQueueLimit releases the
    // extra view.
    if (view->reuseIdentifier()) {
        auto& queue = reusable_[*view->reuseIdentifier()];
        if (queue.size() < reuseQueueLimit)
            queue.push_back(view);
    }
}

void MapView::placeAnnotationViews()
{
    const double w = bounds().width(), h = bounds().height();
    if (w <= 0 || h <= 0)
        return;
    // The loop works on a copy because makeView asks the delegate, which may add or remove
    // annotations while it runs.
    const auto list = annotations_;
    for (const auto& a : list) {
        const Point p = pointInView(Mercator::project(a->coordinate()));
        const bool near = p.x >= -annotationMargin && p.x <= w + annotationMargin && p.y >= -annotationMargin
            && p.y <= h + annotationMargin;
        auto view = viewFor(a.get());
        // The selected annotation keeps its view even far off screen, so its callout stays in
        // place.
        if (!near && a != selected_) {
            if (view)
                putAside(a.get());
            continue;
        }
        if (!view)
            view = makeView(a);
        // centerOffset moves the view off the projected point; a pin uses it to put its needle's
        // tip on the coordinate.
        view->setCenter({p.x + view->centerOffset().x, p.y + view->centerOffset().y});
        // A callout that slid along a side draws its arrow again, over the pin.
        if (a == selected_)
            for (const auto& callout : view->subviews())
                callout->setNeedsDisplay();
    }
}

std::vector<std::shared_ptr<Annotation>> MapView::selectedAnnotations() const
{
    if (selected_)
        return {selected_};
    return {};
}

void MapView::selectAnnotation(const std::shared_ptr<Annotation>& annotation, bool animated)
{
    // Null, already selected and unknown annotations are ignored.
    if (!annotation || annotation == selected_
        || std::find(annotations_.begin(), annotations_.end(), annotation) == annotations_.end())
        return;
    if (selected_)
        deselectAnnotation(selected_, animated);
    selected_ = annotation;
    auto view = viewFor(annotation.get());
    if (!view)
        view = makeView(annotation);
    // The view is placed now rather than at the next layout, so the callout's constraints start
    // from the right position. It is then raised above its neighbours.
    const Point p = pointInView(Mercator::project(annotation->coordinate()));
    view->setCenter({p.x + view->centerOffset().x, p.y + view->centerOffset().y});
    annotationContainer_->bringSubviewToFront(view.get());
    // This snapshot of the subviews lets the views added by setSelected or by the delegate be told
    // apart below.
    const auto before = view->subviews();
    view->setSelected(true, animated);
    // A callout appears only when the view allows it and the annotation has a title.
    if (view->canShowCallout() && annotation->title())
        view->showCallout();
    if (delegate_)
        delegate_->didSelect(*this, *view);
    // A callout its delegate hung on it; its own keeps inside by itself.
    std::vector<View*> callouts;
    // A subview that did not exist before the selection, and is not the view's own callout, is
    // taken as one the delegate added.
    for (const auto& subview : view->subviews())
        if (std::find(before.begin(), before.end(), subview) == before.end() && subview.get() != view->calloutView())
            callouts.push_back(subview.get());
    keepInside(callouts);
}

void MapView::keepInside(const std::vector<View*>& callouts)
{
    // A callout slides along to stay within the map's width, as far as its
    // own placement lets it: a required place stays where it is.
    View* inside = annotationContainer_.get();
    // Ranking just below required lets these edges give way to any required constraint the callout
    // already has.
    for (View* callout : callouts)
        callout->makeConstraints([&](ConstraintMaker& make) {
            make.left().greaterThanOrEqualTo(inside).offset(CalloutView::mapInset).priority(LayoutPriority::required - 1);
            make.right().lessThanOrEqualTo(inside).offset(-CalloutView::mapInset).priority(LayoutPriority::required - 1);
        });
}

void MapView::deselectAnnotation(const std::shared_ptr<Annotation>& given, bool animated)
{
    // The caller may pass selected_ itself, which is about to be cleared.
    const std::shared_ptr<Annotation> annotation = given;
    if (!annotation || annotation != selected_)
        return;
    // selected_ is cleared before the view and the delegate are told, so during didDeselect
    // nothing is selected.
    selected_.reset();
    if (auto view = viewFor(annotation.get())) {
        view->hideCallout();
        view->setSelected(false, animated);
        if (delegate_)
            delegate_->didDeselect(*this, *view);
    }
    // A new layout lets placeAnnotationViews put the view aside if it is off screen, since only
    // the selection kept it.
    setNeedsLayout();
}

// --- overlays ---------------------------------------------------------------------

void MapView::addOverlay(const std::shared_ptr<Overlay>& overlay)
{
    addOverlays({overlay});
}

void MapView::addOverlays(const std::vector<std::shared_ptr<Overlay>>& overlays)
{
    for (const auto& o : overlays)
        if (o && std::find(overlays_.begin(), overlays_.end(), o) == overlays_.end())
            overlays_.push_back(o);
    // Bumping overlayVersion_ makes drawOverlays render its cached layer again instead of copying
    // the old one.
    ++overlayVersion_;
    setNeedsDisplay();
}

void MapView::removeOverlay(const std::shared_ptr<Overlay>& overlay)
{
    std::erase(overlays_, overlay);
    // The renderer is forgotten with the overlay, so adding the overlay again asks the delegate
    // anew.
    renderers_.erase(overlay.get());
    ++overlayVersion_;
    setNeedsDisplay();
}

std::shared_ptr<OverlayRenderer> MapView::rendererFor(const Overlay* overlay) const
{
    auto it = renderers_.find(overlay);
    if (it != renderers_.end())
        return it->second;
    auto owned = std::find_if(overlays_.begin(), overlays_.end(), [&](const auto& o) { return o.get() == overlay; });
    if (owned == overlays_.end())
        return nullptr;
    // Asked once, when first needed; none is remembered too.
    auto renderer = delegate_ ? delegate_->rendererFor(const_cast<MapView&>(*this), *owned) : nullptr;
    // A null renderer is stored too, so an overlay without one is not asked for again. The version
    // bump makes the cached layer include the new renderer.
    renderers_[overlay] = renderer;
    ++overlayVersion_;
    return renderer;
}

// --- the user's position ------------------------------------------------------------

void MapView::setLocationSource(std::shared_ptr<LocationSource> source)
{
    locationSource_ = std::move(source);
    // Dropping the listener makes listenWhileShown start a new one on the new source.
    listening_.reset();
    listenWhileShown();
}

void MapView::listenWhileShown()
{
    // The map listens only while it is in a window and shows the user's position; otherwise the
    // listener is released.
    if (!window() || !showsUserLocation_) {
        listening_.reset();
        return;
    }
    if (!locationSource_)
        locationSource_ = LocationSources::shared();
    if (!listening_)
        listening_.emplace(locationSource_);
}

void MapView::setShowsUserLocation(bool shows)
{
    if (shows == showsUserLocation_)
        return;
    showsUserLocation_ = shows;
    if (shows) {
        // Each time showing begins, a new UserLocation object is made; it joins the annotations on
        // its first fix.
        userLocation_ = std::make_shared<UserLocation>();
        userLocation_->updating_ = true;
        listenWhileShown();
        requestUserLocation();
        return;
    }
    if (nextFix_)
        nextFix_->cancel();
    nextFix_.reset();
    listening_.reset();
    // removeAnnotation also deselects the dot if it is selected and puts its view aside.
    if (userLocation_)
        removeAnnotation(userLocation_);
    userLocation_.reset();
    setNeedsDisplay();
}

void MapView::requestUserLocation(bool again)
{
    if (!showsUserLocation_)
        return;
    if (!locationSource_)
        locationSource_ = LocationSources::shared();
    // The source is asked for authorization whenever it is not yet authorized; the request below
    // is made either way.
    if (!isAuthorized(locationSource_->authorizationStatus()))
        locationSource_->requestAuthorization(AuthorizationStatus::authorizedWhenInUse);
    // A map opened after a fix came shows it at once.
    if (userLocation_ && !userLocation_->location_ && isAuthorized(locationSource_->authorizationStatus()))
        if (const auto last = locationSource_->lastKnownLocation())
            userLocationFound(*last);
    // Each request schedules the next one through next. Only one follow-up is pending at a time:
    // scheduling cancels the earlier one.
    std::weak_ptr<bool> alive = alive_;
    // Follows the position for as long as it shows and the map is on screen.
    auto next = [this, alive](int ms) {
        if (!alive.lock() || !showsUserLocation_)
            return;
        if (nextFix_)
            nextFix_->cancel();
        nextFix_ = std::make_shared<DispatchWorkItem>([this, alive] {
            if (!alive.lock())
                return;
            nextFix_.reset();
            // Off screen, the chain stops here, and didMoveToWindow starts it again.
            if (window())
                requestUserLocation(true);
        });
        DispatchQueue::main().asyncAfter(ms, nextFix_);
    };
    locationSource_->requestLocation(
        30000,
        [this, alive, next](const Location& location) {
            if (!alive.lock())
                return;
            userLocationFound(location);
            // After a fix, the next request waits userLocationIntervalMs; after an error, it waits
            // five times as long.
            next(userLocationIntervalMs);
        },
        [next](const LocationError&, const std::optional<Location>&) { next(5 * userLocationIntervalMs); },
        again ? LocationAsk::background : LocationAsk::now);
}

void MapView::userLocationFound(const Location& location)
{
    if (!showsUserLocation_ || !userLocation_)
        return;
    const auto& old = userLocation_->location_;
    // The stored location is always replaced, but a fix with the same position and accuracy
    // triggers no layout, redraw or delegate call.
    const bool changed = !old || old->latitude != location.latitude || old->longitude != location.longitude
        || old->horizontalAccuracy != location.horizontalAccuracy;
    userLocation_->location_ = location;
    // The dot joins the annotations on the first fix, so there is no dot before a position is
    // known.
    if (std::find(annotations_.begin(), annotations_.end(), userLocation_) == annotations_.end())
        annotations_.push_back(userLocation_);
    if (!changed)
        return;
    setNeedsLayout();
    setNeedsDisplay();
    if (delegate_)
        delegate_->didUpdateUserLocation(*this, *userLocation_);
}

void MapView::didMoveToWindow()
{
    listenWhileShown();
    // A pending follow-up already continues the chain, so a new request is made only when none is
    // waiting.
    if (window() && showsUserLocation_ && !nextFix_)
        requestUserLocation();
}

// --- input --------------------------------------------------------------------------

bool MapView::gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& a, GestureRecognizer& b)
{
    // A double tap's first tap still selects.
    auto isTap = [this](const GestureRecognizer& g) { return &g == tap_.get() || &g == doubleTap_.get(); };
    // Only the two tap recognisers may run together; panning excludes both taps.
    return isTap(a) && isTap(b);
}

void MapView::handlePan(GestureRecognizer& recognizer)
{
    auto& pan = static_cast<PanGestureRecognizer&>(recognizer);
    switch (pan.state()) {
    case GestureRecognizerState::began:
        cameraAnimator_.stop();
        momentum_.stop();
        // The pan starts from the drawn camera, so interrupting an animation does not jump to its
        // target.
        panStart_ = shown_;
        if (delegate_)
            delegate_->regionWillChange(*this, false);
        break;
    case GestureRecognizerState::changed: {
        // From where the finger went down, so that the place grabbed stays under it.
        const Point t = pan.movement();
        // Movement divided by worldSize gives map units; moving the finger right moves the centre
        // left, which drags the map right.
        Camera c = panStart_;
        c.center.x -= t.x / c.worldSize;
        c.center.y -= t.y / c.worldSize;
        // During a pan the target and the drawn camera are the same.
        model_ = clamped(c);
        show(model_);
        break;
    }
    case GestureRecognizerState::ended: {
        const Point v = pan.velocityInView(this);
        const double speed = std::hypot(v.x, v.y);
        // A slow release ends the gesture at once and reports the change as not animated.
        if (speed <= flingStartSpeed) {
            if (delegate_)
                delegate_->regionDidChange(*this, false);
            break;
        }
        // Slows down exponentially and stops once slower than a few points a second.
        const Camera start = shown_;
        // Speed decays as exp(-t/τ), so it reaches flingStopSpeed after
        // τ·ln(speed/flingStopSpeed). For example, 800 points per second gives 0.35 · ln 100,
        // about 1.6 seconds.
        const double duration = flingSeconds * std::log(speed / flingStopSpeed);
        momentum_.start(
            duration,
            [this, start, v, duration](double p) {
                const double t = p * duration;
                // The distance covered is the integral of the decaying speed, so the map glides at
                // most v·0.35 points in all. The linear curve makes p proportional to time.
                const double travelled = flingSeconds * (1 - std::exp(-t / flingSeconds));
                Camera c = start;
                c.center.x -= v.x * travelled / c.worldSize;
                c.center.y -= v.y * travelled / c.worldSize;
                model_ = clamped(c);
                show(model_);
            },
            [this, alive = std::weak_ptr<bool>(alive_)](bool finished) {
                if (finished && alive.lock() && delegate_)
                    delegate_->regionDidChange(*this, true);
            },
            Animator::Curve::linear);
        break;
    }
    // A cancelled pan reports the change without a fling.
    case GestureRecognizerState::cancelled:
        if (delegate_)
            delegate_->regionDidChange(*this, false);
        break;
    default:
        break;
    }
}

void MapView::handleTap(GestureRecognizer& recognizer)
{
    if (recognizer.state() != GestureRecognizerState::ended)
        return;
    // The hit test starts from the frontmost annotation view. pointInside counts the callout as
    // part of the view, so a tap on a callout finds its owner.
    const Point p = recognizer.locationInView(this);
    const auto subviews = annotationContainer_->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        auto* view = dynamic_cast<AnnotationView*>(it->get());
        if (!view || view->isHidden() || !view->pointInside(view->convertPointFrom(p, this), nullptr))
            continue;
            // A tap on the selected view or on its callout leaves the selection as it is.
        if (view->annotation() != selected_)
            selectAnnotation(view->annotation(), true);
        return;
    }
    // A tap that hits no annotation view deselects.
    if (selected_)
        deselectAnnotation(selected_, true);
}

void MapView::handleDoubleTap(GestureRecognizer& recognizer)
{
    if (recognizer.state() == GestureRecognizerState::ended)
        zoomAbout(recognizer.locationInView(this), 1, true);
}

void MapView::zoomAbout(const Point& location, double levels, bool animated)
{
    const MapDrawingContext context = drawingContext();
    // under is the map point below location in the drawn camera.
    const MapPoint under{context.origin.x + location.x / context.worldSize, context.origin.y + location.y / context.worldSize};
    Camera c = model_;
    // The new world size is clamped before the centre is derived, so at a zoom limit the point
    // still stays under the pointer. For example, a tap 200 points right of centre at the new
    // worldSize 2048 puts the centre 200/2048 west of under.
    c.worldSize = std::clamp(model_.worldSize * std::exp2(levels), worldSizeFor(minimumZoom), worldSizeFor(maximumZoom));
    // The place under the pointer stays under it.
    c.center = {under.x - (location.x - bounds().width() / 2) / c.worldSize,
                under.y - (location.y - bounds().height() / 2) / c.worldSize};
    moveCamera(c, animated);
}

bool MapView::wheelTurned(const Point& location, double dx, double dy, bool zoom)
{
    // Only vertical wheel motion zooms: 40 points give -40/80 = -0.5 level. Horizontal-only motion
    // returns false.
    if (dy == 0)
        return false;
    // A wheel notch (40 points) is half a level; turning it away from you zooms in.
    zoomAbout(location, -dy / 80.0, false);
    return true;
}

// --- layout and drawing --------------------------------------------------------------

void MapView::layoutSubviews()
{
    View::layoutSubviews();
    const Rect b = bounds();
    // The annotation container always covers the whole view, so pin coordinates are view
    // coordinates.
    annotationContainer_->setFrame(Rect(b.x(), b.y(), b.width(), b.height()));
    // A new height may bring the poles into view; the camera stays inside the world.
    const Camera shown = clamped(shown_);
    // shown_ is reclamped after a size change, and a moved centre is redrawn.
    if (shown.center != shown_.center) {
        shown_ = shown;
        setNeedsDisplay();
    }
    // The target is clamped too, so later pans and animations start from a valid camera.
    model_ = clamped(model_);
    placeAnnotationViews();
    // Tiles start loading as soon as the camera moved, before anything is drawn.
    loadTilesInView();
    if (!attribution_->isHidden()) {
        // The attribution sits in the bottom-right corner: its text is measured within the view
        // width and a height of 20, then padded by 8 and 2 points.
        const Size size = attribution_->sizeThatFits({b.width(), 20});
        const Size padded(std::ceil(size.width) + 8, std::ceil(size.height) + 2);
        attribution_->setFrame(Rect(b.maxX() - padded.width, b.maxY() - padded.height, padded.width, padded.height));
        attribution_->setTextAlignment(TextAlignment::center);
    }
}

void MapView::draw(Painter& painter, const Rect& rect)
{
    // Drawing order is tiles, overlays over them, then the accuracy circle; annotation views are
    // subviews and come above all three.
    const MapDrawingContext context = drawingContext();
    drawTiles(painter, context);
    drawOverlays(painter, context);
    drawUserAccuracy(painter, context);
}

MapView::TileRange MapView::tilesInView(const TileLayer& layer, const MapDrawingContext& context)
{
    TileRange range;
    // The tile level is the rounded zoom, capped by the layer's maximum and 24. For example, a
    // world 3 tiles wide gives log2 3 ≈ 1.58, so z = 2 and n = 4.
    range.z = std::clamp(int(std::lround(std::log2(context.worldSize / tileSize))), 0, std::min(layer.maximumZoom, 24));
    const int n = 1 << range.z;
    // x runs on past the antimeridian; the tile is x modulo n.
    range.x0 = int(std::floor(context.origin.x * n));
    range.x1 = int(std::ceil(context.visible.maxX() * n)) - 1;
    range.y0 = std::max(0, int(std::floor(context.origin.y * n)));
    range.y1 = std::min(n - 1, int(std::ceil(context.visible.maxY() * n)) - 1);
    return range;
}

void MapView::loadTilesInView()
{
    if (!tiles_ || bounds().width() <= 0 || bounds().height() <= 0)
        return;
    std::vector<TileSource::TileRequest> inView, around;
    QSet<QString> seen;
    // Tiles are keyed by layer template, level, wrapped column and row, so a tile is listed once,
    // in the first list and camera that reaches it.
    auto add = [&](std::vector<TileSource::TileRequest>& list, const TileLayer& layer, int z, int ix, int iy) {
        const int n = 1 << z;
        // Rows beyond the poles do not exist; the surrounding ring can reach them.
        if (iy < 0 || iy >= n)
            return;
        // The column wraps around the world: -1 at n = 4 becomes 3.
        const int x = ((ix % n) + n) % n;
        const QString k = layer.urlTemplate + u'|' + QString::number(z) + u'/' + QString::number(x) + u'/' + QString::number(iy);
        if (seen.contains(k))
            return;
        seen.insert(k);
        list.push_back({layer, z, x, iy});
    };
    const auto layers = tiles_->layers(mapType_);
    // Where an animation ends first, then what shows on the way there.
    const Camera cameras[] = {model_, shown_};
    // Both cameras are listed, so tiles for an animation's destination are asked for while the
    // path to it still shows.
    for (const Camera& camera : cameras) {
        const MapDrawingContext context = contextFor(camera);
        const double cx = context.origin.x + context.visible.width / 2, cy = context.origin.y + context.visible.height / 2;
        for (const auto& layer : layers) {
            const TileRange range = tilesInView(layer, context);
            const int n = 1 << range.z;
            // The middle of the view first.
            std::vector<std::pair<double, std::pair<int, int>>> order;
            for (int iy = range.y0; iy <= range.y1; ++iy)
                for (int ix = range.x0; ix <= range.x1; ++ix)
                    order.push_back({std::hypot((ix + 0.5) / n - cx, (iy + 0.5) / n - cy), {ix, iy}});
            // The stable sort keeps row order among tiles at equal distance from the middle.
            std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [distance, tile] : order)
                add(inView, layer, range.z, tile.first, tile.second);
        }
    }
    for (const Camera& camera : cameras)
        for (const auto& layer : layers) {
            const TileRange range = tilesInView(layer, contextFor(camera));
            // The ring one tile wide around each camera's range is asked for after everything in
            // view.
            for (int iy = range.y0 - 1; iy <= range.y1 + 1; ++iy)
                for (int ix = range.x0 - 1; ix <= range.x1 + 1; ++ix)
                    add(around, layer, range.z, ix, iy);
        }
    tiles_->want(this, inView, around);
}

void MapView::drawTiles(Painter& painter, const MapDrawingContext& context)
{
    TileStatistics stats;
    bool coarse = false;
    QPainter& qp = painter.qpainter();
    const QTransform transform = qp.worldTransform();
    // Tiles are placed in device pixels, so that neighbours meet without seams.
    const bool plain = transform.type() <= QTransform::TxScale && transform.m11() == transform.m22() && transform.m11() > 0;
    // When the transform is not a plain uniform scale, the square root of the determinant's
    // magnitude serves as its average scale.
    const double scale = plain ? transform.m11() : std::sqrt(std::abs(transform.determinant()));
    qp.save();
    if (plain)
        qp.resetTransform();
    qp.setRenderHint(QPainter::Antialiasing, false);
    qp.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const double unit = plain ? scale : 1; // device pixels per point in the painter now
    auto device = [&](double x, double y) {
        return plain ? transform.map(QPointF(x, y)) : QPointF(x, y);
    };
    const double ws = context.worldSize;
    const double w = context.visible.width * ws, h = context.visible.height * ws;
    // Beyond the top and bottom of the world there are no tiles; everything else gets a tile or the grid.
    if (context.origin.y < 0)
        qp.fillRect(QRectF(device(0, 0), QSizeF(w * unit, -context.origin.y * ws * unit)), gridColor.toQt());
    // top is the bottom edge of the world in view points; everything below it gets the grid.
    if (context.visible.maxY() > 1) {
        const double top = (1 - context.origin.y) * ws;
        qp.fillRect(QRectF(device(0, top), QSizeF(w * unit, (h - top) * unit)), gridColor.toQt());
    }

    // The grid fills the rectangle, then draws a line every cell. The -0.1 avoids a stray line on
    // the far edge from rounding.
    auto grid = [&](const QRectF& r, double cell) {
        qp.fillRect(r, gridColor.toQt());
        QPen pen(gridLineColor.toQt());
        pen.setWidthF(plain ? 1 : 1 / std::max(scale, 1.0));
        qp.setPen(pen);
        for (double x = r.left(); x < r.right() - 0.1; x += cell)
            qp.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        for (double y = r.top(); y < r.bottom() - 0.1; y += cell)
            qp.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    };

    const auto layers = tiles_ ? tiles_->layers(mapType_) : std::vector<TileLayer>{};
    if (layers.empty()) {
        // Without any layer, the grid's cell is a quarter of a tile at the nearest level. Its
        // start is aligned to the map, one cell before the view, so the grid moves with a pan.
        const double z = std::clamp(std::round(std::log2(ws / tileSize)), 0.0, 22.0);
        const double cell = ws / std::exp2(z) / 4;
        const double x0 = -std::fmod(context.origin.x * ws, cell) - cell, y0 = -std::fmod(context.origin.y * ws, cell) - cell;
        const QPointF topLeft = device(x0, y0);
        grid(QRectF(topLeft, QSizeF((w - x0 + cell) * unit, (h - y0 + cell) * unit)), cell * unit);
        stats.missing = 1;
    }
    for (size_t li = 0; li < layers.size(); ++li) {
        const TileLayer& layer = layers[li];
        const TileRange range = tilesInView(layer, context);
        const int z = range.z, n = 1 << z;
        const double tilePoints = ws / n;
        // Once the zoom rests, tiles are scaled once to the device's tile size and then copied.
        const int side = int(std::lround(tilePoints * unit));
        // Copying needs the device tile size to equal the one of the previous draw, which means
        // the zoom has not changed since then.
        const bool copy = plain && side > 0 && side <= 2048 && side == lastTileSide_;
        // A new tile size makes every scaled tile useless, so the cache is emptied.
        if (copy && side != scaledTileSide_) {
            scaledTiles_.clear();
            scaledTileSide_ = side;
        }
        if (copy && li == 0) {
            // Room for a ring of tiles around the view, for every layer: a pan
            // finds what it uncovers, and what it left goes.
            const qint64 cells = qint64(range.x1 - range.x0 + 3) * (range.y1 - range.y0 + 3);
            const qint64 limit = cells * qint64(layers.size()) * side * side * 4;
            if (limit != scaledTiles_.maxCost())
                scaledTiles_.setMaxCost(qsizetype(limit));
        }
        const QPointF first = device((double(range.x0) / n - context.origin.x) * ws, (double(range.y0) / n - context.origin.y) * ws);
        // The first tile's corner is rounded once, and every other tile lies a whole number of
        // sides from it, so neighbours meet exactly.
        const QPoint base(int(std::lround(first.x())), int(std::lround(first.y())));
        for (int iy = range.y0; iy <= range.y1; ++iy) {
            for (int ix = range.x0; ix <= range.x1; ++ix) {
                const int x = ((ix % n) + n) % n;
                QRectF target;
                if (copy) {
                    target = QRectF(base.x() + (ix - range.x0) * side, base.y() + (iy - range.y0) * side, side, side);
                } else {
                    const QPointF a = device((double(ix) / n - context.origin.x) * ws, (double(iy) / n - context.origin.y) * ws);
                    const QPointF b = device((double(ix + 1) / n - context.origin.x) * ws, (double(iy + 1) / n - context.origin.y) * ws);
                    // When not plain, the edges are rounded to device pixels through scale and
                    // then brought back to painter units.
                    const double left = std::round(a.x() * (plain ? 1 : scale)) / (plain ? 1 : scale);
                    const double top = std::round(a.y() * (plain ? 1 : scale)) / (plain ? 1 : scale);
                    const double right = std::round(b.x() * (plain ? 1 : scale)) / (plain ? 1 : scale);
                    const double bottom = std::round(b.y() * (plain ? 1 : scale)) / (plain ? 1 : scale);
                    target = QRectF(left, top, right - left, bottom - top);
                }
                // Loads are asked for by the layout; a drawing only takes what is there.
                const QImage image = tiles_->tile(layer, z, x, iy, false);
                // Scaled tiles are found by the source image's cacheKey.
                if (!image.isNull()) {
                    const QImage* kept = copy ? scaledTiles_.object(image.cacheKey()) : nullptr;
                    if (kept) {
                        copyImage(qp, target.topLeft().toPoint(), *kept, qp.device()->height());
                    } else {
                        // While the rest of the draw uses a quick coarse scale, a smooth copy of
                        // the tile is made in the background for later frames.
                        if (copy)
                            scaleTileAside(image, side);
                        // A zoom on the move: quick and coarse, then sharp once it rests.
                        qp.setRenderHint(QPainter::SmoothPixmapTransform, false);
                        if (plain)
                            scaleImage(qp, target, image, image.rect(), qp.device()->height());
                        else
                            qp.drawImage(target, image);
                        qp.setRenderHint(QPainter::SmoothPixmapTransform, true);
                        // Resting, the sharp tile is on its way; moving, the rest brings it.
                        coarse = coarse || !copy;
                    }
                    ++stats.exact;
                    continue;
                }
                // While it loads, the nearest coarser level in memory stands in, enlarged.
                bool drawn = false;
                // The search goes up to 8 coarser levels. At level k the parent is column x >> k,
                // and this tile is square x & (parts - 1) of it. For example, z 5, x 13, k 2 gives
                // parent x 3 and the second quarter of its width.
                for (int k = 1; k <= z && k <= 8 && !drawn; ++k) {
                    const QImage parent = tiles_->tile(layer, z - k, x >> k, iy >> k, false);
                    if (parent.isNull())
                        continue;
                    const int parts = 1 << k;
                    const double part = double(parent.width()) / parts;
                    const QRectF source((x & (parts - 1)) * part, (iy & (parts - 1)) * part, part, part);
                    if (plain)
                        scaleImage(qp, target, parent, source, qp.device()->height());
                    else
                        qp.drawImage(target, parent, source);
                    drawn = true;
                }
                // Or the finer level, reduced.
                if (!drawn && z < std::min(layer.maximumZoom, 24)) {
                    // Quadrant q takes its column from bit 0 and its row from bit 1. For the base
                    // layer, the grid is drawn once under the first child found, so missing
                    // quarters show the grid.
                    for (int q = 0; q < 4; ++q) {
                        const QImage child = tiles_->tile(layer, z + 1, 2 * x + (q & 1), 2 * iy + (q >> 1), false);
                        if (child.isNull())
                            continue;
                        if (!drawn && li == 0)
                            grid(target, tilePoints * unit / 4);
                        const QRectF quarter(target.x() + (q & 1) * target.width() / 2, target.y() + (q >> 1) * target.height() / 2,
                                             target.width() / 2, target.height() / 2);
                        if (plain)
                            scaleImage(qp, quarter, child, child.rect(), qp.device()->height());
                        else
                            qp.drawImage(quarter, child);
                        drawn = true;
                    }
                }
                if (drawn) {
                    ++stats.substituted;
                } else {
                    ++stats.missing;
                    // Only the base layer draws the grid for a missing tile; higher layers leave
                    // what lies below them visible.
                    if (li == 0)
                        grid(target, tilePoints * unit / 4);
                }
            }
        }
        // The next draw compares with this side to tell whether the zoom has rested.
        lastTileSide_ = side;
    }
    qp.restore();
    tileStatistics_ = stats;
    // A frame drawn coarsely asks for a redraw once the map has been still for restMs.
    if (coarse)
        scheduleRestRedraw();
}

void MapView::scaleTileAside(const QImage& image, int side)
{
    const qint64 key = image.cacheKey();
    // A tile already being scaled is not scaled twice.
    if (scalingTiles_.contains(key))
        return;
    scalingTiles_.insert(key);
    std::weak_ptr<bool> alive = alive_;
    auto busy = Application::beginBusy();
    // Smooth scaling takes a few milliseconds a tile: done aside, the tile shows coarse meanwhile.
    DispatchQueue::global(QoS::userInteractive).async([this, alive, image, side, key, busy] {
        // The smooth scaling runs on a global queue; the result is stored on the main queue. The
        // busy token is held until then.
        QImage scaled = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        DispatchQueue::main().async([this, alive, scaled = std::move(scaled), side, key, busy] {
            if (!alive.lock())
                return;
            scalingTiles_.remove(key);
            // A result whose size no longer matches the current tile size is dropped.
            if (side != scaledTileSide_)
                return;
            const qsizetype cost = scaled.sizeInBytes();
            // The cache takes ownership of the new image, weighted by its byte size; the redraw
            // then copies it.
            scaledTiles_.insert(key, new QImage(scaled), cost);
            setNeedsDisplay();
        });
    });
}

void MapView::drawOverlays(Painter& painter, const MapDrawingContext& context)
{
    std::vector<std::shared_ptr<OverlayRenderer>> renderers;
    for (const auto& overlay : overlays_)
        if (auto renderer = rendererFor(overlay.get()))
            renderers.push_back(renderer);
    if (renderers.empty())
        return;
    QPainter& qp = painter.qpainter();
    const QTransform transform = qp.worldTransform();
    const double scale = transform.m11();
    // Caching needs a world at least 4·(w + h) points wide: for a view 400 × 300, that is 2800.
    const double w = bounds().width(), h = bounds().height(), ws = context.worldSize;
    // The kept layer needs a plainly scaled painter and a world wider than the layer.
    if (transform.type() > QTransform::TxScale || scale <= 0 || transform.m22() != scale || ws < 4 * (w + h)) {
        for (const auto& renderer : renderers)
            renderer->draw(painter, context);
        return;
    }
    OverlayLayer& layer = overlayLayer_;
    // The layer is usable only when it exists and was drawn with the current overlays, renderers
    // and device scale.
    const bool usable = !layer.image.isNull() && layer.version == overlayVersion_ && layer.scale == scale;
    // corner gives the layer's top-left corner in view points, with x taken from the copy nearest
    // to the view.
    auto corner = [&]() -> Point {
        double dx = layer.origin.x - context.origin.x;
        dx -= std::round(dx); // the same place a world away
        return {dx * ws, (layer.origin.y - context.origin.y) * ws};
    };
    auto copy = [&](const Point& at) {
        const QPointF d = transform.map(at.toQt());
        qp.save();
        qp.resetTransform();
        copyImage(qp, QPoint(int(std::lround(d.x())), int(std::lround(d.y()))), layer.image, qp.device()->height());
        qp.restore();
    };
    // At the same zoom, the layer is copied if it still covers the whole view; otherwise it is
    // drawn again around the new position.
    if (usable && layer.worldSize == ws) {
        const Point at = corner();
        const double lw = layer.image.width() / scale, lh = layer.image.height() / scale;
        if (at.x <= 0 && at.y <= 0 && at.x + lw >= w && at.y + lh >= h) {
            copy(at);
            return;
        }
    } else if (usable && !restRedrawDue_ && ws / layer.worldSize > 0.5 && ws / layer.worldSize < 2) {
        // While the zoom changes the layer is scaled, coarsely; it is drawn again,
        // sharp, once the zoom rests.
        const Point at = corner();
        // Between half and double the layer's zoom, and while no rest redraw is due, the layer is
        // stretched by ratio and sharpened after the pause.
        const double ratio = ws / layer.worldSize;
        const QRectF target = transform.mapRect(
            QRectF(at.x, at.y, layer.image.width() / scale * ratio, layer.image.height() / scale * ratio));
        qp.save();
        qp.resetTransform();
        qp.setRenderHint(QPainter::SmoothPixmapTransform, false);
        scaleImage(qp, target, layer.image, layer.image.rect(), qp.device()->height());
        qp.restore();
        scheduleRestRedraw();
        return;
    }
    // This render is sharp, so a pending rest redraw has been served.
    restRedrawDue_ = false;
    // The layer reaches a quarter of the view beyond each side, so small pans are served by
    // copying.
    const double marginX = w / 4, marginY = h / 4;
    layer.origin = {context.origin.x - marginX / ws, context.origin.y - marginY / ws};
    layer.worldSize = ws;
    layer.scale = scale;
    layer.version = overlayVersion_;
    // The size is in device pixels; the image is made again only when its size changes, and is
    // otherwise cleared.
    const QSize size(int(std::ceil((w + 2 * marginX) * scale)), int(std::ceil((h + 2 * marginY) * scale)));
    if (layer.image.size() != size)
        layer.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    layer.image.fill(Qt::transparent);
    {
        // The painter for the layer ends with this block, before the layer is copied onto the
        // view.
        QPainter lp(&layer.image);
        lp.setRenderHint(QPainter::Antialiasing, true);
        lp.scale(scale, scale);
        Painter p(lp);
        MapDrawingContext layerContext;
        layerContext.worldSize = ws;
        layerContext.origin = layer.origin;
        layerContext.visible = {layer.origin, (w + 2 * marginX) / ws, (h + 2 * marginY) / ws};
        for (const auto& renderer : renderers)
            renderer->draw(p, layerContext);
    }
    copy(corner());
}

void MapView::scheduleRestRedraw()
{
    // Every coarse frame moves the time of the last movement forward.
    lastMoveMs_ = QDateTime::currentMSecsSinceEpoch();
    if (restRedraw_)
        return;
    // One timer at a time: when it fires early it waits for the rest of the pause.
    if (!restBusy_)
        restBusy_ = Application::beginBusy();
    // A single timer serves all calls. When it fires before restMs of quiet, it schedules itself
    // again, and the last-move time is restored so the pause still counts from the real last
    // movement. The busy token lasts until the pause is over.
    std::weak_ptr<bool> alive = alive_;
    restRedraw_ = std::make_shared<DispatchWorkItem>([this, alive] {
        if (!alive.lock())
            return;
        restRedraw_.reset();
        const qint64 quiet = QDateTime::currentMSecsSinceEpoch() - lastMoveMs_;
        if (quiet < restMs) {
            scheduleRestRedraw();
            lastMoveMs_ = QDateTime::currentMSecsSinceEpoch() - quiet;
            return;
        }
        restBusy_.reset();
        // restRedrawDue_ makes drawOverlays render sharply instead of stretching the old layer.
        restRedrawDue_ = true;
        setNeedsDisplay();
    });
    DispatchQueue::main().asyncAfter(restMs, restRedraw_);
}

void MapView::drawUserAccuracy(Painter& painter, const MapDrawingContext& context)
{
    if (!userLocation_ || !userLocation_->location() || userLocation_->location()->horizontalAccuracy <= 0)
        return;
    const LocationCoordinate2D c = userLocation_->coordinate();
    const Point centre = pointInView(Mercator::project(c));
    // Metres divided by metres per unit give map units, and times worldSize give points. For
    // example, 100 metres at the equator with worldSize 2^24 give about 42 points.
    const double radius = userLocation_->location()->horizontalAccuracy / Mercator::metresPerUnit(c.latitude) * context.worldSize;
    // A circle smaller than the dot would be hidden under it, so it is not drawn.
    if (radius < UserLocationAnnotationView::diameter / 2)
        return;
    const Color blue = UserLocationAnnotationView::tint();
    painter.setFillColor(blue.withAlpha(0.12));
    painter.setStrokeColor(blue.withAlpha(0.35));
    painter.setLineWidth(1);
    painter.beginPath();
    painter.addEllipse(Rect(centre.x - radius, centre.y - radius, 2 * radius, 2 * radius));
    painter.drawPath(Painter::DrawMode::fillStroke);
}

} // namespace platform
