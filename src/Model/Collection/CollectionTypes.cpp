/*
 * Maps raw numbers onto the collection enums, names field types for log messages, and quotes SQL
 * identifiers.
 */
#include "Model/Collection/CollectionTypes.h"


namespace player {

std::optional<FieldType> fieldTypeFromRaw(qint64 raw)
{
    // Accepts 0 to 11, the twelve field types named in caseName. Anything outside that range,
    // negatives included, gives nothing instead of an enum value with no name.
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
    // Reached only for a value outside the named cases, and then gives an empty name.
    return {};
}

QString quotedIdentifier(const QString& name)
{
    // Doubling every double quote keeps the name a single identifier, so my"col becomes "my""col".
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace player
