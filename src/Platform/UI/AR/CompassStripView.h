#pragma once

#include "Platform/UI/View.h"

#include <optional>

namespace platform {

// A band of compass marks for the directions in sight, at the same spread as
// the look-around view's tiles, with a marker under the heading. North is
// drawn in red; when it is out of sight an arrow at the nearer edge points
// the shorter way round to it.
class CompassStripView : public View {
public:
    static constexpr double height = 28;

    CompassStripView();

    double heading() const { return heading_; }
    void setHeading(double degrees);
    double fieldOfView() const { return fieldOfView_; }
    void setFieldOfView(double degrees);

    // Where north stands on the strip; none when out of sight.
    std::optional<double> northX() const;
    // With north out of sight: whether the arrow to it is at the left edge.
    bool northIsToTheLeft() const;

    void draw(Painter& painter, const Rect& rect) override;

protected:
    bool redrawsOnSizeChange() const override { return true; }

private:
    double xOf(double direction) const;

    double heading_ = 0;
    double fieldOfView_ = 60;
};

} // namespace platform
