#pragma once

namespace platform {

// Leading and trailing are left and right: the interface is laid out left to right.
enum class LayoutAttribute { left, right, top, bottom, leading, trailing, width, height, centerX, centerY };

enum class LayoutRelation { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };

enum class LayoutAxis { horizontal, vertical };

inline bool isSizeAttribute(LayoutAttribute a)
{
    return a == LayoutAttribute::width || a == LayoutAttribute::height;
}

inline bool isHorizontalAttribute(LayoutAttribute a)
{
    switch (a) {
    case LayoutAttribute::left:
    case LayoutAttribute::right:
    case LayoutAttribute::leading:
    case LayoutAttribute::trailing:
    case LayoutAttribute::width:
    case LayoutAttribute::centerX:
        return true;
    default:
        return false;
    }
}

} // namespace platform
