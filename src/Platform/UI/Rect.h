/*
 * Stores an origin and a possibly negative size. The min and max accessors standardise it, and
 * containment, intersection and clipping are built on them. Offsetting and insetting work on the
 * raw values. The Qt conversions copy the raw values unchanged.
 */
#pragma once

#include "Platform/UI/EdgeInsets.h"
#include "Platform/UI/Point.h"
#include "Platform/UI/Size.h"

#include <QRectF>
#include <algorithm>

namespace platform {

// A rectangle in points, y growing downwards. A negative width or height is
// read as its mirrored, standardised form by the min/max accessors.
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}

    constexpr double x() const { return origin.x; }
    constexpr double y() const { return origin.y; }
    constexpr double width() const { return size.width; }
    constexpr double height() const { return size.height; }
    // Example: x 10 with width -4 gives minX 6 and maxX 10. midX of the raw values is 8, the same
    // as for the standardised form.
    constexpr double minX() const { return std::min(origin.x, origin.x + size.width); }
    constexpr double maxX() const { return std::max(origin.x, origin.x + size.width); }
    constexpr double minY() const { return std::min(origin.y, origin.y + size.height); }
    constexpr double maxY() const { return std::max(origin.y, origin.y + size.height); }
    constexpr double midX() const { return origin.x + size.width / 2; }
    constexpr double midY() const { return origin.y + size.height / 2; }
    constexpr Point center() const { return {midX(), midY()}; }

    // Only a zero side counts, so a negative-size rectangle is not empty.
    constexpr bool isEmpty() const { return size.width == 0 || size.height == 0; }
    constexpr bool operator==(const Rect& o) const = default;

    // Half-open: the left and top edges belong to the rectangle, the right and bottom ones don't.
    constexpr bool contains(const Point& p) const
    {
        // Rect(0,0,10,10) contains (0,0) but not (10,5).
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    constexpr bool contains(const Rect& r) const
    {
        // The edges are inclusive here, so every rectangle contains itself.
        return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
    }
    constexpr bool intersects(const Rect& r) const
    {
        // Strict on every side, so Rect(0,0,10,10) and Rect(10,0,5,5), which share an edge, do not
        // intersect.
        return r.minX() < maxX() && minX() < r.maxX() && r.minY() < maxY() && minY() < r.maxY();
    }
    constexpr Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    constexpr Rect insetBy(double dx, double dy) const
    {
        // dx beyond half the width leaves a negative width.
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    constexpr Rect inset(const EdgeInsets& e) const
    {
        return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right, size.height - e.top - e.bottom};
    }
    Rect intersected(const Rect& r) const
    {
        double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
        double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
        // Edges that only touch pass this test. Example: (0,0,10,10) with (10,0,5,5) gives a
        // zero-width rectangle at x 10, while a real gap gives the default rectangle.
        if (x1 < x0 || y1 < y0)
            return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }

    QRectF toQt() const { return {origin.x, origin.y, size.width, size.height}; }
    static Rect fromQt(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }
};

} // namespace platform
