/*
 * Checks the generated localisation table through L10n. Lookups of an unknown key, or of any key
 * in an unknown table, give back the key itself. Each listed key of the "Localizable" table has a
 * text of its own. The typed helpers place their arguments in the order given, and format()
 * expands printf-style conversions.
 */
#include "Generated/L10n.h"

#include <gtest/gtest.h>

using player::L10n;

TEST(L10nTest, MissingKeyYieldsTheKeyAndPresentKeysTheirText)
{
    // An unknown key in a known table comes back unchanged, so a missing translation shows its key
    // rather than an empty string.
    EXPECT_EQ(L10n::tr("Localizable", "NO_SUCH_KEY"), "NO_SUCH_KEY");
    // The table name takes part in the lookup: a key that exists in "Localizable" still falls back
    // to itself in a table that does not.
    EXPECT_EQ(L10n::tr("NoSuchTable", "DECODE_ERROR"), "DECODE_ERROR");
    EXPECT_FALSE(L10n::decodeError().isEmpty());
    EXPECT_NE(L10n::decodeError(), "DECODE_ERROR");
    // The typed helper and a plain tr() on the same key must read the same entry.
    EXPECT_EQ(L10n::tr("Localizable", "DECODE_ERROR"), L10n::decodeError());
}

TEST(L10nTest, EveryKeyOfTheTableHasItsOwnText)
{
    // A key listed here but absent from the table fails, because tr() then returns the key. A key
    // added to the table but not to this list goes unchecked.
    const QStringList keys{"ADS_URL", "CALL", "CANCEL", "CANNOT_OPEN_ADDRESS", "CART_EMPTY", "CART_FRACTIONAL_AMOUNT",
                           "CART_NOTHING_TO_PAY", "CART_PRICE_FINER_THAN_CURRENCY", "CART_PRICE_NOT_A_NUMBER",
                           "CART_PRODUCT_WITHOUT_NAME", "CART_PRODUCT_WITHOUT_REFERENCE",
                           "CART_TOTAL_TOO_LONG", "CART_UNREADABLE", "CLOSE", "DECODE_ERROR", "DOWNLOAD_REFUSED",
                           "ERROR",
                           "GOOGLE_MAPS_NOT_INSTALLED", "LOADING", "NO", "NOT_SUPPORT_CALL", "NOT_SUPPORT_EMAIL",
                           "NOT_SUPPORT_SMS", "NOTIFICATIONS", "PAYMENT_PAGE_ERROR", "PAYMENT_UNAVAILABLE",
                           "SEARCH_NO_RESULTS", "SIGN_IN_MESSAGE", "UNKNOWN", "VIDEO_UNAVAILABLE", "YES"};
    for (const QString& key : keys)
        EXPECT_NE(L10n::tr("Localizable", key), key) << key.toStdString();
}

TEST(L10nTest, ArgumentsAreFilledInOrder)
{
    EXPECT_TRUE(L10n::notSupportCall("Tablet").contains("Tablet"));
    EXPECT_TRUE(L10n::notSupportSms("Tablet").contains("Tablet"));
    EXPECT_TRUE(L10n::cartPriceNotANumber("Mug").contains("Mug"));
    const QString finer = L10n::cartPriceFinerThanCurrency("Mug", "19.999", "EUR");
    // Comparing indexOf positions proves the order of the placeholders, not just their presence.
    EXPECT_LT(finer.indexOf("Mug"), finer.indexOf("19.999"));
    EXPECT_LT(finer.indexOf("19.999"), finer.indexOf("EUR"));
    EXPECT_TRUE(L10n::signInMessage("example.com").contains("example.com"));
    const QString ads = L10n::adsUrl("https://ads.test", "app-1", 42, "en");
    EXPECT_LT(ads.indexOf("https://ads.test"), ads.indexOf("app-1"));
    EXPECT_LT(ads.indexOf("app-1"), ads.indexOf("42"));
    // The search for "en" starts at "42", so an "en" earlier in the address or in the surrounding
    // text is not counted.
    EXPECT_LT(ads.indexOf("42"), ads.indexOf("en", ads.indexOf("42")));
}

TEST(L10nTest, FormatReadsPrintfConversions)
{
    // "%%" gives a literal percent sign, "%n$@" picks the nth argument, and a conversion with no
    // argument left stays as written. A conversion it does not know, and a lone trailing "%", also
    // stay as written. For example, "%2$@ before %1$@" with {"a","b"} gives "b before a".
    const struct {
        const char* text;
        QVariantList args;
        const char* expected;
    } cases[] = {
        {"100%% sure", {}, "100% sure"},
        {"%%@ stays", {"x"}, "%@ stays"},
        {"on %@ (%d)", {"phone", 7}, "on phone (7)"},
        {"%ld and %lld and %i", {1, -2, 3}, "1 and -2 and 3"},
        {"%2$@ before %1$@", {"a", "b"}, "b before a"},
        {"missing %@ and %@", {"one"}, "missing one and %@"},
        {"unknown %q and trailing %", {"x"}, "unknown %q and trailing %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(L10n::format(c.text, c.args), QString(c.expected)) << c.text;
}
