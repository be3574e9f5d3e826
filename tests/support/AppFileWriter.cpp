/*
 * Appends fixed-width big-endian numbers, length-prefixed UTF-8 strings, raw and hex bytes, and
 * colours to one growing buffer. Every writer returns the writer, so calls chain in file order.
 */
#include "support/AppFileWriter.h"

#include <bit>

namespace testsupport {

namespace {
void putBigEndian(QByteArray& out, uint64_t value, int width)
{
    // Writes the most significant byte first: value 0x0102 with width 2 appends 01, then 02.
    for (int i = width - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}
} // namespace

// Casting to int8 first keeps negatives as two's complement, so -1 is written as FF.
AppFileWriter& AppFileWriter::i8(int value) { putBigEndian(data_, uint8_t(int8_t(value)), 1); return *this; }
AppFileWriter& AppFileWriter::u8(int value) { putBigEndian(data_, uint8_t(value), 1); return *this; }
AppFileWriter& AppFileWriter::i16(int value) { putBigEndian(data_, uint16_t(int16_t(value)), 2); return *this; }
AppFileWriter& AppFileWriter::u16(int value) { putBigEndian(data_, uint16_t(value), 2); return *this; }
AppFileWriter& AppFileWriter::i32(int32_t value) { putBigEndian(data_, uint32_t(value), 4); return *this; }
AppFileWriter& AppFileWriter::i64(int64_t value) { putBigEndian(data_, uint64_t(value), 8); return *this; }

AppFileWriter& AppFileWriter::f32(float value)
{
    putBigEndian(data_, std::bit_cast<uint32_t>(value), 4);
    return *this;
}

AppFileWriter& AppFileWriter::string(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return u8(0);
    QByteArray utf8 = text->toUtf8();
    // The length counts UTF-8 bytes, not characters. Because 255 is the escape marker, 255 bytes
    // or more take the long form: 300 bytes become FF 01 2C, followed by the text.
    if (utf8.size() >= 255)
        return escapedString(*text);
    u8(int(utf8.size()));
    data_.append(utf8);
    return *this;
}

AppFileWriter& AppFileWriter::escapedString(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    u8(255);
    i16(int(utf8.size()));
    data_.append(utf8);
    return *this;
}

AppFileWriter& AppFileWriter::bytes(const QByteArray& raw)
{
    data_.append(raw);
    return *this;
}

AppFileWriter& AppFileWriter::hex(const char* hexDigits)
{
    QByteArray digits(hexDigits);
    // Spaces are dropped, so digit groups such as "0A 0B" can be written apart.
    digits.replace(' ', "");
    data_.append(QByteArray::fromHex(digits));
    return *this;
}

AppFileWriter& AppFileWriter::color(const QColor& c)
{
    return u8(c.alpha()).u8(c.red()).u8(c.green()).u8(c.blue());
}

} // namespace testsupport
