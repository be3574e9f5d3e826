/*
 * Decodes pictures from a file or from bytes into Image objects that keep the point size of the
 * whole picture even when fewer pixels were decoded. fromFile and fromData both go through decode,
 * which raises Qt's allocation limit once per process, turns the picture upright, refuses vector
 * formats and, when a maximum width is given, has the reader shrink the picture while decoding.
 * The recorded scale is the caller's scale times the ratio of decoded width to full width.
 * pixelWidthForPoints picks the width to decode for a given width in points, and serves tells
 * whether an existing decode is already wide enough.
 */
#include "Platform/UI/Image.h"

#include "Platform/UI/Painter.h"

#include "Platform/Foundation/Device.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <cmath>
#include <limits>
#include <mutex>

namespace platform {

namespace {

// Drawings, not photos: a phone's picture decoder refuses them.
bool isVector(const QByteArray& format)
{
    const QByteArray lower = format.toLower();
    return lower == "svg" || lower == "svgz";
}

void allowBigPhotos()
{
    // Qt's default limit (128 MB) refuses a 48-megapixel photo or an
    // 8000x8000 picture outright; such a picture is decoded once, off the
    // main thread, and then scaled down.
    static std::once_flag once;
    // The limit is in megabytes and applies to the whole process; call_once keeps workers that
    // decode at the same time from racing to set it.
    std::call_once(once, [] { QImageReader::setAllocationLimit(512); });
}

bool turnsSideways(QImageReader& reader)
{
    // A quarter turn, alone or combined with a flip, swaps the stored width and height once the
    // picture is upright.
    return reader.autoTransform() && (reader.transformation() & QImageIOHandler::TransformationRotate90);
}

std::shared_ptr<Image> decode(QImageReader& reader, double scale, int maxPixelWidth)
{
    allowBigPhotos();
    reader.setAutoTransform(true);
    if (isVector(reader.format()))
        return nullptr;
    const QSize stored = reader.size();
    const bool sideways = turnsSideways(reader);
    // maxPixelWidth refers to the upright width, so a sideways photo is measured by its stored
    // height.
    const int fullWidth = sideways ? stored.height() : stored.width();
    if (maxPixelWidth > 0 && stored.isValid() && fullWidth > maxPixelWidth) {
        // The reader scales the picture as stored, before turning it upright.
        const double factor = double(maxPixelWidth) / fullWidth;
        // Example: a sideways photo stored at 6000x4000 is 4000 wide upright; with a maximum of
        // 1000 the factor is 0.25, so 1500x1000 is decoded and shows 1000x1500 upright. The
        // minimum of 1 keeps an extreme ratio from asking for an empty size.
        reader.setScaledSize(QSize(std::max(1, int(std::lround(stored.width() * factor))),
                                   std::max(1, int(std::lround(stored.height() * factor)))));
    }
    QImage pixels = reader.read();
    if (pixels.isNull())
        return nullptr;
    // When the header gave no size, fullWidth is not positive and the decoded width counts as the
    // full width, so the scale is left unchanged.
    const int full = fullWidth > 0 ? fullWidth : pixels.width();
    // Example: scale 2, full width 4000, decoded width 1000 gives a scale of 0.5, so size() is
    // 1000 / 0.5 = 2000 points, the same as 4000 / 2.
    const double pixelScale = scale * pixels.width() / full;
    return std::make_shared<Image>(std::move(pixels), pixelScale, full);
}

} // namespace

Image::Image(QImage pixels, double scale, int fullPixelWidth)
    : pixels_(std::move(pixels)), scale_(scale > 0 ? scale : 1), fullPixelWidth_(fullPixelWidth)
{
}

std::shared_ptr<Image> Image::fromFile(const QString& path, int maxPixelWidth)
{
    const QString base = QFileInfo(path).completeBaseName();
    double scale = 1;
    if (base.endsWith(QLatin1String("@2x")))
        scale = 2;
    else if (base.endsWith(QLatin1String("@3x")))
        scale = 3;
    QImageReader reader(path);
    return decode(reader, scale, maxPixelWidth);
}

std::shared_ptr<Image> Image::fromData(const QByteArray& bytes, double scale, int maxPixelWidth)
{
    // Empty bytes give no picture without creating a reader.
    if (bytes.isEmpty())
        return nullptr;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decode(reader, scale > 0 ? scale : 1, maxPixelWidth);
}

std::optional<QSize> Image::pixelSizeOfFile(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || isVector(reader.format()))
        return std::nullopt;
    return turnsSideways(reader) ? stored.transposed() : stored;
}

int Image::pixelWidthForPoints(double points)
{
    // Infinity returns 0, which decode treats as no limit and serves treats as the whole picture.
    if (points == std::numeric_limits<double>::infinity())
        return 0;
    const Screen& screen = Screen::main();
    // Zero, negative, NaN and negative infinity all fall back to the screen's width.
    if (!(points > 0) || !std::isfinite(points))
        points = screen.bounds().width();
    const double pixels = std::ceil(points * screen.scale());
    if (!(pixels >= 1))
        return 1;
    // Capped so the result always fits in an int.
    return pixels > 1e6 ? 1000000 : int(pixels);
}

bool Image::serves(int pixelWidth) const
{
    const int full = fullPixelWidth();
    // Example: full width 4000, decoded width 1000: serves(800) is true, serves(2000) is false,
    // and serves(0) needs all 4000.
    return pixels_.width() >= (pixelWidth > 0 ? std::min(pixelWidth, full) : full);
}

std::shared_ptr<Image> Image::filled(const Color& color, const Size& size, double scale)
{
    // Rounded up so that a fractional size is still covered, for example 10.5 points at scale 2
    // gives 21 pixels.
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
