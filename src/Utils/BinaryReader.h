#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace player {

class MappedFile;

enum class BinaryReaderError { overflow };

// "Overflow", as the error's name appears in log lines.
QString describe(BinaryReaderError error);

// The only way into the app-definition file: big-endian typed reads over the
// whole file, mapped into memory (or held, when it cannot be mapped). Numeric
// reads past the end yield 0 without moving; each such short read is counted
// so a loader can tell a truncated file.
// The file is held once; numbers are read in place and strings decoded
// straight from its bytes, since every block of the file goes through here.
class BinaryReader {
public:
    static std::unique_ptr<BinaryReader> make(const std::optional<QString>& path);
    explicit BinaryReader(const QByteArray& data);
    explicit BinaryReader(std::shared_ptr<const MappedFile> file);
    ~BinaryReader();
    BinaryReader(BinaryReader&&) noexcept;
    BinaryReader& operator=(BinaryReader&&) noexcept;

    int8_t readByte() { return int8_t(take<uint8_t>()); }
    uint8_t readUnsignedByte() { return take<uint8_t>(); }
    int16_t readShort() { return int16_t(take<uint16_t>()); }
    uint16_t readUnsignedShort() { return take<uint16_t>(); }
    int32_t readInt() { return int32_t(take<uint32_t>()); }
    int64_t readLong() { return int64_t(take<uint64_t>()); }
    float readFloat();

    std::optional<QString> readString();
    std::optional<QString> readStringOf(qint64 length);
    std::optional<QByteArray> readDataOf(qint64 length);
    // Moves past a string as readString() would, without decoding it: for
    // fields the program never keeps.
    void skipString() { skipStringBytes(); }
    // The same, giving the string's undecoded bytes (empty when absent).
    // Inline, as walks over whole records make one call per field.
    QByteArrayView skipStringBytes()
    {
        const qint64 length = takeStringLength();
        if (length <= 0)
            return {};
        if (length_ - position_ < length) [[unlikely]] {
            ++overruns_;
            return {};
        }
        const QByteArrayView bytes(bytes_ + position_, length);
        position_ += length;
        return bytes;
    }

    // Throws BinaryReaderError::overflow when the count runs past the end.
    void skipBytes(qint64 count);
    void seekTo(qint64 offset);
    // Starts reading afresh at `offset` (clamped to the file, its end
    // included) with no overruns counted: for decoding one record again.
    void restartAt(qint64 offset)
    {
        position_ = std::clamp<qint64>(offset, 0, length_);
        overruns_ = 0;
    }
    int8_t peekChar() const { return position_ < length_ ? int8_t(bytes_[position_]) : 0; }

    qint64 currentOffset() const { return position_; }
    float progress() const;
    qint64 length() const { return length_; }
    // Refers into the file: valid as long as this reader or a share of it.
    const QByteArray& data() const { return data_; }
    // A new reader at the start of the same bytes, which keeps them alive.
    std::unique_ptr<BinaryReader> share() const;
    // Short strings read from now on that `known` finds (its own copy of an
    // equal text) are that copy: a reader whose records live long can share
    // the texts other tables of the app already hold.
    void shareStringsWith(std::function<std::optional<QString>(const QString&)> known);
    // Whether the file changed on disk (cut short or written to) since it was
    // opened: what was read from it may be zeros or other bytes than its own.
    bool damaged() const;
    // What is left of the file from the cursor on: an upper bound for any
    // count the file gives, so that a damaged count reserves nothing big.
    qint64 remaining() const { return length_ - position_; }
    // How many of `count` records of at least `leastBytes` each the rest of the
    // file can hold: what to reserve for a count read from the file.
    size_t reservable(qint64 count, qint64 leastBytes = 1) const
    {
        return count <= 0 ? 0 : size_t(std::min(count, remaining() / std::max<qint64>(leastBytes, 1)));
    }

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
    template <class T>
    T take()
    {
        if (length_ - position_ < qint64(sizeof(T))) [[unlikely]] {
            ++overruns_;
            return 0;
        }
        const T value = qFromBigEndian<T>(bytes_ + position_);
        position_ += qint64(sizeof(T));
        return value;
    }
    // The length prefix of a string; -1 when the prefix itself is cut short.
    qint64 takeStringLength()
    {
        if (position_ >= length_) [[unlikely]] {
            ++overruns_;
            return -1;
        }
        qint64 length = bytes_[position_++];
        if (length == 255) {
            if (length_ - position_ < 2) {
                ++overruns_;
                return -1;
            }
            const int16_t escaped = readShort();
            length = escaped > 0 ? escaped : 0;
        }
        return length;
    }

    // Short strings read lately, by their bytes: a file repeats its parameters,
    // references and sizes many times, and copies read near each other share
    // one text. It holds a fixed number, whatever the file's size.
    class StringTable;

    std::shared_ptr<const MappedFile> file_;
    QByteArray data_;
    const uchar* bytes_;
    qint64 length_;
    qint64 position_ = 0;
    int overruns_ = 0;
    std::unique_ptr<StringTable> strings_;
    std::function<std::optional<QString>(const QString&)> known_;
};

// Decodes UTF-8 bytes; absent when they are not valid UTF-8.
std::optional<QString> decodeUtf8(const char* bytes, qint64 length);

} // namespace player
