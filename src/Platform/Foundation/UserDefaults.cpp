/*
 * Keeps all defaults in one QVariantMap guarded by a mutex, loaded from a JSON file on
 * construction and rewritten whole through AtomicFile on every change. toJson and fromJson map
 * variants to JSON and back, with byte arrays as a one-key object tagged by dataTag. set passes
 * each value through both, so memory holds what a reload would read. Typed getters go through
 * object and check the stored type.
 */
#include "Platform/Foundation/UserDefaults.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/Logger.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace platform {

namespace {

// Byte buffers have no JSON form of their own: they travel as tagged base64.
const QString dataTag = QStringLiteral("$data");

QJsonValue toJson(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return QJsonObject{{dataTag, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const auto& v : value.toList())
            array.append(toJson(v));
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const auto map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

QVariant fromJson(const QJsonValue& value)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        // Only an object with exactly that one string-valued key is read back as bytes; any other
        // object becomes a map, recursing into its values.
        if (object.size() == 1 && object.contains(dataTag) && object.value(dataTag).isString())
            return QByteArray::fromBase64(object.value(dataTag).toString().toLatin1());
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    if (value.isArray()) {
        QVariantList list;
        for (const auto& v : value.toArray())
            list.append(fromJson(v));
        return list;
    }
    if (value.isDouble()) {
        double d = value.toDouble();
        // Whole numbers below 9e15 in size come back as qint64, so 3.0 gives 3 while 2.5 stays a
        // double; 9e15 is under 2^53, where a double still holds each integer exactly.
        if (d == double(qint64(d)) && std::abs(d) < 9.0e15)
            return QVariant(qint64(d));
        return d;
    }
    // Strings, booleans and null go through QJsonValue::toVariant.
    return value.toVariant();
}

// Bool counts as a number, so the numeric getters read true as 1 and the bool getter reads any
// nonzero number as true.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    // Constructed on the first call, which reads the file; later calls share the same instance.
    static UserDefaults defaults;
    return defaults;
}

UserDefaults::UserDefaults() { reload(); }

void UserDefaults::reload()
{
    std::lock_guard lock(mutex_);
    // Cleared first, so a missing, unreadable or corrupt file leaves the store empty; a missing
    // file is not logged.
    values_.clear();
    const QString path = AppEnvironment::defaultsFilePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // The next write would replace it: the device id, the push token and
        // the kept variables in it stay beside, for whoever can mend them.
        const QString kept =
            path + QStringLiteral(".corrupt-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
        if (QFile::rename(path, kept))
            LOG_ERROR(QStringLiteral("The user defaults file could not be read; it was kept as ") + kept
                      + QStringLiteral(" and the app starts with empty defaults."));
        else
            LOG_ERROR(QStringLiteral("The user defaults file could not be read, nor kept aside."));
        return;
    }
    values_ = fromJson(document.object()).toMap();
}

QVariant UserDefaults::object(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.value(key);
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    QVariant v = object(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

bool UserDefaults::boolForKey(const QString& key) const
{
    QVariant v = object(key);
    return isNumber(v) ? v.toBool() : false;
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    QVariant v = object(key);
    return isNumber(v) ? qint64(v.toDouble()) : 0;
}

double UserDefaults::doubleForKey(const QString& key) const
{
    QVariant v = object(key);
    return isNumber(v) ? v.toDouble() : 0.0;
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const
{
    QVariant v = object(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

std::optional<QVariantList> UserDefaults::array(const QString& key) const
{
    QVariant v = object(key);
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return v.toList();
}

std::optional<QVariantMap> UserDefaults::dictionary(const QString& key) const
{
    QVariant v = object(key);
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return v.toMap();
}

void UserDefaults::set(const QString& key, const QVariant& value)
{
    std::lock_guard lock(mutex_);
    // An invalid QVariant deletes the key, and the file is written either way.
    if (!value.isValid())
        values_.remove(key);
    else
        values_.insert(key, fromJson(toJson(value)));
    writeLocked();
}

void UserDefaults::remove(const QString& key)
{
    std::lock_guard lock(mutex_);
    // Only a key that was present causes a write.
    if (values_.remove(key) > 0)
        writeLocked();
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(mutex_);
    // Writes even when nothing changed, and returns whether the save succeeded.
    return writeLocked();
}

// Must be called with mutex_ held; it serializes the whole map every time.
bool UserDefaults::writeLocked()
{
    // On a full disk the file on disk stays whole and older than memory; the
    // next write that succeeds brings it up to date.
    QString error;
    if (!AtomicFile::save(AppEnvironment::defaultsFilePath(),
                          QJsonDocument(toJson(values_).toObject()).toJson(QJsonDocument::Compact), &error)) {
        LOG_ERROR(QStringLiteral("The user defaults could not be saved: ") + error);
        return false;
    }
    return true;
}

} // namespace platform
