#pragma once

#include "Platform/UI/View.h"

namespace platform {

// The picture behind the tiles when there is no camera: sky above the
// horizon, ground below it.
class HorizonView : public View {
public:
    static const Color skyTop;
    static const Color skyAtHorizon;
    static const Color groundAtHorizon;
    static const Color groundBottom;

    HorizonView();
    void draw(Painter& painter, const Rect& rect) override;

protected:
    bool redrawsOnSizeChange() const override { return true; }
};

} // namespace platform
