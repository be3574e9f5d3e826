#pragma once

#include "Utils/Binary.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace player {

enum class BinaryReaderError { overflow };

// "Overflow", as the error's name appears in log lines.
QString describe(BinaryReaderError error);

// The only way into the app-definition file: big-endian typed reads over the
// whole file held in memory. Numeric reads past the end yield 0 without moving;
// each such short read is counted so a loader can tell a truncated file.
class BinaryReader {
public:
    static std::unique_ptr<BinaryReader> make(const std::optional<QString>& path);
    explicit BinaryReader(const QByteArray& data);

    int8_t readByte();
    uint8_t readUnsignedByte();
    int16_t readShort();
    uint16_t readUnsignedShort();
    int32_t readInt();
    int64_t readLong();
    float readFloat();

    std::optional<QString> readString();
    std::optional<QString> readStringOf(qint64 length);
    std::optional<QByteArray> readDataOf(qint64 length);

    // Throws BinaryReaderError::overflow when the count runs past the end.
    void skipBytes(qint64 count);
    void seekTo(qint64 offset);
    int8_t peekChar();

    qint64 currentOffset() const { return binary_.readingOffset / 8; }
    float progress() const;
    qint64 length() const { return qint64(binary_.bytes.size()); }
    const QByteArray& data() const { return data_; }

    // Reads that found too few bytes since construction.
    int overrunCount() const { return overruns_; }
    bool overran() const { return overruns_ > 0; }

    static int8_t readByte(const QByteArray& data, qint64 position);
    static uint8_t readUnsignedByte(const QByteArray& data, qint64 position);
    static int16_t readShort(const QByteArray& data, qint64 position);
    static int32_t readInt(const QByteArray& data, qint64 position);
    static float readFloat(const QByteArray& data, qint64 position);
    static int64_t readLongLong(const QByteArray& data, qint64 position);
    static std::optional<QString> readString(const QByteArray& data, qint64 start, qint64 length);

private:
    bool take(int width, uint64_t& value);

    QByteArray data_;
    Binary binary_;
    int overruns_ = 0;
};

} // namespace player
