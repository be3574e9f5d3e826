/*
 * Paints a gradient shading into a rectangle, choosing by shading type between a clear fill, a
 * solid fill of the start colour and a two-colour linear gradient along one axis. Each gradient
 * direction is set by its end points, which sit at the midpoints of the rectangle's edges. A
 * gradient that is missing a colour falls back to a solid fill.
 */
#include "Views/Shading/ShadingPainting.h"

namespace player {

namespace {

using platform::Color;
using platform::Point;
using platform::Rect;

void drawTransparent(platform::Painter& painter, const Rect& rect)
{
    painter.setFillColor(Color::clear());
    painter.fillRect(rect);
}

// Without a colour the rectangle takes the painter's current fill colour.
void drawSolid(platform::Painter& painter, const Rect& rect, const GradientShading* shading)
{
    if (shading && shading->startColor)
        painter.setFillColor(*shading->startColor);
    painter.fillRect(rect);
}

void drawGradient(platform::Painter& painter, const Rect& rect, const GradientShading* shading, const Point& start,
                  const Point& end)
{
    // A gradient with a missing colour can't be made: it is painted solid.
    if (!shading || !shading->startColor || !shading->endColor) {
        drawSolid(painter, rect, shading);
        return;
    }
    // Saving and restoring the state keeps the clip from limiting the caller's later drawing;
    // without the clip, the gradient would spread beyond the rectangle.
    painter.saveState();
    painter.beginPath();
    painter.addRect(rect);
    painter.clip(platform::Painter::FillRule::nonZero);
    painter.drawLinearGradient({*shading->startColor, *shading->endColor}, {0.0, 1.0}, start, end, true, false);
    painter.restoreState();
}

} // namespace

void paintShading(platform::Painter& painter, const Rect& r, const GradientShading* shading)
{
    if (!shading)
        return;
    switch (shading->shadingType) {
    case ShadingType::fillTransparent:
        drawTransparent(painter, r);
        break;
    case ShadingType::fillSolid:
        drawSolid(painter, r, shading);
        break;
    case ShadingType::fillDegreeUpDown:
        // For example, for the rect (0, 0, 100, 40), the up-down gradient runs from (50, 0) to
        // (50, 40), with the start colour at the top.
        drawGradient(painter, r, shading, {r.midX(), r.minY()}, {r.midX(), r.maxY()});
        break;
    case ShadingType::fillDegreeDownUp:
        drawGradient(painter, r, shading, {r.midX(), r.maxY()}, {r.midX(), r.minY()});
        break;
    case ShadingType::fillDegreeLeftRight:
        drawGradient(painter, r, shading, {r.minX(), r.midY()}, {r.maxX(), r.midY()});
        break;
    case ShadingType::fillDegreeRightLeft:
        drawGradient(painter, r, shading, {r.maxX(), r.midY()}, {r.minX(), r.midY()});
        break;
    case ShadingType::fillButtonHighlight:
    case ShadingType::fillImage:
        break;
    }
}

} // namespace player
