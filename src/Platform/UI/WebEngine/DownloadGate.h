#pragma once

// Whether a page's download leaves the app. A phone's web view keeps none: a
// download goes to the desktop only for a tap of the user, kept as the engine
// keeps its own activation. An activation belongs to the document the user
// touched (and to its ancestors of the same origin, which can script it
// anyway), never to a sibling or a frame of another origin that was not
// touched; the origin is the finest unit the engine tells of a download.
//
// The rules, in the order they are tried:
//
// | the download                                        | leaves when                                             |
// |-----------------------------------------------------|---------------------------------------------------------|
// | the tapped link's own file                          | the tap is unused and at most 120 s old                 |
// | where the tapped link's navigation went (redirects) | the same                                                |
// | where a link-less tap's document navigated          | the same, and it was asked for by the tap's origin      |
// | asked for by the document a tap's navigation opened | within that document's fresh 10 s, not followed by      |
// | (its script's click, its frame's navigation, its    | another tap, unused, asked for by that document's       |
// | client redirect)                                    | origin                                                  |
// | any other (a script's, a file the server moved)     | a tap of the last 10 s, not followed by another, whose  |
// |                                                     | link led nowhere yet, unused, of the asker's origin;    |
// |                                                     | a link's tap: asked for after that tap                  |
// | from a frame's navigation that no tap started       | never                                                   |
// | asked for by no known origin, or an opaque one      | only by the tapped link's own navigation                |
//
// A tap lets one download leave. A link tap whose navigation opens a new top
// document (redirects followed) gives that document a fresh 10 s, once, in
// that document's origin: "your download starts in a moment" pages.
// A refused download while a tap of the last 5 s got none is told to the user.

#include <QString>
#include <QUrl>
#include <QtGlobal>
#include <cstddef>
#include <optional>
#include <vector>

namespace platform {

class DownloadGate {
public:
    struct Verdict {
        // A tap asked for it, and it used that tap up.
        bool tapped = false;
        // Refused, while a tap of the last moments got no download yet.
        bool afterTap = false;
    };

    // The user tapped in a document of `origin` (as the document tells it:
    // "null" when opaque) at `document`; `link` is the address of the tapped
    // link, empty for none.
    void noteTap(qint64 nowMs, const QString& origin, const QUrl& link, const QUrl& document);
    // The page, or a frame of it, starts a navigation (or follows a redirect).
    void noteNavigation(qint64 nowMs, const QUrl& url, bool redirect, bool isMainFrame);
    // The top page shows a new document.
    void noteDocument(qint64 nowMs, const QUrl& url);
    // The engine requests a document or a file for the page, asked for by a
    // document of `initiator` (none when no document asked).
    void noteRequest(const QUrl& url, const std::optional<QUrl>& initiator);
    // Decides the download of `url`, using a tap up when it leaves.
    Verdict decide(qint64 nowMs, const QUrl& url);

    // How long a tap lets its document start the download, as the engine's own activation lasts.
    static constexpr qint64 tapLifeMs = 10000;
    // How long a slow server may take to answer a tap's own navigation with its file.
    static constexpr qint64 tapHoldMs = 120000;
    // A download refused this soon after a tap is told to the user.
    static constexpr qint64 tellWithinMs = 5000;

    // Addresses as the engine means them: parsed, without the fragment,
    // escapes and default ports as one.
    static QUrl plain(const QUrl& url);
    // "scheme://host:port" of an address or an origin; empty for an opaque or unknown one.
    static QString originOf(const QUrl& url);

private:
    struct Tap {
        qint64 at = 0;
        QString origin;
        // The tapped link's target, when it leads away from its document.
        std::optional<QUrl> link;
        // Where its navigations went, redirects included.
        std::vector<QUrl> reached;
        // A navigation of the top page, or of a frame, that it started is under
        // way: the redirects that follow are its.
        bool followsTop = false;
        bool followsFrame = false;
        // The document its top page's navigation opens, once, and whether that one came.
        std::optional<QUrl> opening;
        bool renewed = false;
        bool used = false;
        // Which tap it is, of all the page noted.
        quint64 number = 0;
        // A later tap took its place, as the engine's one activation is renewed:
        // it keeps only its link and what that link's navigation reached.
        bool superseded = false;

        bool fresh(qint64 now) const { return now - at < tapLifeMs; }
        bool free(qint64 now) const { return fresh(now) && !superseded; }
    };

    struct Request {
        QUrl address;
        // The origin that asked; empty for none.
        QString asker;
        // How many taps had been noted when it was asked for.
        quint64 tapsBefore = 0;
    };

    static void reach(Tap& tap, const QUrl& address);
    const Request* latestRequestOf(const QUrl& address) const;

    static constexpr std::size_t maxTaps = 8;
    static constexpr std::size_t maxAddresses = 64;

    // The user's latest taps, oldest first.
    std::vector<Tap> taps_;
    // Where navigations of frames that no tap started went lately.
    std::vector<QUrl> untapped_;
    // The latest requests, oldest first.
    std::vector<Request> requests_;
    quint64 tapsNoted_ = 0;
};

} // namespace platform
