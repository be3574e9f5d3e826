#pragma once

#include "support/AppFileWriter.h"

#include <QString>
#include <optional>

namespace testsupport {

// The notification block: a first text and, only when that is present, a second.
void writeNotificationBlock(AppFileWriter& w, const std::optional<QString>& first,
                            const std::optional<QString>& second = std::nullopt);

} // namespace testsupport
