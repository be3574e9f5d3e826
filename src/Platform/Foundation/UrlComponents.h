#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace platform {

struct UrlQueryItem {
    QString name;
    std::optional<QString> value;
    bool operator==(const UrlQueryItem&) const = default;
};

// A URL from its text, by the rules of UrlComponents::fromString; absent for
// an empty or invalid text.
std::optional<QUrl> urlFromString(const QString& text);

// Whether the two addresses share their origin (scheme, host and port) as web
// pages do; addresses without a scheme have none.
bool isSameOrigin(const QUrl& a, const QUrl& b);

// A URL taken apart, with its query as a list of items.
class UrlComponents {
public:
    // Absent when the text is not a valid URL: a space or another character
    // that must be percent-encoded, or a bad "%" escape.
    static std::optional<UrlComponents> fromString(const QString& text);

    QString scheme() const { return url_.scheme(); }
    QString host() const { return url_.host(); }
    std::optional<int> port() const;
    // Percent-decoded.
    QString path() const { return url_.path(QUrl::FullyDecoded); }

    // Absent when the URL has no query; items are percent-decoded.
    std::optional<QList<UrlQueryItem>> queryItems() const;
    // Replaces the whole query; an empty list leaves "?" with nothing after it.
    // Names and values are percent-encoded; "&", "=", "+" and "#" in them are
    // escaped too, so they can't split or change an item.
    void setQueryItems(const QList<UrlQueryItem>& items);
    void removeQuery() { url_.setQuery(QString()); }
    std::optional<QString> percentEncodedQuery() const;

    QUrl url() const { return url_; }
    QString string() const { return url_.toString(QUrl::FullyEncoded); }

private:
    explicit UrlComponents(QUrl url) : url_(std::move(url)) {}
    QUrl url_;
};

} // namespace platform
