#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {

struct Notification {
    QString name;
    QVariantMap userInfo;
    const void* object = nullptr;
};

// Where an observer's block runs: on the thread that posts, or on the main queue.
enum class ObserverQueue { posting, main };

class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;
    using ObserverId = quint64;

    static NotificationCenter& defaultCenter();

    // `owner` groups observations for removal; it is never dereferenced.
    ObserverId addObserver(const void* owner, const QString& name, ObserverQueue queue, Block block);
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const QString& name);
    void removeObserverId(ObserverId id);

    // An observer removed while a post is under way is not called afterwards,
    // also when its block was already queued on the main queue.
    void post(const QString& name, const QVariantMap& userInfo = {}, const void* object = nullptr);

    void resetForTesting();

private:
    struct Entry {
        ObserverId id;
        const void* owner;
        QString name;
        ObserverQueue queue;
        std::shared_ptr<Block> block;
    };
    bool isRegistered(ObserverId id) const;

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    ObserverId nextId_ = 1;
};

} // namespace platform
