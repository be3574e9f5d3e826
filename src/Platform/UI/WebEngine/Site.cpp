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
    const auto ending = [&](qsizetype n) { return labels.sliced(labels.size() - n).join(u'.'); };
    // The longest public suffix; a last label alone always is one, listed or not.
    qsizetype suffix = 1;
    for (qsizetype n = labels.size(); n >= 2; --n) {
        if (jar.isPublicSuffix(ending(n))) {
            suffix = n;
            break;
        }
        // An exception to a wildcard ("!city.kawasaki.jp" under "*.kawasaki.jp"):
        // its neighbours are suffixes and it is not, so it is a domain to register.
        if (jar.isPublicSuffix(QStringLiteral("0-none.") + ending(n - 1))) {
            suffix = n - 1;
            break;
        }
    }
    return prefix + (suffix < labels.size() ? ending(suffix + 1) : host);
}

} // namespace platform
