#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace player {

// The file's bytes and a cursor counted in bits, most significant bit first.
struct Binary {
    std::vector<uint8_t> bytes;
    qint64 readingOffset = 0;

    Binary() = default;
    explicit Binary(const QByteArray& data);
    explicit Binary(std::vector<uint8_t> bytes);

    bool bytesWithInternalOffsetAvailable(qint64 count) const;
    bool bitsWithInternalOffsetAvailable(qint64 count) const;

    // Callers test availability first; running past the end stops the process.
    std::vector<uint8_t> nextBytes(qint64 count);
    uint64_t nextBits(int count);

    int bit(qint64 position) const;
    uint64_t bits(qint64 start, int count) const;
    int byte(qint64 position) const;
    std::vector<uint8_t> byteRun(qint64 start, qint64 count) const;
    uint64_t bytesValue(qint64 start, int count) const;
};

} // namespace player
