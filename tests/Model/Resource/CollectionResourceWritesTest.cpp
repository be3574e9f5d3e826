/*
 * Tests how a CollectionResource writes to its working copy: setValue and addValue, refused
 * writes, sums, triggers and records kept current by a RecordHold. Each test gets the sample shop
 * loaded by the fixture, and stored() reads the file on a connection of its own, so an assertion
 * sees what reached the file and not only what the resource reports. figuresOf builds a separate
 * one-field collection for the sum cases. Most tests check the stored value, the cursor and the
 * fixture log together; the log must show statements but never the values written.
 */
#include "Model/Resource/CollectionResource.h"
#include "support/CollectionFixture.h"

#include <QDateTime>
#include <functional>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// Taken once for the whole run, so the sample dates and the expected created value of key 3 (now +
// 3 * 86400) come from the same clock reading.
const qint64 now = QDateTime::currentSecsSinceEpoch();

class CollectionWritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp stops gtest from running the test body, so every test may use
        // collection without checking it.
        collection = fx.load("shop", CollectionFixture::sampleShop(now));
        ASSERT_TRUE(collection);
    }

    // What the file holds, read on a connection of its own.
    QString stored(const QString& column, qint64 key) const
    {
        // Read-only with a 5000 ms busy timeout, so the read waits on a lock held by the resource
        // instead of failing, and sees only committed data.
        SQLite::Database db(collection->workingCopyPath()->toStdString(), SQLite::OPEN_READONLY, 5000);
        // Prefixes the storage class, so "real:2.0" and "integer:10" tell a converted figure from
        // the original one; ifnull turns a NULL cell into "null:".
        SQLite::Statement q(db, ("SELECT typeof(" + quotedIdentifier(column) + ") || ':' || ifnull("
                                 + quotedIdentifier(column) + ", '') FROM items WHERE plovID = ?")
                                    .toStdString());
        q.bind(1, int64_t(key));
        // No row for the key gives an empty string.
        return q.executeStep() ? QString::fromStdString(q.getColumn(0).getString()) : QString();
    }
    // A prepared collection whose one number field, v, holds `values` in turn;
    // null when it could not be written.
    std::shared_ptr<CollectionResource> figuresOf(const QVariantList& values)
    {
        // Records get keys 1 to n in the order of values; a cell given an empty map entry is not
        // written at all.
        CollectionDatabaseBuilder db;
        db.field("v", FieldType::number);
        for (int i = 0; i < values.size(); ++i)
            db.record(i + 1, {{"v", values[i]}});
        // Returns null if loading failed, which the callers assert on; prepare() runs with its
        // defaults.
        auto figures = fx.load(QStringLiteral("figures"), db);
        if (figures)
            figures->prepare();
        return figures;
    }

    CollectionFixture fx;
    std::shared_ptr<CollectionResource> collection;
};

} // namespace

TEST_F(CollectionWritesTest, SetValueWritesAndKeepsTheCursorOnTheRecord)
{
    // Sorted by price, the keys come out 1, 2, 4, 3, so row 3 is Carrot, stored as integer 10.
    ASSERT_TRUE(collection->prepare({}, "price", CollectionSort::ascending)); // 1, 2, 4, 3
    collection->setValue("2", "price", 3); // Carrot moves from last to second
    // The text "2" is stored as a real because price is a number field.
    EXPECT_EQ(stored("price", 3), QStringLiteral("real:2.0"));
    // The cursor follows the written record to its new row, position 1, and does not stay at row
    // 3.
    EXPECT_EQ(collection->currentPosition(), 1);
    EXPECT_EQ(collection->string("name"), QStringLiteral("Carrot 50%"));
    EXPECT_EQ(collection->string("price"), QStringLiteral("2"));
    // Values may be personal: the statement is logged unexpanded.
    EXPECT_TRUE(fx.log.contains("UPDATE items SET \"price\" = ? WHERE plovID = ?"));
    // The bound value must not appear anywhere in the log.
    EXPECT_FALSE(fx.log.contains("2.0"));

    // Without an index the write goes to the current record, still Carrot (key 3); name is text,
    // so "7" stays text.
    collection->setValue("7", "name");
    EXPECT_EQ(stored("name", 3), QStringLiteral("text:7"));
    EXPECT_EQ(collection->string("name"), QStringLiteral("7"));
}

TEST_F(CollectionWritesTest, RefusedWritesChangeNothing)
{
    // Unsorted and at row 2, so each refused case can check the cursor has not moved.
    ASSERT_TRUE(collection->prepare({}, std::nullopt, CollectionSort::none));
    collection->seek(2);
    struct Case {
        QString value;
        QString field;
        std::optional<int> index;
        const char* logged;
    };
    // Texts that are not finite numbers are refused for a number field, created is not writable,
    // rows -1 and 4 lie outside the four records, and an unknown field is refused without a
    // message checked here.
    const Case cases[] = {
        {"abc", "price", std::nullopt, "Could not update field \"price\""},
        {"inf", "price", std::nullopt, "Could not update field \"price\""},
        {"5", "created", std::nullopt, "Nothing to update."},
        {"5", "price", -1, "Could not update field \"price\": no record at row -1"},
        {"5", "price", 4, "Could not update field \"price\": no record at row 4"},
        {"5", "ghost", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        LogCapture log;
        if (c.index)
            collection->setValue(c.value, c.field, *c.index);
        else
            collection->setValue(c.value, c.field);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
        EXPECT_FALSE(log.contains(QStringLiteral("\"%1\"").arg(c.value))); // the value stays out of the log
        // A refused write must run no SQL at all, not even the refresh that follows a write.
        EXPECT_EQ(log.count("Executing SQL Sentence: "), 0); // nothing written, nothing refreshed
        EXPECT_EQ(collection->currentPosition(), 2);
    }
    // No key took the 5, and key 3 keeps both its integer price and its created time.
    for (qint64 key = 1; key <= 4; ++key)
        EXPECT_NE(stored("price", key), QStringLiteral("real:5.0"));
    EXPECT_EQ(stored("price", 3), QStringLiteral("integer:10"));
    EXPECT_EQ(stored("created", 3), QStringLiteral("integer:") + QString::number(now + 3 * 86400));
}

TEST_F(CollectionWritesTest, RecordsWithoutAnIntegerKeyAreNeverWritten)
{
    // Key 1 becomes the real 1.5 in a separate copy, so the record has no integer key for the
    // UPDATE to match.
    ASSERT_TRUE(fx.sampleShop(now).sql("UPDATE items SET plovID = 1.5 WHERE plovID = 1").write(fx.bundleCopy("real")));
    auto real = CollectionFixture::decode(QStringLiteral("real"));
    real->prepare();
    real->setValue("9", "price", 0);
    real->addValue(1, "amount", 0);
    // addValue on a record without an integer key logs the same message as an add to a text field.
    EXPECT_TRUE(fx.log.contains("Could not add value to a non-numeric field"));
    // Both values read as before, price 1.5 and amount 0.
    EXPECT_EQ(real->doubleValue("price", 0), 1.5);
    EXPECT_EQ(real->doubleValue("amount", 0), 0);
}

TEST_F(CollectionWritesTest, AddValue)
{
    // Only records with an amount above 0 stay; Banana has 2 and O'Brien 1.
    ASSERT_TRUE(collection->prepare({CollectionFilter::make("amount", CollectionOperator::moreThan, "0")}, "price",
                                    CollectionSort::ascending)); // Banana (2), O'Brien (1)
    ASSERT_EQ(collection->count(), 2);
    // O'Brien's amount goes from 1 to 2, and the cursor moves to row 1.
    collection->addValue(1.0, "amount", 1);
    EXPECT_EQ(collection->intValue("amount"), 2);
    EXPECT_EQ(collection->string("name"), QStringLiteral("O'Brien"));
    // Brought down to 0 it leaves the filtered result; the cursor goes to the first row.
    collection->addValue(-2.0, "amount");
    // 2 - 2 = 0 fails the filter, so the result shrinks to Banana alone and the cursor takes its
    // first row.
    EXPECT_EQ(collection->count(), 1);
    EXPECT_EQ(collection->currentPosition(), 0);
    EXPECT_EQ(collection->string("name"), QStringLiteral("Banana"));
    collection->addValue(-2.0, "amount");
    EXPECT_EQ(collection->count(), 0);
    // With an empty result there is no current record to read.
    EXPECT_FALSE(collection->string("name").has_value());

    collection->prepare();
    collection->addValue(1.0, "name", 0);
    EXPECT_TRUE(fx.log.contains("Could not add value to a non-numeric field"));
    // NULL plus a number stays NULL.
    ASSERT_TRUE(fx.sampleShop(now).sql("UPDATE items SET amount = NULL").write(fx.bundleCopy("nulls")));
    auto nulls = CollectionFixture::decode(QStringLiteral("nulls"));
    nulls->prepare();
    nulls->addValue(1.0, "amount", 2);
    // The add runs as SQL arithmetic, where NULL + 1 is NULL; the cursor still moves to the given
    // row 2.
    EXPECT_FALSE(nulls->doubleValue("amount").has_value());
    EXPECT_EQ(nulls->currentPosition(), 2);
}

TEST_F(CollectionWritesTest, SumCoversTheWholeTable)
{
    // With no prepared result there is nothing to sum.
    EXPECT_FALSE(collection->sum("price").has_value()); // never prepared
    ASSERT_TRUE(collection->prepare({CollectionFilter::make("category", CollectionOperator::equals, "veg")},
                                    std::nullopt, CollectionSort::none));
    // The veg filter does not narrow the sum: 21.75 is the total price of every row.
    EXPECT_EQ(collection->sum("price")->toString(), "21.75");
    // A text field has no sum.
    EXPECT_FALSE(collection->sum("name").has_value());

    ASSERT_TRUE(CollectionDatabaseBuilder()
                    .field("v", FieldType::number)
                    .record(1, {{"v", 2.5}})
                    .record(2, {})
                    .record(3, {{"v", qint64(1)}})
                    .write(fx.bundleCopy("sums")));
    auto sums = CollectionFixture::decode(QStringLiteral("sums"));
    sums->prepare();
    // The empty record adds nothing: 2.5 + 1 = 3.5.
    EXPECT_EQ(sums->sum("v")->toString(), "3.5");
    ASSERT_TRUE(CollectionDatabaseBuilder().field("v", FieldType::number).write(fx.bundleCopy("empty")));
    auto empty = CollectionFixture::decode(QStringLiteral("empty"));
    empty->prepare();
    // A table with no rows has no sum rather than 0.
    EXPECT_FALSE(empty->sum("v").has_value());
}

TEST_F(CollectionWritesTest, SubtotalTriggerFollowsTheAmount)
{
    // Before prepare there is no database, so nothing is executed.
    collection->createTrigger("my_update_subtotal", "amount", "subtotal = (new.amount * old.price)");
    EXPECT_FALSE(fx.log.contains("Executing SQL Sentence: ")); // no database yet
    collection->prepare();
    for (int i = 0; i < 2; ++i)
        collection->createTrigger("my_update_subtotal", "amount", "subtotal = (new.amount * old.price)");
    // IF NOT EXISTS lets the second creation succeed silently, so both runs are logged and neither
    // fails.
    EXPECT_EQ(fx.log.count("Executing SQL Sentence: CREATE TRIGGER IF NOT EXISTS my_update_subtotal UPDATE OF amount ON "
                           "items BEGIN UPDATE items SET subtotal = (new.amount * old.price) WHERE plovID = "
                           "old.plovID; END;"),
              2);
    EXPECT_FALSE(fx.log.contains("Could not create trigger"));

    collection->addValue(1.0, "amount", 0);
    collection->setValue("3", "amount", 3);
    // The trigger sets subtotal to the new amount times the price: row 0 goes from 0 to 1, and 1 ×
    // 1.5 gives 1.5.
    EXPECT_EQ(collection->doubleValue("subtotal", 0), 1.5);
    EXPECT_EQ(collection->doubleValue("subtotal", 3), 21.75);
    EXPECT_EQ(collection->sum("subtotal")->toString(), "29.25");

    // An incomplete body makes the CREATE fail; the failure is logged by trigger name.
    collection->createTrigger("broken", "nothing", "subtotal = ");
    EXPECT_TRUE(fx.log.contains("Could not create trigger broken."));
}

// Sums add the figures as written, whatever their mix and size; past what a
// sum holds exactly, they are written to 15 significant digits.
TEST_F(CollectionWritesTest, SumsAddTheFiguresAsWritten)
{
    struct Case {
        const char* name;
        QVariantList values;
        const char* sum;
    };
    // A hundred 0.10 doubles added in binary come to just under 10; the case expects exactly "10".
    QVariantList tenths;
    for (int i = 0; i < 100; ++i)
        tenths << 0.10;
    const Case cases[] = {
        {"a hundred tenths", tenths, "10"},
        {"cents beside a large figure", {1e15, 0.10}, "1000000000000000.1"},
        {"a cancelling coupon", {-0.30, 0.10, 0.20}, "0"},
        {"whole and real", {qint64(3), 2.5, qint64(-1)}, "4.5"},
        {"a binary product", {3 * 19.99}, "59.97"},
        {"texts", {QStringLiteral("2.5"), qint64(1), QStringLiteral("none")}, "3.5"},
        {"tiny", {1e-40, 1.0}, "1"},
        {"huge", {1e40, 1.0}, "1e+40"},
        {"negative zero", {-0.0}, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new collection for each case, so no kept sum carries over.
        auto figures = figuresOf(c.values);
        ASSERT_TRUE(figures);
        const auto sum = figures->sum("v");
        ASSERT_TRUE(sum);
        EXPECT_EQ(sum->toString(), QString::fromLatin1(c.sum));
    }
}

// A text that is no number adds nothing, neither its leading digits ("1,5"
// is no 1), and the log says how many a sum left out; figures written as
// text count.
TEST_F(CollectionWritesTest, ASumSaysItLeftOutTextsThatAreNoNumbers)
{
    const struct {
        const char* name;
        QVariantList values;
        const char* sum;
        const char* logged;
    } cases[] = {
        {"a comma", {QStringLiteral("1,5"), qint64(1)}, "1",
         "The sum of field v counts 1 value that is not a number as 0."},
        {"words and figures", {QStringLiteral("n/a"), QStringLiteral(" 2.5 "), QStringLiteral("3abc"), 0.5}, "3",
         "The sum of field v counts 2 values that are not numbers as 0."},
        {"figures only", {QStringLiteral("2"), 1.5}, "3.5", nullptr},
        // An empty cell is no value at all.
        {"empty cells", {QStringLiteral(""), qint64(2), QStringLiteral("  "), QStringLiteral("n/a")}, "2",
         "The sum of field v counts 1 value that is not a number as 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto figures = figuresOf(c.values);
        ASSERT_TRUE(figures);
        EXPECT_EQ(figures->sum("v")->toString(), QString::fromLatin1(c.sum));
        // Asked again at every "Set": said once while the file stays.
        figures->sum("v");
        if (c.logged)
            EXPECT_EQ(log.count(QString::fromLatin1(c.logged)), 1);
        else
            EXPECT_FALSE(log.contains("The sum of field"));
    }
}

// A sum is kept between asks, but never past a change of the file: a write,
// what its trigger writes, or another connection's commit.
TEST_F(CollectionWritesTest, AKeptSumFollowsEveryChangeOfTheFile)
{
    collection->prepare();
    collection->createTrigger("my_update_subtotal", "amount", "subtotal = (new.amount * old.price)");
    // Each sum is kept after this first ask.
    EXPECT_EQ(collection->sum("subtotal")->toString(), "13.25");
    EXPECT_EQ(collection->sum("amount")->toString(), "3");
    collection->addValue(1.0, "amount", 0);
    EXPECT_EQ(collection->sum("amount")->toString(), "4");
    // The trigger adds 1 × 1.5 to the subtotal, so 13.25 becomes 14.75, and the kept sum must
    // notice.
    EXPECT_EQ(collection->sum("subtotal")->toString(), "14.75");
    {
        SQLite::Database other(collection->workingCopyPath()->toStdString(), SQLite::OPEN_READWRITE);
        // The scope closes this connection before the next ask, so its change is committed.
        other.exec("UPDATE items SET subtotal = 100 WHERE plovID = 4");
    }
    // Key 4's subtotal was 7.25: 14.75 - 7.25 + 100 = 107.5.
    EXPECT_EQ(collection->sum("subtotal")->toString(), "107.5");
    EXPECT_EQ(collection->sum("amount")->toString(), "4");
}

// A screen built for one record keeps it when a write takes it out of the
// filtered result; only without such a screen does the list's first row take over.
TEST_F(CollectionWritesTest, ARecordHeldByAScreenStaysCurrentWhenAWriteTakesItOutOfTheResult)
{
    // A price of 200 fails this filter, so writing it takes the record out of the result.
    const auto cheap = [] { return CollectionFilterList{CollectionFilter::make("price", CollectionOperator::lessThan, "100")}; };
    // Undoes the writes of the previous case by row, with the unsorted prepare, before the next
    // case prepares again.
    const auto restore = [&] {
        collection->prepare();
        collection->setValue("1.5", "price", 0);
        collection->setValue("3", "price", 1);
        collection->setValue("Banana", "name", 1);
    };
    // Emplaced to hold the current record and reset to let it go.
    std::optional<CollectionResource::RecordHold> hold;
    struct Case {
        const char* name;
        bool held;
        std::function<void()> then;
        const char* expected;
        bool outside;
    };
    // Unheld, the cursor goes to the first row, Apple; held, Banana stays current outside the
    // result until the cursor moves, or the hold ends and Apple takes over.
    const Case cases[] = {
        {"no screen holds it", false, [] {}, "Apple", false},
        {"held", true, [] {}, "Banana", true},
        {"held, next", true, [&] { collection->moveToNext(); }, "Carrot 50%", false},
        {"held, prev", true, [&] { collection->moveToPrevious(); }, "Apple", false},
        {"held, written again", true, [&] { collection->setValue("Banana 2", "name"); }, "Banana 2", true},
        {"held, then let go", true, [&] { hold.reset(); }, "Apple", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restore();
        ASSERT_TRUE(collection->prepare(cheap(), "name", CollectionSort::ascending)); // Apple, Banana, Carrot, O'Brien
        collection->seek(1);
        if (c.held)
            hold.emplace(collection);
        collection->setValue("200", "price");
        // Banana has left the result: Apple, Carrot and O'Brien remain.
        ASSERT_EQ(collection->count(), 3);
        c.then();
        EXPECT_EQ(collection->string("name"), QString::fromLatin1(c.expected));
        EXPECT_EQ(collection->isCurrentOutsideResult(), c.outside);
        // Whatever the cursor does, Apple's stored name is untouched.
        EXPECT_EQ(stored("name", 1), QStringLiteral("text:Apple"));
        // Released so the next case starts without a hold.
        hold.reset();
    }

    // The held record reads whatever columns its result has: dates grouped for it, distances measured to it.
    for (const auto& order : {QStringLiteral("days"), QStringLiteral("place")}) {
        SCOPED_TRACE(order.toStdString());
        restore();
        ASSERT_TRUE(collection->prepare(cheap(), order,
                                        order == "days" ? CollectionSort::ascending : CollectionSort::closer));
        // Key 1 is Apple, whose price is written next.
        ASSERT_TRUE(collection->seekKey(1));
        const auto columns = collection->columnNames();
        const auto before = collection->value(columns.last());
        CollectionResource::RecordHold held(collection);
        collection->setValue("200", "price");
        ASSERT_TRUE(collection->isCurrentOutsideResult());
        EXPECT_EQ(collection->string("name"), QStringLiteral("Apple"));
        // The held record reads the price just written, not the one it had in the result.
        EXPECT_EQ(collection->doubleValue("price"), 200.0);
        EXPECT_EQ(collection->value(columns.last()), before);
    }
}
