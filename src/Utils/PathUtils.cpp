/*
 * Joins path components and strips extensions as plain string work, without touching the file
 * system; a join collapses runs of "/" and then trims trailing ones.
 */
#include "Utils/PathUtils.h"

namespace player {

namespace {

QString collapsingSeparators(const QString& path)
{
    QString out;
    out.reserve(path.size());
    for (QChar c : path) {
        // A "/" is dropped when the output already ends in one, so "a//b" becomes "a/b".
        if (c == u'/' && out.endsWith(u'/'))
            continue;
        out.append(c);
    }
    return out;
}

QString withoutTrailingSeparator(QString path)
{
    // Stops at one character, so a lone "/" root survives.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

QString appendingPathComponent(const QString& base, const QString& component)
{
    if (base.isEmpty())
        return component;
    return withoutTrailingSeparator(collapsingSeparators(base + u'/' + component));
}

QString deletingPathExtension(const QString& path)
{
    const QString trimmed = withoutTrailingSeparator(path);
    const qsizetype componentStart = trimmed.lastIndexOf(u'/') + 1;
    const qsizetype dot = trimmed.lastIndexOf(u'.');
    const QStringView component = QStringView(trimmed).mid(componentStart);
    // The last component keeps its name when its last dot lies before it ("a.b/c": dot 1,
    // component start 4), at its start (".profile"), or when it is "..".
    if (dot <= componentStart || component == u"..")
        return trimmed;
    return trimmed.left(dot);
}

} // namespace player
