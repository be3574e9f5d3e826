#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <mutex>
#include <optional>

namespace platform {

// Small key-value store of the app, kept as JSON in the per-app folder.
// Every change is written at once, atomically, so nothing is lost on a crash.
// Typed reads yield nothing (or 0 / false) when the stored value has another type.
class UserDefaults {
public:
    static UserDefaults& standard();

    QVariant object(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QVariantList> array(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;
    bool contains(const QString& key) const;

    // Accepts bool, integers, double, QString, QByteArray, QVariantList and QVariantMap.
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    bool synchronize();

    // Reads the store again from its file (as a new launch would).
    void reload();
    void resetForTesting() { reload(); }

private:
    UserDefaults();
    bool writeLocked();

    mutable std::mutex mutex_;
    QVariantMap values_;
};

} // namespace platform
