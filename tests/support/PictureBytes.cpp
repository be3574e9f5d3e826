/*
 * Builds test pictures and their bytes: a two-coloured picture, encodings through Qt's image
 * writers, a JPEG with a hand-built Exif orientation segment spliced in, and a loose colour match.
 */
#include "support/PictureBytes.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>
#include <cstdlib>

namespace testsupport {

QImage halvesPicture(int width, int height, const QColor& left, const QColor& right)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(right);
    QPainter painter(&picture);
    // For an odd width the left half is the narrower: width 5 paints columns 0 and 1 left, 2 to 4
    // right.
    painter.fillRect(0, 0, width / 2, height, left);
    return picture;
}

QByteArray encoded(const QImage& picture, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    // A failed write returns empty bytes, never a partial encoding.
    if (!writer.write(picture))
        return {};
    return bytes;
}

QByteArray jpegWithOrientation(const QImage& picture, int orientation)
{
    const QByteArray jpeg = encoded(picture, "JPEG");
    // APP1 "Exif": a big-endian TIFF header and one IFD with the orientation tag.
    QByteArray tiff("MM\0\x2a\0\0\0\x08", 8);
    auto put16 = [&tiff](quint16 v) {
        tiff.append(char(v >> 8));
        tiff.append(char(v & 0xff));
    };
    auto put32 = [&](quint32 v) {
        put16(quint16(v >> 16));
        put16(quint16(v & 0xffff));
    };
    put16(1);      // entries
    put16(0x0112); // orientation
    put16(3);      // SHORT
    put32(1);
    put16(quint16(orientation));
    put16(0);
    put32(0); // no next IFD
    QByteArray app1("Exif\0\0", 6);
    app1 += tiff;
    QByteArray segment("\xff\xe1", 2);
    // The length counts its own two bytes but not the marker: 6 Exif bytes plus a 26-byte TIFF
    // block plus 2 gives 34.
    const quint16 length = quint16(app1.size() + 2);
    segment.append(char(length >> 8));
    segment.append(char(length & 0xff));
    segment += app1;
    // Right after the start-of-image marker.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

bool near(QRgb pixel, const QColor& colour)
{
    // Each channel must be within 59 of the target: (200,30,30) is near pure red, mid grey 128 is
    // not.
    return std::abs(qRed(pixel) - colour.red()) < 60 && std::abs(qGreen(pixel) - colour.green()) < 60
        && std::abs(qBlue(pixel) - colour.blue()) < 60;
}

} // namespace testsupport
