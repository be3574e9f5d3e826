/*
 * These PrintTo overloads sit in the geometry types' own namespace, so googletest finds them by
 * argument-dependent lookup. Rects print their origin then their size, and insets print in top,
 * left, bottom, right order.
 */
#pragma once

#include "Platform/UI/EdgeInsets.h"
#include "Platform/UI/Rect.h"

#include <ostream>

// Readable geometry in test failures.
namespace platform {

inline void PrintTo(const Point& p, std::ostream* os)
{
    *os << "(" << p.x << ", " << p.y << ")";
}

inline void PrintTo(const Size& s, std::ostream* os)
{
    *os << "(" << s.width << " x " << s.height << ")";
}

inline void PrintTo(const Rect& r, std::ostream* os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

inline void PrintTo(const EdgeInsets& e, std::ostream* os)
{
    *os << "{top " << e.top << ", left " << e.left << ", bottom " << e.bottom << ", right " << e.right << "}";
}

} // namespace platform
