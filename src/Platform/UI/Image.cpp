#include "Platform/UI/Image.h"

#include "Platform/UI/Painter.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

namespace platform {

Image::Image(QImage pixels, double scale) : pixels_(std::move(pixels)), scale_(scale > 0 ? scale : 1) {}

std::shared_ptr<Image> Image::fromFile(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage pixels = reader.read();
    if (pixels.isNull())
        return nullptr;
    const QString base = QFileInfo(path).completeBaseName();
    double scale = 1;
    if (base.endsWith(QLatin1String("@2x")))
        scale = 2;
    else if (base.endsWith(QLatin1String("@3x")))
        scale = 3;
    return std::make_shared<Image>(std::move(pixels), scale);
}

std::shared_ptr<Image> Image::fromData(const QByteArray& bytes, double scale)
{
    QImage pixels;
    if (bytes.isEmpty() || !pixels.loadFromData(bytes))
        return nullptr;
    return std::make_shared<Image>(std::move(pixels), scale);
}

std::shared_ptr<Image> Image::filled(const Color& color, const Size& size, double scale)
{
    const int w = static_cast<int>(std::ceil(size.width * scale));
    const int h = static_cast<int>(std::ceil(size.height * scale));
    if (w <= 0 || h <= 0)
        return nullptr;
    QImage pixels(w, h, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(color.toQt());
    return std::make_shared<Image>(std::move(pixels), scale);
}

Size Image::size() const
{
    return {pixels_.width() / scale_, pixels_.height() / scale_};
}

void Image::draw(Painter& painter, const Rect& rect) const
{
    painter.drawImage(*this, rect);
}

} // namespace platform
