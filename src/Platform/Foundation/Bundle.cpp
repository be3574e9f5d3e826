/*
 * Resolves files in the app's read-only bundle folder, whose path and version come from the app
 * environment.
 */
#include "Platform/Foundation/Bundle.h"

#include "Platform/Foundation/AppEnvironment.h"

#include <QFileInfo>

namespace platform {

Bundle& Bundle::main()
{
    static Bundle bundle;
    return bundle;
}

QString Bundle::bundlePath() const { return AppEnvironment::bundlePath(); }

std::optional<QString> Bundle::pathForResource(const QString& name, const QString& type,
                                               const std::optional<QString>& subfolder) const
{
    QString path = bundlePath();
    // An empty subfolder is treated as no subfolder.
    if (subfolder && !subfolder->isEmpty())
        path += QLatin1Char('/') + *subfolder;
    path += QLatin1Char('/') + name;
    // For example, name "index", type "html" and subfolder "web" give "<bundle>/web/index.html".
    // An empty type adds no dot.
    if (!type.isEmpty())
        path += QLatin1Char('.') + type;
    QFileInfo info(path);
    // Folders and missing paths give none.
    if (!info.isFile())
        return std::nullopt;
    return info.absoluteFilePath();
}

QString Bundle::shortVersion() const { return AppEnvironment::bundleVersion(); }

} // namespace platform
