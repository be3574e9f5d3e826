/*
 * Finds catalogue images in the registered Qt resource as ":/Assets/<name>.png". imageForAsset
 * reports a missing or unreadable image as absent, and ImageAsset::image turns that absence into a
 * fatal stop.
 */
#include "Generated/Asset.h"

#include "Generated/BundleResources.h"

#include <QFile>

namespace player {

std::optional<QImage> imageForAsset(const ImageAsset& asset)
{
    // The resource must be registered before the path is checked, or no catalogue image would
    // exist yet.
    ensureBundleResources();
    const QString path = QStringLiteral(":/Assets/%1.png").arg(asset.name);
    if (asset.name.isEmpty() || !QFile::exists(path))
        return std::nullopt;
    QImage image(path);
    if (image.isNull())
        return std::nullopt;
    return image;
}

QImage ImageAsset::image() const
{
    const auto found = imageForAsset(*this);
    if (!found)
        qFatal("%s", qPrintable(QStringLiteral("Unable to load image named %1.").arg(name)));
    return *found;
}

} // namespace player
