/*
 * Writes doubles and floats as text that doesn't depend on the locale, using std::to_chars, and
 * handles nan and the infinities itself.
 */
#include "Platform/Foundation/NumberFormat.h"

#include <charconv>
#include <cmath>

namespace platform {

namespace {

template <typename T>
QString shortestOf(T value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buffer[64];
    const T magnitude = std::fabs(value);
    // Zero and magnitudes from 1e-4 up to below 1e16 use fixed notation, and others use
    // scientific: 1e16 gives "1e+16", 0.00001 gives "1e-05".
    const bool plain = magnitude == 0 || (magnitude >= T(1e-4) && magnitude < T(1e16));
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                plain ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // A whole number gets a decimal: 5 is written "5", then becomes "5.0".
    if (plain && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

QString NumberFormat::fixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // to_chars never looks at the locale, unlike printf.
    char buffer[400];
    // Negative decimals count as zero. When the text doesn't fit the buffer (many decimals on a
    // huge value), to_chars reports an error and an empty string is returned.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::max(0, decimals));
    if (result.ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString NumberFormat::shortest(double value) { return shortestOf(value); }

QString NumberFormat::shortest(float value) { return shortestOf(value); }

} // namespace platform
