#pragma once

#include <QHash>
#include <QString>
#include <mutex>
#include <optional>

namespace player {

// The store of script variables. A name that begins with "var" lives for the
// run; one that begins with "cookie" is kept in the user defaults under the
// full name and survives restarts. Other names belong to no store.
class VariableManager {
public:
    static VariableManager& sharedInstance();
    // Forgets the session variables (cookies stay in the user defaults).
    void resetForTesting();

    // Names of neither store are ignored.
    void put(const QString& name, const QString& value);
    // The empty text when unset or of no store.
    QString getString(const QString& name) const;
    // Every "{var…}" and "{cookie…}" placeholder replaced by its value, or by
    // "null" when unset or empty; other placeholders are left as they are.
    // Values are percent-encoded as query values when `urlEncoded`.
    QString replace(const QString& text, bool urlEncoded = false) const;
    // The text a placeholder of this name stands for, or nothing when the name
    // belongs to no store.
    std::optional<QString> placeholderValue(const QString& name) const;

    bool saveVarSession(const QString& value, const QString& key);
    QString loadVarSession(const QString& key) const;
    bool saveCookie(const QString& value, const QString& name);
    QString loadCookie(const QString& name) const;

private:
    VariableManager() = default;

    mutable std::mutex mutex_;
    QHash<QString, QString> session_;
};

} // namespace player
