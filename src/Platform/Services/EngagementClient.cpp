/*
 * Turns profile, event, location, push-token and notification calls into timestamped records and
 * sends each through submit. Depending on the credentials and endpoint held under one mutex,
 * submit drops a record, parks it or sends it on. Without credentials, only notifications are
 * parked, up to maxKeptRecords, and setCredentials replays them. With credentials, a record is
 * either posted as compact JSON to the endpoint or appended to an in-memory deque capped at the
 * same size. The endpoint is read from the environment at construction and can be replaced through
 * setEndpoint, which accepts only https, or http to 127.0.0.1.
 */
#include "Platform/Services/EngagementClient.h"

#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUuid>

namespace platform {

namespace {
// User-defaults key under which the per-installation profile id persists; resetForTesting leaves
// it in place.
const QString profileIdKey = QStringLiteral("EngagementProfileID");
// Both values go to the one shared HttpClient built in post.
constexpr double requestTimeout = 10.0;
constexpr double resourceTimeout = 60.0;

// Gives the name used in the JSON body and in log lines; a value outside the enum yields an empty
// string.
QString kindName(EngagementRecord::Kind kind)
{
    switch (kind) {
    case EngagementRecord::Kind::profile:
        return QStringLiteral("profile");
    case EngagementRecord::Kind::event:
        return QStringLiteral("event");
    case EngagementRecord::Kind::pushToken:
        return QStringLiteral("pushToken");
    case EngagementRecord::Kind::notification:
        return QStringLiteral("notification");
    case EngagementRecord::Kind::location:
        return QStringLiteral("location");
    }
    return {};
}

QString storedProfileId()
{
    // One profile per installation, kept across launches.
    auto& defaults = UserDefaults::standard();
    // A stored empty string counts as absent and is replaced.
    if (auto id = defaults.string(profileIdKey); id && !id->isEmpty())
        return *id;
    // A random UUID without braces and with its four hyphens removed: 36 characters become 32 hex
    // digits.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-'));
    defaults.set(profileIdKey, id);
    return id;
}

std::optional<QUrl> endpointFromEnvironment()
{
    // An unset or blank variable means no endpoint, so records stay in memory.
    const QString text = qEnvironmentVariable("PLAYER_ENGAGEMENT_ENDPOINT").trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // StrictMode turns a malformed value into an invalid URL, which setEndpoint then rejects.
    return QUrl(text, QUrl::StrictMode);
}

} // namespace

EngagementClient& EngagementClient::shared()
{
    static EngagementClient client;
    return client;
}

EngagementClient::EngagementClient()
{
    // A rejected environment value logs an error and leaves the endpoint empty; construction still
    // succeeds.
    setEndpoint(endpointFromEnvironment());
}

void EngagementClient::resetForTesting()
{
    // The stored profile id survives; with the endpoint cleared, later records go to memory.
    std::lock_guard lock(mutex_);
    accountId_.reset();
    token_.reset();
    personalization_ = false;
    records_.clear();
    pendingNotifications_.clear();
    endpoint_.reset();
}

bool EngagementClient::isAllowedEndpoint(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
}

bool EngagementClient::setEndpoint(const std::optional<QUrl>& endpoint)
{
    // The credentials travel with every request: never over plain http to another machine.
    if (endpoint && !isAllowedEndpoint(*endpoint)) {
        // A refused address also clears any earlier endpoint, so records fall back to memory
        // instead of going to the previous target.
        LOG_ERROR(QStringLiteral("The engagement service endpoint must be https; records stay in memory."));
        std::lock_guard lock(mutex_);
        endpoint_.reset();
        return false;
    }
    // A nullopt endpoint is accepted and switches to the memory store.
    std::lock_guard lock(mutex_);
    endpoint_ = endpoint;
    return true;
}

std::optional<QUrl> EngagementClient::endpoint() const
{
    std::lock_guard lock(mutex_);
    return endpoint_;
}

void EngagementClient::setCredentials(const QString& accountId, const QString& token)
{
    std::deque<EngagementRecord> pending;
    {
        std::lock_guard lock(mutex_);
        accountId_ = accountId;
        token_ = token;
        // The parked notifications are taken out under the lock and submitted after it is
        // released, since submit locks the same non-recursive mutex. Empty strings still count as
        // credentials.
        pending.swap(pendingNotifications_);
    }
    // Replayed records keep their original timestamps and go to whichever endpoint is set now.
    for (auto& record : pending)
        submit(std::move(record));
}

bool EngagementClient::hasCredentials() const
{
    std::lock_guard lock(mutex_);
    return accountId_.has_value() && token_.has_value();
}

std::optional<QString> EngagementClient::accountId() const
{
    std::lock_guard lock(mutex_);
    return accountId_;
}

void EngagementClient::enablePersonalization()
{
    std::lock_guard lock(mutex_);
    personalization_ = true;
}

bool EngagementClient::personalizationEnabled() const
{
    std::lock_guard lock(mutex_);
    return personalization_;
}

std::optional<QString> EngagementClient::profileId() const
{
    std::lock_guard lock(mutex_);
    // Reading the profile id creates and stores it on first use, but only once credentials exist.
    if (!accountId_ || !token_)
        return std::nullopt;
    return storedProfileId();
}

void EngagementClient::pushProfile(const QVariantMap& profile)
{
    submit({EngagementRecord::Kind::profile, {}, profile, QDateTime::currentDateTimeUtc()});
}

void EngagementClient::recordEvent(const QString& name, const QVariantMap& properties)
{
    submit({EngagementRecord::Kind::event, name, properties, QDateTime::currentDateTimeUtc()});
}

void EngagementClient::setLocation(double latitude, double longitude)
{
    submit({EngagementRecord::Kind::location,
            {},
            {{QStringLiteral("latitude"), latitude}, {QStringLiteral("longitude"), longitude}},
            QDateTime::currentDateTimeUtc()});
}

void EngagementClient::setPushToken(const QByteArray& token)
{
    // The token goes out as lowercase hex: bytes 0x0a 0xff become "0aff".
    submit({EngagementRecord::Kind::pushToken,
            {},
            {{QStringLiteral("token"), QString::fromLatin1(token.toHex())}},
            QDateTime::currentDateTimeUtc()});
}

void EngagementClient::handleNotification(const QVariantMap& payload)
{
    submit({EngagementRecord::Kind::notification, {}, payload, QDateTime::currentDateTimeUtc()});
}

void EngagementClient::submit(EngagementRecord record)
{
    std::unique_lock lock(mutex_);
    if (!accountId_ || !token_) {
        // A push message that launched the app comes before the account is
        // configured; it waits for the account instead of being lost.
        if (record.kind == EngagementRecord::Kind::notification) {
            LOG_DEBUG(QStringLiteral("Engagement service: no account yet, notification kept."));
            pendingNotifications_.push_back(std::move(record));
            // Capped like the memory store: the 1001st kept notification pushes out the oldest.
            while (pendingNotifications_.size() > maxKeptRecords)
                pendingNotifications_.pop_front();
            return;
        }
        LOG_DEBUG(QStringLiteral("Engagement service: no account, ") + kindName(record.kind)
                  + QStringLiteral(" dropped."));
        return;
    }
    // Names and keys only: the values may be personal.
    LOG_DEBUG(QStringLiteral("Engagement service: ") + kindName(record.kind)
              + (record.name.isEmpty() ? QString() : QStringLiteral(" \"") + record.name + QLatin1Char('"'))
              + QStringLiteral(" [") + QStringList(record.properties.keys()).join(QStringLiteral(", "))
              + QLatin1Char(']'));
    if (endpoint_) {
        // Copies are taken so the lock can be released before posting; the HTTP send and the
        // profile-id lookup run without holding mutex_.
        const QUrl endpoint = *endpoint_;
        const QString accountId = *accountId_;
        const QString token = *token_;
        lock.unlock();
        post(endpoint, record, accountId, token, storedProfileId());
        return;
    }
    // No endpoint: the record stays in memory, newest 1000 kept, readable through records().
    records_.push_back(std::move(record));
    while (records_.size() > maxKeptRecords)
        records_.pop_front();
}

void EngagementClient::post(const QUrl& endpoint, const EngagementRecord& record, const QString& accountId,
                            const QString& token, const QString& profileId) const
{
    // The token travels only in a header, not in the body; profile is the stored installation id.
    const QJsonObject body{
        {QStringLiteral("kind"), kindName(record.kind)},
        {QStringLiteral("name"), record.name},
        {QStringLiteral("properties"), QJsonObject::fromVariantMap(record.properties)},
        {QStringLiteral("time"), record.time.toString(Qt::ISODateWithMs)},
        {QStringLiteral("account"), accountId},
        {QStringLiteral("profile"), profileId},
    };
    HttpRequest request;
    request.url = endpoint;
    request.method = QStringLiteral("POST");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.headers = {{"Content-Type", "application/json"},
                       {"X-Account-Id", accountId.toUtf8()},
                       {"X-Account-Token", token.toUtf8()}};
    // Only the status matters: the cache is bypassed, status validation is on, and the body read
    // is limited to the status-only size.
    request.cachePolicy = CachePolicy::reloadIgnoringLocalCacheData;
    request.validateStatus = true;
    request.maxBodyBytes = HttpRequest::statusOnlyMaxBodyBytes;
    // Built once and shared by every post, whatever endpoint each uses.
    static const HttpClient client(requestTimeout, resourceTimeout);
    const QString kind = kindName(record.kind);
    // The callback captures only the kind name, so a failed delivery is logged without the
    // record's values or the credentials.
    client.send(request, [kind](const HttpResponse& response) {
        if (!response.ok())
            LOG_WARNING(QStringLiteral("Could not deliver to the engagement service: ") + kind + QLatin1Char('.'));
    });
}

std::vector<EngagementRecord> EngagementClient::records() const
{
    std::lock_guard lock(mutex_);
    // A copy, oldest first, taken under the lock.
    return {records_.begin(), records_.end()};
}

} // namespace platform
