#include "Utils/ContainedPath.h"

#include <QDir>

namespace player {

bool isContainedName(const QString& name)
{
    if (name.isEmpty() || name.contains(QChar(0)))
        return false;
    // A leading backslash or drive letter is absolute on some file systems.
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) || QDir::isAbsolutePath(name))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
    QString normalized = name;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString cleaned = QDir::cleanPath(normalized);
    return cleaned != QLatin1String(".") && cleaned != QLatin1String("..")
        && !cleaned.startsWith(QLatin1String("../"));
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
