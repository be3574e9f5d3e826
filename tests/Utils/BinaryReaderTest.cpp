/*
 * Tests a big-endian byte reader over an in-memory buffer: fixed-width numbers, length-prefixed
 * UTF-8 strings, raw runs, skips, seeks and progress. A read that would pass the end yields zero
 * or nullopt, leaves the offset where it was and adds to the overrun count, so later reads go on
 * from the same place. Strings are checked against the platform's strict UTF-8 decoder. Repeated
 * strings must come back as one shared text, taken either from the reader's own table or from a
 * lookup it is given.
 */
#include "Utils/BinaryReader.h"
#include "support/AppFileWriter.h"

#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using player::BinaryReader;
using player::BinaryReaderError;
using testsupport::AppFileWriter;

namespace {
// Spaces in the hex text are removed before decoding, so bytes can be grouped for reading: "00 01"
// gives 0x00 and 0x01.
BinaryReader readerOf(const char* hex)
{
    return BinaryReader(QByteArray::fromHex(QByteArray(hex).replace(' ', "")));
}
} // namespace

TEST(BinaryReaderTest, FixedWidthReadsAreBigEndianAndSigned)
{
    EXPECT_EQ(readerOf("FF").readByte(), -1);
    EXPECT_EQ(readerOf("FF").readUnsignedByte(), 255);
    EXPECT_EQ(readerOf("FF FE").readShort(), -2);
    EXPECT_EQ(readerOf("FF FE").readUnsignedShort(), 0xFFFE);
    // 0x00010002 is 65536 + 2, so the four bytes are taken most significant first.
    EXPECT_EQ(readerOf("00 01 00 02").readInt(), 65538);
    EXPECT_EQ(readerOf("FF FF FF FF FF FF FF FE").readLong(), -2);
    EXPECT_FLOAT_EQ(readerOf("3F 80 00 00").readFloat(), 1.0f);
}

TEST(BinaryReaderTest, ShortReadYieldsZeroWithoutMovingAndIsCounted)
{
    auto r = readerOf("12 34");
    // Two bytes cannot fill a four-byte int, so the read yields 0 and the offset stays at 0; this
    // is why the readShort that follows still sees 0x12 0x34.
    EXPECT_EQ(r.readInt(), 0);
    EXPECT_EQ(r.currentOffset(), 0);
    EXPECT_TRUE(r.overran());
    EXPECT_EQ(r.readShort(), 0x1234);
    EXPECT_EQ(r.readFloat(), 0.0f);
    // The int and the float each ran short while the short between them did not, which gives two.
    EXPECT_EQ(r.overrunCount(), 2);
}

TEST(BinaryReaderTest, LastByteReachesTheEndAndProgressStaysHundred)
{
    auto r = readerOf("07");
    EXPECT_FALSE(r.overran());
    EXPECT_EQ(r.readUnsignedByte(), 7);
    EXPECT_EQ(r.currentOffset(), 1);
    // Progress is the offset as a percentage of the length: 1 of 1 byte is 100, and a failed read
    // does not push it past that.
    EXPECT_FLOAT_EQ(r.progress(), 100.0f);
    EXPECT_EQ(r.readUnsignedByte(), 0);
    EXPECT_FLOAT_EQ(r.progress(), 100.0f);
}

TEST(BinaryReaderTest, StringCases)
{
    struct Case {
        const char* name;
        const char* hex;
        std::optional<QString> expected;
        qint64 offsetAfter;
    };
    // A first byte of 0 means no string, and 0xFF is an escape followed by a two-byte length. An
    // escaped length of zero or below gives nullopt after three bytes. Too few bytes for the
    // length uses up only the escape. A length larger than what remains uses up only its prefix
    // byte. Invalid UTF-8 still uses up all its bytes.
    const Case cases[] = {
        {"zero length", "00", std::nullopt, 1},
        {"escaped zero", "FF 00 00", std::nullopt, 3},
        {"escaped negative", "FF FF FB 41", std::nullopt, 3},
        {"escape without length", "FF 01", std::nullopt, 1},
        {"invalid utf8", "02 C3 28", std::nullopt, 3},
        {"plain", "03 61 62 63", QString("abc"), 4},
        {"longer than what remains", "05 61 62", std::nullopt, 1},
        {"nothing left", "", std::nullopt, 0},
        {"two-byte utf8", "02 C3 A9", QString::fromUtf8("\xC3\xA9"), 3},
    };
    for (const auto& c : cases) {
        auto r = readerOf(c.hex);
        EXPECT_EQ(r.readString(), c.expected) << c.name;
        EXPECT_EQ(r.currentOffset(), c.offsetAfter) << c.name;
    }
}

TEST(BinaryReaderTest, EscapedLongString)
{
    QString text(300, QChar('x'));
    AppFileWriter w;
    w.string(text).u8(9);
    // One escape byte, a two-byte length, 300 bytes of text and the trailing byte; 300 is more
    // than a single length byte can hold.
    ASSERT_EQ(w.size(), 1 + 2 + 300 + 1);
    BinaryReader r(w.data());
    EXPECT_EQ(r.readString(), text);
    EXPECT_EQ(r.readUnsignedByte(), 9);

    AppFileWriter shortEscaped;
    // The escaped form is also read for a text short enough for a one-byte length.
    shortEscaped.escapedString("hi");
    BinaryReader r2(shortEscaped.data());
    EXPECT_EQ(r2.readString(), QString("hi"));
}

TEST(BinaryReaderTest, RunsOfBytes)
{
    auto r = readerOf("61 62");
    // A zero-length string is absent and does not move the offset, while zero bytes of data are
    // present and empty; a run longer than what remains is refused without moving.
    EXPECT_EQ(r.readStringOf(0), std::nullopt);
    EXPECT_EQ(r.currentOffset(), 0);
    EXPECT_EQ(r.readDataOf(0), QByteArray());
    EXPECT_EQ(r.readDataOf(3), std::nullopt);
    EXPECT_EQ(r.currentOffset(), 0);
    EXPECT_EQ(r.readStringOf(2), QString("ab"));
}

TEST(BinaryReaderTest, SkipSeekAndPeek)
{
    auto r = readerOf("01 02 03 04");
    EXPECT_NO_THROW(r.skipBytes(4));
    EXPECT_EQ(r.currentOffset(), 4);
    r.seekTo(0);
    EXPECT_FALSE(r.overran());
    // A skip to exactly the end succeeds, but one byte further throws and leaves the offset
    // unchanged.
    EXPECT_THROW(r.skipBytes(5), BinaryReaderError);
    EXPECT_EQ(r.currentOffset(), 0);
    EXPECT_TRUE(r.overran()); // a skip past the end is a short read too
    // seekTo with the length itself leaves the offset where it was, unlike restartAt in the last
    // test, which accepts the end.
    r.seekTo(4);
    EXPECT_EQ(r.currentOffset(), 0);
    r.seekTo(3);
    EXPECT_EQ(r.currentOffset(), 3);
    EXPECT_EQ(r.peekChar(), 4);
    EXPECT_EQ(r.readByte(), 4);
    EXPECT_EQ(r.peekChar(), 0);
    EXPECT_EQ(r.currentOffset(), 4);
    EXPECT_EQ(player::describe(BinaryReaderError::overflow), "Overflow");
}

TEST(BinaryReaderTest, Progress)
{
    auto r = readerOf("01 02 03 04");
    EXPECT_FLOAT_EQ(r.progress(), 0.0f);
    r.readShort();
    EXPECT_FLOAT_EQ(r.progress(), 50.0f);
    // An empty buffer reports 0 rather than dividing by a length of zero.
    EXPECT_FLOAT_EQ(readerOf("").progress(), 0.0f);
}

TEST(BinaryReaderTest, ConstructionFromPath)
{
    // make gives nullptr both when no path is given and when the file cannot be read.
    EXPECT_EQ(BinaryReader::make(std::nullopt), nullptr);
    EXPECT_EQ(BinaryReader::make(QString("/nonexistent/app.dat")), nullptr);
    QTemporaryDir dir;
    QString path = dir.filePath("app.dat");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromHex("0102"));
    f.close();
    auto r = BinaryReader::make(path);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->readShort(), 0x0102);
}

TEST(BinaryReaderTest, WriterRoundTrip)
{
    AppFileWriter w;
    w.i8(-1).u8(200).i16(-300).u16(60000).i32(-70000).i64(1LL << 40).f32(2.5f).string("héllo")
        .string(std::nullopt).color(QColor(10, 20, 30, 40));
    BinaryReader r(w.data());
    EXPECT_EQ(r.readByte(), -1);
    EXPECT_EQ(r.readUnsignedByte(), 200);
    EXPECT_EQ(r.readShort(), -300);
    EXPECT_EQ(r.readUnsignedShort(), 60000);
    EXPECT_EQ(r.readInt(), -70000);
    EXPECT_EQ(r.readLong(), 1LL << 40);
    EXPECT_FLOAT_EQ(r.readFloat(), 2.5f);
    EXPECT_EQ(r.readString(), QString("héllo"));
    EXPECT_EQ(r.readString(), std::nullopt);
    EXPECT_EQ(r.readUnsignedByte(), 40); // alpha first
    EXPECT_EQ(r.readUnsignedByte(), 10);
    EXPECT_EQ(r.readUnsignedByte(), 20);
    EXPECT_EQ(r.readUnsignedByte(), 30);
    EXPECT_EQ(r.currentOffset(), r.length());
    EXPECT_FALSE(r.overran());
}

TEST(BinaryReaderTest, StaticRandomAccessReads)
{
    QByteArray d = QByteArray::fromHex("FF0102030405060708");
    // The static reads take a buffer and an offset and keep no position; readLongLong at offset 1
    // uses the eight bytes 01 to 08.
    EXPECT_EQ(BinaryReader::readByte(d, 0), -1);
    EXPECT_EQ(BinaryReader::readUnsignedByte(d, 0), 255);
    EXPECT_EQ(BinaryReader::readShort(d, 1), 0x0102);
    EXPECT_EQ(BinaryReader::readInt(d, 1), 0x01020304);
    EXPECT_EQ(BinaryReader::readLongLong(d, 1), 0x0102030405060708LL);
}

namespace {
// What the platform's strict UTF-8 decoder makes of the bytes.
std::optional<QString> platformDecode(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
} // namespace

TEST(BinaryReaderTest, StringsDecodeAsThePlatformsStrictUtf8)
{
    // Every case, valid or not, must decode the same as the platform decoder, down to nullopt
    // versus an empty string.
    const char* hex[] = {
        "EFBBBF41",     // leading byte-order mark dropped
        "41EFBBBF",     // a later one kept
        "EFBBBF",       // nothing but the mark: present and empty
        "C080",         // overlong
        "E08080", "F0808080",
        "EDA080",       // encoded surrogate
        "F4908080",     // past U+10FFFF
        "F09F9880",     // outside the basic plane: a surrogate pair
        "E282", "C3", "80", "F8888080 80",
        "EFBFBF",       // noncharacters are text
        "410042",       // an embedded zero
        "4142434445464748C3A9494A", // a wide character after a run of ASCII
    };
    for (const char* h : hex) {
        const QByteArray bytes = QByteArray::fromHex(QByteArray(h).replace(' ', ""));
        EXPECT_EQ(player::decodeUtf8(bytes.constData(), bytes.size()), platformDecode(bytes)) << h;
    }
    // Every sequence of one or two bytes, and many of three and four.
    QByteArray bytes(2, 0);
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            bytes[0] = char(a);
            bytes[1] = char(b);
            ASSERT_EQ(player::decodeUtf8(bytes.constData(), 1), platformDecode(bytes.left(1))) << a;
            ASSERT_EQ(player::decodeUtf8(bytes.constData(), 2), platformDecode(bytes)) << a << ' ' << b;
        }
    uint32_t seed = 1;
    // A fixed linear congruential generator seeded with 1, so every run checks the same 200000
    // inputs, each 3 plus 0 to 5 bytes long.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 200000; ++i) {
        QByteArray run(3 + int(next() % 6), 0);
        for (auto& c : run) {
            // r is the top eight bits, 0 to 255. Below 64 it becomes a continuation byte 0x80 to
            // 0xBF, and from 64 to 127 a lead byte 0xE0 to 0xFF (r = 70 gives 0xE6). From 128 up
            // it is used as is, so no byte below 0x80 is made.
            const uint32_t r = next() >> 24;
            // Lean towards lead and continuation bytes, where the faults are.
            c = char(r < 64 ? 0x80 | (r & 0x3F) : r < 128 ? 0xE0 | (r & 0x1F) : r);
        }
        ASSERT_EQ(player::decodeUtf8(run.constData(), run.size()), platformDecode(run)) << run.toHex().constData();
    }
}

TEST(BinaryReaderTest, SkippedStringsMoveAndCountAsReadStrings)
{
    // Each form takes up a different number of bytes, and the trailing bytes show that skipping
    // stops where reading stops.
    const char* hex[] = {"", "00", "FF 00 00", "FF 01", "02 C3 28 07", "03 61 62 63 07", "05 61 62", "FF 00 02 61 62"};
    for (const char* h : hex) {
        auto read = readerOf(h);
        auto skipped = readerOf(h);
        read.readString();
        skipped.skipString();
        EXPECT_EQ(skipped.currentOffset(), read.currentOffset()) << h;
        EXPECT_EQ(skipped.overrunCount(), read.overrunCount()) << h;
    }
}

TEST(BinaryReaderTest, RepeatedStringsShareOneText)
{
    const QString longText(49, QChar('y'));
    AppFileWriter w;
    w.string("abc").string("abd").string("abc").string(longText).string(longText);
    w.u8(2).u8(0xC3).u8(0x28).u8(2).u8(0xC3).u8(0x28); // invalid, twice
    BinaryReader r(w.data());
    const auto first = r.readString();
    EXPECT_EQ(r.readString(), QString("abd"));
    const auto again = r.readString();
    ASSERT_EQ(again, QString("abc"));
    // The second "abc" points to the same characters as the first, so a stored text is handed out;
    // "abd" in between shows that a differing last byte is not taken for it.
    EXPECT_EQ(again->constData(), first->constData());
    EXPECT_EQ(r.readString(), longText);
    EXPECT_EQ(r.readString(), longText);
    EXPECT_EQ(r.readString(), std::nullopt);
    EXPECT_EQ(r.readString(), std::nullopt);
    EXPECT_EQ(r.currentOffset(), r.length());
}

// A reader told of texts held elsewhere hands out those copies; texts it is
// not told of, and invalid bytes, read as before.
TEST(BinaryReaderTest, StringsKnownElsewhereAreThatCopy)
{
    const QString known = QStringLiteral("text12");
    AppFileWriter w;
    w.string("text12").string("text13").u8(2).u8(0xC3).u8(0x28);
    BinaryReader r(w.data());
    int asked = 0;
    // The lookup sees each validly decoded text. A value it returns is handed out as is, and
    // nullopt falls back to the reader's own text. The invalid bytes never reach it, hence two
    // calls.
    r.shareStringsWith([&](const QString& text) -> std::optional<QString> {
        ++asked;
        return text == known ? std::optional(known) : std::nullopt;
    });
    const auto first = r.readString();
    ASSERT_EQ(first, known);
    EXPECT_EQ(first->constData(), known.constData());
    EXPECT_EQ(r.readString(), QStringLiteral("text13"));
    EXPECT_EQ(r.readString(), std::nullopt);
    EXPECT_EQ(asked, 2);
}

// Keys are compared by their first 16 bytes in place and the rest in the file;
// texts that differ anywhere, or only in length, must not be taken for each
// other, and equal texts must meet wherever in the file they stand.
TEST(BinaryReaderTest, SharedStringsAreToldApartByEveryByteAndByLength)
{
    const QString base = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL");
    QStringList texts;
    // Lengths sit on and beside 8, 16, 24 and 48 bytes, and each '#' replaces one character at or
    // next to those boundaries. Since shorter texts are prefixes of longer ones, a key that
    // ignored length or some bytes would match the wrong text.
    for (int length : {1, 7, 8, 9, 15, 16, 17, 24, 25, 47, 48})
        texts << base.left(length);
    for (int at : {0, 7, 8, 15, 16, 23, 40})
        texts << base.left(at) + u'#' + base.mid(at + 1);
    AppFileWriter w;
    for (int pass = 0; pass < 2; ++pass)
        for (const QString& text : texts)
            w.string(text);
    // The same short text again as the file's last bytes, where no whole word can be read.
    w.string(texts.first());
    BinaryReader r(w.data());
    std::vector<QString> first;
    for (const QString& text : texts) {
        const auto read = r.readString();
        ASSERT_EQ(read, text);
        first.push_back(*read);
    }
    for (size_t i = 0; i < size_t(texts.size()); ++i) {
        const auto again = r.readString();
        ASSERT_EQ(again, texts[qsizetype(i)]);
        EXPECT_EQ(again->constData(), first[i].constData()) << i;
    }
    const auto last = r.readString();
    ASSERT_EQ(last, texts.first());
    EXPECT_EQ(last->constData(), first.front().constData());
    EXPECT_EQ(r.currentOffset(), r.length());
}

// The table holds far fewer texts than this: every slot is taken over many
// times, and each text must still come back as its own bytes.
TEST(BinaryReaderTest, ManyMoreDistinctStringsThanSharedOnesReadBackExactly)
{
    AppFileWriter w;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 20000; ++i)
            w.string(QStringLiteral("text-%1").arg(i * 7919 % 20000));
    BinaryReader r(w.data());
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 20000; ++i)
            ASSERT_EQ(r.readString(), QStringLiteral("text-%1").arg(i * 7919 % 20000)) << pass << " " << i;
}

TEST(BinaryReaderTest, RestartingReadsAgainFromAnyPlaceWithNoOverrunsCounted)
{
    BinaryReader r = readerOf("0102 0304");
    EXPECT_EQ(r.readInt(), 0x01020304);
    EXPECT_EQ(r.readShort(), 0);
    EXPECT_TRUE(r.overran());
    // restartAt moves to the given place and clears the overrun state, so the short read before it
    // is no longer reported.
    r.restartAt(2);
    EXPECT_FALSE(r.overran());
    EXPECT_EQ(r.readShort(), 0x0304);
    // The end itself is a place to restart at; past it is the end.
    r.restartAt(99);
    EXPECT_EQ(r.currentOffset(), 4);
    EXPECT_EQ(r.readByte(), 0);
    EXPECT_TRUE(r.overran());
}
