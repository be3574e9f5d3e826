#include "Utils/BinaryReader.h"

#include <QFile>
#include <QStringDecoder>
#include <bit>
#include <cstring>

namespace player {

QString describe(BinaryReaderError error)
{
    switch (error) {
    case BinaryReaderError::overflow:
        return QStringLiteral("Overflow");
    }
    return QStringLiteral("Unknown");
}

namespace {

std::optional<QString> decodeUtf8(const char* bytes, qint64 length)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes, length));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

uint64_t bigEndianAt(const QByteArray& data, qint64 position, int width)
{
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | uint8_t(data[position + i]);
    return value;
}

} // namespace

std::unique_ptr<BinaryReader> BinaryReader::make(const std::optional<QString>& path)
{
    if (!path)
        return nullptr;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return std::make_unique<BinaryReader>(file.readAll());
}

BinaryReader::BinaryReader(const QByteArray& data) : data_(data), binary_(data) {}

bool BinaryReader::take(int width, uint64_t& value)
{
    if (!binary_.bytesWithInternalOffsetAvailable(width)) {
        ++overruns_;
        value = 0;
        return false;
    }
    value = bigEndianAt(data_, currentOffset(), width);
    binary_.readingOffset += qint64(width) * 8;
    return true;
}

int8_t BinaryReader::readByte()
{
    uint64_t v;
    take(1, v);
    return int8_t(uint8_t(v));
}

uint8_t BinaryReader::readUnsignedByte()
{
    uint64_t v;
    take(1, v);
    return uint8_t(v);
}

int16_t BinaryReader::readShort()
{
    uint64_t v;
    take(2, v);
    return int16_t(uint16_t(v));
}

uint16_t BinaryReader::readUnsignedShort()
{
    uint64_t v;
    take(2, v);
    return uint16_t(v);
}

int32_t BinaryReader::readInt()
{
    uint64_t v;
    take(4, v);
    return int32_t(uint32_t(v));
}

int64_t BinaryReader::readLong()
{
    uint64_t v;
    take(8, v);
    return int64_t(v);
}

float BinaryReader::readFloat()
{
    uint64_t v;
    if (!take(4, v))
        return 0.0f;
    return std::bit_cast<float>(uint32_t(v));
}

std::optional<QString> BinaryReader::readString()
{
    if (!binary_.bytesWithInternalOffsetAvailable(1)) {
        ++overruns_;
        return std::nullopt;
    }
    qint64 length = readUnsignedByte();
    if (length == 255) {
        if (!binary_.bytesWithInternalOffsetAvailable(2)) {
            ++overruns_;
            return std::nullopt;
        }
        int16_t escaped = readShort();
        length = escaped > 0 ? escaped : 0;
    }
    return readStringOf(length);
}

std::optional<QString> BinaryReader::readStringOf(qint64 length)
{
    if (length <= 0)
        return std::nullopt;
    auto bytes = readDataOf(length);
    if (!bytes)
        return std::nullopt;
    return decodeUtf8(bytes->constData(), bytes->size());
}

std::optional<QByteArray> BinaryReader::readDataOf(qint64 length)
{
    if (length < 0 || !binary_.bytesWithInternalOffsetAvailable(length)) {
        ++overruns_;
        return std::nullopt;
    }
    QByteArray run = data_.mid(currentOffset(), length);
    binary_.readingOffset += length * 8;
    return run;
}

void BinaryReader::skipBytes(qint64 count)
{
    if (currentOffset() + count > length()) {
        ++overruns_;
        throw BinaryReaderError::overflow;
    }
    binary_.readingOffset += count * 8;
}

void BinaryReader::seekTo(qint64 offset)
{
    if (offset >= length() || offset < 0)
        return;
    binary_.readingOffset = offset * 8;
}

int8_t BinaryReader::peekChar()
{
    if (!binary_.bytesWithInternalOffsetAvailable(1))
        return 0;
    return int8_t(uint8_t(data_[currentOffset()]));
}

float BinaryReader::progress() const
{
    float total = float(length());
    if (total <= 0)
        return 0.0f;
    float cursor = float(binary_.readingOffset) / 8.0f;
    return cursor / total * 100.0f;
}

int8_t BinaryReader::readByte(const QByteArray& data, qint64 position)
{
    return int8_t(uint8_t(bigEndianAt(data, position, 1)));
}

uint8_t BinaryReader::readUnsignedByte(const QByteArray& data, qint64 position)
{
    return uint8_t(bigEndianAt(data, position, 1));
}

int16_t BinaryReader::readShort(const QByteArray& data, qint64 position)
{
    return int16_t(uint16_t(bigEndianAt(data, position, 2)));
}

int32_t BinaryReader::readInt(const QByteArray& data, qint64 position)
{
    return int32_t(uint32_t(bigEndianAt(data, position, 4)));
}

float BinaryReader::readFloat(const QByteArray& data, qint64 position)
{
    return std::bit_cast<float>(uint32_t(bigEndianAt(data, position, 4)));
}

int64_t BinaryReader::readLongLong(const QByteArray& data, qint64 position)
{
    return int64_t(bigEndianAt(data, position, 8));
}

std::optional<QString> BinaryReader::readString(const QByteArray& data, qint64 start, qint64 length)
{
    return decodeUtf8(data.constData() + start, length);
}

} // namespace player
