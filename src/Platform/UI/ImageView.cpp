/*
 * Holds a shared image, sizes itself to the image's size in points, and draws the image into a
 * rectangle that imageRect computes from the bounds and the content mode. setImage invalidates the
 * intrinsic size only when the size really changes.
 */
#include "Platform/UI/ImageView.h"

#include "Platform/UI/Painter.h"

#include <algorithm>

namespace platform {

ImageView::ImageView()
{
    setUserInteractionEnabled(false);
}

ImageView::ImageView(std::shared_ptr<const Image> image) : ImageView()
{
    image_ = std::move(image);
    // The frame starts at the origin, at the image's size in points.
    if (image_)
        setFrame(Rect(Point(), image_->size()));
}

void ImageView::setImage(std::shared_ptr<const Image> image)
{
    // Setting the same pointer again does nothing, not even a redraw.
    if (image == image_)
        return;
    // A size of (-1, -1) marks "no image", so switching between no image and an empty image still
    // counts as a size change.
    const Size before = image_ ? image_->size() : Size(-1, -1);
    image_ = std::move(image);
    const Size after = image_ ? image_->size() : Size(-1, -1);
    if (before != after)
        invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

Size ImageView::intrinsicContentSize() const
{
    // With no image, or a null one, the view has no intrinsic size on either axis.
    if (!image_ || image_->isNull())
        return {noIntrinsicMetric, noIntrinsicMetric};
    return image_->size();
}

Rect ImageView::imageRect(const Size& image, const Rect& b, ContentMode mode)
{
    // An image with no area fills the bounds, which also avoids dividing by zero below.
    if (image.width <= 0 || image.height <= 0)
        return b;
    const double sx = b.width() / image.width, sy = b.height() / image.height;
    switch (mode) {
    case ContentMode::scaleAspectFit:
    case ContentMode::scaleAspectFill: {
        // Example: a 100x50 image in 200x200 bounds gives sx 2 and sy 4. Fit uses 2 and gives
        // 200x100 at y 50; fill uses 4 and gives 400x200 at x -100, past the bounds.
        const double s = mode == ContentMode::scaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        const double w = image.width * s, h = image.height * s;
        return {b.x() + (b.width() - w) / 2, b.y() + (b.height() - h) / 2, w, h};
    }
    case ContentMode::scaleToFill:
    case ContentMode::redraw:
        return b;
    default:
        break;
    }
    // The remaining modes keep the image's own size. They start from the centre and then pin one
    // or both edges; center and any unlisted mode stay centred.
    double x = b.x() + (b.width() - image.width) / 2;
    double y = b.y() + (b.height() - image.height) / 2;
    switch (mode) {
    case ContentMode::top: y = b.y(); break;
    case ContentMode::bottom: y = b.maxY() - image.height; break;
    case ContentMode::left: x = b.x(); break;
    case ContentMode::right: x = b.maxX() - image.width; break;
    case ContentMode::topLeft: x = b.x(), y = b.y(); break;
    case ContentMode::topRight: x = b.maxX() - image.width, y = b.y(); break;
    case ContentMode::bottomLeft: x = b.x(), y = b.maxY() - image.height; break;
    case ContentMode::bottomRight: x = b.maxX() - image.width, y = b.maxY() - image.height; break;
    default: break;
    }
    return {x, y, image.width, image.height};
}

void ImageView::draw(Painter& painter, const Rect&)
{
    if (!image_ || image_->isNull())
        return;
    painter.drawImage(*image_, imageRect(image_->size(), bounds(), contentMode()));
}

} // namespace platform
