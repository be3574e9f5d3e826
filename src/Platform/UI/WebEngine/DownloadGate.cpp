#include "Platform/UI/WebEngine/DownloadGate.h"

#include <algorithm>
#include <functional>

namespace platform {

QUrl DownloadGate::plain(const QUrl& url)
{
    QUrl u = url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    const QString scheme = u.scheme().toLower();
    if ((scheme == QStringLiteral("http") && u.port() == 80) || (scheme == QStringLiteral("https") && u.port() == 443))
        u.setPort(-1);
    return u;
}

QString DownloadGate::originOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("file"))
        return QStringLiteral("file://");
    if (scheme.isEmpty() || url.host().isEmpty())
        return {};
    int port = url.port();
    if ((scheme == QStringLiteral("http") && port == 80) || (scheme == QStringLiteral("https") && port == 443))
        port = -1;
    return scheme + QStringLiteral("://") + url.host().toLower()
        + (port >= 0 ? u':' + QString::number(port) : QString());
}

void DownloadGate::noteTap(qint64 nowMs, const QString& origin, const QUrl& link, const QUrl& document)
{
    Tap tap;
    tap.at = nowMs;
    tap.number = ++tapsNoted_;
    tap.origin = originOf(QUrl(origin));
    const QString scheme = link.scheme().toLower();
    // "#" and "javascript:" lead nowhere of their own: the script decides.
    if (link.isValid() && scheme != QStringLiteral("javascript") && plain(link) != plain(document))
        tap.link = plain(link);
    for (Tap& earlier : taps_)
        earlier.superseded = true;
    taps_.push_back(std::move(tap));
    if (taps_.size() > maxTaps)
        taps_.erase(taps_.begin());
}

void DownloadGate::noteNavigation(qint64 nowMs, const QUrl& url, bool redirect, bool isMainFrame)
{
    const QUrl address = plain(url);
    bool carried = false;
    if (redirect) {
        for (Tap& tap : taps_) {
            // Which frame a redirect is of is not told: a frame's are the tap's only while it lasts.
            if (tap.used || !(isMainFrame ? tap.followsTop : tap.followsFrame && tap.fresh(nowMs)))
                continue;
            reach(tap, address);
            if (isMainFrame)
                tap.opening = address;
            carried = true;
        }
    } else {
        if (isMainFrame)
            for (Tap& tap : taps_)
                tap.followsTop = false;
        for (auto tap = taps_.rbegin(); tap != taps_.rend(); ++tap) {
            if (tap->used || !tap->fresh(nowMs))
                continue;
            // A frame's navigation is the tap's only when it follows the tapped link.
            const bool own = tap->link == address;
            if (!own && (!isMainFrame || (tap->link && !tap->renewed) || tap->superseded))
                continue;
            reach(*tap, address);
            if (isMainFrame) {
                tap->followsTop = true;
                tap->opening = address;
            } else {
                tap->followsFrame = true;
            }
            carried = true;
            break;
        }
    }
    // A frame's own (a hidden one's) takes no tap; the top page's may yet be
    // that of a tap whose word comes after it.
    if (!carried && !isMainFrame) {
        untapped_.push_back(address);
        if (untapped_.size() > maxAddresses)
            untapped_.erase(untapped_.begin());
    }
}

void DownloadGate::noteDocument(qint64 nowMs, const QUrl& url)
{
    const QUrl address = plain(url);
    for (Tap& tap : taps_) {
        if (tap.used || tap.renewed || tap.superseded || tap.opening != address)
            continue;
        tap.at = nowMs;
        tap.link.reset();
        tap.renewed = true;
        tap.followsTop = false;
        // What it starts now, the new document asks for.
        tap.origin = originOf(address);
    }
}

void DownloadGate::noteRequest(const QUrl& url, const std::optional<QUrl>& initiator)
{
    requests_.push_back({plain(url), initiator ? originOf(*initiator) : QString(), tapsNoted_});
    if (requests_.size() > maxAddresses)
        requests_.erase(requests_.begin());
}

const DownloadGate::Request* DownloadGate::latestRequestOf(const QUrl& address) const
{
    const auto found = std::find_if(requests_.rbegin(), requests_.rend(),
                                    [&](const Request& request) { return request.address == address; });
    return found == requests_.rend() ? nullptr : &*found;
}

void DownloadGate::reach(Tap& tap, const QUrl& address)
{
    if (tap.reached.size() < maxAddresses)
        tap.reached.push_back(address);
}

DownloadGate::Verdict DownloadGate::decide(qint64 nowMs, const QUrl& url)
{
    const QUrl address = plain(url);
    const Request* request = latestRequestOf(address);
    const auto askedBy = [&](const Tap& tap) { return request && !request->asker.isEmpty() && request->asker == tap.origin; };
    const auto take = [this](const std::function<bool(const Tap&)>& fits) {
        for (auto tap = taps_.rbegin(); tap != taps_.rend(); ++tap)
            if (!tap->used && fits(*tap)) {
                tap->used = true;
                return true;
            }
        return false;
    };
    Verdict verdict;
    // Its link's or its navigation's own file, however slow the server. What
    // a link-less tap's document navigated to is the tap's only when that
    // document asked for it, not a frame of another origin meanwhile.
    verdict.tapped = take([&](const Tap& tap) {
        if (nowMs - tap.at >= tapHoldMs)
            return false;
        if (tap.link == address)
            return true;
        return std::find(tap.reached.begin(), tap.reached.end(), address) != tap.reached.end()
            && (tap.link || askedBy(tap));
    });
    // Else one that the document a tap opened asked for, however it started
    // it: it was given the tap's moments as its own.
    if (!verdict.tapped)
        verdict.tapped = take([&](const Tap& tap) { return tap.renewed && tap.free(nowMs) && askedBy(tap); });
    // Else a download that the tapped document's script started, or a link
    // whose file the server moved, takes a tap of these moments whose link did
    // not lead anywhere itself; a frame's navigation that no tap started (a
    // hidden frame's) takes none. A tapped link's tap is kept for its own file
    // from what the page asked for before it, which a slow server may answer
    // between the tap and the link's navigation.
    if (!verdict.tapped && std::find(untapped_.begin(), untapped_.end(), address) == untapped_.end())
        verdict.tapped = take([&](const Tap& tap) {
            return tap.free(nowMs) && tap.reached.empty() && askedBy(tap)
                && (!tap.link || request->tapsBefore >= tap.number);
        });
    verdict.afterTap = !verdict.tapped && std::any_of(taps_.begin(), taps_.end(), [&](const Tap& tap) {
        return !tap.used && !tap.superseded && nowMs - tap.at < tellWithinMs;
    });
    return verdict;
}

} // namespace platform
