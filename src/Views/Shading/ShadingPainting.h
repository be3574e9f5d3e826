#pragma once

#include "Model/Shading/Shading.h"
#include "Platform/UI/Painter.h"

namespace player {

// How shading views paint their fill into the repainted rectangle: a solid
// colour, or a gradient whose end points lie on the edges of that rectangle.
// Image and button-highlight fills paint nothing.
void paintShading(platform::Painter& painter, const platform::Rect& rect, const GradientShading* shading);

} // namespace player
