/*
 * Checks that NumberFormat writes numbers the way printf does, whatever locale Qt or the C library
 * has set. fixed gives a set count of decimals, and shortest gives the fewest digits that read
 * back as the same value. The locale test changes process-wide state and restores it before it
 * ends.
 */
#include "Platform/Foundation/NumberFormat.h"

#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>

using platform::NumberFormat;

TEST(NumberFormatTest, FixedDecimalsRoundLikePrintf)
{
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // Exact ties such as 2.5 and 0.125 go to the even digit. 0.05 becomes "0.1" because its binary
    // value lies just above 0.05. -0.4 keeps its sign as "-0", and 1e21 is written in full with no
    // exponent.
    const Case cases[] = {
        {375, 0, "375"},       {1.5, 0, "2"},        {2.5, 0, "2"},   {0.5, 0, "0"},      {-0.4, 0, "-0"},
        {2, 1, "2.0"},         {3.0, 2, "3.00"},     {0.05, 1, "0.1"}, {4.7, 1, "4.7"},   {0.125, 2, "0.12"},
        {1544700000.25, 3, "1544700000.250"},        {1544700000.123456789, 6, "1544700000.123457"},
        {1e21, 0, "1000000000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberFormat::fixed(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
    // With no count given, fixed writes six decimals, as printf's %f does.
    EXPECT_EQ(NumberFormat::fixed(1.5), "1.500000");
}

TEST(NumberFormatTest, ShortestFormsReadBackExactly)
{
    EXPECT_EQ(NumberFormat::shortest(1544700000.25), "1544700000.25");
    // A whole number keeps a ".0", while 1e16 switches to exponent form.
    EXPECT_EQ(NumberFormat::shortest(5.0), "5.0");
    EXPECT_EQ(NumberFormat::shortest(0.1), "0.1");
    EXPECT_EQ(NumberFormat::shortest(-0.0001), "-0.0001");
    EXPECT_EQ(NumberFormat::shortest(1e16), "1e+16");
    EXPECT_EQ(NumberFormat::shortest(45.5f), "45.5");
    EXPECT_EQ(NumberFormat::shortest(-73.6f), "-73.6");
    // The float's shortest form, not the double it widens to (-73.59999847...).
    EXPECT_EQ(NumberFormat::shortest(static_cast<float>(-73.6)), "-73.6");
    // Once widened to double, the float's inexact binary value shows its extra digits.
    EXPECT_EQ(NumberFormat::shortest(static_cast<double>(-73.6f)), "-73.5999984741211");
}

TEST(NumberFormatTest, IgnoresACommaLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The C library's numeric locale too, where the machine has one.
    const char* cLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(NumberFormat::fixed(1.5, 1), "1.5");
    EXPECT_EQ(NumberFormat::fixed(1234.5, 2), "1234.50");
    EXPECT_EQ(NumberFormat::shortest(1.5), "1.5");
    // The C numeric locale is set back to "C" only if this test changed it.
    if (cLocale)
        std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(before);
}
