/*
 * Keeps the process-wide notification state behind one mutex: an authorization answer that
 * overrides the PLAYER_NOTIFICATIONS environment setting, a table of scheduled work items keyed by
 * identifier, and a bounded record of what was shown. add schedules a work item on the main queue;
 * when it runs, the item leaves the pending table and calls deliver, which records the
 * notification and then sends it over D-Bus and calls the delivery handler. Handlers, flags and
 * the bus address are copied out under the lock, so callbacks and bus calls run without it held.
 */
#include "Platform/Notifications/NotificationService.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Logger.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <algorithm>
#include <limits>

namespace platform {

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

bool authorizationFromSetting()
{
    // Only the exact word "denied", after trimming and lowercasing, refuses: " Denied " refuses,
    // while "no" or an unset variable (an empty string) grants.
    return qEnvironmentVariable("PLAYER_NOTIFICATIONS").trimmed().toLower() != u"denied";
}

} // namespace

NotificationService& NotificationService::shared()
{
    // Built once, on the first call; the constructor is private, so this is the only instance.
    static NotificationService service;
    return service;
}

NotificationService::NotificationService() = default;

void NotificationService::resetForTesting()
{
    // removeAllPending takes the mutex itself, so it runs before the lock here; std::mutex is not
    // recursive, and taking it twice would deadlock.
    removeAllPending();
    std::lock_guard lock(mutex_);
    authorization_.reset();
    authorizationRequests_ = 0;
    desktopEnabled_ = false;
    reportedNoBus_ = false;
    busAddress_.reset();
    deliveryHandler_ = nullptr;
    delivered_.clear();
}

void NotificationService::requestAuthorization(AuthorizationCompletion completion)
{
    bool granted = false;
    {
        std::lock_guard lock(mutex_);
        ++authorizationRequests_;
        // Without an explicit answer, the environment is read again on each call.
        granted = authorization_.value_or(authorizationFromSetting());
    }
    if (completion)
        DispatchQueue::main().async([completion = std::move(completion), granted] { completion(granted); });
}

void NotificationService::setAuthorization(std::optional<bool> granted)
{
    std::lock_guard lock(mutex_);
    authorization_ = granted;
}

bool NotificationService::isAuthorized() const
{
    std::lock_guard lock(mutex_);
    return authorization_.value_or(authorizationFromSetting());
}

int NotificationService::authorizationRequestCount() const
{
    std::lock_guard lock(mutex_);
    return authorizationRequests_;
}

void NotificationService::add(const LocalNotification& notification, const QDateTime& fireDate,
                              AddCompletion completion)
{
    auto finish = [completion](std::optional<QString> error) {
        if (completion)
            DispatchQueue::main().async([completion, error] { completion(error); });
    };
    if (!isAuthorized()) {
        finish(QStringLiteral("Notifications are not allowed."));
        return;
    }
    // A fireDate in the past gives a negative msecsTo, which is clamped to 0, so the item runs on
    // the next turn.
    const qint64 delay = std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(fireDate));
    // The item must know itself to leave the pending table only while it is still the one there.
    auto self = std::make_shared<std::weak_ptr<DispatchWorkItem>>();
    // The item reaches itself only through a weak pointer; capturing a shared_ptr to itself would
    // form a cycle that keeps it alive.
    auto item = std::make_shared<DispatchWorkItem>([this, notification, self] {
        {
            std::lock_guard lock(mutex_);
            auto it = pending_.find(notification.identifier);
            // If two adds use the identifier "a", the second replaces the slot; should the first
            // still run, the slot holds the second, so it is not erased.
            if (it != pending_.end() && it->second == self->lock())
                pending_.erase(it);
        }
        // Called after the lock is released, because deliver takes the mutex itself.
        deliver(notification);
    });
    *self = item;
    {
        std::lock_guard lock(mutex_);
        // operator[] inserts an empty slot for a new identifier; an existing item is cancelled
        // first, so a repeated identifier leaves one pending item.
        auto& slot = pending_[notification.identifier];
        if (slot)
            slot->cancel();
        slot = item;
    }
    // asyncAfter takes int milliseconds, so a delay above INT_MAX (about 24.8 days) is cut down to
    // that.
    DispatchQueue::main().asyncAfter(int(std::min<qint64>(delay, std::numeric_limits<int>::max())), item);
    // Success means scheduled, not shown.
    finish(std::nullopt);
}

std::vector<QString> NotificationService::pendingIdentifiers() const
{
    std::lock_guard lock(mutex_);
    std::vector<QString> ids;
    for (const auto& [id, item] : pending_)
        ids.push_back(id);
    return ids;
}

void NotificationService::removeAllPending()
{
    std::lock_guard lock(mutex_);
    for (auto& [id, item] : pending_)
        item->cancel();
    pending_.clear();
}

void NotificationService::setDeliveryHandler(DeliveryHandler handler)
{
    std::lock_guard lock(mutex_);
    deliveryHandler_ = std::move(handler);
}

void NotificationService::setDesktopEnabled(bool enabled)
{
    std::lock_guard lock(mutex_);
    desktopEnabled_ = enabled;
}

void NotificationService::setBusAddress(const std::optional<QString>& address)
{
    std::lock_guard lock(mutex_);
    busAddress_ = address;
    // A new address may reach a bus, so the missing-bus warning may be logged again.
    reportedNoBus_ = false;
}

std::vector<LocalNotification> NotificationService::delivered() const
{
    std::lock_guard lock(mutex_);
    return {delivered_.begin(), delivered_.end()};
}

void NotificationService::deliver(const LocalNotification& notification)
{
    DeliveryHandler handler;
    bool toDesktop = false;
    {
        std::lock_guard lock(mutex_);
        delivered_.push_back(notification);
        // Holds at most maxKeptNotifications: the 101st one drops the oldest.
        while (delivered_.size() > maxKeptNotifications)
            delivered_.pop_front();
        handler = deliveryHandler_;
        toDesktop = desktopEnabled_;
    }
    // Both run outside the lock, so the handler may call back into the service without deadlock.
    if (toDesktop)
        sendToDesktop(notification);
    if (handler)
        handler(notification);
}

void NotificationService::sendToDesktop(const LocalNotification& notification)
{
    std::optional<QString> address;
    {
        std::lock_guard lock(mutex_);
        address = busAddress_;
    }
    // The connection name includes the address, so each address has its own named connection,
    // which Qt reuses by name.
    QDBusConnection bus = address ? QDBusConnection::connectToBus(*address, QStringLiteral("player-notifications ") + *address)
                                  : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        bool report = false;
        {
            std::lock_guard lock(mutex_);
            // Logged once, until setBusAddress or resetForTesting clears the flag.
            report = !reportedNoBus_;
            reportedNoBus_ = true;
        }
        if (report)
            LOG_WARNING(QStringLiteral("No session bus: notifications are recorded only."));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath,
                                                       notificationsService, QStringLiteral("Notify"));
    // Notify arguments in order: app name, replaces id 0 (a new notification), an empty icon,
    // summary, body, no actions, no hints, and expire timeout -1 (the server's default).
    call << AppEnvironment::displayName() << uint(0) << QString() << notification.title << notification.body
         << QStringList() << QVariantMap() << int(-1);
    // The call is asynchronous, so the caller does not wait for the desktop; the watcher deletes
    // itself once the reply arrives.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        // A failure is only logged; the notification is already recorded and passed to the
        // handler.
        if (reply.isError())
            LOG_ERROR(QStringLiteral("Could not show the notification: ") + reply.error().message());
        w->deleteLater();
    });
}

} // namespace platform
