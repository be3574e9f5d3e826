#include "Utils/ContainedPath.h"

#include <QDir>

namespace player {

namespace {
bool staysInside(const QString& relative)
{
    const QString cleaned = QDir::cleanPath(relative);
    return cleaned != QLatin1String(".") && cleaned != QLatin1String("..")
        && !cleaned.startsWith(QLatin1String("../"));
}
} // namespace

bool isContainedName(const QString& name)
{
    if (name.isEmpty() || name.contains(QChar(0)))
        return false;
    // A leading backslash or drive letter is absolute on some file systems.
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) || QDir::isAbsolutePath(name))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
    // Here a backslash is part of a name, elsewhere a separator: "x\y/../.."
    // stays inside in one reading and climbs out in the other, so both must hold.
    QString normalized = name;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return staysInside(name) && staysInside(normalized);
}

std::optional<QString> containedPath(const QString& folder, const QString& name)
{
    if (!isContainedName(name))
        return std::nullopt;
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString relative = QDir::cleanPath(name);
    return base.isEmpty() ? relative : base + QLatin1Char('/') + relative;
}

} // namespace player
