/*
 * Turns shading models into either a ready view or a ShadingLayer look for an existing layer.
 * shadingLayer picks the look from the shading type. A plain shading gives its colour. A gradient
 * shading gives a colour or a directed two-colour gradient built by gradientLayer.
 */
#include "Factories/ShadingFactory.h"

#include "Platform/UI/Layer.h"
#include "Views/Shading/ShadingScrollView.h"
#include "Views/Shading/ShadingView.h"

namespace player {

using platform::Color;
using platform::LinearGradient;
using platform::Point;

// Sets colour and gradient together, absent ones included, so each look applied passes on both of
// its fields.
void ShadingLayer::applyTo(platform::Layer& layer) const
{
    layer.setBackgroundColor(backgroundColor);
    layer.setGradient(gradient);
}

std::shared_ptr<platform::View> ShadingFactory::shadingView(const std::shared_ptr<Shading>& shading)
{
    // An absent shading still yields a view, with its background colour set to none, so callers
    // can always add the result.
    if (shading)
        return std::make_shared<ShadingView>(shading);
    auto view = std::make_shared<platform::View>();
    view->setBackgroundColor(std::nullopt);
    return view;
}

LinearGradient ShadingFactory::gradientLayer(const GradientShading& shading)
{
    LinearGradient gradient;
    gradient.colors = {shading.startColor.value_or(Color::clear()), shading.endColor.value_or(Color::clear())};
    return gradient;
}

ShadingLayer ShadingFactory::shadingLayer(const std::shared_ptr<Shading>& shading)
{
    auto gradientShading = std::dynamic_pointer_cast<GradientShading>(shading);
    if (!gradientShading)
        return ShadingLayer{shading ? shading->color() : std::nullopt, std::nullopt};

    // Each directional type uses the same start and end colours and differs only in its points, in
    // unit coordinates: up-down runs from (0.5, 0) to (0.5, 1), down-up reverses them, and
    // left-right runs from (0, 0.5) to (1, 0.5).
    auto along = [&](Point start, Point end) {
        LinearGradient gradient = gradientLayer(*gradientShading);
        gradient.startPoint = start;
        gradient.endPoint = end;
        return ShadingLayer{std::nullopt, gradient};
    };
    switch (gradientShading->shadingType) {
    case ShadingType::fillTransparent: return ShadingLayer{Color::clear(), std::nullopt};
    // Solid uses only the start colour, which may be absent.
    case ShadingType::fillSolid: return ShadingLayer{gradientShading->startColor, std::nullopt};
    case ShadingType::fillDegreeUpDown: return along({0.5, 0}, {0.5, 1});
    case ShadingType::fillDegreeDownUp: return along({0.5, 1}, {0.5, 0});
    case ShadingType::fillDegreeLeftRight: return along({0, 0.5}, {1, 0.5});
    case ShadingType::fillDegreeRightLeft: return along({1, 0.5}, {0, 0.5});
    // These types have no layer look here and return an empty ShadingLayer, as does a type value
    // outside the enumeration below.
    case ShadingType::fillButtonHighlight:
    case ShadingType::fillImage: return ShadingLayer{};
    }
    return ShadingLayer{};
}

std::shared_ptr<ShadingScrollView> ShadingFactory::shadingScrollView(const std::shared_ptr<Shading>& shading)
{
    auto gradient = std::dynamic_pointer_cast<GradientShading>(shading);
    if (!gradient)
        return nullptr;
    return std::make_shared<ShadingScrollView>(gradient);
}

} // namespace player
