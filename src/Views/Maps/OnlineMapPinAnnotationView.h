#pragma once

#include "Platform/UI/Map/AnnotationView.h"

namespace player {

// The platform's pin, for which a touch on any of its direct subviews counts
// as a touch of the pin: the callout of a map data view hangs above the pin,
// outside its bounds, and its elements must still get their taps.
class OnlineMapPinAnnotationView : public platform::PinAnnotationView {
public:
    using platform::PinAnnotationView::PinAnnotationView;

    bool pointInside(const platform::Point& point, const platform::Event* event) const override;
};

} // namespace player
