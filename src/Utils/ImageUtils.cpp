/*
 * Builds images at scale 1. One is a solid colour filled at the main screen's scale. The other is
 * a picture painted into a transparent premultiplied ARGB buffer through the platform painter,
 * clipped to a rounded shape and optionally ringed.
 */
#include "Utils/ImageUtils.h"

#include "Platform/Foundation/Device.h"
#include "Platform/UI/Painter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace player {

std::shared_ptr<platform::Image> imageWithColor(const platform::Color& color, const platform::Size& size)
{
    const double scale = platform::Screen::main().scale();
    auto drawn = platform::Image::filled(color, size, scale);
    if (!drawn || drawn->isNull())
        return nullptr;
    // Rewrapping the pixels at scale 1 turns a 10×10 size drawn at scale 2 into a 20×20-point
    // image.
    return std::make_shared<platform::Image>(drawn->pixels(), 1);
}

std::shared_ptr<platform::Image> roundImage(const platform::Image& image, std::optional<platform::Color> borderColor)
{
    const platform::Size size = image.size();
    const int w = int(std::lround(size.width));
    const int h = int(std::lround(size.height));
    if (w <= 0 || h <= 0)
        return nullptr;
    QImage pixels(w, h, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent);
    {
        QPainter qp(&pixels);
        qp.setRenderHint(QPainter::Antialiasing);
        platform::Painter painter(qp);
        painter.saveState();
        // For a 100×100 image with a border, the rect is inset to 94×94 and the radius is (100 −
        // 3) / 2 = 48.5.
        const double d = std::max(size.width, size.height);
        const double b = borderColor ? 3 : 0;
        platform::Rect r(0, 0, size.width, size.height);
        if (borderColor)
            r = r.insetBy(3, 3);
        painter.beginPath();
        painter.addRoundedRect(r, (d - b) / 2);
        // The outline is kept so that, after the stroke straddles it, the same path becomes the
        // clip, and the picture drawn inside covers the stroke's inner half.
        const QPainterPath path = painter.currentPath();
        painter.setLineWidth(3);
        painter.setStrokeColor(borderColor.value_or(platform::Color::clear()));
        painter.strokePath();
        painter.beginPath();
        painter.addPath(path);
        painter.clip();
        image.draw(painter, platform::Rect(0, 0, size.width, size.height));
        painter.restoreState();
    }
    return std::make_shared<platform::Image>(std::move(pixels), 1);
}

} // namespace player
