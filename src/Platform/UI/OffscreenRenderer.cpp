/*
 * Lays out a view tree, then paints it into a transparent premultiplied image whose size is the
 * root frame times the scale, rounded up on each side. e.g. a 100.5 × 40 frame at scale 2 gives a
 * 201 × 80 image. A non-positive scale counts as 1, and an empty frame gives a null image.
 */
#include "Platform/UI/OffscreenRenderer.h"

#include "Platform/UI/Font.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewRenderer.h"

#include <QPainter>
#include <cmath>

namespace platform {

QImage OffscreenRenderer::render(View& root, double scale)
{
    root.layoutIfNeeded();
    if (scale <= 0)
        scale = 1;
    const int w = static_cast<int>(std::ceil(root.frame().width() * scale));
    const int h = static_cast<int>(std::ceil(root.frame().height() * scale));
    if (w <= 0 || h <= 0)
        return {};
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    Font::setPointDensity(image);
    QPainter painter(&image);
    painter.scale(scale, scale);
    ViewRenderer::render(root, painter);
    return image;
}

} // namespace platform
