#pragma once

#include "Platform/UI/Color.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/Size.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <memory>

namespace platform {

class Painter;

// A decoded picture with its scale: its size in points is its pixel size divided by the scale.
class Image {
public:
    Image() = default;
    Image(QImage pixels, double scale = 1);

    // Absent when the file can't be read or decoded. A name ending in "@2x" or
    // "@3x" (before the extension) gives that scale.
    static std::shared_ptr<Image> fromFile(const QString& path);
    static std::shared_ptr<Image> fromData(const QByteArray& bytes, double scale = 1);
    // A picture of one colour, size in points, at the given scale.
    static std::shared_ptr<Image> filled(const Color& color, const Size& size, double scale = 1);

    bool isNull() const { return pixels_.isNull(); }
    Size size() const;
    double scale() const { return scale_; }
    const QImage& pixels() const { return pixels_; }

    // Stretches the picture over the rectangle.
    void draw(Painter& painter, const Rect& rect) const;

private:
    QImage pixels_;
    double scale_ = 1;
};

} // namespace platform
