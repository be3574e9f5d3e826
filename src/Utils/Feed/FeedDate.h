#pragma once

#include <QDateTime>
#include <QStringView>
#include <optional>

namespace player {

// Reads the dates feeds carry, in UTC: RFC 3339 ("2024-03-05T09:30:00+01:00",
// also with a space for the "T", no seconds, a fraction or no zone) and
// RFC 822 ("Tue, 05 Mar 2024 09:30:00 GMT", also without weekday or seconds,
// with a two-digit year, a full month name or a named zone). A date without
// a zone, or with a named zone nobody agrees on, is taken as UTC.
std::optional<QDateTime> parseFeedDate(QStringView text);

} // namespace player
