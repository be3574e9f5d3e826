/*
 * Builds small test videos in memory. The first is an AVI of motion-JPEG frames. The second is an
 * MP4 of JPEG samples. The third is a fuller MP4 whose H.264 pictures consist entirely of
 * uncompressed macroblocks, optionally with a silent AAC track. The AVI uses little-endian RIFF
 * chunks. The MP4s use the big-endian Writer with box and fullBox, build their sample tables from
 * the encoded samples, and place the media data box either before or after the movie box, with
 * chunk offsets computed from the sizes of everything in front of it. Bits packs fields most
 * significant bit first for the parameter sets, the slices and the AAC frame.
 */
#include "support/VideoFileWriter.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <utility>

namespace testsupport {

QByteArray motionJpegAvi(const std::vector<QColor>& frameColors, int width, int height, int fps)
{
    // RIFF stores its integers little-endian, unlike the MP4 writers below.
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
    // Writes the id, then the unpadded data size, then the data padded to an even length: 5 bytes
    // of data give a 13-byte chunk (4 + 4 + 5 + 1).
    auto chunk = [&](const char* id, const QByteArray& data) {
        QByteArray c(id, 4);
        u32(c, quint32(data.size()));
        c += data;
        if (data.size() % 2)
            c.append('\0');
        return c;
    };
    // The LIST size covers the 4-byte list type as well as the data.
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
        // The largest frame sets the suggested buffer size in both headers and the
        // bytes-per-second estimate.
        largest = std::max(largest, quint32(jpeg.size()));
        frames.push_back(jpeg);
    }
    const quint32 count = quint32(frames.size());
    QByteArray avih;
    // Integer division: at 30 fps this gives 33333 microseconds per frame.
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
    // A 40-byte bitmap header: its size, width, height, one plane, 24 bits, the compression code,
    // the image size and four zero fields add up to 4+4+4+2+2+4+4+16 = 40.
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
    // idx1 offsets are measured from the "movi" type field, so the first frame chunk begins 4
    // bytes after it.
    quint32 offset = 4;
    for (const QByteArray& f : frames) {
        const QByteArray c = chunk("00dc", f);
        idx += QByteArray("00dc", 4);
        // Every frame is a self-contained JPEG, so each index entry carries the same key-frame
        // flag.
        u32(idx, 0x10);
        u32(idx, offset);
        u32(idx, quint32(f.size()));
        // Advances by the padded chunk size, including the 8-byte header, so odd-sized frames keep
        // later offsets correct.
        offset += quint32(c.size());
        movi += c;
    }
    QByteArray body("AVI ", 4);
    body += hdrl + list("movi", movi) + chunk("idx1", idx);
    return chunk("RIFF", body);
}

namespace {

// Appends big-endian integers, as MP4 boxes use them, and chains like AppFileWriter.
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

// The size includes the 8-byte header: a 16-byte payload gives a 24-byte box.
QByteArray box(const char* type, const QByteArray& payload)
{
    Writer w;
    w.u32(quint32(8 + payload.size())).raw(QByteArray(type, 4)).raw(payload);
    return w.bytes;
}

// Version 0 and the flags, then the payload.
QByteArray fullBox(const char* type, quint32 flags, const QByteArray& payload)
{
    // The flags go in one u32 whose top byte is the version, so the flag values used here (0, 1,
    // 3) leave it at 0.
    Writer w;
    w.u32(flags).raw(payload);
    return box(type, w.bytes);
}

// {a b u c d v x y w}: 16.16 fixed point, the last column 2.30.
void matrix(Writer& w, int rotation)
{
    // Normalises any multiple of 90, negatives included: -90 gives 3 (cosine 0, sine -1) and 450
    // gives 1. Other angles truncate toward zero, so 100 gives 1.
    const int quarter = ((rotation / 90) % 4 + 4) % 4;
    const int cosines[] = {1, 0, -1, 0};
    const int sines[] = {0, 1, 0, -1};
    // 1 becomes 0x00010000 and -1 becomes 0xFFFF0000.
    const auto fixed = [](int v) { return quint32(qint32(v * 0x10000)); };
    w.u32(fixed(cosines[quarter])).u32(fixed(sines[quarter])).u32(0);
    w.u32(fixed(-sines[quarter])).u32(fixed(cosines[quarter])).u32(0);
    // The final w is 1.0 in 2.30 fixed point.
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
    // Both headers take their size from the first frame. With no frames, the file has no samples
    // and a 0 by 0 size.
    const int width = frames.empty() ? 0 : frames.front().width();
    const int height = frames.empty() ? 0 : frames.front().height();
    const auto count = quint32(samples.size());
    // For example, 10 frames at 4 fps give 2500 ms.
    const quint32 durationMs = count * 1000 / quint32(fps);

    QByteArray media;
    for (const QByteArray& sample : samples)
        media += sample;
    const QByteArray ftyp = box("ftyp", QByteArray("isom\0\0\0\0isommp41", 16));

    // The movie header names where the media data begins, which depends on its own size.
    auto movie = [&](quint32 mediaOffset) {
        Writer mvhd;
        // A timescale of 1000 makes the movie durations milliseconds, followed by rate 1.0 and
        // volume 1.0. The final u32(2) after the matrix is the next free track id.
        mvhd.u32(0).u32(0).u32(1000).u32(durationMs).u32(0x00010000).u16(0x0100).zeros(10);
        matrix(mvhd, 0);
        mvhd.zeros(24).u32(2);
        Writer tkhd;
        tkhd.u32(0).u32(0).u32(1).u32(0).u32(durationMs).zeros(8).u16(0).u16(0).u16(0).u16(0);
        matrix(tkhd, rotation);
        // Width and height in 16.16 fixed point.
        tkhd.u32(quint32(width) << 16).u32(quint32(height) << 16);
        Writer mdhd;
        // The media timescale is fps, so each sample lasts one unit and the total duration is the
        // frame count.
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
        // A single run: all count samples last 1 unit each.
        stts.u32(1).u32(count).u32(1);
        Writer stsc;
        // A single entry puts every sample into one chunk, whose only offset is stco's.
        stsc.u32(1).u32(1).u32(count).u32(1);
        Writer stsz;
        // A sample size of 0 means a size for each sample follows.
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
        // tkhd flags 3 mark the track as enabled and part of the movie.
        const QByteArray trak = box("trak", fullBox("tkhd", 3, tkhd.bytes) + mdia);
        return box("moov", fullBox("mvhd", 0, mvhd.bytes) + trak);
    };
    // With the media first, the samples begin after ftyp and the 8-byte mdat header.
    if (!headerFirst)
        return ftyp + box("mdat", media) + movie(quint32(ftyp.size() + 8));
    // The movie box has the same size whatever offset it holds, so it is measured with 0 and then
    // built again. With a 24-byte ftyp and an N-byte moov, the offset is 24 + N + 8.
    const qsizetype movieSize = movie(0).size();
    return ftyp + movie(quint32(ftyp.size() + movieSize + 8)) + box("mdat", media);
}

QImage twoToneFrame(int width, int height, const QColor& top, const QColor& bottom)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(bottom);
    QPainter painter(&image);
    // height / 2 rounds down, so with an odd height the bottom colour gets the extra row: height 5
    // gives rows 0–1 top and rows 2–4 bottom.
    painter.fillRect(0, 0, width, height / 2, top);
    return image;
}

} // namespace testsupport

namespace testsupport {

namespace {

// Packs bits most significant first. current_ holds the partial byte and used_ counts its bits.
class Bits {
public:
    void put(quint32 value, int count)
    {
        // Writes the low count bits of value, highest first.
        for (int i = count - 1; i >= 0; --i)
            bit((value >> i) & 1);
    }
    void bit(int b)
    {
        current_ = quint8(current_ << 1 | (b & 1));
        if (++used_ == 8) {
            bytes_.append(char(current_));
            current_ = 0;
            used_ = 0;
        }
    }
    // Exp-Golomb, unsigned and signed.
    void ue(quint32 value)
    {
        // Example: 3 gives coded 4 (binary 100) and length 2, so the output is 00 followed by 100,
        // that is 00100.
        const quint32 coded = value + 1;
        int length = 0;
        while ((coded >> length) > 1)
            ++length;
        put(0, length);
        put(coded, length + 1);
    }
    // Maps 0, 1, -1, 2 to 0, 1, 2, 3.
    void se(qint32 value) { ue(value <= 0 ? quint32(-2 * value) : quint32(2 * value - 1)); }
    bool aligned() const { return used_ == 0; }
    void alignWithZeros()
    {
        while (!aligned())
            bit(0);
    }
    void trailing()
    {
        // A stop bit, then zeros up to the byte boundary.
        bit(1);
        alignWithZeros();
    }
    void byte(quint8 value) { put(value, 8); }
    QByteArray take()
    {
        // Pads any partial byte with zeros, then hands over the bytes and leaves the buffer empty.
        alignWithZeros();
        return std::exchange(bytes_, {});
    }

private:
    QByteArray bytes_;
    quint8 current_ = 0;
    int used_ = 0;
};

// A NAL unit's header byte, then its payload with emulation prevention.
QByteArray nalUnit(quint8 header, const QByteArray& rbsp)
{
    // After two zero bytes, a byte of 0 to 3 gets a 3 inserted before it: 00 00 01 becomes 00 00
    // 03 01. The zero count restarts after the inserted 3.
    QByteArray unit(1, char(header));
    int zeros = 0;
    for (const char c : rbsp) {
        const auto b = quint8(c);
        if (zeros >= 2 && b <= 3) {
            unit.append(char(3));
            zeros = 0;
        }
        unit.append(c);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return unit;
}

struct Yuv {
    quint8 y, u, v;
};

Yuv yuvOf(const QColor& color)
{
    const double r = color.red(), g = color.green(), b = color.blue();
    // Limited-range conversion, with each component clamped to 16..240. White gives y = 16 + 0.859
    // × 255 ≈ 235 and u = v = 128, and black gives 16, 128, 128.
    auto clamp = [](double v) { return quint8(std::clamp(int(std::lround(v)), 16, 240)); };
    return {clamp(16 + 0.257 * r + 0.504 * g + 0.098 * b), clamp(128 - 0.148 * r - 0.291 * g + 0.439 * b),
            clamp(128 + 0.439 * r - 0.368 * g - 0.071 * b)};
}

QByteArray sequenceParameters(int width, int height)
{
    Bits bits;
    bits.byte(66);   // baseline
    bits.byte(0xc0); // constrained
    bits.byte(40);
    bits.ue(0);     // id
    bits.ue(0);     // log2 of the largest frame number, less 4
    bits.ue(2);     // picture order from the frame number
    bits.ue(1);     // reference frames
    bits.bit(0);
    // Sizes in macroblocks less one: a width of 64 gives ue(3). With no cropping, sizes that are
    // not multiples of 16 are cut down to whole macroblocks.
    bits.ue(quint32(width / 16 - 1));
    bits.ue(quint32(height / 16 - 1));
    bits.bit(1); // frames only
    bits.bit(1); // direct 8x8 inference
    bits.bit(0); // no cropping
    bits.bit(0); // no VUI
    bits.trailing();
    return nalUnit(0x67, bits.take());
}

QByteArray pictureParameters()
{
    Bits bits;
    bits.ue(0);
    bits.ue(0);
    bits.bit(0); // CAVLC
    bits.bit(0);
    bits.ue(0); // one slice group
    bits.ue(0);
    bits.ue(0);
    bits.bit(0);
    bits.put(0, 2);
    bits.se(0);
    bits.se(0);
    bits.se(0);
    bits.bit(1); // deblocking control present
    bits.bit(0);
    bits.bit(0);
    bits.trailing();
    return nalUnit(0x68, bits.take());
}

// One IDR picture of a plain colour, every macroblock I_PCM.
QByteArray pcmPicture(int width, int height, const Yuv& color, int index)
{
    Bits bits;
    bits.ue(0); // first macroblock
    bits.ue(7); // I, all slices
    bits.ue(0);
    // Four bits, matching the log2 frame-number size set in the parameter set (0 + 4).
    bits.put(0, 4); // frame number
    bits.ue(quint32(index % 2)); // IDR id, different from the last
    bits.bit(0);                 // prior pictures output
    bits.bit(0);                 // not long-term
    bits.se(0);                  // QP delta
    bits.ue(1);                  // no deblocking
    // For example, 64 × 32 gives 4 × 2 = 8 macroblocks.
    const int macroblocks = (width / 16) * (height / 16);
    for (int m = 0; m < macroblocks; ++m) {
        bits.ue(25); // I_PCM
        // Each macroblock's samples start on a byte boundary: 256 luma bytes, then 64 u and 64 v,
        // for 384 bytes in all.
        bits.alignWithZeros();
        for (int i = 0; i < 256; ++i)
            bits.byte(color.y);
        for (int i = 0; i < 64; ++i)
            bits.byte(color.u);
        for (int i = 0; i < 64; ++i)
            bits.byte(color.v);
    }
    bits.trailing();
    return nalUnit(0x65, bits.take());
}

// A raw AAC-LC frame of silence: one channel element with no bands, then a
// fill element to make up `bytes`, then the end.
QByteArray silentAacFrame(int bytes)
{
    Bits bits;
    bits.put(0, 3);   // single channel element
    bits.put(0, 4);   // tag
    bits.put(100, 8); // global gain
    bits.bit(0);      // reserved
    bits.put(0, 2);   // long window
    bits.bit(0);      // window shape
    bits.put(0, 6);   // no bands
    bits.bit(0);      // no prediction
    bits.bit(0);      // no pulses
    bits.bit(0);      // no TNS
    bits.bit(0);      // no gain control
    // About `bytes` in all: each fill element holds up to 269 bytes.
    for (int left = bytes - 4; left > 20;) {
        const int count = std::min(left - 8, 269);
        bits.put(6, 3);
        bits.put(15, 4);
        // Count 15 plus the escape value minus one gives the element's byte count, the first of
        // which holds the extension type.
        bits.put(quint32(count - 14), 8);
        bits.put(0, 4); // fill extension
        bits.put(0, 4);
        for (int i = 1; i < count; ++i)
            bits.byte(0xa5);
        left -= count + 2;
    }
    bits.put(7, 3); // end
    return bits.take();
}

// A tag byte, a single length byte, then the payload.
QByteArray descriptor(quint8 tag, const QByteArray& payload)
{
    QByteArray d(1, char(tag));
    d.append(char(payload.size()));
    return d + payload;
}

} // namespace

// The sample size of the first frame as realMp4 stores it: the picture unit plus its 4-byte length
// prefix.
qint64 realMp4FrameBytes(const RealMp4& options)
{
    return pcmPicture(options.width, options.height, yuvOf(options.firstColor), 0).size() + 4;
}

QByteArray realMp4(const RealMp4& o)
{
    struct Track {
        bool video = false;
        quint32 timescale = 0;
        quint32 sampleDuration = 0;
        std::vector<QByteArray> samples;
        // Each chunk: its first sample and count; offsets come later.
        std::vector<std::pair<int, int>> chunks;
        std::vector<quint32> chunkOffsets;
    };
    std::vector<Track> tracks;
    const QByteArray sps = sequenceParameters(o.width, o.height);
    const QByteArray pps = pictureParameters();
    if (o.frames > 0) {
        Track video;
        video.video = true;
        // With duration 100, each frame lasts one fps-th of a second: at 25 fps the timescale is
        // 2500.
        video.timescale = quint32(o.framesPerSecond) * 100;
        video.sampleDuration = 100;
        const Yuv first = yuvOf(o.firstColor), later = yuvOf(o.laterColor);
        for (int i = 0; i < o.frames; ++i) {
            // The first firstFrames frames take firstColor and the rest take laterColor.
            const QByteArray picture = pcmPicture(o.width, o.height, i < o.firstFrames ? first : later, i);
            Writer sample;
            // Each sample is the picture unit with a 4-byte big-endian length in front.
            sample.u32(quint32(picture.size())).raw(picture);
            video.samples.push_back(sample.bytes);
        }
        tracks.push_back(std::move(video));
    }
    if (o.soundSeconds > 0) {
        Track sound;
        sound.timescale = 44100;
        sound.sampleDuration = 1024;
        // Truncated: 1 second gives 43 frames of 1024 samples.
        const int count = int(o.soundSeconds * 44100 / 1024);
        const QByteArray frame = silentAacFrame(o.soundFrameBytes);
        sound.samples.assign(size_t(count), frame);
        tracks.push_back(std::move(sound));
    }
    // Interleaved as muxers write them: a chunk of each track in turn, each
    // covering the same tenth of a second.
    QByteArray media;
    std::vector<std::pair<int, int>> order; // track, chunk
    {
        std::vector<size_t> next(tracks.size(), 0);
        for (int slot = 0;; ++slot) {
            bool any = false;
            for (size_t t = 0; t < tracks.size(); ++t) {
                Track& track = tracks[t];
                // Every track takes the samples that end by the end of this tenth of a second. At
                // 25 fps, slot 0 takes video samples up to ceil(2.5) = 3 and slot 1 up to 5. Audio
                // takes up to ceil(4.31) = 5, then ceil(8.61) = 9.
                const auto until = size_t(std::ceil((slot + 1) * 0.1 * track.timescale / track.sampleDuration));
                const size_t end = std::min(until, track.samples.size());
                if (next[t] >= end)
                    continue;
                any = true;
                track.chunks.push_back({int(next[t]), int(end - next[t])});
                order.push_back({int(t), int(track.chunks.size() - 1)});
                next[t] = end;
            }
            bool done = true;
            for (size_t t = 0; t < tracks.size(); ++t)
                done = done && next[t] >= tracks[t].samples.size();
            // The loop ends once every track is fully placed; the slot cap only stops a run that
            // places nothing. With no tracks it ends at slot 0.
            if (done || (!any && slot > 1000000))
                break;
        }
    }
    // Lays chunks out in interleave order and records each chunk's offset within media; the movie
    // adds the media's start to these.
    for (const auto& [t, c] : order) {
        Track& track = tracks[size_t(t)];
        track.chunkOffsets.resize(track.chunks.size());
        track.chunkOffsets[size_t(c)] = quint32(media.size());
        const auto [first, count] = track.chunks[size_t(c)];
        for (int i = first; i < first + count; ++i)
            media += track.samples[size_t(i)];
    }

    // Files with video and sound-only files get different brand lists.
    const QByteArray ftyp = o.frames > 0 ? box("ftyp", QByteArray("isom\0\0\x02\0isomiso2avc1mp41", 24))
                                         : box("ftyp", QByteArray("M4A \0\0\0\0M4A mp42isom", 20));
    auto movie = [&](quint32 mediaOffset) {
        quint32 longestMs = 0;
        QByteArray traks;
        for (size_t t = 0; t < tracks.size(); ++t) {
            const Track& track = tracks[t];
            const auto count = quint32(track.samples.size());
            const quint64 units = quint64(count) * track.sampleDuration;
            // For example, 43 audio frames give 44032 units, which is 998 ms. The movie duration
            // is the longest track's.
            const auto ms = quint32(units * 1000 / track.timescale);
            longestMs = std::max(longestMs, ms);
            Writer tkhd;
            tkhd.u32(0).u32(0).u32(quint32(t + 1)).u32(0).u32(ms).zeros(8).u16(0).u16(0);
            // Volume 1.0 for the sound track and 0 for video.
            tkhd.u16(track.video ? 0 : 0x0100).u16(0);
            matrix(tkhd, 0);
            tkhd.u32(track.video ? quint32(o.width) << 16 : 0).u32(track.video ? quint32(o.height) << 16 : 0);
            Writer mdhd;
            mdhd.u32(0).u32(0).u32(track.timescale).u32(quint32(units)).u16(0x55c4).u16(0);
            Writer hdlr;
            hdlr.u32(0).raw(track.video ? "vide" : "soun").zeros(12).raw(QByteArray(track.video ? "Video" : "Sound", 6));
            Writer dref;
            dref.u32(1).raw(fullBox("url ", 1, {}));
            Writer stsd;
            stsd.u32(1);
            if (track.video) {
                Writer entry;
                entry.zeros(6).u16(1).u16(0).u16(0).zeros(12).u16(quint16(o.width)).u16(quint16(o.height));
                entry.u32(0x00480000).u32(0x00480000).u32(0).u16(1).zeros(32).u16(24).u16(0xffff);
                Writer avcC;
                // The configuration repeats the three profile bytes written at the start of
                // sequenceParameters and carries the one SPS and one PPS.
                avcC.u8(1).u8(66).u8(0xc0).u8(40).u8(0xff).u8(0xe1).u16(quint16(sps.size())).raw(sps);
                avcC.u8(1).u16(quint16(pps.size())).raw(pps);
                entry.raw(box("avcC", avcC.bytes));
                stsd.raw(box("avc1", entry.bytes));
            } else {
                Writer entry;
                // One channel, 16-bit samples, and a rate of 44100 in 16.16 fixed point.
                entry.zeros(6).u16(1).zeros(8).u16(1).u16(16).u16(0).u16(0).u32(44100u << 16);
                Writer config;
                config.u8(0x40).u8(0x15).u8(0).u16(0x1000).u32(128000).u32(128000);
                // AAC-LC, 44.1 kHz, one channel.
                const QByteArray audioConfig("\x12\x08", 2);
                const QByteArray decoder = descriptor(4, config.bytes + descriptor(5, audioConfig));
                Writer es;
                // The stream id is the track number.
                es.u16(quint16(t + 1)).u8(0).raw(decoder).raw(descriptor(6, QByteArray(1, '\x02')));
                entry.raw(fullBox("esds", 0, descriptor(3, es.bytes)));
                stsd.raw(box("mp4a", entry.bytes));
            }
            Writer stts;
            stts.u32(1).u32(count).u32(track.sampleDuration);
            Writer stsc;
            // One entry for each chunk, numbered from 1, since chunks hold different numbers of
            // samples.
            stsc.u32(quint32(track.chunks.size()));
            for (size_t c = 0; c < track.chunks.size(); ++c)
                stsc.u32(quint32(c + 1)).u32(quint32(track.chunks[c].second)).u32(1);
            Writer stsz;
            stsz.u32(0).u32(count);
            for (const QByteArray& sample : track.samples)
                stsz.u32(quint32(sample.size()));
            Writer stco;
            stco.u32(quint32(track.chunkOffsets.size()));
            for (const quint32 offset : track.chunkOffsets)
                stco.u32(mediaOffset + offset);
            const QByteArray stbl = box("stbl", fullBox("stsd", 0, stsd.bytes) + fullBox("stts", 0, stts.bytes)
                                                    + fullBox("stsc", 0, stsc.bytes) + fullBox("stsz", 0, stsz.bytes)
                                                    + fullBox("stco", 0, stco.bytes));
            Writer header;
            // The video media header carries 8 bytes after its flags and the sound header 4.
            header.zeros(track.video ? 8 : 4);
            const QByteArray mediaHeader = track.video ? fullBox("vmhd", 1, header.bytes) : fullBox("smhd", 0, header.bytes);
            const QByteArray minf = box("minf", mediaHeader + box("dinf", fullBox("dref", 0, dref.bytes)) + stbl);
            const QByteArray mdia = box("mdia", fullBox("mdhd", 0, mdhd.bytes) + fullBox("hdlr", 0, hdlr.bytes) + minf);
            traks += box("trak", fullBox("tkhd", 3, tkhd.bytes) + mdia);
        }
        Writer mvhd;
        mvhd.u32(0).u32(0).u32(1000).u32(longestMs).u32(0x00010000).u16(0x0100).zeros(10);
        matrix(mvhd, 0);
        // The next free track id is one past the last track.
        mvhd.zeros(24).u32(quint32(tracks.size() + 1));
        return box("moov", fullBox("mvhd", 0, mvhd.bytes) + traks);
    };
    if (!o.indexFirst)
        return ftyp + box("mdat", media) + movie(quint32(ftyp.size() + 8));
    // As in motionJpegMp4, the movie's size does not depend on the offset, so it is measured once
    // and rebuilt with the real offset.
    const qsizetype movieSize = movie(0).size();
    return ftyp + movie(quint32(ftyp.size() + movieSize + 8)) + box("mdat", media);
}

} // namespace testsupport
