/*
 * Turns coordinates into plane points and strokes them as map lines. A Polyline projects its
 * coordinates once, unwraps them across the antimeridian and keeps their bounding box;
 * PolylineRenderer::draw then, for each copy of the line one world apart that can reach the view,
 * asks visibleRuns for the on-screen pieces in view points, thins each piece with simplify and
 * strokes it. The stroke is either separate segments or one path, depending on whether the colour
 * is opaque.
 */
#include "Platform/UI/Map/Overlay.h"

#include "Platform/UI/Painter.h"

#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace platform {

Polyline::Polyline(std::vector<LocationCoordinate2D> coordinates) : coordinates_(std::move(coordinates))
{
    points_.reserve(coordinates_.size());
    for (const auto& c : coordinates_) {
        MapPoint p = Mercator::project(c);
        // Each step goes the short way round: across the antimeridian rather than back over the world.
        if (!points_.empty()) {
            const double previous = points_.back().x;
            p.x += std::round(previous - p.x);
        }
        points_.push_back(p);
    }
    // With no coordinates, bounds_ keeps its default value.
    if (points_.empty())
        return;
    double x0 = points_.front().x, x1 = x0, y0 = points_.front().y, y1 = y0;
    for (const auto& p : points_) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    bounds_ = {{x0, y0}, x1 - x0, y1 - y0};
}

GeodesicPolyline::GeodesicPolyline(const std::vector<LocationCoordinate2D>& coordinates)
    : Polyline(Mercator::greatCirclePoints(coordinates))
{
}

PolylineRenderer::PolylineRenderer(std::shared_ptr<Polyline> polyline) : OverlayRenderer(std::move(polyline)) {}

std::vector<std::vector<Point>> PolylineRenderer::visibleRuns(const std::vector<MapPoint>& points,
                                                              const MapDrawingContext& context, double worldOffset,
                                                              double margin)
{
    std::vector<std::vector<Point>> runs;
    if (points.size() < 2)
        return runs;
    // The view's size in points; the margin grows it by the line width, so a line just outside
    // still shows its stroke.
    const double w = context.visible.width * context.worldSize, h = context.visible.height * context.worldSize;
    const double left = -margin, top = -margin, right = w + margin, bottom = h + margin;
    auto at = [&](const MapPoint& p) { return context.pointFor({p.x + worldOffset, p.y}); };
    std::vector<Point> run;
    Point previous = at(points.front());
    for (size_t i = 1; i < points.size(); ++i) {
        const Point next = at(points[i]);
        // A segment counts as seen when its bounding box meets the grown view, so a segment
        // crossing the view with both ends outside is still kept.
        const bool seen = std::max(previous.x, next.x) >= left && std::min(previous.x, next.x) <= right
            && std::max(previous.y, next.y) >= top && std::min(previous.y, next.y) <= bottom;
        if (seen) {
            // A run starts with the segment's first end, which may lie outside the view, so the
            // stroke reaches the edge.
            if (run.empty())
                run.push_back(previous);
            const Point& last = run.back();
            // Points closer than half a point add nothing to what shows.
            if (std::abs(next.x - last.x) + std::abs(next.y - last.y) >= 0.5 || i + 1 == points.size())
                run.push_back(next);
        } else if (!run.empty()) {
            // A segment out of sight closes the run; a run with a single point draws nothing and
            // is dropped.
            if (run.size() >= 2)
                runs.push_back(std::move(run));
            run.clear();
        }
        previous = next;
    }
    if (run.size() >= 2)
        runs.push_back(std::move(run));
    return runs;
}

namespace {

// Douglas-Peucker: the points of a run that keep every point left out within
// `tolerance` of the line drawn.
void simplify(const std::vector<Point>& run, double tolerance, std::vector<Point>& out)
{
    out.clear();
    if (run.size() < 3) {
        out = run;
        return;
    }
    std::vector<char> keep(run.size(), 0);
    keep.front() = keep.back() = 1;
    // An explicit stack of index spans stands in for recursion, so long runs cannot overflow the
    // call stack.
    std::vector<std::pair<size_t, size_t>> pending{{0, run.size() - 1}};
    const double limit = tolerance * tolerance;
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        const double dx = run[b].x - run[a].x, dy = run[b].y - run[a].y, length2 = dx * dx + dy * dy;
        double worst = -1;
        size_t at = a;
        for (size_t i = a + 1; i < b; ++i) {
            const double ex = run[i].x - run[a].x, ey = run[i].y - run[a].y;
            const double cross = ex * dy - ey * dx;
            // The squared distance from the chord is cross² / length²; when both ends coincide it
            // falls back to the squared distance from that end.
            const double d2 = length2 > 0 ? cross * cross / length2 : ex * ex + ey * ey;
            if (d2 > worst) {
                worst = d2;
                at = i;
            }
        }
        // Only a point farther than tolerance from the chord splits the span; both halves are then
        // checked again.
        if (worst > limit) {
            keep[at] = 1;
            pending.push_back({a, at});
            pending.push_back({at, b});
        }
    }
    for (size_t i = 0; i < run.size(); ++i)
        if (keep[i])
            out.push_back(run[i]);
}

} // namespace

void PolylineRenderer::draw(Painter& painter, const MapDrawingContext& context) const
{
    if (!strokeColor_ || strokeColor_->alpha <= 0 || alpha() <= 0)
        return;
    const auto& polyline = static_cast<const Polyline&>(*overlay());
    const MapRect box = polyline.boundingMapRect();
    const auto& visible = context.visible;
    // Only the vertical test can reject the line here, since x wraps and is checked per copy
    // below.
    if (polyline.points().size() < 2 || box.maxY() < visible.origin.y || box.origin.y > visible.maxY())
        return;
    const Color color = strokeColor_->withAlpha(strokeColor_->alpha * alpha());
    QPen pen(color.toQt());
    pen.setWidthF(lineWidth_);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    // Segments with round caps join as round joins do, and Qt strokes them far
    // faster than one long line; only a see-through line needs the single path,
    // where overlapping caps would show darker.
    const bool opaque = color.alpha >= 1;
    QPainter& qp = painter.qpainter();
    qp.save();
    qp.setPen(pen);
    qp.setBrush(Qt::NoBrush);
    // Every copy of the line one world apart that reaches into the view.
    const double margin = lineWidth_ / context.worldSize;
    // Example: view x 1.2 to 1.4 and box x 0.1 to 0.3 give k from 0 to 2; only k = 1 (1.1 to 1.3)
    // overlaps, and the other two are skipped below.
    const int first = int(std::floor(visible.origin.x - box.maxX() - margin));
    const int last = int(std::ceil(visible.maxX() - box.origin.x + margin));
    for (int k = first; k <= last; ++k) {
        if (box.maxX() + k < visible.origin.x - margin || box.origin.x + k > visible.maxX() + margin)
            continue;
        std::vector<Point> kept;
        for (const auto& run : visibleRuns(polyline.points(), context, k, lineWidth_)) {
            // A tolerance of a quarter point keeps every dropped point within a quarter point of
            // what is drawn.
            simplify(run, 0.25, kept);
            QPolygonF polygon;
            polygon.reserve(qsizetype(kept.size()));
            for (const Point& p : kept)
                polygon.append(p.toQt());
            if (!opaque) {
                qp.drawPolyline(polygon);
                continue;
            }
            std::vector<QLineF> segments;
            segments.reserve(size_t(polygon.size()));
            for (qsizetype i = 1; i < polygon.size(); ++i)
                segments.emplace_back(polygon[i - 1], polygon[i]);
            qp.drawLines(segments.data(), int(segments.size()));
        }
    }
    qp.restore();
}

} // namespace platform
