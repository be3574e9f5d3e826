#pragma once

#include <QStringList>
#include <QUrl>

namespace platform {

// A `mailto:` address without its "attach" and "attachment" fields: mail
// programs attach the local files these name, and whoever wrote the address
// (a page, a feed, a record) may name any of the user's. Other URLs as given.
// Inline: the web engine's library hands pages' addresses over itself.
inline QUrl withoutMailAttachments(const QUrl& url)
{
    if (url.scheme().compare(QStringLiteral("mailto"), Qt::CaseInsensitive) != 0 || !url.hasQuery())
        return url;
    QStringList kept;
    for (const QString& field : url.query(QUrl::FullyEncoded).split(u'&')) {
        const QString name = QUrl::fromPercentEncoding(field.section(u'=', 0, 0).toUtf8()).trimmed().toLower();
        if (name != QStringLiteral("attach") && name != QStringLiteral("attachment"))
            kept << field;
    }
    QUrl stripped = url;
    stripped.setQuery(kept.isEmpty() ? QString() : kept.join(u'&'), QUrl::StrictMode);
    return stripped;
}

} // namespace platform
