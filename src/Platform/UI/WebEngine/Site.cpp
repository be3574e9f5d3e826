#include "Platform/UI/WebEngine/Site.h"

#include <QHostAddress>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QStringList>

namespace platform {

namespace {

// Qt knows the public suffixes only as its cookie jar does: a cookie for one is refused.
class SuffixJar : public QNetworkCookieJar {
public:
    bool isPublicSuffix(const QString& domain) const
    {
        QUrl inside;
        inside.setScheme(QStringLiteral("http"));
        inside.setHost(QStringLiteral("x.") + domain);
        // Spelt as the jar reads the address's host, in its own letters.
        QNetworkCookie cookie;
        cookie.setDomain(inside.host().mid(1));
        return !validateCookie(cookie, inside);
    }
};

} // namespace

QString siteOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty())
        return {};
    const QString prefix = scheme + QStringLiteral("://");
    if (!QHostAddress(host).isNull())
        return prefix + host;
    const QStringList labels = host.split(u'.', Qt::SkipEmptyParts);
    const SuffixJar jar;
    // A last label alone is always a public suffix, listed or not.
    for (qsizetype n = 2; n <= labels.size(); ++n) {
        const QString ending = labels.sliced(labels.size() - n).join(u'.');
        if (!jar.isPublicSuffix(ending))
            return prefix + ending;
    }
    return prefix + host;
}

} // namespace platform
