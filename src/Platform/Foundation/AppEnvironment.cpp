/*
 * Holds the process-wide bundle, home, name and version settings in one mutex-guarded state. It
 * derives every folder the app writes to from that state. With a home set, the documents,
 * preferences, tmp and caches folders hang under it. Without one, they go into a per-bundle folder
 * under the user's generic data location or generic cache location. That folder's name is computed
 * from the bundle's canonical path and cached per bundle path.
 */
#include "Platform/Foundation/AppEnvironment.h"

#include "Platform/Foundation/FileManager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <mutex>

namespace platform {

namespace {
// Every static accessor below reads or writes these fields only while holding `mutex`.
struct State {
    std::mutex mutex;
    std::optional<QString> bundle;
    std::optional<QString> home;
    QString appName = QStringLiteral("player");
    std::optional<QString> displayName;
    QString version = QStringLiteral("1.0");
    // defaultHomeName() of `bundle`, which every path asks for.
    std::optional<std::pair<QString, QString>> homeName;
};
State& state()
{
    // One instance for the whole process, created on first use.
    static State s;
    return s;
}
// The bundle's own folder under the user's data or cache folder.
QString perAppFolder(QStandardPaths::StandardLocation location)
{
    QString base = QStandardPaths::writableLocation(location);
    // The home folder stands in when the platform reports no writable location.
    if (base.isEmpty())
        base = QDir::homePath();
    // Each bundle gets its own folder, such as "<data>/player/demo-1a2b3c4d5e6f".
    return base + QStringLiteral("/player/") + AppEnvironment::defaultHomeName();
}
} // namespace

QString AppEnvironment::bundlePath()
{
    std::lock_guard lock(state().mutex);
    if (state().bundle)
        return *state().bundle;
    // Without a bundle that has been set, the application's folder is used, or the current folder
    // when no `QCoreApplication` exists yet.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

void AppEnvironment::setBundlePath(const QString& path)
{
    std::lock_guard lock(state().mutex);
    // A relative path is resolved against the current folder at the time of the call.
    state().bundle = QDir(path).absolutePath();
}

std::optional<QString> AppEnvironment::homePath()
{
    std::lock_guard lock(state().mutex);
    return state().home;
}

void AppEnvironment::setHomePath(const std::optional<QString>& path)
{
    std::lock_guard lock(state().mutex);
    // Passing none clears the home, so paths fall back to the per-bundle folders.
    state().home = path ? std::optional<QString>(QDir(*path).absolutePath()) : std::nullopt;
}

QString AppEnvironment::appName()
{
    std::lock_guard lock(state().mutex);
    return state().appName;
}

void AppEnvironment::setAppName(const QString& name)
{
    std::lock_guard lock(state().mutex);
    state().appName = name;
}

QString AppEnvironment::displayName()
{
    std::lock_guard lock(state().mutex);
    // Falls back to the current app name when no display name has been set.
    return state().displayName.value_or(state().appName);
}

void AppEnvironment::setDisplayName(const std::optional<QString>& name)
{
    std::lock_guard lock(state().mutex);
    state().displayName = name;
}

QString AppEnvironment::bundleVersion()
{
    std::lock_guard lock(state().mutex);
    return state().version;
}

void AppEnvironment::setBundleVersion(const QString& version)
{
    std::lock_guard lock(state().mutex);
    state().version = version;
}

QString AppEnvironment::defaultHomeName()
{
    // `bundlePath` takes the non-recursive mutex itself, so it must be called before this scope
    // locks.
    const QString bundle = bundlePath();
    {
        std::lock_guard lock(state().mutex);
        // The cache holds only while the bundle path is unchanged. A new bundle path recomputes
        // the name.
        if (state().homeName && state().homeName->first == bundle)
            return state().homeName->second;
    }
    // Links and relative spellings of one bundle name the same app.
    const QString path = FileManager::canonicalPath(bundle);
    QString name = QFileInfo(path).fileName();
    // The replacement leaves only ASCII characters, so characters and bytes count the same below.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    name.replace(unsafe, QStringLiteral("_"));
    // The first 12 hex characters of the SHA-256 of the canonical path.
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    // A leading dot would hide the folder.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QStringLiteral("app"));
    // A folder name holds 255 bytes at most; the digest tells apart bundles
    // whose names begin alike.
    name.truncate(255 - 1 - digest.size());
    name += QLatin1Char('-') + QString::fromLatin1(digest);
    // Two threads may both compute the name. Both get the same result, and the last write wins.
    std::lock_guard lock(state().mutex);
    state().homeName.emplace(bundle, name);
    return name;
}

QString AppEnvironment::homeFolder()
{
    if (auto home = homePath())
        return *home;
    // Documents and the defaults file live in the data folder.
    return perAppFolder(QStandardPaths::GenericDataLocation);
}

QString AppEnvironment::documentsPath()
{
    return homeFolder() + QStringLiteral("/Documents");
}

QString AppEnvironment::temporaryPath()
{
    if (auto home = homePath())
        return *home + QStringLiteral("/tmp");
    // The temporary and cache folders sit under the cache location, not the data folder.
    return perAppFolder(QStandardPaths::GenericCacheLocation) + QStringLiteral("/tmp");
}

QString AppEnvironment::cachesPath()
{
    if (auto home = homePath())
        return *home + QStringLiteral("/Caches");
    return perAppFolder(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Caches");
}

QString AppEnvironment::defaultsFilePath()
{
    // For example, with home "/h" this gives "/h/Preferences/defaults.json".
    return homeFolder() + QStringLiteral("/Preferences/defaults.json");
}

} // namespace platform
