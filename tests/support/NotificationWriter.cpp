/*
 * Writes the notification block: the first text, then the second only when the first is present
 * and non-empty.
 */
#include "support/NotificationWriter.h"

namespace testsupport {

void writeNotificationBlock(AppFileWriter& w, const std::optional<QString>& first,
                            const std::optional<QString>& second)
{
    w.string(first);
    if (first && !first->isEmpty())
        w.string(second);
}

} // namespace testsupport
