#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace player {

// Where the shipped data is read from and the player's own files go. Every
// member asks the platform again on each use; nothing is cached.
class PlovantaPath {
public:
    PlovantaPath() = delete;

    // "<bundle>/PlovantaData/", with its trailing separator.
    static QString path();
    static QString assetsPath();
    // "<bundle>/PlovantaData/preload/"
    static QString preloadAssetsPath();
    // The user's documents folders, "~" expanded.
    static QStringList userDocumentsDirectory();
    static std::optional<QString> documentsPath();
    // The media-cache index in the first documents folder; absent without one,
    // so that the index is never written relative to the working folder.
    static std::optional<QString> cachePath();
    static QString temporalPath();
    // The app's own regular file that a name in its content means: a
    // relative name joined to the documents folder, then to the data folder,
    // or an absolute path that lies inside one of them. Absent for anything
    // else (a device, a pipe, a file elsewhere, a link leading out).
    static std::optional<QString> ownFile(const QString& name);
};

} // namespace player
