#pragma once

#include <QString>

namespace player::LocationUsage {

// Tells the location service that `consumer` needs the device position.
// Safe from any thread: the notification is posted from the main queue.
void post(const QString& consumer);

} // namespace player::LocationUsage
