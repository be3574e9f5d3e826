/*
 * Formats positions and beacons as text. shortestDecimalText takes the shortest round-trip digits
 * of a double in scientific form and lays them out in fixed or exponent notation by magnitude. The
 * description functions join such numbers, or two-decimal numbers for logs, with fixed separators.
 */
#include "Utils/LocationText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace player {

QString shortestDecimalText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Shortest round-trip digits in scientific form, then laid out by magnitude.
    char buffer[64];
    // With no precision given, to_chars yields the shortest digits that read back exactly, e.g.
    // 41.0 as "4.1e+01".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string sci(buffer, result.ptr);
    bool negative = sci[0] == '-';
    if (negative)
        sci.erase(0, 1);
    // For "4.1e+01" the exponent is 1 and the digits, with the point removed, are "41".
    size_t e = sci.find('e');
    int exponent = std::atoi(sci.c_str() + e + 1);
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (sci[i] != '.')
            digits += sci[i];
    std::string out;
    // Exponent form applies to magnitudes below 1e-4 or at 1e16 and above. Zero takes the fixed
    // branch because its exponent is 0, and negative zero becomes "-0.0".
    if (value != 0 && (exponent < -4 || exponent >= 16)) {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char exp[16];
        // The exponent gets a sign and at least two digits, as in 5e-05 or 1.5e+20.
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
    } else if (exponent < 0) {
        // 0.00123 (digits "123", exponent −3) gets two zeros after the point: "0.00123".
        out = "0." + std::string(size_t(-exponent - 1), '0') + digits;
    } else {
        size_t intLength = size_t(exponent) + 1;
        // 41 (digits "41", intLength 2) gives "41.0". 1e+03 is padded to "1000.0". 3.25 is split
        // as "3.25".
        if (digits.size() <= intLength)
            out = digits + std::string(intLength - digits.size(), '0') + ".0";
        else
            out = digits.substr(0, intLength) + "." + digits.substr(intLength);
    }
    if (negative)
        out.insert(out.begin(), '-');
    return QString::fromLatin1(out.c_str());
}

QString shortDescription(const platform::Location& location)
{
    return shortestDecimalText(location.latitude) + QLatin1Char(',') + shortestDecimalText(location.longitude);
}

QString loggableDescription(const platform::Location& location)
{
    return QString::number(location.latitude, 'f', 2) + QLatin1Char(',') + QString::number(location.longitude, 'f', 2);
}

QString shortDescription(const platform::BeaconRegion& region)
{
    return QStringLiteral("\"%1\": %2, %3, %4")
        .arg(region.identifier, region.proximityUUID.toString(QUuid::WithoutBraces).toUpper())
        .arg(region.major.value_or(0))
        .arg(region.minor.value_or(0));
}

QString shortDescription(const platform::Beacon& beacon)
{
    return QStringList{QStringLiteral("Beacon:"),
                       QStringLiteral("UUID: ") + beacon.proximityUUID.toString(QUuid::WithoutBraces).toUpper(),
                       QStringLiteral("Major: ") + QString::number(beacon.major),
                       QStringLiteral("Minor: ") + QString::number(beacon.minor),
                       QStringLiteral("Distance: ") + shortestDecimalText(beacon.accuracy),
                       QStringLiteral("Proximity: ") + platform::proximityName(beacon.proximity)}
        .join(QLatin1Char('\n'));
}

} // namespace player
