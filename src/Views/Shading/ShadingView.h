#pragma once

#include "Model/Shading/Shading.h"
#include "Platform/UI/View.h"

#include <memory>

namespace player {

// A view that shows one fill. Built from a table shading, a transparent or
// solid fill becomes the background colour and the view paints nothing; a
// gradient is kept and painted. Subclasses (calendar views, menu options)
// swap the fill while touched through setShading.
class ShadingView : public platform::View {
public:
    explicit ShadingView(const std::shared_ptr<Shading>& shading);
    // Every type, transparent and solid included, is painted; no background colour.
    ShadingView(ShadingType type, std::optional<platform::Color> startColor, std::optional<platform::Color> endColor);
    // No fill, clear background.
    explicit ShadingView(const platform::Rect& frame);

    const std::shared_ptr<GradientShading>& shading() const { return shading_; }
    // Repaints at the next display pass; the background colour stays as it was.
    void setShading(std::shared_ptr<GradientShading> shading);

    void draw(platform::Painter& painter, const platform::Rect& rect) override;

private:
    std::shared_ptr<GradientShading> shading_;
};

} // namespace player
