#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>
#include <vector>

namespace player {

// The parsed forms of the three feed formats, each with the names its format
// gives its fields. Empty texts and dates that don't read are absent. Links
// are absolute: a relative one is resolved against the xml:base in force or
// the feed's own address; `base` is what the item's text resolves against
// (empty when nothing is known).

struct RSSFeedItem {
    std::optional<QString> title;
    // pubDate, or the Dublin Core date that RSS 1.0 items carry instead.
    std::optional<QDateTime> pubDate;
    std::optional<QString> link;
    // HTML, as the format's publishers write it.
    std::optional<QString> description;
    QUrl base;
};

struct RSSFeed {
    std::optional<std::vector<RSSFeedItem>> items;
};

struct AtomLink {
    std::optional<QString> href;
};

struct AtomEntry {
    // Plain text, whatever type the feed gave it.
    std::optional<QString> title;
    std::optional<QDateTime> published;
    // In the order of the entry's link elements.
    std::vector<AtomLink> links;
    std::optional<QString> content;
    // Whether content is markup (type html or xhtml) rather than plain text.
    bool contentIsHtml = false;
    QUrl base;
};

struct AtomFeed {
    std::optional<std::vector<AtomEntry>> entries;
};

struct JSONFeedItem {
    std::optional<QString> title;
    std::optional<QDateTime> datePublished;
    std::optional<QString> url;
    // Plain text.
    std::optional<QString> contentText;
    QUrl base;
};

struct JSONFeed {
    std::optional<std::vector<JSONFeedItem>> items;
};

// A feed that could not be fetched or read; the description is absent when
// the document was read but is no feed of a known format.
struct FeedError {
    std::optional<QString> description;
};

using FeedResult = std::variant<FeedError, RSSFeed, AtomFeed, JSONFeed>;

} // namespace player
