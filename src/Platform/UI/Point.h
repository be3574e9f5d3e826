/*
 * A plain 2-D position with component-wise sum and difference, which also serve as offsets, and
 * lossless conversion to and from Qt's floating-point point.
 */
#pragma once

#include <QPointF>
#include <cmath>

namespace platform {

// A position in points.
struct Point {
    double x = 0;
    double y = 0;

    constexpr Point() = default;
    constexpr Point(double px, double py) : x(px), y(py) {}

    constexpr Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    constexpr Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
    constexpr bool operator==(const Point& o) const = default;

    QPointF toQt() const { return {x, y}; }
    static Point fromQt(const QPointF& p) { return {p.x(), p.y()}; }
};

} // namespace platform
