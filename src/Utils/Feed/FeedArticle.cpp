/*
 * Builds the HTML page that shows one feed item. The body is escaped unless it is already markup
 * and then placed in a fixed template, together with an optional centred link paragraph and, for a
 * web base, a base element. The file also turns a feed link into an absolute URL, percent-encoding
 * it first when it does not parse as it stands.
 */
#include "Utils/Feed/FeedArticle.h"

#include "Platform/Foundation/PercentEncoding.h"

namespace player {

namespace {

const char* const articleTemplate =
    "<!DOCTYPE html><html> <head><title>RSS Content</title><meta charset=\"UTF-8\"><meta name=\"viewport\" "
    "content=\"width=device-width\" user-scalable=\"no\"><style>*{margin:0; padding:0;} body{font-size:1.2em;} "
    ".text{font-size:1.5em;}</style></head><body><p class=\"text\">%1</p>%2</body></html>";

const char* const linkParagraph = "<p align=\"center\"><a href=\"%1\">www</a></p>";

std::optional<QUrl> absoluteUrl(const QString& text)
{
    // A URL with no scheme is relative and cannot be opened on its own, so it is refused like an
    // invalid one.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

QString feedArticlePage(const std::optional<QString>& body, bool bodyIsMarkup, const std::optional<QString>& link,
                        const QUrl& base)
{
    // Plain text is escaped, so "<" and "&" in it show as written rather than as tags.
    const QString text = body ? (bodyIsMarkup ? *body : body->toHtmlEscaped()) : QString();
    // The link is escaped, because a quote in it would otherwise end the href attribute.
    const QString paragraph = link ? QString::fromLatin1(linkParagraph).arg(link->toHtmlEscaped()) : QString();
    // One arg() call, so that a "%1" inside the body is not taken for the link's place.
    QString page = QString::fromLatin1(articleTemplate).arg(text, paragraph);
    // The page itself has no address of the feed's: a base element gives its relative addresses one.
    if (base.isValid() && isWebAddress(base)) {
        const QString element = QStringLiteral("<base href=\"%1\">").arg(base.toString(QUrl::FullyEncoded).toHtmlEscaped());
        // The element goes just before "<title>", which the template always holds, so it lands
        // inside the head.
        page.insert(page.indexOf(QStringLiteral("<title>")), element);
    }
    return page;
}

std::optional<QUrl> feedLinkUrl(const QString& link)
{
    if (auto url = absoluteUrl(link))
        return url;
    // A link that strict parsing refuses, for example one with a space, is percent-encoded and
    // tried once more.
    const auto encoded = platform::PercentEncoding::encode(link, platform::PercentEncoding::Allowed::urlQuery);
    return encoded ? absoluteUrl(*encoded) : std::nullopt;
}

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // Only http and https count as web addresses, in any case.
    return scheme == u"http" || scheme == u"https";
}

} // namespace player
