#pragma once

#include <QString>

namespace player::LocationUsage {

// Tells the location service that `consumer` needs the device position.
// Safe from any thread: the notification is posted from the main queue.
void post(const QString& consumer);
// The same from a screen that asks again while it stays shown: the service
// paces these after failed requests.
void postAgain(const QString& consumer);
// The notice's key that marks it as such a re-ask.
inline const QString againKey = QStringLiteral("again");

// While one lives, post() does nothing on its thread: for records decoded a
// second time from bytes whose first decoding has told the service already.
class Quiet {
public:
    Quiet();
    ~Quiet();
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;
};

} // namespace player::LocationUsage
