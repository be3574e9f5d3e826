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
// client and requests are dropped.
// Requests are kept in memory (the newest ones only) and logged at debug
// level without their values.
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

    // What the memory transport holds, oldest first.
    std::vector<EngagementRecord> records() const;

    static constexpr size_t maxKeptRecords = 1000;

private:
    EngagementClient();
    void submit(EngagementRecord record);

    mutable std::mutex mutex_;
    std::optional<QString> accountId_;
    std::optional<QString> token_; // in memory only
    bool personalization_ = false;
    std::deque<EngagementRecord> records_;
};

} // namespace platform
