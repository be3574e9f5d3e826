#include "support/VideoFileWriter.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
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

namespace {

struct Writer {
    QByteArray bytes;
    Writer& u8(quint8 v)
    {
        bytes.append(char(v));
        return *this;
    }
    Writer& u16(quint16 v)
    {
        char d[2];
        qToBigEndian(v, d);
        bytes.append(d, 2);
        return *this;
    }
    Writer& u32(quint32 v)
    {
        char d[4];
        qToBigEndian(v, d);
        bytes.append(d, 4);
        return *this;
    }
    Writer& zeros(int n)
    {
        bytes.append(QByteArray(n, '\0'));
        return *this;
    }
    Writer& raw(const QByteArray& b)
    {
        bytes.append(b);
        return *this;
    }
};

QByteArray box(const char* type, const QByteArray& payload)
{
    Writer w;
    w.u32(quint32(8 + payload.size())).raw(QByteArray(type, 4)).raw(payload);
    return w.bytes;
}

// Version 0 and the flags, then the payload.
QByteArray fullBox(const char* type, quint32 flags, const QByteArray& payload)
{
    Writer w;
    w.u32(flags).raw(payload);
    return box(type, w.bytes);
}

// {a b u c d v x y w}: 16.16 fixed point, the last column 2.30.
void matrix(Writer& w, int rotation)
{
    const int quarter = ((rotation / 90) % 4 + 4) % 4;
    const int cosines[] = {1, 0, -1, 0};
    const int sines[] = {0, 1, 0, -1};
    const auto fixed = [](int v) { return quint32(qint32(v * 0x10000)); };
    w.u32(fixed(cosines[quarter])).u32(fixed(sines[quarter])).u32(0);
    w.u32(fixed(-sines[quarter])).u32(fixed(cosines[quarter])).u32(0);
    w.u32(0).u32(0).u32(0x40000000);
}

} // namespace

QByteArray motionJpegMp4(const std::vector<QImage>& frames, int fps, int rotation, bool headerFirst)
{
    std::vector<QByteArray> samples;
    for (const QImage& image : frames) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
        samples.push_back(jpeg);
    }
    const int width = frames.empty() ? 0 : frames.front().width();
    const int height = frames.empty() ? 0 : frames.front().height();
    const auto count = quint32(samples.size());
    const quint32 durationMs = count * 1000 / quint32(fps);

    QByteArray media;
    for (const QByteArray& sample : samples)
        media += sample;
    const QByteArray ftyp = box("ftyp", QByteArray("isom\0\0\0\0isommp41", 16));

    // The movie header names where the media data begins, which depends on its own size.
    auto movie = [&](quint32 mediaOffset) {
        Writer mvhd;
        mvhd.u32(0).u32(0).u32(1000).u32(durationMs).u32(0x00010000).u16(0x0100).zeros(10);
        matrix(mvhd, 0);
        mvhd.zeros(24).u32(2);
        Writer tkhd;
        tkhd.u32(0).u32(0).u32(1).u32(0).u32(durationMs).zeros(8).u16(0).u16(0).u16(0).u16(0);
        matrix(tkhd, rotation);
        tkhd.u32(quint32(width) << 16).u32(quint32(height) << 16);
        Writer mdhd;
        mdhd.u32(0).u32(0).u32(quint32(fps)).u32(count).u16(0x55c4).u16(0);
        Writer hdlr;
        hdlr.u32(0).raw("vide").zeros(12).raw(QByteArray("Video", 6));
        Writer vmhd;
        vmhd.u16(0).zeros(6);
        Writer dref;
        dref.u32(1).raw(fullBox("url ", 1, {}));
        Writer entry;
        entry.zeros(6).u16(1).u16(0).u16(0).zeros(12).u16(quint16(width)).u16(quint16(height));
        entry.u32(0x00480000).u32(0x00480000).u32(0).u16(1).zeros(32).u16(24).u16(0xffff);
        Writer stsd;
        stsd.u32(1).raw(box("jpeg", entry.bytes));
        Writer stts;
        stts.u32(1).u32(count).u32(1);
        Writer stsc;
        stsc.u32(1).u32(1).u32(count).u32(1);
        Writer stsz;
        stsz.u32(0).u32(count);
        for (const QByteArray& sample : samples)
            stsz.u32(quint32(sample.size()));
        Writer stco;
        stco.u32(1).u32(mediaOffset);
        const QByteArray stbl = box("stbl", fullBox("stsd", 0, stsd.bytes) + fullBox("stts", 0, stts.bytes)
                                                + fullBox("stsc", 0, stsc.bytes) + fullBox("stsz", 0, stsz.bytes)
                                                + fullBox("stco", 0, stco.bytes));
        const QByteArray minf = box("minf", fullBox("vmhd", 1, vmhd.bytes)
                                                + box("dinf", fullBox("dref", 0, dref.bytes)) + stbl);
        const QByteArray mdia = box("mdia", fullBox("mdhd", 0, mdhd.bytes) + fullBox("hdlr", 0, hdlr.bytes) + minf);
        const QByteArray trak = box("trak", fullBox("tkhd", 3, tkhd.bytes) + mdia);
        return box("moov", fullBox("mvhd", 0, mvhd.bytes) + trak);
    };
    if (!headerFirst)
        return ftyp + box("mdat", media) + movie(quint32(ftyp.size() + 8));
    const qsizetype movieSize = movie(0).size();
    return ftyp + movie(quint32(ftyp.size() + movieSize + 8)) + box("mdat", media);
}

QImage twoToneFrame(int width, int height, const QColor& top, const QColor& bottom)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(bottom);
    QPainter painter(&image);
    painter.fillRect(0, 0, width, height / 2, top);
    return image;
}

} // namespace testsupport
