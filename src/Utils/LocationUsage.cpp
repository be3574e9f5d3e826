#include "Utils/LocationUsage.h"

#include "Constants/Constants.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"

#include <QVariantMap>

namespace player::LocationUsage {

namespace {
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

void post(const QString& consumer)
{
    if (quiet > 0)
        return;
    // Decoders run on the loader thread; observers expect the main thread.
    platform::DispatchQueue::main().async([consumer] {
        platform::NotificationCenter::defaultCenter().post(Constants::Notifications::locationUsageNotification,
                                                           QVariantMap{{QStringLiteral("consumer"), consumer}},
                                                           nullptr);
    });
}

} // namespace player::LocationUsage
