#pragma once

#include "Platform/UI/Image.h"
#include "Platform/UI/View.h"

#include <memory>

namespace platform {

// Shows an image fitted to its bounds by the content mode (scale to fill by
// default); its intrinsic size is the image's size in points.
class ImageView : public View {
public:
    ImageView();
    explicit ImageView(std::shared_ptr<const Image> image);

    const std::shared_ptr<const Image>& image() const { return image_; }
    void setImage(std::shared_ptr<const Image> image);

    Size intrinsicContentSize() const override;
    void draw(Painter& painter, const Rect& rect) override;

    // Where the image lands in bounds of the given size for a content mode.
    static Rect imageRect(const Size& image, const Rect& bounds, ContentMode mode);

protected:
    bool redrawsOnSizeChange() const override { return true; }
    // Drawn afresh each time: an aspect-filled image reaches past the bounds unless the view clips.
    bool keepsPainting() const override { return false; }

private:
    std::shared_ptr<const Image> image_;
};

} // namespace platform
