#include "Platform/Services/EngagementClient.h"

#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/UserDefaults.h"

#include <QStringList>
#include <QUuid>

namespace platform {

namespace {
const QString profileIdKey = QStringLiteral("EngagementProfileID");

QString kindName(EngagementRecord::Kind kind)
{
    switch (kind) {
    case EngagementRecord::Kind::profile:
        return QStringLiteral("profile");
    case EngagementRecord::Kind::event:
        return QStringLiteral("event");
    case EngagementRecord::Kind::pushToken:
        return QStringLiteral("push token");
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
    if (auto id = defaults.string(profileIdKey); id && !id->isEmpty())
        return *id;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-'));
    defaults.set(profileIdKey, id);
    return id;
}

} // namespace

EngagementClient& EngagementClient::shared()
{
    static EngagementClient client;
    return client;
}

EngagementClient::EngagementClient() = default;

void EngagementClient::resetForTesting()
{
    std::lock_guard lock(mutex_);
    accountId_.reset();
    token_.reset();
    personalization_ = false;
    records_.clear();
}

void EngagementClient::setCredentials(const QString& accountId, const QString& token)
{
    std::lock_guard lock(mutex_);
    accountId_ = accountId;
    token_ = token;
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
    std::lock_guard lock(mutex_);
    if (!accountId_ || !token_) {
        LOG_DEBUG(QStringLiteral("Engagement service: no account, ") + kindName(record.kind)
                  + QStringLiteral(" dropped."));
        return;
    }
    // Names and keys only: the values may be personal.
    LOG_DEBUG(QStringLiteral("Engagement service: ") + kindName(record.kind)
              + (record.name.isEmpty() ? QString() : QStringLiteral(" \"") + record.name + QLatin1Char('"'))
              + QStringLiteral(" [") + QStringList(record.properties.keys()).join(QStringLiteral(", "))
              + QLatin1Char(']'));
    records_.push_back(std::move(record));
    while (records_.size() > maxKeptRecords)
        records_.pop_front();
}

std::vector<EngagementRecord> EngagementClient::records() const
{
    std::lock_guard lock(mutex_);
    return {records_.begin(), records_.end()};
}

} // namespace platform
