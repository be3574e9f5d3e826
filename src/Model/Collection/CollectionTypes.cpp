#include "Model/Collection/CollectionTypes.h"

#include <charconv>
#include <cmath>

namespace player {

std::optional<FieldType> fieldTypeFromRaw(qint64 raw)
{
    if (raw < 0 || raw > 11)
        return std::nullopt;
    return static_cast<FieldType>(raw);
}

std::optional<CollectionSort> collectionSortFromRaw(qint64 raw)
{
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return static_cast<CollectionSort>(raw);
}

std::optional<CollectionOperator> collectionOperatorFromRaw(qint64 raw)
{
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return static_cast<CollectionOperator>(raw);
}

QString caseName(FieldType type)
{
    switch (type) {
    case FieldType::number: return QStringLiteral("number");
    case FieldType::string: return QStringLiteral("string");
    case FieldType::text: return QStringLiteral("text");
    case FieldType::image: return QStringLiteral("image");
    case FieldType::location: return QStringLiteral("location");
    case FieldType::date: return QStringLiteral("date");
    case FieldType::remote: return QStringLiteral("remote");
    case FieldType::dateset: return QStringLiteral("dateset");
    case FieldType::audio: return QStringLiteral("audio");
    case FieldType::video: return QStringLiteral("video");
    case FieldType::remoteAudio: return QStringLiteral("remoteAudio");
    case FieldType::remoteVideo: return QStringLiteral("remoteVideo");
    }
    return {};
}

QString GeoLocation::shortDescription() const
{
    return shortestRealText(latitude) + QLatin1Char(',') + shortestRealText(longitude);
}

double GeoLocation::distance(const GeoLocation& other) const
{
    // Haversine on the mean Earth radius.
    constexpr double earthRadius = 6371008.8;
    constexpr double toRadians = M_PI / 180.0;
    const double phi1 = latitude * toRadians;
    const double phi2 = other.latitude * toRadians;
    const double dPhi = (other.latitude - latitude) * toRadians;
    const double dLambda = (other.longitude - longitude) * toRadians;
    const double a = std::sin(dPhi / 2) * std::sin(dPhi / 2)
        + std::cos(phi1) * std::cos(phi2) * std::sin(dLambda / 2) * std::sin(dLambda / 2);
    return 2 * earthRadius * std::atan2(std::sqrt(a), std::sqrt(std::max(0.0, 1 - a)));
}

QString quotedIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString shortestRealText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Plain digits in the usual range, exponent form for the very large and small.
    const bool scientific = magnitude != 0 && (magnitude >= 1e16 || magnitude < 1e-4);
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                scientific ? std::chars_format::scientific : std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace player
