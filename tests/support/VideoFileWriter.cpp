#include "support/VideoFileWriter.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>

namespace testsupport {

QByteArray motionJpegAvi(const std::vector<QColor>& frameColors, int width, int height, int fps)
{
    auto u32 = [](QByteArray& b, quint32 v) {
        char d[4];
        qToLittleEndian(v, d);
        b.append(d, 4);
    };
    auto u16 = [](QByteArray& b, quint16 v) {
        char d[2];
        qToLittleEndian(v, d);
        b.append(d, 2);
    };
    auto chunk = [&](const char* id, const QByteArray& data) {
        QByteArray c(id, 4);
        u32(c, quint32(data.size()));
        c += data;
        if (data.size() % 2)
            c.append('\0');
        return c;
    };
    auto list = [&](const char* type, const QByteArray& data) {
        QByteArray inner(type, 4);
        inner += data;
        return chunk("LIST", inner);
    };
    std::vector<QByteArray> frames;
    quint32 largest = 0;
    for (const QColor& color : frameColors) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
        largest = std::max(largest, quint32(jpeg.size()));
        frames.push_back(jpeg);
    }
    const quint32 count = quint32(frames.size());
    QByteArray avih;
    u32(avih, 1000000 / fps); // microseconds per frame
    u32(avih, largest * fps);
    u32(avih, 0);
    u32(avih, 0x10); // has index
    u32(avih, count);
    u32(avih, 0);
    u32(avih, 1); // streams
    u32(avih, largest);
    u32(avih, width);
    u32(avih, height);
    for (int i = 0; i < 4; ++i)
        u32(avih, 0);
    QByteArray strh("vidsMJPG", 8);
    u32(strh, 0);
    u16(strh, 0);
    u16(strh, 0);
    u32(strh, 0);
    u32(strh, 1);   // scale
    u32(strh, fps); // rate
    u32(strh, 0);
    u32(strh, count);
    u32(strh, largest);
    u32(strh, quint32(-1));
    u32(strh, 0);
    u16(strh, 0);
    u16(strh, 0);
    u16(strh, width);
    u16(strh, height);
    QByteArray strf;
    u32(strf, 40);
    u32(strf, width);
    u32(strf, height);
    u16(strf, 1);
    u16(strf, 24);
    strf += QByteArray("MJPG", 4);
    u32(strf, width * height * 3);
    for (int i = 0; i < 4; ++i)
        u32(strf, 0);
    const QByteArray hdrl = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
    QByteArray movi;
    QByteArray idx;
    quint32 offset = 4;
    for (const QByteArray& f : frames) {
        const QByteArray c = chunk("00dc", f);
        idx += QByteArray("00dc", 4);
        u32(idx, 0x10);
        u32(idx, offset);
        u32(idx, quint32(f.size()));
        offset += quint32(c.size());
        movi += c;
    }
    QByteArray body("AVI ", 4);
    body += hdrl + list("movi", movi) + chunk("idx1", idx);
    return chunk("RIFF", body);
}

} // namespace testsupport
