/*
 * Setters for a layer's visual properties. Each setter stores the value and, through changed, asks
 * the owning view to render again.
 */
#include "Platform/UI/Layer.h"

#include "Platform/UI/View.h"

namespace platform {

void Layer::changed()
{
    // owner_ may be null; the value is then only stored.
    if (owner_)
        owner_->setNeedsRender();
}

void Layer::setBackgroundColor(std::optional<Color> color)
{
    // Setters do not compare against the old value, so setting the same value still asks for a
    // render.
    backgroundColor_ = color;
    changed();
}

void Layer::setBorderWidth(double width)
{
    borderWidth_ = width;
    changed();
}

void Layer::setBorderColor(std::optional<Color> color)
{
    borderColor_ = color;
    changed();
}

void Layer::setCornerRadius(double radius)
{
    cornerRadius_ = radius;
    changed();
}

void Layer::setMasksToBounds(bool masks)
{
    masksToBounds_ = masks;
    changed();
}

void Layer::setShadowColor(std::optional<Color> color)
{
    shadowColor_ = color;
    changed();
}

void Layer::setShadowOffset(Size offset)
{
    shadowOffset_ = offset;
    changed();
}

void Layer::setShadowRadius(double radius)
{
    shadowRadius_ = radius;
    changed();
}

void Layer::setShadowOpacity(double opacity)
{
    shadowOpacity_ = opacity;
    changed();
}

void Layer::setGradient(std::optional<LinearGradient> gradient)
{
    gradient_ = std::move(gradient);
    changed();
}

} // namespace platform
