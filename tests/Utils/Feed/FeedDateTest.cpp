/*
 * Tests reading feed dates in their RFC 3339 and RFC 822 forms, loose variants included, into a
 * UTC time, and refusing impossible dates and trailing text.
 */
#include "Utils/Feed/FeedDate.h"

#include <gtest/gtest.h>

using player::parseFeedDate;

TEST(FeedDateTest, ReadsBothFormsWithTheirRealWorldVariants)
{
    const struct {
        const char* text;
        // UTC, or null when the text is no date.
        const char* expected;
    } cases[] = {
        // RFC 3339
        {"2024-03-05T09:30:00Z", "2024-03-05 09:30:00"},
        {"2024-03-05T09:30:00+01:00", "2024-03-05 08:30:00"},
        {"2024-03-05t09:30:00z", "2024-03-05 09:30:00"},
        {"2024-03-05 09:30:00-0230", "2024-03-05 12:00:00"},
        {"2024-03-05T09:30Z", "2024-03-05 09:30:00"},
        {"2024-03-05T09:30:59.999999+00:00", "2024-03-05 09:30:59"},
        {"2024-03-05T09:30:00", "2024-03-05 09:30:00"},
        {"2024-03-05", "2024-03-05 00:00:00"},
        {" 2024-03-05T00:30:00+01:00\n", "2024-03-04 23:30:00"},
        {"2016-12-31T23:59:60Z", "2016-12-31 23:59:59"},
        {"2024-02-30T10:00:00Z", nullptr},
        {"2024-03-05T25:00:00Z", nullptr},
        {"2024-03-05T09:30:00+01:00 and more", nullptr},
        {"2024-03-05T09:30:00.Z", nullptr},
        // RFC 822
        {"Tue, 05 Mar 2024 09:30:00 GMT", "2024-03-05 09:30:00"},
        {"Tue, 5 Mar 2024 09:30:00 +0200", "2024-03-05 07:30:00"},
        {"5 Mar 2024 09:30 EST", "2024-03-05 14:30:00"},
        {"Tuesday, 05 March 2024 09:30:00 PDT", "2024-03-05 16:30:00"},
        {"tue, 05 mar 2024 9:30:00 cest", "2024-03-05 07:30:00"},
        {"Tue, 05 Mar 24 09:30:00 UT", "2024-03-05 09:30:00"},
        {"Fri, 05 Mar 99 09:30:00 Z", "1999-03-05 09:30:00"},
        {"Tue, 05 Mar 2024 09:30:00 XYZ", "2024-03-05 09:30:00"},
        {"Tue, 05 Mar 2024 09:30:00 +01:00", "2024-03-05 08:30:00"},
        {"Tue, 05 Mar 2024 09:30:00 GMT+02:00", "2024-03-05 07:30:00"},
        {"Tue, 05 Mar 2024 09:30:00 -0800 (PST)", "2024-03-05 17:30:00"},
        {"05-Mar-2024 09:30:00", "2024-03-05 09:30:00"},
        {"Tue, 05 Mar 2024", "2024-03-05 00:00:00"},
        {"Tue, 05 Foo 2024 09:30:00 GMT", nullptr},
        {"Sat, 31 Feb 2024 09:30:00 GMT", nullptr},
        {"Tue, 05 Mar 2024 09:30:00 GMT junk", nullptr},
        {"yesterday", nullptr},
        {"", nullptr},
    };
    // Worked cases: -0230 adds 2h30 to 09:30, giving 12:00. EST is five hours behind, giving
    // 14:30. Two-digit years 24 and 99 become 2024 and 1999. An unknown zone name, like no zone at
    // all, is read as UTC. Fractions of a second are cut off, and second 60 becomes 59.
    for (const auto& c : cases) {
        const auto date = parseFeedDate(QString::fromLatin1(c.text));
        if (!c.expected) {
            // The message reads date only when the expectation fails, which is when it holds a
            // value.
            EXPECT_FALSE(date.has_value()) << c.text << " read as " << date->toString(Qt::ISODate).toStdString();
            continue;
        }
        ASSERT_TRUE(date.has_value()) << c.text;
        // The result must be a UTC time, not only show UTC figures.
        EXPECT_EQ(date->timeSpec(), Qt::UTC) << c.text;
        EXPECT_EQ(date->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QString::fromLatin1(c.expected)) << c.text;
    }
}
