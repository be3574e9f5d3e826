/*
 * Wraps QUrl with a stricter parse and a query read and written as name/value items. fromString
 * refuses characters that need escaping before QUrl's strict check. The query helpers split and
 * decode, or encode and join, "name=value" pairs separated by "&".
 */
#include "Platform/Foundation/UrlComponents.h"

#include "Platform/Foundation/PercentEncoding.h"

namespace platform {

namespace {

QString encodeQueryPart(const QString& text)
{
    QString encoded = PercentEncoding::encode(text, PercentEncoding::Allowed::urlQuery).value_or(QString());
    // Escaped after encoding, so a value such as "a=b&c" stays one item: it becomes "a%3Db%26c".
    encoded.replace(QLatin1Char('&'), QStringLiteral("%26"));
    encoded.replace(QLatin1Char('='), QStringLiteral("%3D"));
    encoded.replace(QLatin1Char('+'), QStringLiteral("%2B"));
    return encoded;
}

// A part that can't be decoded is kept as written.
QString decodeQueryPart(const QString& text) { return PercentEncoding::decode(text).value_or(text); }

bool isAllowedInUrl(QChar c)
{
    // Control characters, space, DEL and every non-ASCII code unit are refused, so a URL holding
    // unescaped Unicode fails.
    ushort u = c.unicode();
    if (u <= 0x20 || u >= 0x7F)
        return false;
    // Not allowed anywhere in a URL unless percent-encoded.
    return !QStringView(u"\"<>\\^`{|}").contains(c);
}

} // namespace

std::optional<UrlComponents> UrlComponents::fromString(const QString& text)
{
    for (QChar c : text)
        if (!isAllowedInUrl(c))
            return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return UrlComponents(url);
}

std::optional<QUrl> urlFromString(const QString& text)
{
    std::optional<UrlComponents> components = UrlComponents::fromString(text);
    if (!components)
        return std::nullopt;
    return components->url();
}

bool isSameOrigin(const QUrl& a, const QUrl& b)
{
    const QString scheme = a.scheme().toLower();
    if (scheme.isEmpty() || scheme != b.scheme().toLower() || a.host().toLower() != b.host().toLower())
        return false;
    const int defaultPort = scheme == QStringLiteral("https") ? 443 : scheme == QStringLiteral("http") ? 80 : -1;
    return a.port(defaultPort) == b.port(defaultPort);
}

std::optional<int> UrlComponents::port() const
{
    int p = url_.port();
    return p < 0 ? std::nullopt : std::optional<int>(p);
}

std::optional<QList<UrlQueryItem>> UrlComponents::queryItems() const
{
    if (!url_.hasQuery())
        return std::nullopt;
    QList<UrlQueryItem> items;
    const QString query = url_.query(QUrl::FullyEncoded);
    if (query.isEmpty())
        return items;
    // A pair without "=" gives an item with no value, so "a&b=" yields a with none and b with an
    // empty string.
    for (const QString& pair : query.split(QLatin1Char('&'))) {
        qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq < 0)
            items.append({decodeQueryPart(pair), std::nullopt});
        else
            items.append({decodeQueryPart(pair.left(eq)), decodeQueryPart(pair.mid(eq + 1))});
    }
    return items;
}

void UrlComponents::setQueryItems(const QList<UrlQueryItem>& items)
{
    QStringList pairs;
    for (const UrlQueryItem& item : items) {
        QString pair = encodeQueryPart(item.name);
        if (item.value)
            pair += QLatin1Char('=') + encodeQueryPart(*item.value);
        pairs << pair;
    }
    url_.setQuery(pairs.join(QLatin1Char('&')), QUrl::StrictMode);
    // Joining no items may give a null string, which removes the query; the empty literal keeps a
    // "?" with nothing after it.
    if (items.isEmpty())
        url_.setQuery(QStringLiteral(""), QUrl::StrictMode);
}

std::optional<QString> UrlComponents::percentEncodedQuery() const
{
    if (!url_.hasQuery())
        return std::nullopt;
    return url_.query(QUrl::FullyEncoded);
}

} // namespace platform
