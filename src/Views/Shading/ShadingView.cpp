/*
 * Turns a shading into a view's fill. The shading constructor turns plain fills into the
 * background colour and keeps only gradient-type shadings for draw, which hands them to
 * paintShading. setShading swaps the kept shading and asks for a repaint.
 */
#include "Views/Shading/ShadingView.h"

#include "Views/Shading/ShadingPainting.h"

namespace player {

ShadingView::ShadingView(const std::shared_ptr<Shading>& shading)
{
    auto gradient = std::dynamic_pointer_cast<GradientShading>(shading);
    if (!gradient) {
        // A shading that is not a gradient contributes only its colour, and a null shading gives
        // no colour.
        setBackgroundColor(shading ? shading->color() : std::nullopt);
        return;
    }
    switch (gradient->shadingType) {
    case ShadingType::fillTransparent:
        setBackgroundColor(platform::Color::clear());
        break;
    case ShadingType::fillSolid:
        setBackgroundColor(gradient->startColor);
        break;
    // Every other type is kept for draw: the four gradients, plus the image and highlight fills,
    // which paint nothing there.
    default:
        shading_ = gradient;
        break;
    }
}

ShadingView::ShadingView(ShadingType type, std::optional<platform::Color> startColor,
                         std::optional<platform::Color> endColor)
    : shading_(std::make_shared<GradientShading>(type, startColor, endColor))
{
}

ShadingView::ShadingView(const platform::Rect& frame) : platform::View(frame)
{
    setBackgroundColor(platform::Color::clear());
}

void ShadingView::setShading(std::shared_ptr<GradientShading> shading)
{
    shading_ = std::move(shading);
    setNeedsDisplay();
}

void ShadingView::draw(platform::Painter& painter, const platform::Rect& rect)
{
    paintShading(painter, rect, shading_.get());
}

} // namespace player
