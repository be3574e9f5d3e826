#pragma once

#include <QSizeF>

namespace platform {

// A size in points. A negative component means "no size" where an API says so.
struct Size {
    double width = 0;
    double height = 0;

    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}

    constexpr bool operator==(const Size& o) const = default;
    constexpr bool isEmpty() const { return width <= 0 || height <= 0; }

    QSizeF toQt() const { return {width, height}; }
    static Size fromQt(const QSizeF& s) { return {s.width(), s.height()}; }
};

} // namespace platform
