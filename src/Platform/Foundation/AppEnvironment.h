#pragma once

#include <QString>
#include <optional>

namespace platform {

// Where the running app finds its bundle and keeps its own files. The shell
// sets it from the command line (--bundle, --home); tests point it at a
// temporary folder. Without a home, each bundle has one of its own in the
// user's XDG data and cache folders, named after the bundle's folder, so two
// apps never share documents, defaults or collections.
class AppEnvironment {
public:
    static QString bundlePath();
    static void setBundlePath(const QString& path);

    static std::optional<QString> homePath();
    static void setHomePath(const std::optional<QString>& path);

    // The app's name as the desktop and the servers it talks to know it.
    static QString appName();
    static void setAppName(const QString& name);
    // The name the user knows the app by, once the app file has told it: its
    // desktop notifications go out under it. The app's name until then.
    static QString displayName();
    static void setDisplayName(const std::optional<QString>& name);

    static QString bundleVersion();
    static void setBundleVersion(const QString& version);

    // The home given, or else the bundle's own folder under the XDG data
    // folder; its documents and defaults lie in it.
    static QString homeFolder();
    // The name of the bundle's own folders when no home is given: the bundle
    // folder's name and a digest of its full path ("demo-1a2b3c4d5e6f").
    static QString defaultHomeName();

    static QString documentsPath();
    static QString temporaryPath();
    // Files that may be dropped and fetched again (the URL cache).
    static QString cachesPath();
    static QString defaultsFilePath();
};

} // namespace platform
