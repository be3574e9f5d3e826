#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace player {

// The page an item's text is shown in, with a centred "www" link to the item
// when it has one. Markup of the body is kept only when the format says the
// body is markup; the link is escaped for the attribute it goes into. A web
// `base` is where the body's relative pictures and links point.
QString feedArticlePage(const std::optional<QString>& body, bool bodyIsMarkup, const std::optional<QString>& link,
                        const QUrl& base = QUrl());

// A feed's link as an address: as written when it parses, else with every
// character a URL query can't hold percent-encoded; absent when neither parses
// or the result names no scheme.
std::optional<QUrl> feedLinkUrl(const QString& link);

// http and https: the only addresses a feed may send the user to.
bool isWebAddress(const QUrl& url);

} // namespace player
