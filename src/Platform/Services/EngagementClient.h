#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

// One request to the engagement and analytics service.
struct EngagementRecord {
    enum class Kind { profile, event, pushToken, notification, location };
    Kind kind = Kind::event;
    QString name;           // the event's name; empty for other kinds
    QVariantMap properties; // event properties, profile fields, payload or position
    QDateTime time;
};

// Client of the engagement and analytics service. Every request acts for the
// account whose credentials were set last; without credentials there is no
// client and requests are dropped, except notification payloads, which are
// kept and handed over once credentials are set.
//
// Where requests go is a setting: with no endpoint they are kept in memory
// (the newest ones only); with one, each is posted there as JSON. Either way
// they are logged at debug level by name and keys, never with their values.
// The endpoint comes from the environment variable PLAYER_ENGAGEMENT_ENDPOINT
// and must be https (plain http only to 127.0.0.1).
class EngagementClient {
public:
    static EngagementClient& shared();
    void resetForTesting();

    void setCredentials(const QString& accountId, const QString& token);
    bool hasCredentials() const;
    std::optional<QString> accountId() const;
    void enablePersonalization();
    bool personalizationEnabled() const;

    void pushProfile(const QVariantMap& profile);
    // The service's id of this installation's profile; absent without credentials.
    std::optional<QString> profileId() const;
    void recordEvent(const QString& name, const QVariantMap& properties);
    void setLocation(double latitude, double longitude);
    void setPushToken(const QByteArray& token);
    void handleNotification(const QVariantMap& payload);

    // False, with an error line, when the address is not allowed; requests then stay in memory.
    bool setEndpoint(const std::optional<QUrl>& endpoint);
    std::optional<QUrl> endpoint() const;
    static bool isAllowedEndpoint(const QUrl& url);

    // What the memory transport holds, oldest first.
    std::vector<EngagementRecord> records() const;

    static constexpr size_t maxKeptRecords = 1000;

private:
    EngagementClient();
    void submit(EngagementRecord record);
    void post(const QUrl& endpoint, const EngagementRecord& record, const QString& accountId,
              const QString& token, const QString& profileId) const;

    mutable std::mutex mutex_;
    std::optional<QString> accountId_;
    std::optional<QString> token_; // in memory only
    bool personalization_ = false;
    std::optional<QUrl> endpoint_;
    std::deque<EngagementRecord> records_;
    std::deque<EngagementRecord> pendingNotifications_;
};

} // namespace platform
