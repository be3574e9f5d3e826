/*
 * Builds the player's folder paths from the main bundle and the file manager, and resolves names
 * found in content to regular files inside the documents folder or the data folder. ownFile tries
 * the documents folder first, then the data folder. It accepts a candidate only when its
 * link-resolved path lies under that folder's own resolved path.
 */
#include "Utils/PlovantaPath.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Utils/ContainedPath.h"
#include "Utils/PathUtils.h"

#include <QDir>
#include <QFileInfo>

namespace player {

namespace {

QString expandingTilde(const QString& path)
{
    // Only "~" alone or "~/…" expands; a form such as "~name" passes unchanged.
    if (path == u"~")
        return QDir::homePath();
    if (path.startsWith(u"~/"))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace

QString PlovantaPath::path()
{
    return platform::Bundle::main().bundlePath() + QStringLiteral("/PlovantaData/");
}

QString PlovantaPath::assetsPath()
{
    return path();
}

QString PlovantaPath::preloadAssetsPath()
{
    return platform::Bundle::main().bundlePath() + QStringLiteral("/PlovantaData/preload/");
}

QStringList PlovantaPath::userDocumentsDirectory()
{
    const QString documents = platform::FileManager::defaultManager().documentsDirectory();
    if (documents.isEmpty())
        return {};
    // At most one folder, so documentsPath (the last) and cachePath (the first) name the same one.
    return {expandingTilde(documents)};
}

std::optional<QString> PlovantaPath::documentsPath()
{
    const QStringList folders = userDocumentsDirectory();
    if (folders.isEmpty())
        return std::nullopt;
    return folders.last();
}

std::optional<QString> PlovantaPath::cachePath()
{
    const QStringList folders = userDocumentsDirectory();
    if (folders.isEmpty())
        return std::nullopt;
    return appendingPathComponent(folders.first(), QStringLiteral("onlineContentCache.dat"));
}

QString PlovantaPath::temporalPath()
{
    return platform::FileManager::defaultManager().temporaryDirectory();
}

std::optional<QString> PlovantaPath::ownFile(const QString& name)
{
    QStringList folders;
    if (auto documents = documentsPath())
        folders << *documents;
    folders << path();
    for (const QString& folder : folders) {
        // Resolving the folder itself turns links in its path into real ones; a folder that does
        // not exist yields an empty root and is skipped.
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (root.isEmpty())
            continue;
        // An absolute name is first made relative to the folder, so that containedPath judges it
        // as it would a relative one.
        std::optional<QString> candidate = QDir::isAbsolutePath(name)
            ? containedPath(folder, QDir(folder).relativeFilePath(name))
            : containedPath(folder, name);
        if (!candidate)
            continue;
        const QFileInfo info(*candidate);
        // Where a link leads counts, not where it stands.
        const QString real = info.canonicalFilePath();
        // Comparing with root plus "/" rejects a sibling such as "PlovantaData2"; isFile excludes
        // directories.
        if (info.isFile() && !real.isEmpty() && real.startsWith(root + QLatin1Char('/')))
            return *candidate;
    }
    return std::nullopt;
}

} // namespace player
