#pragma once

#include <QString>
#include <optional>

namespace platform {

// Where the running app finds its bundle and keeps its own files. The shell
// sets it from the command line (--bundle, --home); tests point it at a
// temporary folder. Without a home, the user's XDG data and cache folders are
// used, one subfolder per app.
class AppEnvironment {
public:
    static QString bundlePath();
    static void setBundlePath(const QString& path);

    static std::optional<QString> homePath();
    static void setHomePath(const std::optional<QString>& path);

    // Names the per-app folders when no home is given.
    static QString appName();
    static void setAppName(const QString& name);

    static QString bundleVersion();
    static void setBundleVersion(const QString& version);

    static QString documentsPath();
    static QString temporaryPath();
    // Files that may be dropped and fetched again (the URL cache).
    static QString cachesPath();
    static QString defaultsFilePath();
};

} // namespace platform
