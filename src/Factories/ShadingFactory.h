#pragma once

#include "Model/Shading/Shading.h"
#include "Platform/UI/LinearGradient.h"
#include "Platform/UI/View.h"

#include <memory>

namespace player {

class ShadingScrollView;

// The look a shading gives a view's own layer: a background colour, a gradient, or neither.
struct ShadingLayer {
    std::optional<platform::Color> backgroundColor;
    std::optional<platform::LinearGradient> gradient;

    void applyTo(platform::Layer& layer) const;
    bool operator==(const ShadingLayer& o) const = default;
};

// Turns table shadings into views and layer looks. Callers place and size what they get.
class ShadingFactory {
public:
    ShadingFactory() = delete;

    // A ShadingView for any present shading; a see-through plain view otherwise.
    static std::shared_ptr<platform::View> shadingView(const std::shared_ptr<Shading>& shading);
    static ShadingLayer shadingLayer(const std::shared_ptr<Shading>& shading);
    // Start and end colour, clear for an absent one, spread evenly.
    static platform::LinearGradient gradientLayer(const GradientShading& shading);
    // Only for gradient shadings.
    static std::shared_ptr<ShadingScrollView> shadingScrollView(const std::shared_ptr<Shading>& shading);
};

} // namespace player
