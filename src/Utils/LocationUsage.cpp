#include "Utils/LocationUsage.h"

#include "Constants/Constants.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"

#include <QVariantMap>

namespace player::LocationUsage {

void post(const QString& consumer)
{
    // Decoders run on the loader thread; observers expect the main thread.
    platform::DispatchQueue::main().async([consumer] {
        platform::NotificationCenter::defaultCenter().post(Constants::Notifications::locationUsageNotification,
                                                           QVariantMap{{QStringLiteral("consumer"), consumer}},
                                                           nullptr);
    });
}

} // namespace player::LocationUsage
