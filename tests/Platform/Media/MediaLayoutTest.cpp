#include "Platform/Media/MediaLayout.h"

#include <QtEndian>
#include <gtest/gtest.h>

using platform::MediaLayout;

namespace {

QByteArray box(const char* type, qint64 payloadBytes)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(quint32(8 + payloadBytes), bytes.data());
    return bytes + QByteArray(type, 4) + QByteArray(payloadBytes, 'x');
}

// A box whose size is told in 64 bits, as `size`, whatever it holds.
QByteArray largeBox(const char* type, quint64 size, qint64 payloadBytes)
{
    QByteArray bytes(16, Qt::Uninitialized);
    qToBigEndian(quint32(1), bytes.data());
    std::memcpy(bytes.data() + 4, type, 4);
    qToBigEndian(size, bytes.data() + 8);
    return bytes + QByteArray(payloadBytes, 'x');
}

QByteArray chunk(const char* id, quint32 size, qint64 bodyBytes)
{
    QByteArray bytes(id, 4);
    bytes.resize(8);
    qToLittleEndian(size, bytes.data() + 4);
    return bytes + QByteArray(bodyBytes, 'x');
}

QByteArray wave(quint32 dataSize, qint64 samples)
{
    QByteArray bytes("RIFF\0\0\0\0WAVE", 12);
    return bytes + chunk("fmt ", 16, 16) + chunk("LIST", 5, 6) + chunk("data", dataSize, samples);
}

struct Told {
    qint64 end;
    bool endsShort;
};

// Handed whole, and a byte at a time: a header split across pieces is read the same.
Told layoutOf(const QByteArray& bytes, bool byteByByte)
{
    MediaLayout layout;
    if (byteByByte) {
        for (qsizetype i = 0; i < bytes.size(); ++i)
            layout.take(QByteArrayView(bytes).sliced(i, 1));
    } else {
        layout.take(bytes);
    }
    return {layout.toldEnd(), layout.endsShort()};
}

} // namespace

// Where a body without a length ends, as its top-level structure tells: an
// ISO file whose index comes first ends where its boxes end, a WAVE file
// where its samples end; a body that stops short of either was cut. Sizes no
// box can have (within its own header, past what a file holds) tell nothing.
TEST(MediaLayoutTest, TheStructureOfABodyTellsWhereItEnds)
{
    const QByteArray ftyp = box("ftyp", 16);
    const QByteArray indexFirst = ftyp + box("moov", 300) + box("mdat", 5000);
    const QByteArray indexLast = ftyp + box("mdat", 5000) + box("moov", 300);
    const QByteArray large = ftyp + box("moov", 300) + largeBox("mdat", 16 + 5000, 5000);
    const QByteArray wav = wave(4000, 4000);
    const qint64 wavEnd = wav.size();
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 end;
        bool endsShort;
    };
    const Case cases[] = {
        {"index first", indexFirst, indexFirst.size(), false},
        {"index first, cut in its media", indexFirst.first(2000), indexFirst.size(), true},
        {"index first, cut in a header", indexFirst.first(ftyp.size() + 308 + 5), -1, true},
        {"index last", indexLast, -1, false},
        {"index last, cut", indexLast.first(indexLast.size() - 10), -1, true},
        {"a 64-bit size", large, large.size(), false},
        {"a 64-bit size within its header", ftyp + box("moov", 300) + largeBox("mdat", 9, 100), -1, false},
        {"a 64-bit size past any file", ftyp + box("moov", 300) + largeBox("mdat", ~quint64(0) - 4, 100), -1, false},
        {"a size that runs to the end", ftyp + box("moov", 300) + QByteArray("\0\0\0\0mdat", 8) + "abc", -1, false},
        {"no ISO file", QByteArray("ID3\3\0\0\0\0\0\0abcdefgh", 18), -1, false},
        {"a wave file", wav, wavEnd, false},
        {"a wave file, cut", wav.first(wav.size() - 100), wavEnd, true},
        {"a wave stream", wave(0xffffffffu, 4000), -1, false},
        {"a riff file of another form", QByteArray("RIFF\0\0\0\0AVI ", 12) + chunk("data", 10, 10), -1, false},
    };
    for (const Case& c : cases) {
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byteByByte ? ", a byte at a time" : ""));
            const Told told = layoutOf(c.bytes, byteByByte);
            EXPECT_EQ(told.end, c.end);
            EXPECT_EQ(told.endsShort, c.endsShort);
        }
    }
}
