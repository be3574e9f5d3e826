#pragma once

#include <QStringList>
#include <QUrl>

namespace platform {

// A `mailto:` address without its "attach" and "attachment" fields: mail
// programs attach the local files these name, and whoever wrote the address
// (a page, a feed, a record) may name any of the user's. Fields are taken as
// mail programs read them: split at "&", at ";" and at "&amp;" alike. Other
// URLs as given.
inline QUrl withoutMailAttachments(const QUrl& url)
{
    if (url.scheme().compare(QStringLiteral("mailto"), Qt::CaseInsensitive) != 0 || !url.hasQuery())
        return url;
    QStringList kept;
    for (const QString& field : url.query(QUrl::FullyEncoded).split(u'&')) {
        QStringList pieces;
        for (const QString& piece : field.split(u';')) {
            const QString name = QUrl::fromPercentEncoding(piece.section(u'=', 0, 0).toUtf8()).trimmed().toLower();
            if (name != QStringLiteral("attach") && name != QStringLiteral("attachment"))
                pieces << piece;
        }
        if (!pieces.isEmpty())
            kept << pieces.join(u';');
    }
    QUrl stripped = url;
    stripped.setQuery(kept.isEmpty() ? QString() : kept.join(u'&'), QUrl::StrictMode);
    return stripped;
}

} // namespace platform
