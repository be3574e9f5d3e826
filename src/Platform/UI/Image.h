#pragma once

#include "Platform/UI/Color.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/Size.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <memory>
#include <optional>

namespace platform {

class Painter;

// A decoded picture with its scale: its size in points is its pixel size divided by the scale.
class Image {
public:
    Image() = default;
    // `fullPixelWidth`: the pixels across of the picture these were decoded
    // down from, if they were.
    Image(QImage pixels, double scale = 1, int fullPixelWidth = 0);

    // Absent when the file can't be read or decoded. A name ending in "@2x" or
    // "@3x" (before the extension) gives that scale. Pictures come upright
    // whatever orientation their camera recorded. With `maxPixelWidth` > 0 a
    // wider picture is decoded down to that many pixels across: its size in
    // points stays that of the whole picture, only its pixels are fewer.
    static std::shared_ptr<Image> fromFile(const QString& path, int maxPixelWidth = 0);
    static std::shared_ptr<Image> fromData(const QByteArray& bytes, double scale = 1, int maxPixelWidth = 0);
    // The pixels across, upright, of the picture in a file, read from its
    // header only; none when it is no picture that decodes.
    static std::optional<QSize> pixelSizeOfFile(const QString& path);
    // How many pixels across `points` take on the main screen; the screen's
    // whole width when `points` is not positive; 0, the whole picture, when
    // `points` is infinite.
    static int pixelWidthForPoints(double points);
    // A picture of one colour, size in points, at the given scale.
    static std::shared_ptr<Image> filled(const Color& color, const Size& size, double scale = 1);

    bool isNull() const { return pixels_.isNull(); }
    Size size() const;
    double scale() const { return scale_; }
    const QImage& pixels() const { return pixels_; }
    // The pixels across the whole picture had before it was decoded smaller.
    int fullPixelWidth() const { return fullPixelWidth_ > 0 ? fullPixelWidth_ : pixels_.width(); }
    // Whether these pixels show the picture as well as a decode for
    // `pixelWidth` pixels across would (0: the whole picture).
    bool serves(int pixelWidth) const;

    // Stretches the picture over the rectangle.
    void draw(Painter& painter, const Rect& rect) const;

private:
    QImage pixels_;
    double scale_ = 1;
    int fullPixelWidth_ = 0;
};

} // namespace platform
