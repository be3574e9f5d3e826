/*
 * Checks how a prepared CollectionResource moves its cursor and reads typed cells. Each fixture
 * test loads the four-record sample shop and prepares it, so the result holds every record and the
 * cursor starts on row 0 (Apple). The tests then drive moves, seeks and reads by field name with
 * an optional row. Reads of another row must not move the cursor, and a wrong field type, missing
 * field or NULL cell reads as an empty optional. Some tests write their own bundle through the
 * fixture builder, decode it and prepare it before reading; the text-field test also loads shared
 * text and resource managers and resets them afterwards.
 */
#include "Managers/ResourceManager.h"
#include "Managers/TextManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Collection/CollectionDates.h"
#include "support/CollectionFixture.h"
#include "support/ResourceWriter.h"
#include "support/TextStoreWriter.h"

#include <QDateTime>
#include <cmath>
#include <functional>
#include <thread>
#include <unicode/locid.h>
#include <gtest/gtest.h>
#include <limits>

using namespace player;
using namespace testsupport;

namespace {

// Taken once when the test binary starts, so the fixture's relative dates and every expected date
// in this file come from the same instant.
const qint64 now = QDateTime::currentSecsSinceEpoch();

// Formats a moment as the collection's date text is expected to read: local time, day/month/year,
// then hour and minute without seconds. Expectations therefore follow the machine's time zone; in
// a UTC zone, 0 gives 01/01/1970 - 00:00.
QString localText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("dd/MM/yyyy - HH:mm"));
}

class CollectionCursorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sample shop is built from the same instant, so its "ten days ago" and similar dates
        // match the expectations below.
        collection = fx.load("shop", CollectionFixture::sampleShop(now));
        ASSERT_TRUE(collection);
        // There is nothing to move over until prepare runs; after it, count() is 4 and the cursor
        // is on row 0.
        collection->prepare();
        ASSERT_EQ(collection->count(), 4);
    }

    CollectionFixture fx;
    std::shared_ptr<CollectionResource> collection;
};

} // namespace

TEST_F(CollectionCursorTest, MovesWrapAroundAndSeekIgnoresOutOfRange)
{
    // From row 0, a step back wraps to the last row (3), and a step forward from row 3 wraps to
    // row 0.
    collection->moveToPrevious();
    EXPECT_EQ(collection->currentPosition(), 3);
    collection->moveToNext();
    EXPECT_EQ(collection->currentPosition(), 0);
    collection->moveToNext();
    EXPECT_EQ(collection->currentPosition(), 1);
    // Seeks to -1, to count() or beyond it are ignored rather than clamped, so the cursor stays on
    // row 1.
    for (int outside : {-1, 4, 100}) {
        collection->seek(outside);
        EXPECT_EQ(collection->currentPosition(), 1);
    }
    // A read with an index outside the rows reads the row under the cursor.
    EXPECT_EQ(collection->string("name", 4), QStringLiteral("Banana"));
    // An in-range index reads that row (Carrot), and the cursor stays on Banana.
    EXPECT_EQ(collection->string("name", 2), QStringLiteral("Carrot 50%"));
    collection->goToStart();
    EXPECT_EQ(collection->string("name"), QStringLiteral("Apple"));

    // Search mode empties the result. Each move then leaves the position at 0, and reads give
    // nothing instead of Apple's values.
    collection->startSearchMode();
    for (auto move : {&CollectionResource::goToStart, &CollectionResource::moveToNext,
                      &CollectionResource::moveToPrevious}) {
        (collection.get()->*move)();
        EXPECT_EQ(collection->currentPosition(), 0);
        EXPECT_FALSE(collection->string("name").has_value());
    }
}

// Views read rows to draw them, mark days, place pins and build pages ahead:
// none of that is a choice of a record.
TEST_F(CollectionCursorTest, ReadsOfAnotherRowLeaveTheCursorOnItsRecord)
{
    using Read = std::function<bool(int)>;
    // Each read kind is paired with a name for SCOPED_TRACE and reports whether the row gave a
    // value. The test expects every field to hold a value on rows 0, 3 and 2, and it leaves row 1,
    // Banana, under the cursor, since Banana has no place.
    const std::pair<const char*, Read> reads[] = {
        {"string", [&](int row) { return collection->string("name", row).has_value(); }},
        {"int", [&](int row) { return collection->intValue("amount", row).has_value(); }},
        {"double", [&](int row) { return collection->doubleValue("price", row).has_value(); }},
        {"location", [&](int row) { return collection->location("place", row).has_value(); }},
        {"date", [&](int row) { return collection->date("created", row).has_value(); }},
        {"dateset", [&](int row) { return collection->dateset("days", row).has_value(); }},
    };
    for (const auto& [name, read] : reads) {
        SCOPED_TRACE(name);
        // Seeking before each kind means a cursor moved by one kind cannot hide the failure of a
        // later kind.
        collection->seek(1);
        for (int row : {0, 3, 2}) {
            EXPECT_TRUE(read(row)) << row;
            EXPECT_EQ(collection->currentPosition(), 1) << row;
            // The check goes by name as well as position, because a changed result could put
            // another record on index 1.
            EXPECT_EQ(collection->string("name"), QStringLiteral("Banana")) << row;
        }
    }
    // On an empty result there is no current record before the read or after it.
    collection->startSearchMode();
    // Row 0 was in range before search mode, but the empty result has no rows, so even this read
    // gives nothing.
    EXPECT_FALSE(collection->string("name", 0).has_value());
    EXPECT_FALSE(collection->string("name").has_value());
}

TEST_F(CollectionCursorTest, NumberReadsAndTheirTexts)
{
    // Adds a number field n and nine records with keys 10 to 18 to the sample shop. They follow
    // the four shop records, so key 10 is row 4 and key 18 is row 12.
    ASSERT_TRUE(fx.sampleShop(now)
                    .field("n", FieldType::number)
                    .record(10, {{"n", -2.7}})
                    .record(11, {{"n", qint64(-7)}})
                    .record(12, {{"n", -2.25}})
                    .record(13, {{"n", 1e20}})
                    .record(14, {{"n", "12"}})
                    .record(15, {{"n", std::nan("")}})
                    .record(16, {{"n", 3.0}})
                    .record(17, {{"n", 1.125}})
                    .record(18, {{"n", std::numeric_limits<double>::infinity()}})
                    .write(fx.bundleCopy("numbers")));
    auto numbers = CollectionFixture::decode(QStringLiteral("numbers"));
    numbers->prepare();
    // Holds the expected integer, real and text read for one row; nullopt means that read must
    // give nothing.
    struct Case {
        int row;
        std::optional<qint64> whole;
        std::optional<double> real;
        std::optional<QString> text;
    };
    // Integer reads drop the fraction toward zero, so -2.7 gives -2, not -3. Text of a whole value
    // has no decimals (3.0 shows 3), while other values show at least two decimals (-2.7 shows
    // -2.70) and keep any more they have.
    const Case cases[] = {
        {4, -2, -2.7, "-2.70"},
        {5, -7, -7.0, "-7"},
        {6, -2, -2.25, "-2.25"},
        {7, std::nullopt, 1e20, "100000000000000000000"}, // beyond 64 bits: no integer
        {8, std::nullopt, std::nullopt, "12"},            // text cell: shown as written
        {9, std::nullopt, std::nullopt, std::nullopt},    // NaN is stored as NULL
        {10, 3, 3.0, "3"},
        {11, 1, 1.125, "1.125"},                          // every decimal it has
        {12, std::nullopt, std::numeric_limits<double>::infinity(), "Inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(numbers->intValue("n", c.row), c.whole);
        EXPECT_EQ(numbers->doubleValue("n", c.row), c.real);
        EXPECT_EQ(numbers->string("n", c.row), c.text);
    }
    // The shop's own price follows the same rules: Apple's 1.5 shows as 1.50, and Banana's 3 reads
    // as the integer 3.
    EXPECT_EQ(numbers->string("price", 0), QStringLiteral("1.50"));
    EXPECT_EQ(numbers->intValue("price", 1), 3);
}

TEST_F(CollectionCursorTest, ReadsAnswerOnlyForTheirFieldType)
{
    // Apple: each read against the wrong type or a missing field gives nothing.
    EXPECT_FALSE(collection->intValue("name").has_value());
    EXPECT_FALSE(collection->doubleValue("created").has_value());
    EXPECT_FALSE(collection->date("price").has_value());
    EXPECT_FALSE(collection->location("name").has_value());
    EXPECT_FALSE(collection->dateset("created").has_value());
    EXPECT_FALSE(collection->string("plovID").has_value()); // a column, not a field
    EXPECT_FALSE(collection->string("ghost").has_value());

    // Gives Apple only cells whose storage class disagrees with the declared field type.
    ASSERT_TRUE(fx.sampleShop(now)
                    .sql("UPDATE items SET name = 42, created = 1.5 WHERE plovID = 1")
                    .write(fx.bundleCopy("odd")));
    auto odd = CollectionFixture::decode(QStringLiteral("odd"));
    odd->prepare();
    EXPECT_FALSE(odd->string("name").has_value()); // integer cell in a string field
    EXPECT_FALSE(odd->date("created").has_value()); // real cell in a date field
    // A date field holding a real gives no text either, so the string read agrees with the date
    // read.
    EXPECT_FALSE(odd->string("created").has_value());
}

TEST_F(CollectionCursorTest, DatesLocationsAndTheirTexts)
{
    // The date compares as stored seconds in UTC, while its text goes through local time, as in
    // localText.
    EXPECT_EQ(collection->date("created"), QDateTime::fromSecsSinceEpoch(now - 10 * 86400, Qt::UTC));
    EXPECT_EQ(collection->string("created"), localText(now - 10 * 86400));
    const auto place = collection->location("place");
    ASSERT_TRUE(place);
    EXPECT_EQ(place->latitude, 40.0);
    EXPECT_EQ(place->longitude, -3.0);
    // A location's text is latitude then longitude, joined by a comma with no space.
    EXPECT_EQ(collection->string("place"), QStringLiteral("40.0,-3.0"));
    EXPECT_EQ(collection->string("photo"), QStringLiteral("Apple.png"));

    // Banana has no position: absent, not (0, 0).
    EXPECT_FALSE(collection->location("place", 1).has_value());
    EXPECT_FALSE(collection->string("place", 1).has_value());
    EXPECT_EQ(collection->string("place", 3), QStringLiteral("40.5,-3.5"));
    // A fixed stored date gives a fixed text, and its seconds are dropped.
    EXPECT_EQ(collection->string("created", 3), QStringLiteral("01/02/2019 - 09:05"));

    // A location whose longitude column is missing reads as nothing.
    ASSERT_TRUE(CollectionDatabaseBuilder()
                    .field("spot", FieldType::location)
                    .sql("ALTER TABLE items DROP COLUMN spot_lng")
                    .sql("INSERT INTO items (plovID, spot_lat) VALUES (1, 1000000)")
                    .write(fx.bundleCopy("half")));
    auto half = CollectionFixture::decode(QStringLiteral("half"));
    half->prepare();
    // The half-built location record is still a row of the result, even though its location cannot
    // be read.
    ASSERT_EQ(half->count(), 1);
    EXPECT_FALSE(half->location("spot").has_value());
}

TEST_F(CollectionCursorTest, DatesetsAndTheirTexts)
{
    const qint64 day = 86400;
    auto dates = collection->dateset("days", 0);
    ASSERT_TRUE(dates);
    // A dateset reads as a list of UTC moments, here the day five days before the test instant
    // followed by the day five days after it.
    EXPECT_EQ(*dates, (QList<QDateTime>{QDateTime::fromSecsSinceEpoch(now - 5 * day, Qt::UTC),
                                        QDateTime::fromSecsSinceEpoch(now + 5 * day, Qt::UTC)}));
    // The text joins each date's local text with a comma and a space.
    EXPECT_EQ(collection->string("days"), localText(now - 5 * day) + ", " + localText(now + 5 * day));
    EXPECT_EQ(collection->string("days", 1), localText(now - 20 * day));
    // Row 2 holds an empty set. It reads as an empty list and an empty string, which is not the
    // same as nothing.
    EXPECT_EQ(collection->dateset("days", 2), QList<QDateTime>());
    EXPECT_EQ(collection->string("days", 2), QString());
}

TEST(CollectionDatesTest, TextsIgnoreTheUserLocaleAndCalendar)
{
    // Saves ICU's default so it can be restored. The Thai locale, with a Buddhist calendar and
    // Thai digits, would change the year and the digits of any formatter that followed the
    // default.
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("th_TH@calendar=buddhist;numbers=thai"), status);
    QString text;
    std::optional<double> parsed;
    // A fresh thread makes fresh formatters, under the changed defaults.
    std::thread([&] {
        text = CollectionDates::displayText(0);
        parsed = CollectionDates::parseConditionDate(QStringLiteral("1970-01-02 0:0:0"));
    }).join();
    // Restored right after the join, so later tests in the binary run under the saved default.
    icu::Locale::setDefault(saved, status);
    // The display text must match Qt's fixed Gregorian format, and the parsed date must be local
    // midnight of 2 January 1970 in seconds.
    EXPECT_EQ(text, QDateTime::fromSecsSinceEpoch(0).toString(QStringLiteral("dd/MM/yyyy - HH:mm")));
    EXPECT_EQ(parsed, double(QDateTime(QDate(1970, 1, 2), QTime(0, 0)).toSecsSinceEpoch()));
}

TEST_F(CollectionCursorTest, TextFieldsReadTheirTextResource)
{
    // Row 0's template is filled with the row's name and price. In row 1's template, {var.unset}
    // becomes null and the newline becomes <br/>.
    writeTextStore(fx.home.dataPath(), textStore({{"note1", "(name) costs (price)"},
                                                  {"note2", "<b>Plain {var.unset}</b>\nx"},
                                                  {"note3", "https://texts.invalid/3"},
                                                  {"note4", "unused"}}));
    // Both shared managers are reset so they read the store written just above, not state left by
    // an earlier test.
    TextManager::sharedInstance().resetForTesting();
    ResourceManager::sharedInstance().resetForTesting();
    AppFileWriter w;
    // Lists three texts (the third passed true), an image under the name note4, and a type-7 entry
    // named after the collection.
    writeResourceTable(w, {ResourceFixture::text("note1"), ResourceFixture::text("note2"),
                           ResourceFixture::text("note3", true), ResourceFixture::image("note4", "a.png"),
                           ResourceFixture{.type = 7, .name = QStringLiteral("shop")}});
    BinaryReader reader(w.data());
    ASSERT_TRUE(ResourceManager::sharedInstance().decode(reader));
    // The collection is made current before any text field is read; the expected texts carry row
    // 0's name and price.
    CollectionManager::setCurrent(collection);

    EXPECT_EQ(collection->string("notes", 0), QStringLiteral("Apple costs 1.50"));
    EXPECT_EQ(collection->string("notes", 1), QStringLiteral("<b>Plain null</b><br/>x"));
    // An online text not fetched yet reads as nothing rather than blocking.
    EXPECT_FALSE(collection->string("notes", 2).has_value());
    EXPECT_FALSE(collection->string("notes", 3).has_value()); // names an image
    // Resets both managers again so later tests do not see these texts and resources.
    ResourceManager::sharedInstance().resetForTesting();
    TextManager::sharedInstance().resetForTesting();
}
