#include "Platform/Foundation/AppEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <mutex>

namespace platform {

namespace {
struct State {
    std::mutex mutex;
    std::optional<QString> bundle;
    std::optional<QString> home;
    QString appName = QStringLiteral("player");
    QString version = QStringLiteral("1.0");
};
State& state()
{
    static State s;
    return s;
}
QString perAppFolder(QStandardPaths::StandardLocation location, const QString& name)
{
    QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        base = QDir::homePath();
    return base + QLatin1Char('/') + name;
}
} // namespace

QString AppEnvironment::bundlePath()
{
    std::lock_guard lock(state().mutex);
    if (state().bundle)
        return *state().bundle;
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

void AppEnvironment::setBundlePath(const QString& path)
{
    std::lock_guard lock(state().mutex);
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

QString AppEnvironment::documentsPath()
{
    if (auto home = homePath())
        return *home + QStringLiteral("/Documents");
    return perAppFolder(QStandardPaths::GenericDataLocation, appName()) + QStringLiteral("/Documents");
}

QString AppEnvironment::temporaryPath()
{
    if (auto home = homePath())
        return *home + QStringLiteral("/tmp");
    return perAppFolder(QStandardPaths::GenericCacheLocation, appName()) + QStringLiteral("/tmp");
}

QString AppEnvironment::cachesPath()
{
    if (auto home = homePath())
        return *home + QStringLiteral("/Caches");
    return perAppFolder(QStandardPaths::GenericCacheLocation, appName()) + QStringLiteral("/Caches");
}

QString AppEnvironment::defaultsFilePath()
{
    if (auto home = homePath())
        return *home + QStringLiteral("/Preferences/defaults.json");
    return perAppFolder(QStandardPaths::GenericDataLocation, appName()) + QStringLiteral("/Preferences/defaults.json");
}

} // namespace platform
