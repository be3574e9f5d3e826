#include "Utils/BinaryReader.h"

#include "Utils/MappedFile.h"

#include <QFile>
#include <bit>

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

bool isContinuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

const uchar* skipAscii(const uchar* p, const uchar* end)
{
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ULL)
            break;
        p += 8;
    }
    while (p < end && *p < 0x80)
        ++p;
    return p;
}

} // namespace

// Strict UTF-8, as the platform's decoder reads it: overlong forms, encoded
// surrogates and code points past U+10FFFF are errors, and a leading byte-order
// mark is dropped.
std::optional<QString> decodeUtf8(const char* bytes, qint64 length)
{
    auto p = reinterpret_cast<const uchar*>(bytes);
    const uchar* end = p + length;
    if (length >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;
    const uchar* firstWide = skipAscii(p, end);
    if (firstWide == end)
        return QString::fromLatin1(reinterpret_cast<const char*>(p), end - p);

    // Never more UTF-16 units than bytes.
    QString text(end - p, Qt::Uninitialized);
    auto out = reinterpret_cast<char16_t*>(text.data());
    const auto begin = out;
    while (p < firstWide)
        *out++ = *p++;
    while (p < end) {
        const uchar lead = *p;
        if (lead < 0x80) {
            *out++ = lead;
            ++p;
            continue;
        }
        const qint64 left = end - p;
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (left < 2 || !isContinuation(p[1]))
                return std::nullopt;
            *out++ = char16_t(((lead & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (left < 3 || !isContinuation(p[1]) || !isContinuation(p[2]))
                return std::nullopt;
            if ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] > 0x9F))
                return std::nullopt;
            *out++ = char16_t(((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (left < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3]))
                return std::nullopt;
            if ((lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] > 0x8F))
                return std::nullopt;
            const char32_t code =
                ((lead & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            *out++ = char16_t(0xD800 + ((code - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
            p += 4;
        } else {
            return std::nullopt;
        }
    }
    text.truncate(out - begin);
    // Scripts of three-byte characters would otherwise hold three times their size.
    if (text.capacity() > text.size() + text.size() / 4 + 8)
        text.squeeze();
    return text;
}

// A direct-mapped cache over the file's own bytes, which live as long as the
// reader: a string repeated nearby (the parameters, references and sizes of
// one section) shares one text, and a newer string takes the slot of an
// older one. Its size is fixed, so it stays in cache however large the file
// is; keeping every distinct string would outgrow it and cost more than it
// saves. The first 16 bytes of each key are kept beside its text, so that most
// hits compare two words instead of reaching back into the file.
class BinaryReader::StringTable {
public:
    static constexpr qint64 longest = 48;

    StringTable()
        : slots_(slotCount)
    {
    }

    // `end`: the end of the file's bytes, as far as the key may be read in words.
    std::optional<QString> find(const uchar* bytes, qint64 length, const uchar* end,
                                const std::function<std::optional<QString>(const QString&)>& known)
    {
        const Key key = keyOf(bytes, length, end);
        Slot& slot = slots_[hashOf(key, bytes, length) & (slotCount - 1)];
        if (slot.bytes && slot.length == length && slot.head[0] == key.head[0] && slot.head[1] == key.head[1]
            && (length <= 16 || std::memcmp(slot.bytes + 16, bytes + 16, size_t(length - 16)) == 0))
            return slot.text;
        slot.text = decodeUtf8(reinterpret_cast<const char*>(bytes), length);
        if (known && slot.text)
            if (auto shared = known(*slot.text))
                slot.text = std::move(shared);
        slot.head[0] = key.head[0];
        slot.head[1] = key.head[1];
        slot.bytes = bytes;
        slot.length = uint32_t(length);
        return slot.text;
    }

private:
    static constexpr size_t slotCount = 2048;

    struct Slot {
        uint64_t head[2] = {0, 0};
        const uchar* bytes = nullptr;
        uint32_t length = 0;
        std::optional<QString> text;
    };
    struct Key {
        uint64_t head[2] = {0, 0};
    };
    // Two whole-word loads where the file goes on far enough: copying the key
    // byte by byte and reading it back as words stalls on every string.
    static Key keyOf(const uchar* bytes, qint64 length, const uchar* end)
    {
        Key key;
        if constexpr (std::endian::native == std::endian::little) {
            if (end - bytes >= 16) {
                std::memcpy(key.head, bytes, 16);
                if (length < 8) {
                    key.head[0] &= (uint64_t(1) << (8 * length)) - 1;
                    key.head[1] = 0;
                } else if (length < 16) {
                    key.head[1] &= (uint64_t(1) << (8 * (length - 8))) - 1;
                }
                return key;
            }
        }
        std::memcpy(key.head, bytes, size_t(std::min<qint64>(length, 16)));
        return key;
    }

    // Folding the full 128-bit product mixes every input bit into the low
    // bits the slot index is taken from; keys that differ in one digit
    // would otherwise share runs of slots.
    static uint64_t mix(uint64_t a, uint64_t b)
    {
        const unsigned __int128 product = (unsigned __int128)a * b;
        return uint64_t(product) ^ uint64_t(product >> 64);
    }

    static uint32_t hashOf(const Key& key, const uchar* bytes, qint64 length)
    {
        uint64_t hash = mix(key.head[0] ^ 0xA0761D6478BD642FULL, key.head[1] ^ 0xE7037ED1A0B428DBULL ^ uint64_t(length));
        for (qint64 at = 16; at < length; at += 8) {
            uint64_t word = 0;
            std::memcpy(&word, bytes + at, size_t(std::min<qint64>(length - at, 8)));
            hash = mix(hash ^ word, 0x8EBC6AF09C88C6E3ULL);
        }
        hash = mix(hash, 0x589965CC75374CC3ULL);
        return uint32_t(hash) ^ uint32_t(hash >> 32);
    }

    std::vector<Slot> slots_;
};

std::unique_ptr<BinaryReader> BinaryReader::make(const std::optional<QString>& path)
{
    if (!path)
        return nullptr;
    if (auto mapped = MappedFile::open(*path))
        return std::make_unique<BinaryReader>(std::move(mapped));
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return std::make_unique<BinaryReader>(file.readAll());
}

BinaryReader::BinaryReader(const QByteArray& data)
    : data_(data)
    , bytes_(reinterpret_cast<const uchar*>(data_.constData()))
    , length_(data_.size())
{
}

BinaryReader::BinaryReader(std::shared_ptr<const MappedFile> file)
    : BinaryReader(QByteArray::fromRawData(file->bytes(), file->size()))
{
    file_ = std::move(file);
}

std::unique_ptr<BinaryReader> BinaryReader::share() const
{
    auto reader = std::make_unique<BinaryReader>(data_);
    reader->file_ = file_;
    return reader;
}

void BinaryReader::shareStringsWith(std::function<std::optional<QString>(const QString&)> known)
{
    known_ = std::move(known);
}

bool BinaryReader::damaged() const
{
    return file_ && file_->damaged();
}

BinaryReader::~BinaryReader() = default;
BinaryReader::BinaryReader(BinaryReader&&) noexcept = default;
BinaryReader& BinaryReader::operator=(BinaryReader&&) noexcept = default;

float BinaryReader::readFloat()
{
    return std::bit_cast<float>(take<uint32_t>());
}

std::optional<QString> BinaryReader::readString()
{
    const qint64 length = takeStringLength();
    if (length < 0)
        return std::nullopt;
    if (length == 0 || length > StringTable::longest)
        return readStringOf(length);
    if (length_ - position_ < length) {
        ++overruns_;
        return std::nullopt;
    }
    const uchar* start = bytes_ + position_;
    position_ += length;
    if (!strings_)
        strings_ = std::make_unique<StringTable>();
    return strings_->find(start, length, bytes_ + length_, known_);
}

std::optional<QString> BinaryReader::readStringOf(qint64 length)
{
    if (length <= 0)
        return std::nullopt;
    if (length_ - position_ < length) {
        ++overruns_;
        return std::nullopt;
    }
    const auto start = reinterpret_cast<const char*>(bytes_ + position_);
    position_ += length;
    return decodeUtf8(start, length);
}

std::optional<QByteArray> BinaryReader::readDataOf(qint64 length)
{
    if (length < 0 || length_ - position_ < length) {
        ++overruns_;
        return std::nullopt;
    }
    // A copy: a run outlives the reader, and the file's bytes may not.
    QByteArray run(reinterpret_cast<const char*>(bytes_ + position_), length);
    position_ += length;
    return run;
}

void BinaryReader::skipBytes(qint64 count)
{
    if (count > length_ - position_) {
        ++overruns_;
        throw BinaryReaderError::overflow;
    }
    position_ += count;
}

void BinaryReader::seekTo(qint64 offset)
{
    if (offset >= length_ || offset < 0)
        return;
    position_ = offset;
}

float BinaryReader::progress() const
{
    const float total = float(length_);
    if (total <= 0)
        return 0.0f;
    return float(position_) / total * 100.0f;
}

namespace {

template <class T>
T valueAt(const QByteArray& data, qint64 position)
{
    return qFromBigEndian<T>(data.constData() + position);
}

} // namespace

int8_t BinaryReader::readByte(const QByteArray& data, qint64 position)
{
    return int8_t(valueAt<uint8_t>(data, position));
}

uint8_t BinaryReader::readUnsignedByte(const QByteArray& data, qint64 position)
{
    return valueAt<uint8_t>(data, position);
}

int16_t BinaryReader::readShort(const QByteArray& data, qint64 position)
{
    return int16_t(valueAt<uint16_t>(data, position));
}

int32_t BinaryReader::readInt(const QByteArray& data, qint64 position)
{
    return int32_t(valueAt<uint32_t>(data, position));
}

float BinaryReader::readFloat(const QByteArray& data, qint64 position)
{
    return std::bit_cast<float>(valueAt<uint32_t>(data, position));
}

int64_t BinaryReader::readLongLong(const QByteArray& data, qint64 position)
{
    return int64_t(valueAt<uint64_t>(data, position));
}

std::optional<QString> BinaryReader::readString(const QByteArray& data, qint64 start, qint64 length)
{
    return decodeUtf8(data.constData() + start, length);
}

} // namespace player
