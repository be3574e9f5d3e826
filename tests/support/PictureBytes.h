#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

namespace testsupport {

// A picture whose left half is `left` and right half `right`, so that a
// turned or mirrored decode shows.
QImage halvesPicture(int width, int height, const QColor& left, const QColor& right);

// The picture encoded in `format` ("PNG", "JPEG", "WEBP"...); empty when Qt
// has no writer for it.
QByteArray encoded(const QImage& picture, const char* format, int quality = 90);

// JPEG bytes carrying an orientation tag (1-8) as a phone camera writes it:
// the pixels stay as the sensor saw them.
QByteArray jpegWithOrientation(const QImage& picture, int orientation);

// Whether a colour is mostly red, green or blue, allowing for lossy formats.
bool near(QRgb pixel, const QColor& colour);

} // namespace testsupport
