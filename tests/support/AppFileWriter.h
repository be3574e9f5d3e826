#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <cstdint>
#include <optional>

namespace testsupport {

// Mirror image of the BinaryReader: builds app-file bytes field by field.
// Record kinds add their own writer functions (one per record kind) in files
// beside this one, each taking an AppFileWriter&.
class AppFileWriter {
public:
    AppFileWriter& i8(int value);
    AppFileWriter& u8(int value);
    AppFileWriter& i16(int value);
    AppFileWriter& u16(int value);
    AppFileWriter& i32(int32_t value);
    AppFileWriter& i64(int64_t value);
    AppFileWriter& f32(float value);
    AppFileWriter& boolean(bool value) { return i8(value ? 1 : 0); }
    // Absent or empty is a zero length; 255 and longer take the 255 + 16-bit escape.
    AppFileWriter& string(const std::optional<QString>& text);
    // Forces the escaped form even for a short text.
    AppFileWriter& escapedString(const QString& text);
    // Raw bytes, no prefix.
    AppFileWriter& bytes(const QByteArray& raw);
    AppFileWriter& hex(const char* hexDigits);
    // A colour as A, R, G, B bytes.
    AppFileWriter& color(const QColor& color);
    AppFileWriter& append(const AppFileWriter& other) { return bytes(other.data()); }

    const QByteArray& data() const { return data_; }
    qint64 size() const { return data_.size(); }

private:
    QByteArray data_;
};

} // namespace testsupport
