/*
 * Widens the pin's hit test to its direct subviews' frames, so a callout hanging outside the pin's
 * bounds still receives touches.
 */
#include "Views/Maps/OnlineMapPinAnnotationView.h"

namespace player {

bool OnlineMapPinAnnotationView::pointInside(const platform::Point& point, const platform::Event* event) const
{
    if (platform::PinAnnotationView::pointInside(point, event))
        return true;
    for (const auto& subview : subviews())
        if (subview->frame().contains(point))
            return true;
    return false;
}

} // namespace player
