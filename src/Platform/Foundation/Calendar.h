#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

namespace platform {

// The Gregorian calendar in one time zone: which local day a moment falls on
// and when a local day starts. A default-made calendar takes the device's time
// zone at that moment. Not shared between threads.
class Calendar {
public:
    Calendar();
    // An Olson id ("Europe/Madrid") or one ICU knows ("GMT+2"); the device's zone when unknown.
    explicit Calendar(const QString& timeZoneIdentifier);
    ~Calendar();
    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar& other);

    // The local day of a moment; invalid for an invalid moment.
    QDate day(const QDateTime& moment) const;
    // The first moment of a local day (later than midnight where midnight is skipped);
    // invalid for an invalid day.
    QDateTime startOfDay(const QDate& day) const;
    QDateTime startOfDay(const QDateTime& moment) const { return startOfDay(day(moment)); }
    bool isDate(const QDateTime& moment, const QDateTime& inSameDayAs) const;

    // The current moment; tests may fix it.
    static QDateTime now();
    static void setNowForTesting(std::optional<QDateTime> moment);
    // Sets the device's time zone for the process (none: the host's own again).
    static void setDeviceTimeZoneForTesting(const std::optional<QString>& identifier);

private:
    int offsetAt(double utcMilliseconds) const;

    struct Zone;
    std::unique_ptr<Zone> zone_;
};

} // namespace platform
