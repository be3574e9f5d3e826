/*
 * Tests a decimal figure type for money: sums of doubles taken as the figures they print as,
 * reading and writing decimal text, the point past which a figure is no longer exact, and the
 * minor units of currency codes.
 */
#include "Utils/Decimal.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace player;

namespace {

// Each double becomes a Decimal before it is added, so binary rounding errors do not build up
// across terms: 100 times 0.10 sums to exactly 10.
Decimal sumOf(const std::vector<double>& terms)
{
    Decimal sum;
    for (double term : terms)
        sum += Decimal::fromDouble(term);
    return sum;
}

std::vector<double> times(int count, double term)
{
    return std::vector<double>(size_t(count), term);
}

} // namespace

TEST(DecimalTest, SumsAreTheSumOfTheFiguresWritten)
{
    const struct {
        const char* name;
        std::vector<double> terms;
        const char* sum;
    } cases[] = {
        {"100 times 0.10", times(100, 0.10), "10"},
        {"300 times 19.99", times(300, 19.99), "5997"},
        {"a coupon taking all", {0.10, 0.20, -0.30}, "0"},
        {"cents beside a large figure", {1e15, 0.10}, "1000000000000000.1"},
        {"a product's binary error", {3 * 19.99, 0.01}, "59.98"},
        {"three decimals", {1.125, 2 * 1.125}, "3.375"},
        {"a whole figure past 2^53", {12345678901234567890.0}, "12345678901234600000"},
        {"nothing", {}, "0"},
    };
    // The case past 2^53 shows that a double is taken to 15 significant digits:
    // 12345678901234567890 becomes 123456789012346 followed by zeros.
    for (const auto& c : cases)
        EXPECT_EQ(sumOf(c.terms).toString(), QString::fromLatin1(c.sum)) << c.name;
}

TEST(DecimalTest, RandomPricesAddUpToTheirCents)
{
    std::mt19937 random(7);
    // Prices run from -5000.00 to 50000.00. The exact sum is kept as a whole number of cents and
    // compared with that count read back as text with exponent -2.
    std::uniform_int_distribution<qint64> cents(-500000, 5000000);
    for (int cart = 0; cart < 50; ++cart) {
        Decimal sum;
        qint64 expected = 0;
        for (int item = 0; item < 1000; ++item) {
            const qint64 price = cents(random);
            expected += price;
            sum += Decimal::fromDouble(double(price) / 100);
        }
        EXPECT_EQ(sum, *Decimal::fromText(QString::number(expected) + QStringLiteral("e-2")));
    }
}

TEST(DecimalTest, ReadsAndWritesDecimalText)
{
    const struct {
        const char* text;
        int minDecimals;
        const char* shown;
    } cases[] = {
        {"12", 1, "12.0"},       {"12.5", 2, "12.50"},   {"-0.05", 0, "-0.05"},    {"+0.300", 0, "0.3"},
        {"1.5E-3", 0, "0.0015"}, {"2e3", 0, "2000"},     {"007.10", 1, "7.1"},     {".5", 0, "0.5"},
        {"-0", 1, "0.0"},        {" 19.99 ", 0, "19.99"}, {"1.125", 2, "1.125"},
    };
    // toString pads to at least minDecimals decimals but never drops digits ("1.125" with 2 stays
    // "1.125"). It trims trailing zeros beyond that and shows -0 without a sign.
    for (const auto& c : cases) {
        const auto figure = Decimal::fromText(QString::fromLatin1(c.text));
        ASSERT_TRUE(figure) << c.text;
        EXPECT_EQ(figure->toString(c.minDecimals), QString::fromLatin1(c.shown)) << c.text;
    }
    for (const char* text : {"", "abc", "1.2.3", "1e", "12abc", "-", "."})
        EXPECT_FALSE(Decimal::fromText(QString::fromLatin1(text))) << text;
    EXPECT_FALSE(Decimal::fromText(QStringLiteral("12.50"))->isWhole());
    EXPECT_TRUE(Decimal::fromText(QStringLiteral("12.00"))->isWhole());
}

// Past 36 significant digits a sum is no longer exact: it says so and keeps
// the binary sum, written to 15 significant digits.
TEST(DecimalTest, FiguresPastTheirDigitsAreMarkedInexact)
{
    const struct {
        const char* name;
        Decimal sum;
        const char* shown;
    } cases[] = {
        {"a huge and a tiny term", sumOf({1e30, 1e-10}), "1e+30"},
        {"a tiny term alone", sumOf({1e-300}), "1e-300"},
        {"forty digits", *Decimal::fromText(QStringLiteral("1234567890123456789012345678901234567890")),
         "1.23456789012346e+39"},
        {"not finite", Decimal::fromDouble(std::numeric_limits<double>::infinity()), "inf"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.sum.isExact()) << c.name;
        EXPECT_EQ(c.sum.toString(1), QString::fromLatin1(c.shown)) << c.name;
    }
    EXPECT_TRUE(sumOf({1e20, 0.5}).isExact());
    EXPECT_EQ(sumOf({1e20, 0.5}).toString(), QStringLiteral("100000000000000000000.5"));
    EXPECT_EQ(sumOf({1e20, 0.5}).toDouble(), 1e20);
}

// A currency's smallest unit, as ISO 4217 lists it, whatever the code's case
// or the white space around it.
TEST(DecimalTest, CurrenciesHaveTheirMinorUnits)
{
    const std::pair<const char*, int> cases[] = {
        {"EUR", 2}, {"usd", 2}, {"JPY", 0}, {" krw ", 0}, {"KWD", 3}, {"TND", 3}, {"CLF", 4}, {"XYZ", 2}, {"", 2},
    };
    // Unknown and empty codes fall back to 2.
    for (const auto& [code, units] : cases)
        EXPECT_EQ(currencyMinorUnits(QString::fromLatin1(code)), units) << code;
}
