#pragma once

#include "Platform/Location/Location.h"
#include "Platform/UI/Rect.h"

#include <vector>

namespace platform {

// Where the look-around view puts its tiles: across the picture by the
// direction of their place seen from the user, lower and larger when near,
// higher and smaller when far, and lifted above nearer tiles they would
// otherwise cover. The look-around screen exposes its presenter for these
// settings.
class ARPresenter {
public:
    // The highest level of a stack of tiles that would cover one another: a
    // tile climbs onto the nearer tiles it covers up to this level; one that
    // would have to climb higher joins the top tile it covers, behind it.
    // 0 never lifts.
    int maxVerticalLevel = 0;
    // Degrees of the horizon seen across the width of the picture.
    double fieldOfView = 60;
    // Width at which tiles are laid out, before scaling for distance.
    double tileWidth = 160;
    // The scale of a tile infinitely far away; a tile at the user's feet has 1.
    double farthestScale = 0.5;
    // Metres at which a tile has shrunk halfway towards farthestScale.
    double halfScaleDistance = 1000;

    struct Item {
        Location location;
        // Laid-out size, before scaling.
        Size size;
    };
    struct Placement {
        bool visible = false;
        // Origin: the top-left corner on screen; size: the laid-out size.
        // The tile is drawn scaled about that corner.
        Rect frame;
        double scale = 1;
        int level = 0;
        double distance = 0;
        double bearing = 0;

        Rect visibleRect() const { return {frame.origin, Size(frame.width() * scale, frame.height() * scale)}; }
    };

    // One placement per item, in their order. `heading` is where the middle of
    // the picture looks, in degrees from north.
    std::vector<Placement> place(const std::vector<Item>& items, const Location& user, double heading,
                                 const Size& area) const;

    // Where the horizon crosses a picture of the given height.
    static double horizonY(double height) { return height / 2; }
    // The x of a direction in a picture of the given width; beyond the edges
    // for directions out of sight.
    double xOfDirection(double degreesRight, double width) const;
    double scaleAtDistance(double metres) const;
};

} // namespace platform
