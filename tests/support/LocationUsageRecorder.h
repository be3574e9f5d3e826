#pragma once

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

namespace testsupport {

// Records the consumers of the location-usage notices posted while it lives,
// and whether each reached its observers on the main thread.
class LocationUsageRecorder {
public:
    LocationUsageRecorder()
    {
        // Notices still queued from earlier work are not this recorder's.
        drain();
        platform::NotificationCenter::defaultCenter().addObserver(
            this, QStringLiteral("LocationUsageNotification"), platform::ObserverQueue::posting,
            [this](const platform::Notification& n) {
                consumers << n.userInfo.value(QStringLiteral("consumer")).toString();
                allOnMain = allOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
            });
    }
    ~LocationUsageRecorder() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    LocationUsageRecorder(const LocationUsageRecorder&) = delete;
    LocationUsageRecorder& operator=(const LocationUsageRecorder&) = delete;

    // Runs the main queue until what was posted to it before this call has run.
    QStringList drain()
    {
        bool drained = false;
        platform::DispatchQueue::main().async([&] { drained = true; });
        platform::runMainLoopUntil([&] { return drained; });
        return consumers;
    }

    QStringList consumers;
    bool allOnMain = true;
};

} // namespace testsupport
