/*
 * Handles the app's notifications: the notification block of the app file, the permission request
 * and remote registration queued on the main queue, the device token's upload and its record in
 * user defaults, and the deep links and foreground alerts of push payloads. A link is followed at
 * once when the app is decoded; otherwise it joins `pending_`, and the first one queued subscribes
 * to the app-decoded notification, whose handler drains the list. `mutex_` guards `pending_` and
 * the opener set by the navigation, both of which are touched from several entry points.
 */
#include "Managers/NotificationManager.h"

#include "Constants/Constants.h"
#include "Factories/SectionFactory.h"
#include "Generated/L10n.h"
#include "Managers/SectionManager.h"
#include "Model/App.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Notifications/NotificationService.h"
#include "Platform/Notifications/PushChannel.h"
#include "Platform/Services/EngagementClient.h"
#include "Utils/BinaryReader.h"
#include "Utils/FaldimoreWebServices.h"

#include <QUrl>
#include <algorithm>

namespace player {

namespace {

// The payload key whose text value is the link; no other key is read for it.
const QString deepLinkKey = QStringLiteral("wzrk_dl");
// Only links of this scheme open a section; links of any other scheme are dropped after the
// section lookup.
const QString followedScheme = QStringLiteral("clevertap");

// Only a QString variant counts, so a number or a byte array under the key is refused rather than
// converted.
bool isText(const QVariant& value) { return value.typeId() == QMetaType::QString; }

} // namespace

NotificationManager& NotificationManager::sharedInstance()
{
    // A function-local static: built on first use, with initialisation that C++ makes thread-safe.
    static NotificationManager manager;
    return manager;
}

void NotificationManager::resetForTesting()
{
    // This removes every observation by this object, including the decode observer that
    // `keepPending` may have added, so the next pending link subscribes afresh.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    std::lock_guard lock(mutex_);
    notificationsEnabled_ = false;
    opener_ = nullptr;
    pending_.clear();
}

bool NotificationManager::decode(BinaryReader& reader)
{
    // When the block's first string is present, notifications are flagged as enabled and the
    // string after it is skipped.
    if (reader.readString()) {
        notificationsEnabled_ = true;
        reader.skipString();
        registerNotifications();
    }
    registerNotifications();
    if (platform::ProcessInfo::processInfo().arguments().contains(QStringLiteral("isRunningUITests")))
        registerNotifications();
    return true;
}

void NotificationManager::registerNotifications()
{
    platform::DispatchQueue::main().async([] {
        platform::NotificationService::shared().requestAuthorization([](bool granted) {
            if (granted)
                LOG_INFO(QStringLiteral("Notification authorization granted."));
            else
                LOG_INFO(QStringLiteral("Notification authorization NOT granted."));
        });
        // Not tied to the answer: a refusal only silences what is shown.
        platform::PushChannel::shared().registerForRemoteNotifications();
    });
}

// `toHex` gives lower-case digits: the bytes 0x0A 0xFF become "0aff".
QString NotificationManager::tokenText(const QByteArray& token) { return QString::fromLatin1(token.toHex()); }

QString NotificationManager::shortToken(const QString& tokenText)
{
    // Never more than half the text: 64 hex digits give 8 characters plus "…", 10 give 5, and an
    // empty text gives "…" alone.
    return tokenText.left(std::min<qsizetype>(8, tokenText.size() / 2)) + QStringLiteral("…");
}

void NotificationManager::registerDeviceToken(const std::optional<QByteArray>& deviceToken)
{
    // Without a token, not even the engagement service is told.
    if (!deviceToken)
        return;
    // The engagement service gets the token even when there is no app id; only the upload needs
    // one.
    platform::EngagementClient::shared().setPushToken(*deviceToken);
    const auto appId = App::sharedInstance().appId();
    if (!appId)
        return;

    auto& defaults = platform::UserDefaults::standard();
    const bool registered = defaults.boolForKey(Constants::UserDefaults::registeredForRemoteNotifications);
    const QString token = tokenText(*deviceToken);
    const auto stored = defaults.string(Constants::UserDefaults::deviceToken);
    LOG_INFO(QStringLiteral("New device token: ") + shortToken(token));
    LOG_INFO(QStringLiteral("Stored device token: ") + (stored ? shortToken(*stored) : QStringLiteral("-")));
    // The upload is skipped only when both the flag is set and the stored token matches. A missing
    // stored value never equals the token.
    if (registered && stored == token)
        return;

    FaldimoreWebServices::registerDeviceToken(
        token, *appId, [token](bool success, const std::optional<QString>& error) {
            if (!success) {
                LOG_ERROR(QStringLiteral("Could not sent device token to Faldimore. Error: ") +
                          error.value_or(QStringLiteral("-")));
                return;
            }
            LOG_INFO(QStringLiteral("Device token sent to Faldimore: ") + shortToken(token));
            auto& defaults = platform::UserDefaults::standard();
            // Both values are written only on success, so a failed upload leaves the check above
            // false and is tried again at the next registration.
            defaults.set(Constants::UserDefaults::deviceToken, token);
            defaults.set(Constants::UserDefaults::registeredForRemoteNotifications, true);
            defaults.synchronize();
        });
}

void NotificationManager::storeFCMToken(const QString& token)
{
    auto& defaults = platform::UserDefaults::standard();
    const auto stored = defaults.string(Constants::UserDefaults::fcmToken);
    LOG_INFO(QStringLiteral("New device token: ") + shortToken(token));
    LOG_INFO(QStringLiteral("Stored device token: ") + (stored ? shortToken(*stored) : QStringLiteral("-")));
    // A missing stored token never equals the new one, so the first token is always written.
    if (stored == token)
        return;
    defaults.set(Constants::UserDefaults::fcmToken, token);
    defaults.synchronize();
}

std::optional<DeepLink> NotificationManager::deepLink(const QVariantMap& userInfo)
{
    const QVariant value = userInfo.value(deepLinkKey);
    if (!isText(value))
        return std::nullopt;
    const QString text = value.toString();
    // StrictMode refuses malformed text instead of repairing it, so a malformed link yields no
    // DeepLink at all.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;

    DeepLink link;
    if (!url.scheme().isEmpty())
        link.scheme = url.scheme();
    // The path is fully decoded, so "%20" becomes a space in the section name, while the query
    // keeps its encoding.
    link.path = url.path(QUrl::FullyDecoded);
    if (url.hasQuery())
        link.query = url.query(QUrl::FullyEncoded);
    // Components as a phone's URL splits them: a path of slashes alone is the
    // one component "/".
    if (!link.path.isEmpty()) {
        const QStringList parts = link.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        link.sectionName = parts.isEmpty() ? QStringLiteral("/") : parts.last();
    }
    return link;
}

void NotificationManager::handleRemoteNotification(const QVariantMap& userInfo)
{
    recordRemoteNotification(userInfo);
    openDeepLink(userInfo);
}

void NotificationManager::recordRemoteNotification(const QVariantMap& userInfo)
{
    platform::EngagementClient::shared().handleNotification(userInfo);
}

void NotificationManager::openDeepLink(const QVariantMap& userInfo)
{
    const auto link = deepLink(userInfo);
    if (!link)
        return;
    // A link without a section name is logged and dropped before it could be queued.
    if (!link->sectionName) {
        LOG_ERROR(QStringLiteral("Could not open deep link. Section: -"));
        return;
    }
    auto& manager = sharedInstance();
    // Decided once, here: a link that arrives before decoding waits for the end of loading.
    if (App::sharedInstance().isDecoded())
        manager.followDeepLink(*link);
    else
        manager.keepPending(*link);
}

void NotificationManager::handleLocalNotification(const platform::LocalNotification& notification)
{
    // The local notification is flattened into a map under these four keys for the same handler
    // that remote payloads use.
    platform::EngagementClient::shared().handleNotification({
        {QStringLiteral("identifier"), notification.identifier},
        {QStringLiteral("title"), notification.title},
        {QStringLiteral("body"), notification.body},
        {QStringLiteral("userInfo"), notification.userInfo},
    });
}

void NotificationManager::setSectionOpener(SectionOpener opener)
{
    std::lock_guard lock(mutex_);
    opener_ = std::move(opener);
}

void NotificationManager::followDeepLink(const DeepLink& link)
{
    // The lookup comes before the scheme check, so an unknown section is logged whatever its
    // scheme, while a known one with another scheme is dropped silently.
    const auto section =
        link.sectionName ? SectionManager::sharedInstance().sectionByName(*link.sectionName) : nullptr;
    if (!section) {
        LOG_ERROR(QStringLiteral("Could not open deep link. Section: ") + link.sectionName.value_or(QStringLiteral("-")));
        return;
    }
    if (link.scheme != followedScheme)
        return;
    LOG_INFO(QStringLiteral("Deep Link:\nScheme: clevertap\nPath: ") + link.path + QStringLiteral("\nQuery: ") +
             link.query.value_or(QStringLiteral("-")));
    open(section);
}

// A push that starts the app comes before the section table is read: the
// link waits for the end of loading and is looked up by name then.
void NotificationManager::keepPending(const DeepLink& link)
{
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        // Only the link that finds the list empty subscribes, so a batch adds one observer;
        // `openPending` removes it after draining.
        first = pending_.empty();
        pending_.push_back(link);
    }
    if (first)
        platform::NotificationCenter::defaultCenter().addObserver(
            this, Constants::Notifications::appDecodedSuccessfully, platform::ObserverQueue::main,
            [this](const platform::Notification&) { openPending(); });
    // Loading may have ended before the observer was added.
    if (App::sharedInstance().isDecoded())
        platform::DispatchQueue::main().async([this] { openPending(); });
}

bool NotificationManager::pendingLinksShowASection() const
{
    std::vector<DeepLink> links;
    {
        std::lock_guard lock(mutex_);
        // Without an opener, no pending link can open anything.
        if (!opener_)
            return false;
        // The links are copied under the lock, and the section lookups run outside it.
        links = pending_;
    }
    // The section screens above the launch screen as following the links in
    // order leaves them: a screen that is no anchor goes when another opens.
    std::vector<std::shared_ptr<Section>> shown;
    for (const auto& link : links) {
        const auto section =
            link.sectionName ? SectionManager::sharedInstance().sectionByName(*link.sectionName) : nullptr;
        if (!section || link.scheme != followedScheme)
            continue;
        // A link to the section already on top changes nothing.
        if (!shown.empty() && shown.back()->sectionId == section->sectionId)
            continue;
        // Worked example: with links to A (an anchor), then B (not an anchor), then C, the list
        // becomes [A], then [A,B]; at C, B is popped and C is pushed, giving [A,C].
        if (!shown.empty() && !shown.back()->anchor)
            shown.pop_back();
        const auto below = std::find_if(shown.begin(), shown.end(),
                                        [&](const auto& s) { return s->sectionId == section->sectionId; });
        // A link to a section lower in the list pops everything above it, as returning to that
        // screen would.
        if (below != shown.end())
            shown.erase(below + 1, shown.end());
        else if (SectionFactory::hasScreen(*section))
            shown.push_back(section);
    }
    return !shown.empty();
}

void NotificationManager::openPending()
{
    std::vector<DeepLink> links;
    {
        std::lock_guard lock(mutex_);
        // The swap empties `pending_` under the lock, so a link queued while these are being
        // followed starts a new batch and subscribes again.
        links.swap(pending_);
    }
    // Both the notification and the async call from `keepPending` may run this; whichever runs
    // second finds the list empty and returns here.
    if (links.empty())
        return;
    platform::NotificationCenter::defaultCenter().removeObserver(this, Constants::Notifications::appDecodedSuccessfully);
    for (const auto& link : links)
        followDeepLink(link);
}

void NotificationManager::open(const std::shared_ptr<Section>& section)
{
    SectionOpener opener;
    {
        std::lock_guard lock(mutex_);
        // The opener is copied under the lock and called outside it, so an opener that calls
        // `setSectionOpener` or queues a link does not block on the non-recursive mutex.
        opener = opener_;
    }
    if (!opener) {
        LOG_WARNING(QStringLiteral("No navigation to open the section of a deep link."));
        return;
    }
    opener(section);
}

std::optional<PushAlert> NotificationManager::foregroundAlert(const QVariantMap& userInfo)
{
    const QVariant aps = userInfo.value(QStringLiteral("aps"));
    if (aps.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap apsMap = aps.toMap();
    if (!apsMap.contains(QStringLiteral("alert")))
        return std::nullopt;
    const QVariant alert = apsMap.value(QStringLiteral("alert"));
    // A plain string alert gets the localised notifications title.
    if (isText(alert))
        return PushAlert{L10n::notifications(), alert.toString()};
    if (alert.typeId() == QMetaType::QVariantMap) {
        const QVariantMap fields = alert.toMap();
        const QVariant title = fields.value(QStringLiteral("title"));
        const QVariant body = fields.value(QStringLiteral("body"));
        // A dictionary alert needs both the title and the body as text; missing either, nothing is
        // shown.
        if (!isText(title) || !isText(body))
            return std::nullopt;
        return PushAlert{title.toString(), body.toString()};
    }
    // An alert of any other type, such as a number, still yields an alert, with both its title and
    // its message absent.
    return PushAlert{};
}

} // namespace player
