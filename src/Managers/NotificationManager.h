#pragma once

#include "Protocols/Decodable.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {
struct LocalNotification;
}

namespace player {

class Section;

// The alert shown for a push message that arrives while the app runs.
struct PushAlert {
    std::optional<QString> title;
    std::optional<QString> message;
    bool operator==(const PushAlert&) const = default;
};

// A deep link of a push message: a section to open, named by the last
// component of the link's path.
struct DeepLink {
    std::optional<QString> scheme;
    QString path;
    std::optional<QString> query;
    std::optional<QString> sectionName;
};

// Notifications: the notification block of the app file, permission, the
// device token's registration with the service and the deep links of push
// messages.
class NotificationManager : public Decodable {
public:
    // Opens a section on the root navigation stack; set by the navigation.
    using SectionOpener = std::function<void(const std::shared_ptr<Section>&)>;

    static NotificationManager& sharedInstance();
    // Forgets pending links, the opener and the block's flag.
    void resetForTesting();

    // The notification block; asks for notifications. Always true.
    bool decode(BinaryReader& reader) override;
    bool notificationsEnabled() const { return notificationsEnabled_.load(); }

    // Queues the permission request and the remote registration on the main
    // queue and returns at once.
    void registerNotifications();

    // Main thread. Hands the token to the engagement service and uploads it
    // when it is new, changed or not yet uploaded.
    void registerDeviceToken(const std::optional<QByteArray>& deviceToken);
    void storeFCMToken(const QString& token);

    // Main thread. Hands the payload to the engagement service and follows its
    // deep link ("wzrk_dl"). A link that comes before loading has finished
    // waits for it and is looked up then.
    static void handleRemoteNotification(const QVariantMap& userInfo);
    // The two halves of it, for a message whose link waits for its alert: the
    // service hears of a message as it arrives, whatever becomes of the alert.
    static void recordRemoteNotification(const QVariantMap& userInfo);
    static void openDeepLink(const QVariantMap& userInfo);
    static void handleLocalNotification(const platform::LocalNotification& notification);

    void setSectionOpener(SectionOpener opener);
    // Any thread, once the section table is read. Whether the links waiting for
    // the end of loading will leave a section's screen shown when they are followed.
    bool pendingLinksShowASection() const;

    // Each byte as two lower-case hexadecimal digits.
    static QString tokenText(const QByteArray& token);
    // Enough of a token to tell tokens apart in a log, never the whole of it.
    static QString shortToken(const QString& tokenText);
    // The deep link of a payload; absent when there is none or it is no URL.
    static std::optional<DeepLink> deepLink(const QVariantMap& userInfo);
    // What to show for a push message that arrives while the app runs:
    // nothing, or an alert whose title and message may be absent.
    static std::optional<PushAlert> foregroundAlert(const QVariantMap& userInfo);

private:
    NotificationManager() = default;
    void followDeepLink(const DeepLink& link);
    void keepPending(const DeepLink& link);
    void openPending();
    void open(const std::shared_ptr<Section>& section);

    std::atomic<bool> notificationsEnabled_{false};
    mutable std::mutex mutex_;
    SectionOpener opener_;
    std::vector<DeepLink> pending_;
};

} // namespace player
