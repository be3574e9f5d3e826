/*
 * Converts colours between hex text, Qt's QColor and the 0...1 component struct. Both hex
 * directions go through bytes: fromHex divides each byte by 255, and hexString clamps each
 * component and rounds it to a byte, so values outside 0...1 are written as their nearer end.
 */
#include "Platform/UI/Color.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
int toByte(double v)
{
    // Example: 0.5 gives lround(127.5) = 128, written "80"; 1.2 clamps to 1 and gives 255, written
    // "FF".
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}
} // namespace

std::optional<Color> Color::fromHex(const QString& text)
{
    QString hex = text.trimmed();
    if (hex.startsWith(u'#'))
        hex.remove(0, 1);
    // Each digit of the short form is doubled: "f80" becomes "ff8800".
    if (hex.size() == 3) {
        QString expanded;
        for (QChar c : hex)
            expanded += QString(2, c);
        hex = expanded;
    }
    if (hex.size() != 6 && hex.size() != 8)
        return std::nullopt;
    bool ok = false;
    // Eight digits fit in 32 bits, so "#RRGGBBAA" parses in one step; ok stays false on any
    // character that is not a hex digit.
    const quint32 value = hex.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // Six digits run red, green, blue with alpha 1; with eight the lowest byte is alpha.
    if (hex.size() == 6)
        return Color(((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0, (value & 0xff) / 255.0, 1.0);
    return Color(((value >> 24) & 0xff) / 255.0, ((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0,
                 (value & 0xff) / 255.0);
}

QString Color::hexString(bool withAlpha) const
{
    QString out = QStringLiteral("#%1%2%3")
                      .arg(toByte(red), 2, 16, QLatin1Char('0'))
                      .arg(toByte(green), 2, 16, QLatin1Char('0'))
                      .arg(toByte(blue), 2, 16, QLatin1Char('0'));
    if (withAlpha)
        out += QStringLiteral("%1").arg(toByte(alpha), 2, 16, QLatin1Char('0'));
    // Example: components 1, 0.5, 0 give "#FF8000".
    return out.toUpper();
}

QColor Color::toQt() const
{
    return QColor::fromRgbF(static_cast<float>(std::clamp(red, 0.0, 1.0)), static_cast<float>(std::clamp(green, 0.0, 1.0)),
                            static_cast<float>(std::clamp(blue, 0.0, 1.0)), static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
}

Color Color::fromQt(const QColor& c)
{
    return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

} // namespace platform
