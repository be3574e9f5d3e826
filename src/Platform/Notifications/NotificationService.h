#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

class DispatchWorkItem;

struct LocalNotification {
    // A request with the identifier of a pending one replaces it.
    QString identifier;
    QString title;
    QString body;
    QVariantMap userInfo;
};

// The user's notifications: permission, and local notifications shown by the
// desktop's notification service (freedesktop, over the session D-Bus).
// Every notification shown is also recorded, so tests and tools can see it.
// Used on the main thread; completions and the delivery handler run there.
class NotificationService {
public:
    using AuthorizationCompletion = std::function<void(bool granted)>;
    using AddCompletion = std::function<void(const std::optional<QString>& error)>;
    using DeliveryHandler = std::function<void(const LocalNotification&)>;

    static NotificationService& shared();
    // Back to the settings, no desktop, nothing pending, recorded or counted.
    void resetForTesting();

    // A desktop has no permission prompt: the answer is the setting
    // PLAYER_NOTIFICATIONS ("denied" refuses, anything else grants) unless
    // setAuthorization has decided it. The answer comes on a later turn of the
    // main queue.
    void requestAuthorization(AuthorizationCompletion completion);
    void setAuthorization(std::optional<bool> granted);
    bool isAuthorized() const;
    int authorizationRequestCount() const;

    // Shows the notification at `fireDate` (on the next turn of the main queue
    // when that has passed). Refused, with an error, when permission is denied.
    void add(const LocalNotification& notification, const QDateTime& fireDate, AddCompletion completion = {});
    std::vector<QString> pendingIdentifiers() const;
    void removeAllPending();

    // Called with every notification shown, as a phone tells the running app.
    void setDeliveryHandler(DeliveryHandler handler);

    // Whether shown notifications go to the desktop (on by default). Without a
    // session bus they are only recorded, after one log line.
    void setDesktopEnabled(bool enabled);
    // The bus to use in place of the session bus (absent: the session bus).
    void setBusAddress(const std::optional<QString>& address);

    // The notifications shown, oldest first (the newest ones only).
    std::vector<LocalNotification> delivered() const;
    static constexpr size_t maxKeptNotifications = 100;

private:
    NotificationService();
    void deliver(const LocalNotification& notification);
    void sendToDesktop(const LocalNotification& notification);

    mutable std::mutex mutex_;
    std::optional<bool> authorization_;
    int authorizationRequests_ = 0;
    bool desktopEnabled_ = true;
    bool reportedNoBus_ = false;
    std::optional<QString> busAddress_;
    std::map<QString, std::shared_ptr<DispatchWorkItem>> pending_;
    DeliveryHandler deliveryHandler_;
    std::deque<LocalNotification> delivered_;
};

} // namespace platform
