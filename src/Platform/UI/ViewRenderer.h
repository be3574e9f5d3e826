#pragma once

#include <QPainter>
#include <QPainterPath>

namespace platform {

class View;

// Paints a view tree back to front: per view its shadow, background, gradient,
// own drawing, subviews (clipped when the view clips) and border. A view with a
// shadow, or translucent with subviews, is composed off screen first so that the
// shadow follows what it shows and its alpha applies to it as a whole.
class ViewRenderer {
public:
    // Paints `view` (its frame origin ignored) with the painter's current transform;
    // the painter's transform scale is taken as the device scale. Any paint device
    // will do: views paint into kept 72-dpi images, where a font point is a point.
    static void render(View& view, QPainter& painter);
    // Paints only what the tree draws after `below` (a view inside `view`) and
    // its subviews: what lies above it, where a native page hides the rest.
    static void renderAbove(View& view, QPainter& painter, const View& below);

private:
    static void drawView(View& view, QPainter& painter, bool isRoot);
    // An ancestor of the view that the pass paints above: only what it draws after that view.
    static void drawAncestorAbove(View& view, QPainter& painter, bool isRoot);
    // `shape`, when given, is the view's outline already made.
    static void clipToBounds(View& view, QPainter& painter, const QPainterPath* shape = nullptr);
    static void drawBorder(View& view, QPainter& painter);
    static void drawComposite(View& view, QPainter& painter);
    // True when the view was drawn by copying its kept painting.
    static bool copyKeptPainting(View& view, QPainter& painter);
    static QRectF visualBounds(View& view);
};

} // namespace platform
