/*
 * Parses JSON and reads typed members of a parsed object, each read yielding absent on a missing
 * member or the wrong type. parseObject builds on parse, and the writers serialize a whole object
 * or array.
 */
#include "Platform/Foundation/Json.h"

#include <cmath>

namespace platform {

std::optional<QJsonDocument> Json::parse(const QByteArray& data, QString* error)
{
    // Only the error text leaves this function, and only when the caller passed somewhere to put
    // it.
    QJsonParseError parseError;
    QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // A null document is also treated as failure, so any document returned holds an object or an
    // array.
    if (parseError.error != QJsonParseError::NoError || document.isNull()) {
        if (error)
            *error = parseError.errorString();
        return std::nullopt;
    }
    return document;
}

std::optional<QJsonObject> Json::parseObject(const QByteArray& data)
{
    std::optional<QJsonDocument> document = parse(data);
    // A valid top-level array reads as absent here, just like bytes that don't parse.
    if (!document || !document->isObject())
        return std::nullopt;
    return document->object();
}

std::optional<QString> Json::string(const QJsonObject& object, const QString& key)
{
    QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<bool> Json::boolean(const QJsonObject& object, const QString& key)
{
    QJsonValue value = object.value(key);
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

std::optional<double> Json::number(const QJsonObject& object, const QString& key)
{
    QJsonValue value = object.value(key);
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

std::optional<qint64> Json::integer(const QJsonObject& object, const QString& key)
{
    QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    // Qt keeps integers that fit 64 bits exactly; toInteger() says 0 otherwise.
    const double d = value.toDouble();
    // Rejects fractions and magnitudes beyond 9.2e18, which is below 2^63 (about 9.223e18), so the
    // cast on the next line cannot overflow. Example: 3.5 truncates to 3, which differs, so it is
    // absent; 1e19 is too large and is absent too.
    if (d != std::trunc(d) || std::fabs(d) > 9.2e18)
        return std::nullopt;
    // When Qt holds the value as a whole number it is returned exactly; otherwise the checked
    // double, cast to an integer, is the fallback.
    return value.toInteger(static_cast<qint64>(d));
}

std::optional<QJsonObject> Json::object(const QJsonObject& object, const QString& key)
{
    QJsonValue value = object.value(key);
    return value.isObject() ? std::optional<QJsonObject>(value.toObject()) : std::nullopt;
}

std::optional<QJsonArray> Json::array(const QJsonObject& object, const QString& key)
{
    QJsonValue value = object.value(key);
    return value.isArray() ? std::optional<QJsonArray>(value.toArray()) : std::nullopt;
}

// Compact output has no whitespace between tokens, while Indented spreads members over several
// lines.
QByteArray Json::compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QByteArray Json::compact(const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }

QByteArray Json::pretty(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Indented); }

QByteArray Json::pretty(const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Indented); }

} // namespace platform
