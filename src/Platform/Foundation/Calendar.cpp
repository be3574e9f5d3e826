/*
 * Works out calendar days in one time zone using ICU offsets, independent of Qt's zone handling.
 * `day` shifts a UTC moment by the zone's offset and counts whole days from the epoch.
 * `startOfDay` goes the other way and then nudges the result around offset changes. A process-wide
 * fixed "now" and an ICU default zone can be swapped in for tests.
 */
#include "Platform/Foundation/Calendar.h"

#include <QTimeZone>
#include <mutex>
#include <unicode/timezone.h>

namespace platform {

namespace {

// The number of milliseconds in one day.
constexpr qint64 dayMilliseconds = 86'400'000;
// Zone offsets and their changes come in quarter hours.
constexpr qint64 quarterHour = 900'000;
// The Julian day of the epoch turns a count of days since 1970 into a `QDate`.
const qint64 epochJulianDay = QDate(1970, 1, 1).toJulianDay();

std::mutex nowMutex;
std::optional<QDateTime>& fixedNow()
{
    // When set, `now` returns this moment instead of the clock.
    static std::optional<QDateTime> moment;
    return moment;
}

// Rounds toward negative infinity. For example, floorDiv(-1, 86400000) is -1, one day before the
// epoch, where plain division gives 0.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

} // namespace

// Keeps the ICU type out of the header.
struct Calendar::Zone {
    std::unique_ptr<icu::TimeZone> zone;
};

// Copies ICU's default zone at construction. Later changes to the default do not reach this
// object.
Calendar::Calendar() : zone_(std::make_unique<Zone>(Zone{std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault())}))
{
}

Calendar::Calendar(const QString& timeZoneIdentifier) : zone_(std::make_unique<Zone>())
{
    const QByteArray id = timeZoneIdentifier.toUtf8();
    zone_->zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData())));
    // ICU answers an unknown id with the "Etc/Unknown" zone rather than failing.
    if (!zone_->zone || *zone_->zone == icu::TimeZone::getUnknown())
        zone_->zone.reset(icu::TimeZone::createDefault());
}

Calendar::~Calendar() = default;

// Each copy owns its own clone of the zone.
Calendar::Calendar(const Calendar& other)
    : zone_(std::make_unique<Zone>(Zone{std::unique_ptr<icu::TimeZone>(other.zone_->zone->clone())}))
{
}

Calendar& Calendar::operator=(const Calendar& other)
{
    if (this != &other)
        zone_->zone.reset(other.zone_->zone->clone());
    return *this;
}

int Calendar::offsetAt(double utcMilliseconds) const
{
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // With `false`, the moment is taken as UTC. The offset is raw plus daylight milliseconds, and
    // it is 0 (UTC) when ICU fails.
    zone_->zone->getOffset(utcMilliseconds, false, raw, dst, status);
    return U_FAILURE(status) ? 0 : raw + dst;
}

QDate Calendar::day(const QDateTime& moment) const
{
    if (!moment.isValid())
        return {};
    const qint64 utc = moment.toMSecsSinceEpoch();
    // For example, 23:30 UTC on 1 January in a +1h zone gives local 00:30, so the day is 2
    // January.
    const qint64 local = utc + offsetAt(double(utc));
    return QDate::fromJulianDay(epochJulianDay + floorDiv(local, dayMilliseconds));
}

QDateTime Calendar::startOfDay(const QDate& day) const
{
    if (!day.isValid())
        return {};
    const qint64 localMidnight = (day.toJulianDay() - epochJulianDay) * dayMilliseconds;
    // The first guess takes the offset at the local midnight read as UTC. The second repeats it at
    // that guess. For example, in a +2h zone both steps give local midnight minus two hours.
    qint64 utc = localMidnight - offsetAt(double(localMidnight));
    utc = localMidnight - offsetAt(double(utc));
    auto dayOf = [this](qint64 ms) { return this->day(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())); };
    // Around a change of offset the guess may miss: a midnight that happens twice
    // starts the day at its first time, one that is skipped at the first moment after.
    for (int i = 0; i < 96 && dayOf(utc - quarterHour) == day; ++i)
        utc -= quarterHour;
    // Steps forward while the moment still lies on an earlier day, which happens when midnight is
    // skipped.
    for (int i = 0; i < 96 && dayOf(utc) < day; ++i)
        utc += quarterHour;
    return QDateTime::fromMSecsSinceEpoch(utc, QTimeZone::utc());
}

bool Calendar::isDate(const QDateTime& moment, const QDateTime& inSameDayAs) const
{
    const QDate a = day(moment);
    // An invalid moment never matches, even another invalid one.
    return a.isValid() && a == day(inSameDayAs);
}

QDateTime Calendar::now()
{
    std::lock_guard lock(nowMutex);
    // Returns the fixed moment if one is set, otherwise the current UTC time.
    return fixedNow() ? *fixedNow() : QDateTime::currentDateTimeUtc();
}

void Calendar::setNowForTesting(std::optional<QDateTime> moment)
{
    std::lock_guard lock(nowMutex);
    fixedNow() = std::move(moment);
}

// Replaces ICU's process-wide default zone. Calendars built afterwards with the default
// constructor use it, while existing ones keep their own copy.
void Calendar::setDeviceTimeZoneForTesting(const std::optional<QString>& identifier)
{
    if (!identifier) {
        // Passing none goes back to the zone the host reports.
        icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
        return;
    }
    const QByteArray id = identifier->toUtf8();
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData())));
}

} // namespace platform
