/*
 * Tests the platform Calendar, which maps moments to local days and day starts in a named time
 * zone. Cases show a calendar keeping the zone it was built with even after the device zone
 * changes. Tests can also set the device zone and the clock. An unknown zone falls back to the
 * default calendar, and invalid inputs give invalid results.
 */
#include "Platform/Foundation/Calendar.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using platform::Calendar;

namespace {

// Builds a UTC moment so expected values do not depend on the machine's zone.
QDateTime utc(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone::utc());
}

TEST(CalendarTest, LocalDaysFollowTheTimeZone)
{
    struct Case {
        const char* zone;
        QDateTime moment;
        QDate day;
        QDateTime start;
    };
    // Etc/GMT+5 is five hours behind UTC, so 03:00 UTC on 1 January is still 31 December locally,
    // and that day began at 05:00 UTC.
    const Case cases[] = {
        // Two hours ahead: late evening in UTC is already the next day.
        {"Etc/GMT-2", utc(2021, 3, 14, 23, 30), QDate(2021, 3, 15), utc(2021, 3, 14, 22)},
        {"Etc/GMT-2", utc(2021, 3, 14, 21, 59), QDate(2021, 3, 14), utc(2021, 3, 13, 22)},
        {"Etc/GMT+5", utc(2021, 1, 1, 3), QDate(2020, 12, 31), utc(2020, 12, 31, 5)},
        // Before 1970 the day count is negative.
        {"UTC", utc(1969, 12, 31, 23, 59), QDate(1969, 12, 31), utc(1969, 12, 31)},
        // The day summer time starts (at 2:00) still starts at midnight.
        {"Europe/Madrid", utc(2021, 3, 28, 12), QDate(2021, 3, 28), utc(2021, 3, 27, 23)},
        // Here midnight was skipped: the day starts at 1:00.
        {"America/Sao_Paulo", utc(2018, 11, 4, 12), QDate(2018, 11, 4), utc(2018, 11, 4, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const Calendar calendar{QString::fromLatin1(c.zone)};
        EXPECT_EQ(calendar.day(c.moment), c.day);
        EXPECT_EQ(calendar.startOfDay(c.moment), c.start);
        EXPECT_EQ(calendar.startOfDay(c.day), c.start);
        // Each moment shares a day with its day's start but not with the second before it.
        EXPECT_TRUE(calendar.isDate(c.moment, c.start));
        EXPECT_FALSE(calendar.isDate(c.moment, c.start.addSecs(-1)));
    }
}

TEST(CalendarTest, TheDeviceZoneAndClockCanBeSetForTests)
{
    Calendar::setDeviceTimeZoneForTesting(QStringLiteral("Etc/GMT-2"));
    // 23:00 UTC on 31 January is already 1 February two hours ahead.
    Calendar::setNowForTesting(utc(2021, 1, 31, 23));
    EXPECT_EQ(Calendar().day(Calendar::now()), QDate(2021, 2, 1));
    // A calendar keeps the zone it was made with.
    const Calendar madeBefore;
    Calendar::setDeviceTimeZoneForTesting(QStringLiteral("UTC"));
    EXPECT_EQ(madeBefore.day(Calendar::now()), QDate(2021, 2, 1));
    EXPECT_EQ(Calendar().day(Calendar::now()), QDate(2021, 1, 31));
    Calendar::setDeviceTimeZoneForTesting(std::nullopt);
    Calendar::setNowForTesting(std::nullopt);
    // With the override cleared, now() follows the real clock to within five seconds.
    EXPECT_LT(std::abs(Calendar::now().secsTo(QDateTime::currentDateTimeUtc())), 5);
}

TEST(CalendarTest, AnUnknownZoneOrInvalidDayGivesNoGarbage)
{
    const Calendar calendar{QStringLiteral("Not/AZone")};
    // An unknown zone gives the same day as a default-built calendar.
    EXPECT_EQ(calendar.day(utc(2021, 6, 1, 12)), Calendar().day(utc(2021, 6, 1, 12)));
    EXPECT_FALSE(calendar.startOfDay(QDate()).isValid());
    EXPECT_FALSE(calendar.day(QDateTime()).isValid());
    EXPECT_FALSE(calendar.isDate(QDateTime(), QDateTime()));
}

} // namespace
