#pragma once

#include "Platform/UI/Color.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Size.h"

#include <memory>
#include <optional>

namespace player {

// A picture of one colour, drawn at the main screen's scale and returned at
// scale 1, so its size in points is `size` times the screen scale. Absent for
// an empty size.
std::shared_ptr<platform::Image> imageWithColor(const platform::Color& color, const platform::Size& size);

// The picture clipped to a circle (a square one; an oblong one to a rounded
// rectangle), 3 points smaller and ringed by the outer half of a 3-point
// stroke when a border colour is given. Returned at scale 1.
std::shared_ptr<platform::Image> roundImage(const platform::Image& image, std::optional<platform::Color> borderColor);

} // namespace player
