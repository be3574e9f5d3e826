/*
 * Routes script variables to one of two stores by name prefix: session values go to a
 * mutex-guarded hash, and cookies go to the platform user defaults. put and getString pick the
 * store. replace fills brace placeholders through placeholderValue, which turns an unset or empty
 * value into "null". The prefix tests are plain startsWith, so names such as "variable" or
 * "cookies" belong to a store too.
 */
#include "Managers/VariableManager.h"

#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Utils/BracePlaceholders.h"

namespace player {

namespace {
bool isSessionName(const QString& name) { return name.startsWith(QLatin1String("var")); }
bool isCookieName(const QString& name) { return name.startsWith(QLatin1String("cookie")); }
} // namespace

VariableManager& VariableManager::sharedInstance()
{
    static VariableManager manager;
    return manager;
}

void VariableManager::resetForTesting()
{
    std::lock_guard lock(mutex_);
    session_.clear();
}

void VariableManager::put(const QString& name, const QString& value)
{
    // No name can begin with both "var" and "cookie", so the order of the two tests never changes
    // which store is used.
    if (isSessionName(name))
        saveVarSession(value, name);
    else if (isCookieName(name))
        saveCookie(value, name);
}

QString VariableManager::getString(const QString& name) const
{
    if (isSessionName(name))
        return loadVarSession(name);
    if (isCookieName(name))
        return loadCookie(name);
    return QString();
}

std::optional<QString> VariableManager::placeholderValue(const QString& name) const
{
    // A name of no store gives nothing, so the placeholder replacer leaves that brace text as
    // written.
    if (!isSessionName(name) && !isCookieName(name))
        return std::nullopt;
    const QString value = getString(name);
    return value.isEmpty() ? QStringLiteral("null") : value;
}

QString VariableManager::replace(const QString& text, bool urlEncoded) const
{
    if (!hasBraces(text))
        return text;
    return replaceBracePlaceholders(text, [&](const QString& name) -> std::optional<QString> {
        std::optional<QString> value = placeholderValue(name);
        // Only found values are encoded; the literal "null" is all letters, so encoding leaves it
        // as it is.
        if (value && urlEncoded)
            value = encodeQueryValue(*value);
        return value;
    });
}

// Values may be personal, so only names reach the log.
bool VariableManager::saveVarSession(const QString& value, const QString& key)
{
    {
        std::lock_guard lock(mutex_);
        // The lock is scoped to the insert, so the log call never runs while the mutex is held.
        session_.insert(key, value);
    }
    LOG_DEBUG(QStringLiteral("Guardada variable de sesion con la clave %1").arg(key));
    return true;
}

QString VariableManager::loadVarSession(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return session_.value(key);
}

bool VariableManager::saveCookie(const QString& value, const QString& name)
{
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(name, value);
    defaults.synchronize();
    LOG_DEBUG(QStringLiteral("Guardada Cookie con la clave %1").arg(name));
    return true;
}

QString VariableManager::loadCookie(const QString& name) const
{
    // An unset cookie reads as the empty text, the same as a cookie set to empty, and both become
    // "null" in placeholders.
    return platform::UserDefaults::standard().string(name).value_or(QString());
}

} // namespace player
