#pragma once

#include <QString>
#include <optional>

namespace player::CollectionDates {

// Reads "yyyy-MM-dd H:m:s" (hour, minute and second of one or two digits) in
// the device time zone; the whole text must match. Unix seconds.
std::optional<double> parseConditionDate(const QString& text);

// "dd/MM/yyyy - HH:mm" in the device time zone.
QString displayText(double unixSeconds);

} // namespace player::CollectionDates
