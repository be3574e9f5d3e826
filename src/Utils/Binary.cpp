/*
 * Holds the bytes with a cursor counted in bits. nextBytes and nextBits check that enough remains,
 * read at the cursor, then move it past what they read. The other readers take explicit positions,
 * check no bounds and leave the cursor where it is.
 */
#include "Utils/Binary.h"

#include <QtGlobal>

namespace player {

Binary::Binary(const QByteArray& data) : bytes(data.begin(), data.end()) {}

Binary::Binary(std::vector<uint8_t> b) : bytes(std::move(b)) {}

bool Binary::bytesWithInternalOffsetAvailable(qint64 count) const
{
    // Both sides are in bits: with 4 bytes and the cursor at bit 20, one more byte needs 28 of the
    // 32 bits.
    return qint64(bytes.size()) * 8 >= readingOffset + count * 8;
}

bool Binary::bitsWithInternalOffsetAvailable(qint64 count) const
{
    return qint64(bytes.size()) * 8 >= readingOffset + count;
}

std::vector<uint8_t> Binary::nextBytes(qint64 count)
{
    if (!bytesWithInternalOffsetAvailable(count))
        qFatal("Couldn't extract Bytes.");
    auto start = bytes.begin() + readingOffset / 8;
    std::vector<uint8_t> out(start, start + count);
    readingOffset += count * 8;
    return out;
}

uint64_t Binary::nextBits(int count)
{
    if (!bitsWithInternalOffsetAvailable(count))
        qFatal("Couldn't extract Bits.");
    uint64_t value = bits(readingOffset, count);
    readingOffset += count;
    return value;
}

int Binary::bit(qint64 position) const
{
    // Bit 0 of a byte is its top bit: position 10 shifts bytes[1] right by 5.
    return (bytes[size_t(position / 8)] >> (7 - position % 8)) & 1;
}

uint64_t Binary::bits(qint64 start, int count) const
{
    uint64_t value = 0;
    // Each bit enters at the bottom, so bits 1, 0, 1 give 5.
    for (int i = 0; i < count; ++i)
        value = (value << 1) | uint64_t(bit(start + i));
    return value;
}

int Binary::byte(qint64 position) const { return bytes[size_t(position)]; }

std::vector<uint8_t> Binary::byteRun(qint64 start, qint64 count) const
{
    return {bytes.begin() + start, bytes.begin() + start + count};
}

// Byte positions, read big-endian.
uint64_t Binary::bytesValue(qint64 start, int count) const { return bits(start * 8, count * 8); }

} // namespace player
