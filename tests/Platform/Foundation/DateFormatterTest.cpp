/*
 * Tests the date formatter against one fixed UTC instant. Each test configures a fresh formatter
 * with a pattern, a locale identifier and a time zone. It then checks that string() renders the
 * instant and that date() reads the text back to the same instant. date() returns an empty
 * optional when the text or the setup does not fit. The setters are called in different orders
 * across tests, so the results must not depend on that order.
 */
#include "Platform/Foundation/DateFormatter.h"

#include <gtest/gtest.h>

using platform::DateFormatter;

namespace {
// Tuesday 15 November 1994, 08:12:31 UTC.
const QDateTime knownDate = QDateTime(QDate(1994, 11, 15), QTime(8, 12, 31), Qt::UTC);
} // namespace

TEST(DateFormatterTest, PatternsRoundTripAKnownDate)
{
    struct Case {
        const char* pattern;
        const char* locale;
        const char* zone;
        const char* text;
    };
    // The zone rows shift the same 08:12:31 UTC: Madrid is an hour ahead in November (9:12:31),
    // and New York is five hours behind (03:12:31).
    const Case cases[] = {
        {"EEE, dd MMM yyyy HH:mm:ss z", "en_US", "GMT", "Tue, 15 Nov 1994 08:12:31 GMT"},
        {"yyyy-MM-dd H:m:s", "en_US", "UTC", "1994-11-15 8:12:31"},
        {"yyyy-MM-dd H:m:s", "en_US", "Europe/Madrid", "1994-11-15 9:12:31"},
        {"dd/MM/yyyy - HH:mm:ss", "es_ES", "America/New_York", "15/11/1994 - 03:12:31"},
        {"EEEE d MMMM yyyy HH:mm:ss", "es_ES", "UTC", "martes 15 noviembre 1994 08:12:31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        DateFormatter formatter;
        formatter.setPattern(c.pattern);
        formatter.setLocaleIdentifier(c.locale);
        ASSERT_TRUE(formatter.setTimeZone(c.zone));
        EXPECT_EQ(formatter.string(knownDate), QString::fromUtf8(c.text));
        // The parse applies the formatter's zone in reverse, so it must yield exactly knownDate.
        EXPECT_EQ(formatter.date(QString::fromUtf8(c.text)), knownDate);
    }
}

TEST(DateFormatterTest, MinutePatternDropsTheSeconds)
{
    DateFormatter formatter;
    formatter.setPattern("dd/MM/yyyy - HH:mm");
    formatter.setLocaleIdentifier("es_ES");
    formatter.setTimeZone("GMT");
    EXPECT_EQ(formatter.string(knownDate), "15/11/1994 - 08:12");
    // With no seconds field the parse lands on 08:12:00, which is 31 seconds before knownDate.
    EXPECT_EQ(formatter.date("15/11/1994 - 08:12"), knownDate.addSecs(-31));
}

TEST(DateFormatterTest, ParsingNeedsTheWholeTextToMatch)
{
    DateFormatter formatter;
    formatter.setLocaleIdentifier("en_US");
    formatter.setTimeZone("UTC");
    formatter.setPattern("yyyy-MM-dd H:m:s");
    // Single-letter H reads the two-digit "08" as well.
    EXPECT_EQ(formatter.date("1994-11-15 08:12:31"), knownDate); // wider fields read too
    // Empty text, a missing time, trailing text, the wrong separators and an out-of-range month
    // and day must each give no value.
    for (const char* bad : {"", "1994-11-15", "1994-11-15 8:12:31 extra", "15/11/1994 8:12:31", "1994-13-40 8:12:31"})
        EXPECT_FALSE(formatter.date(bad).has_value()) << bad;

    formatter.setPattern("EEE, dd MMM yyyy HH:mm:ss z");
    // A full weekday name, dashes and a two-digit year do not fit "EEE, dd MMM yyyy".
    EXPECT_FALSE(formatter.date("Tuesday, 15-Nov-94 08:12:31 GMT").has_value());
}

TEST(DateFormatterTest, WithoutAPatternNothingIsFormattedOrParsed)
{
    DateFormatter formatter;
    // With no pattern set, the output is an empty string, and an unknown zone name makes
    // setTimeZone return false.
    EXPECT_EQ(formatter.string(knownDate), "");
    EXPECT_FALSE(formatter.date("1994").has_value());
    EXPECT_FALSE(formatter.setTimeZone("Not/AZone"));
}

TEST(DateFormatterTest, WeekdaySymbolsStartOnSunday)
{
    DateFormatter formatter;
    formatter.setLocaleIdentifier("en_US");
    EXPECT_EQ(formatter.shortWeekdaySymbols(), (QStringList{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
    EXPECT_EQ(formatter.weekdaySymbols().first(), "Sunday");
    EXPECT_EQ(formatter.veryShortWeekdaySymbols(), (QStringList{"S", "M", "T", "W", "T", "F", "S"}));
    formatter.setLocaleIdentifier("es_ES");
    // Index 1 is still Monday under es_ES, so the list stays Sunday-first after the locale
    // changes.
    EXPECT_EQ(formatter.shortWeekdaySymbols().at(1), "lun");
}
