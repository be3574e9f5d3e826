#include "Platform/UI/AR/HorizonView.h"

#include "Platform/UI/AR/ARPresenter.h"
#include "Platform/UI/Painter.h"

namespace platform {

const Color HorizonView::skyTop(0.16, 0.42, 0.72);
const Color HorizonView::skyAtHorizon(0.70, 0.84, 0.94);
const Color HorizonView::groundAtHorizon(0.55, 0.62, 0.48);
const Color HorizonView::groundBottom(0.29, 0.36, 0.25);

HorizonView::HorizonView()
{
    setUserInteractionEnabled(false);
    setContentMode(ContentMode::redraw);
}

void HorizonView::draw(Painter& painter, const Rect&)
{
    const double w = bounds().width(), h = bounds().height();
    const double horizon = ARPresenter::horizonY(h);
    painter.fillRectWithGradient(Rect(0, 0, w, horizon), LinearGradient{{skyTop, skyAtHorizon}, {}});
    painter.fillRectWithGradient(Rect(0, horizon, w, h - horizon), LinearGradient{{groundAtHorizon, groundBottom}, {}});
    painter.setFillColor(Color::white(1, 0.6));
    // A one-point translucent line centred on the horizon makes the boundary sharp.
    painter.fillRect(Rect(0, horizon - 0.5, w, 1));
}

} // namespace platform
