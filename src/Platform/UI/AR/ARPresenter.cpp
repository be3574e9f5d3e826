/*
 * Computes where annotation tiles go on screen, in two passes. The first gives each item its
 * distance, bearing and distance scale, plus a frame: its x follows the direction relative to the
 * heading, and its bottom lies between the horizon and a lower line set by closeness. The second
 * pass visits visible items nearest first. It lifts each one above the tiles already placed that
 * it overlaps, up to maxVerticalLevel, and records the final origin in that item's placement.
 */
#include "Platform/UI/AR/ARPresenter.h"

#include "Platform/Location/Geodesy.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace platform {

namespace {

// Room between a lifted tile and the one below it.
constexpr double stackGap = 4;
// The part of the picture below the horizon over which near tiles come down.
constexpr double groundShare = 0.3;

} // namespace

double ARPresenter::scaleAtDistance(double metres) const
{
    // A non-positive halfScaleDistance falls back to 1 metre, so the division below never divides
    // by zero. With farthestScale 0.5 and a half of 1000, 0 m gives 1 and 1000 m gives 0.75, and
    // the scale tends to 0.5 far away. Negative distances count as 0.
    const double half = halfScaleDistance > 0 ? halfScaleDistance : 1;
    return farthestScale + (1 - farthestScale) / (1 + std::max(0.0, metres) / half);
}

double ARPresenter::xOfDirection(double degreesRight, double width) const
{
    // The clamp keeps the divisor positive. With a fov of 60 and a width of 300, 30 degrees right
    // maps to 300 (the right edge) and 0 degrees maps to 150 (the centre).
    const double fov = std::clamp(fieldOfView, 1.0, 179.0);
    return width / 2 + degreesRight / (fov / 2) * (width / 2);
}

std::vector<ARPresenter::Placement> ARPresenter::place(const std::vector<Item>& items, const Location& user,
                                                       double heading, const Size& area) const
{
    std::vector<Placement> placements(items.size());
    const double horizon = horizonY(area.height);
    for (size_t i = 0; i < items.size(); ++i) {
        Placement& p = placements[i];
        p.distance = surfaceDistance(user, items[i].location);
        p.bearing = initialBearing(user, items[i].location);
        p.scale = scaleAtDistance(p.distance);
        // Closeness runs from 1 at the user towards 0 far away. When farthestScale is 1 or more it
        // is 1 for every tile, so all of them sit on the lowest line.
        const double closeness = farthestScale < 1 ? (p.scale - farthestScale) / (1 - farthestScale) : 1;
        const double right = degreesRightOf(p.bearing, heading);
        const Size size = items[i].size;
        const double w = size.width * p.scale, h = size.height * p.scale;
        const double x = xOfDirection(right, area.width) - w / 2;
        // The bottom edge lies at the horizon plus up to groundShare of the height. With a height
        // of 800 and closeness 0.5, that is 400 + 0.3 × 800 × 0.5 = 520.
        const double bottom = horizon + groundShare * area.height * closeness;
        // The frame keeps the unscaled size, but the origin uses the scaled height, so the scaled
        // tile's bottom lands on that line.
        p.frame = Rect(Point(x, bottom - h), size);
        // Behind the user a direction would come round onto the picture again.
        p.visible = std::abs(right) < 90 && x < area.width && x + w > 0;
    }

    // The nearest keep their place; farther ones climb over them.
    std::vector<size_t> order(items.size());
    std::iota(order.begin(), order.end(), 0);
    // The stable sort keeps item order among equal distances, so ties are placed in input order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return placements[a].distance < placements[b].distance; });
    struct Placed {
        Rect rect;
        int level;
    };
    std::vector<Placed> placed;
    for (size_t i : order) {
        Placement& p = placements[i];
        if (!p.visible)
            continue;
        Rect seen = p.visibleRect();
        // Each round finds the placed tiles the current rectangle overlaps, moves it so its bottom
        // sits stackGap above the highest top among them, and gives it one level above the
        // highest. The loop ends when nothing overlaps.
        for (;;) {
            double top = seen.minY();
            int above = -1;
            const Placed* highest = nullptr;
            for (const Placed& other : placed)
                if (other.rect.intersects(seen)) {
                    above = std::max(above, other.level + 1);
                    top = std::min(top, other.rect.minY());
                    if (!highest || other.level > highest->level)
                        highest = &other;
                }
            if (above < 0)
                break;
            // The highest tile is set whenever above is non-negative, so dereferencing it here is
            // only reached when an overlap exists.
            if (above > maxVerticalLevel) {
                // Full stack: it hides behind the top tile rather than across the ones below.
                if (highest->level > p.level) {
                    // The tile's bottom is aligned with the bottom of the top tile it overlaps,
                    // and it takes that tile's level. This happens only when it would raise the
                    // level, so the tile never drops below where it has already climbed.
                    seen = seen.offsetBy(0, highest->rect.maxY() - seen.maxY());
                    p.level = highest->level;
                }
                break;
            }
            seen = seen.offsetBy(0, top - stackGap - seen.maxY());
            p.level = above;
        }
        // Only the origin changes; the frame keeps its laid-out size, and visibleRect scales it
        // again when drawn.
        p.frame.origin = seen.origin;
        placed.push_back({seen, p.level});
    }
    return placements;
}

} // namespace platform
