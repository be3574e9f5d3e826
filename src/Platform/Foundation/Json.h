#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace platform {

// Reading and writing JSON. Typed reads of a member yield absent when the
// member is missing or holds another type: no number reads as a bool, no text
// as a number.
class Json {
public:
    // An object or an array; absent when the bytes are not valid JSON.
    static std::optional<QJsonDocument> parse(const QByteArray& data, QString* error = nullptr);
    static std::optional<QJsonObject> parseObject(const QByteArray& data);

    static std::optional<QString> string(const QJsonObject& object, const QString& key);
    static std::optional<bool> boolean(const QJsonObject& object, const QString& key);
    static std::optional<double> number(const QJsonObject& object, const QString& key);
    // A number without a fractional part that fits 64 bits.
    static std::optional<qint64> integer(const QJsonObject& object, const QString& key);
    static std::optional<QJsonObject> object(const QJsonObject& object, const QString& key);
    static std::optional<QJsonArray> array(const QJsonObject& object, const QString& key);

    // UTF-8 text on one line, or indented over several lines.
    static QByteArray compact(const QJsonObject& object);
    static QByteArray compact(const QJsonArray& array);
    static QByteArray pretty(const QJsonObject& object);
    static QByteArray pretty(const QJsonArray& array);
};

} // namespace platform
