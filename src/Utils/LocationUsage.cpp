/*
 * Posts a location-usage notice naming its consumer, optionally marked as a re-ask, from the main
 * queue. A thread-local counter, raised while each Quiet lives, drops notices posted on that
 * thread.
 */
#include "Utils/LocationUsage.h"

#include "Constants/Constants.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"

#include <QVariantMap>

namespace player::LocationUsage {

namespace {
// A count rather than a flag, so nested Quiet objects keep notices off until the outermost one
// ends.
thread_local int quiet = 0;
} // namespace

Quiet::Quiet()
{
    ++quiet;
}

Quiet::~Quiet()
{
    --quiet;
}

namespace {

void postNotice(const QString& consumer, bool again)
{
    if (quiet > 0)
        return;
    QVariantMap info{{QStringLiteral("consumer"), consumer}};
    if (again)
        info.insert(againKey, true);
    // Decoders run on the loader thread; observers expect the main thread.
    platform::DispatchQueue::main().async([info] {
        platform::NotificationCenter::defaultCenter().post(Constants::Notifications::locationUsageNotification, info,
                                                           nullptr);
    });
}

} // namespace

void post(const QString& consumer)
{
    postNotice(consumer, false);
}

void postAgain(const QString& consumer)
{
    postNotice(consumer, true);
}

} // namespace player::LocationUsage
