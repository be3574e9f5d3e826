#include "Utils/PlovantaPath.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/FileManager.h"
#include "Utils/PathUtils.h"

#include <QDir>

namespace player {

namespace {

QString expandingTilde(const QString& path)
{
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

} // namespace player
