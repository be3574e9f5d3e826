#pragma once

#include "Utils/Feed/Feed.h"

#include <QByteArray>
#include <QUrl>
#include <functional>
#include <memory>

namespace platform {
class DispatchQueue;
}

namespace player {

// Fetches one feed and reads it as RSS (0.9x, 1.0, 2.0), Atom 1.0 or JSON
// Feed 1.x, whichever the document is. An http or https address is fetched
// through the platform's HTTP client, a file address read from disk.
class FeedParser : public std::enable_shared_from_this<FeedParser> {
public:
    using Completion = std::function<void(const FeedResult&)>;

    // None for an address that is not http, https or file.
    static std::shared_ptr<FeedParser> make(const QUrl& url);

    const QUrl& url() const { return url_; }
    // Only the server's own answer, never a stored copy: the network layer
    // answers a failed request with the last copy, which would pass for news.
    void setFreshOnly(bool freshOnly) { freshOnly_ = freshOnly; }

    // Returns at once; the completion runs once, on `queue`, where the
    // document is also read. The parser stays alive until then.
    void parseAsync(platform::DispatchQueue& queue, Completion completion);

    // Reads a whole document; the format is found from its content. Relative
    // links resolve against `address`, the document's own, when it is given.
    static FeedResult parse(const QByteArray& document, const QUrl& address = QUrl());

    explicit FeedParser(const QUrl& url) : url_(url) {}

private:
    QUrl url_;
    bool freshOnly_ = false;
};

} // namespace player
