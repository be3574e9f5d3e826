/*
 * Checks how CollectionResource builds and runs its SQL result: the sentence text for each filter,
 * order and sort, when update runs it again, how search mode, section filters and the cart filter
 * narrow it, and where the cursor lands afterwards. CollectionQueryTest loads the four-record
 * sample shop, counts collectionUpdated notifications and counts executed sentences in the fixture
 * log, so a test can tell a rerun from a reused result. Distance sorts depend on a device position
 * placed through the fixture. The background tests use a 3000-record collection, with
 * MainThreadReadOf capping the rows read at once, then wait for the rest to arrive.
 */
#include "Constants/Constants.h"
#include "Managers/CollectionManager.h"
#include "Managers/LocationManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "support/CollectionFixture.h"
#include "support/FullDisk.h"

#include "Platform/Foundation/DispatchQueue.h"

#include <QDateTime>
#include <QFile>
#include <SQLiteCpp/Database.h>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace player;
using namespace testsupport;

namespace {

// One instant for the whole binary, shared by the sample shop and every date condition it is
// checked against.
const qint64 now = QDateTime::currentSecsSinceEpoch();

// Seeks through every row to collect plovID keys in result order, with -1 for a row whose key is
// missing or not an integer, then returns to row 0. Because it seeks, it replaces the current
// record, so tests that care about the cursor set it after calling this.
QList<qint64> keys(CollectionResource& collection)
{
    QList<qint64> out;
    for (int i = 0; i < collection.count(); ++i) {
        collection.seek(i);
        const SqlCell key = collection.value("plovID");
        out << (key && std::holds_alternative<qint64>(*key) ? std::get<qint64>(*key) : -1);
    }
    collection.goToStart();
    return out;
}

// Wraps the factory; the tests reach the condition it builds as conditions[0].
std::shared_ptr<CollectionFilter> filterOf(const QString& field, CollectionOperator op, const QString& value)
{
    return CollectionFilter::make(field, op, value);
}

class CollectionQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        collection = fx.load("shop", CollectionFixture::sampleShop(now));
        ASSERT_TRUE(collection);
        // Counts collectionUpdated posts from any sender on the posting thread. TearDown removes
        // the observer, so this fixture's counter does not outlive it.
        platform::NotificationCenter::defaultCenter().addObserver(
            this, Constants::Notifications::collectionUpdated, platform::ObserverQueue::posting,
            [this](const platform::Notification&) { ++updates; });
    }
    void TearDown() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    // Gives an empty text while no sentence exists, so the comparisons below need no null check.
    QString sentence() const
    {
        return collection->currentSqlSentence() ? collection->currentSqlSentence()->text : QString();
    }
    // Each execution writes one log line with this prefix. The count therefore shows whether
    // update ran SQL or reused the result.
    int runs() const { return fx.log.count("Executing SQL Sentence: "); }

    CollectionFixture fx;
    std::shared_ptr<CollectionResource> collection;
    int updates = 0;
};

// The expected head of a distance sort: items joined to LocationTable's row with id 1, holding the
// device position, with a computed column named after the field plus _distance. The spacing is
// compared exactly.
const QString distanceHead = QStringLiteral(
    "SELECT *, distance(\"place_lat\", \"place_lng\", LocationTable.lat, LocationTable.lon) as \"place_distance\" "
    "from ITEMS, LocationTable  WHERE LocationTable.id = 1");
// The expected head of a dateset sort: items inner-joined to datesets and grouped per record, with
// its earliest and latest date. A record with an empty set has no join row and drops out of the
// result.
const QString datesetHead = QStringLiteral(
    "SELECT * from (SELECT * , datesets.date as datesets_date , max(datesets.date) as max_date, min(datesets.date) as "
    "min_date FROM items INNER JOIN datesets on datesets.plovID = items.plovID  group by items.plovID)  WHERE 1 ");
// The expected head when a dateset filter meets a distance order, with both joins in one sentence.
const QString bothHeads = QStringLiteral(
    "SELECT *, distance(\"place_lat\", \"place_lng\", LocationTable.lat, LocationTable.lon) as \"place_distance\"  "
    "from LocationTable, (SELECT * , datesets.date as datesets_date, max(datesets.date) as max_date, min(datesets.date) "
    "as min_date FROM items INNER JOIN datesets on datesets.plovID = items.plovID  group by items.plovID)  WHERE "
    "LocationTable.id = 1 ");

} // namespace

TEST_F(CollectionQueryTest, PrepareReadsFieldTypesAndEveryRecord)
{
    // prepare with no arguments runs the bare select, without the "WHERE 1" that the argument form
    // adds.
    collection->prepare();
    EXPECT_EQ(sentence(), QStringLiteral("SELECT * FROM items"));
    EXPECT_TRUE(collection->isPrepared());
    EXPECT_EQ(collection->count(), 4);
    EXPECT_EQ(collection->currentPosition(), 0);
    EXPECT_EQ(collection->fieldTypes().value("place"), FieldType::location);
    EXPECT_EQ(collection->fieldTypes().value("days"), FieldType::dateset);
    EXPECT_EQ(collection->columnNames().first(), QStringLiteral("plovID"));
    EXPECT_TRUE(fx.log.contains("Preparing collection: shop. Path: "));
    EXPECT_TRUE(fx.log.contains("Preparing collection takes "));
    // The plain form leaves the position table alone.
    SQLite::Database db(collection->workingCopyPath()->toStdString(), SQLite::OPEN_READONLY, 5000);
    EXPECT_FALSE(db.tableExists("LocationTable"));
}

TEST_F(CollectionQueryTest, HeadsAndOrderForms)
{
    // The device is placed at Apple's position, 40,-3. Closer then gives Banana first (its NULL
    // distance sorts lowest), then Apple at 0 m, then O'Brien, then Carrot.
    ASSERT_TRUE(CollectionFixture::placeDevice(40.0, -3.0));
    struct Case {
        const char* name;
        CollectionFilterList filters;
        std::optional<QString> order;
        CollectionSort sort;
        QString sentence;
        QList<qint64> keys; // empty: any order of all four
    };
    // Price ascending gives 1, 2, 4, 3, so O'Brien costs less than Carrot. Random order and an
    // unknown field drop the ORDER BY. Far puts Banana's NULL last. Dateset sorts order by
    // min_date ascending or max_date descending, and they lose Carrot, whose set is empty.
    const Case cases[] = {
        {"plain", {}, std::nullopt, CollectionSort::none, "SELECT * FROM items WHERE 1 ", {1, 2, 3, 4}},
        {"ascending", {}, "price", CollectionSort::ascending, "SELECT * FROM items WHERE 1  ORDER BY \"price\" ASC",
         {1, 2, 4, 3}},
        {"descending", {}, "name", CollectionSort::descending,
         "SELECT * FROM items WHERE 1  ORDER BY \"name\" DESC", {4, 3, 2, 1}},
        {"random", {}, "price", CollectionSort::random, "SELECT * FROM items WHERE 1  ORDER BY RANDOM()", {}},
        {"random on an unknown field", {}, "nothing", CollectionSort::random, "SELECT * FROM items WHERE 1 ", {}},
        {"no sort on an unknown field", {}, "nothing", CollectionSort::none, "SELECT * FROM items WHERE 1 ", {}},
        {"closer", {}, "place", CollectionSort::closer, distanceHead + " ORDER BY \"place_distance\" ASC",
         {2, 1, 4, 3}},
        {"far", {}, "place", CollectionSort::far, distanceHead + " ORDER BY \"place_distance\" DESC", {3, 4, 1, 2}},
        {"dateset ascending", {}, "days", CollectionSort::ascending, datesetHead + " ORDER BY min_date ASC",
         {2, 1, 4}},
        {"dateset descending", {}, "days", CollectionSort::descending, datesetHead + " ORDER BY max_date DESC",
         {4, 1, 2}},
        {"dateset filter and distance",
         {filterOf("days", CollectionOperator::lessThan, "now")},
         "place",
         CollectionSort::far,
         bothHeads + " AND ( 1 != 1 OR datetime(min_date, 'unixepoch', 'localtime') < datetime('now', 'localtime') )"
             " ORDER BY \"place_distance\" DESC",
         {1, 2}},
        {"one filter", {filterOf("price", CollectionOperator::moreThan, "5")}, std::nullopt, CollectionSort::none,
         "SELECT * FROM items WHERE 1  AND ( 1 != 1 OR \"price\" > ? )", {3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case prepares afresh on the same collection; only the device position carries over
        // from the start of the test.
        ASSERT_TRUE(collection->prepare(c.filters, c.order, c.sort));
        EXPECT_EQ(sentence(), c.sentence);
        // Random orders and the unknown-field cases only check that all four rows are present.
        if (c.keys.isEmpty())
            EXPECT_EQ(collection->count(), 4);
        else
            EXPECT_EQ(keys(*collection), c.keys);
    }
}

TEST_F(CollectionQueryTest, InvalidOrdersFailAndKeepTheResult)
{
    // The good result that every failing call below must leave in place: price ascending, keys 1,
    // 2, 4, 3.
    ASSERT_TRUE(collection->prepare({}, "price", CollectionSort::ascending));
    struct Case {
        const char* name;
        QString order;
        CollectionSort sort;
        const char* logged;
    };
    // Distance sorts need a location field, and ascending or descending need a field that is not
    // one. Those mismatches are logged as an invalid order type, while an unknown field gets past
    // that check and fails when the sentence is prepared.
    const Case cases[] = {
        {"no sort kind", "price", CollectionSort::none, "Invalid order type."},
        {"distance of a number", "price", CollectionSort::closer, "Invalid order type."},
        {"distance of a dateset", "days", CollectionSort::far, "Invalid order type."},
        {"ascending location", "place", CollectionSort::ascending, "Invalid order type."},
        {"descending location", "place", CollectionSort::descending, "Invalid order type."},
        {"distance of an unknown field", "nothing", CollectionSort::closer, "Could not prepare collection: shop. Error: "},
    };
    // prepare and update both fail. The sentence, the rows and the update count stay as they were.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(collection->prepare({}, c.order, c.sort));
        EXPECT_FALSE(collection->update({}, c.order, c.sort));
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_EQ(sentence(), QStringLiteral("SELECT * FROM items WHERE 1  ORDER BY \"price\" ASC"));
        EXPECT_EQ(keys(*collection), (QList<qint64>{1, 2, 4, 3}));
    }
    EXPECT_EQ(updates, 0);
}

TEST_F(CollectionQueryTest, ConditionsOnEachFieldKind)
{
    struct Case {
        QString field;
        CollectionOperator op;
        QString value;
        QList<qint64> keys;
    };
    // Numbers compare by value, so "1.5" matches 1.50. Text equals and includes ignore case, and
    // treat % and _ as plain characters, so "_" finds nothing. A quote needs no escaping. "today"
    // and "now" are resolved at run time. A full date compares to the second, so 9:05:07 is below
    // "9:5:8". Apple's dates lie five days either side of today, so Apple meets both lessThan and
    // moreThan on days.
    const Case cases[] = {
        {"price", CollectionOperator::equals, "3", {2}},
        {"price", CollectionOperator::equals, "1.5", {1}},
        {"price", CollectionOperator::lessThan, "7.25", {1, 2}},
        {"price", CollectionOperator::moreThan, "3", {3, 4}},
        {"name", CollectionOperator::includes, "AN", {2}},
        {"name", CollectionOperator::includes, "50%", {3}},
        {"name", CollectionOperator::includes, "%", {3}},
        {"name", CollectionOperator::includes, "_", {}},
        {"name", CollectionOperator::equals, "apple", {1}},
        {"name", CollectionOperator::equals, "O'Brien", {4}},
        {"name", CollectionOperator::startsWith, "c", {3}},
        {"created", CollectionOperator::equals, "today", {2}},
        {"created", CollectionOperator::lessThan, "today", {1, 4}},
        {"created", CollectionOperator::moreThan, "today", {3}},
        {"created", CollectionOperator::moreThan, "now", {3}},
        {"created", CollectionOperator::equals, "2019-02-01 9:05:07", {4}},
        {"created", CollectionOperator::lessThan, "2019-02-01 9:5:8", {4}},
        {"days", CollectionOperator::lessThan, "today", {1, 2}},
        {"days", CollectionOperator::moreThan, "today", {1, 4}},
        {"days", CollectionOperator::equals, "today", {}},
        {"price", CollectionOperator::equals, "(price)", {1}}, // the current record: Apple
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.field + " " + c.value).toStdString());
        ASSERT_TRUE(collection->prepare({}, std::nullopt, CollectionSort::none));
        // Prepared plain and made current first, so "(price)" resolves against row 0, Apple, not a
        // record left by the previous case.
        CollectionManager::setCurrent(collection);
        ASSERT_TRUE(collection->prepare({filterOf(c.field, c.op, c.value)}, std::nullopt, CollectionSort::none));
        EXPECT_EQ(keys(*collection), c.keys);
    }
}

TEST_F(CollectionQueryTest, FiltersAreAndedAndConditionsOred)
{
    // Two conditions in one filter are ORed (name starts with a or o, so Apple and O'Brien). The
    // price filter is ANDed with them, which leaves only O'Brien.
    auto either = std::make_shared<CollectionFilter>();
    either->conditions = {filterOf("name", CollectionOperator::startsWith, "a")->conditions[0],
                          filterOf("name", CollectionOperator::startsWith, "o")->conditions[0]};
    ASSERT_TRUE(collection->prepare({either, filterOf("price", CollectionOperator::moreThan, "2")}, "price",
                                    CollectionSort::descending));
    EXPECT_EQ(keys(*collection), (QList<qint64>{4}));
    // An inexpressible condition falls out of its filter alone.
    either->conditions.push_back(filterOf("price", CollectionOperator::includes, "x")->conditions[0]);
    ASSERT_TRUE(collection->prepare({either}, std::nullopt, CollectionSort::none));
    // Both name matches come back, in key order, since no sort is set.
    EXPECT_EQ(keys(*collection), (QList<qint64>{1, 4}));
}

TEST_F(CollectionQueryTest, DistancesAreNullWithoutAKnownPosition)
{
    // With no position known, the distance sort is still accepted, and every row comes back with a
    // NULL distance.
    ASSERT_TRUE(collection->prepare({}, "place", CollectionSort::closer));
    EXPECT_EQ(collection->count(), 4);
    for (int i = 0; i < 4; ++i) {
        collection->seek(i);
        EXPECT_FALSE(collection->value("place_distance").has_value());
    }
    ASSERT_TRUE(CollectionFixture::placeDevice(40.0, -3.0));
    ASSERT_TRUE(collection->prepare({}, "place", CollectionSort::closer));
    collection->seek(1); // Apple, at the position itself
    ASSERT_TRUE(collection->value("place_distance").has_value());
    // Distances are in metres. Half a degree north is about 55 km and half a degree east at
    // latitude 40 about 43 km, about 70 km together.
    EXPECT_NEAR(std::get<double>(*collection->value("place_distance")), 0.0, 1e-6);
    collection->seek(2); // O'Brien, half a degree away on both axes
    EXPECT_NEAR(std::get<double>(*collection->value("place_distance")), 70000, 2000);
}

TEST_F(CollectionQueryTest, ADistanceOrderMeasuredWithoutAPositionSortsOnceOneIsKnown)
{
    const QList<qint64> closerToTheDevice{2, 1, 4, 3};
    // A list opened before the first fix: its rows come unsorted, and asking
    // again for the same order while no position is known runs nothing.
    ASSERT_TRUE(collection->prepare({}, "place", CollectionSort::closer));
    EXPECT_EQ(keys(*collection), (QList<qint64>{1, 2, 3, 4}));
    const int unsortedRuns = runs();
    EXPECT_TRUE(collection->update({}, "place", CollectionSort::closer));
    EXPECT_EQ(runs(), unsortedRuns);

    // The first fix sorts it, and the lists hear of the new result.
    ASSERT_TRUE(CollectionFixture::placeDevice(40.0, -3.0));
    // The re-sort after the first fix arrives through the main loop, so the test runs the loop
    // until exactly one update has been posted.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return updates == 1; }));
    EXPECT_EQ(keys(*collection), closerToTheDevice);
    // The same order asked for again after the fix reuses the sorted result and posts nothing
    // more.
    EXPECT_TRUE(collection->update({}, "place", CollectionSort::closer));
    EXPECT_EQ(updates, 1);

    // A collection last prepared without a position and sorted by distance
    // later measures from the position known by then.
    auto other = fx.load("other", CollectionFixture::sampleShop(now));
    ASSERT_TRUE(other);
    // Forgets the known position, so other is prepared without one; the device is placed again
    // only before the distance order is asked for.
    LocationManager::sharedInstance().resetForTesting();
    ASSERT_TRUE(other->prepare({}, std::nullopt, CollectionSort::none));
    ASSERT_TRUE(CollectionFixture::placeDevice(40.0, -3.0));
    EXPECT_TRUE(other->update({}, "place", CollectionSort::closer));
    EXPECT_EQ(keys(*other), closerToTheDevice);
}

// After a walk, the order and the distances are those from where the user
// is once the result is read again or measured again; a write meanwhile
// keeps the order of the rows on screen, and the cursor its record.
TEST_F(CollectionQueryTest, AClosestFirstOrderIsMeasuredFromWhereTheUserIsNow)
{
    ASSERT_TRUE(CollectionFixture::placeDevice(40.0, -3.0)); // at Apple
    ASSERT_TRUE(collection->prepare({}, "place", CollectionSort::closer));
    ASSERT_EQ(keys(*collection), (QList<qint64>{2, 1, 4, 3}));
    struct Walk {
        const char* how;
        double latitude, longitude;
        std::function<void()> read;
        QList<qint64> order;
    };
    // "Read again" moves to 41,2, where Carrot stands, and calls update. "Measured again" moves to
    // O'Brien's spot, 40.5,-3.5. In each expected order, Banana's NULL comes first and the record
    // under the user comes second.
    const Walk walks[] = {
        {"read again", 41.0, 2.0, [&] { EXPECT_TRUE(collection->update({}, "place", CollectionSort::closer)); },
         {2, 3, 1, 4}},
        {"measured again", 40.5, -3.5, [&] { collection->measureAgain(); }, {2, 4, 1, 3}},
    };
    for (const auto& walk : walks) {
        SCOPED_TRACE(walk.how);
        const QList<qint64> before = keys(*collection);
        // The cursor is on Apple before the user moves.
        ASSERT_TRUE(collection->seekKey(1));
        ASSERT_TRUE(CollectionFixture::placeDevice(walk.latitude, walk.longitude));
        collection->setValue(QStringLiteral("Apple!"), QStringLiteral("name"));
        EXPECT_EQ(keys(*collection), before);
        ASSERT_TRUE(collection->seekKey(1));
        const int updatesBefore = updates;
        walk.read();
        // The record current before the new measure stays current, at whatever row it now holds.
        EXPECT_EQ(collection->currentKey(), 1);
        EXPECT_EQ(keys(*collection), walk.order);
        EXPECT_EQ(updates, updatesBefore + 1);
        // Where the user stands, the record there is no distance away.
        collection->seek(1);
        ASSERT_EQ(collection->currentKey(), walk.order[1]);
        EXPECT_NEAR(std::get<double>(*collection->value("place_distance")), 0.0, 1e-6);
        // Standing still, nothing is read again.
        const int still = runs();
        collection->measureAgain();
        EXPECT_TRUE(collection->update({}, "place", CollectionSort::closer));
        EXPECT_EQ(runs(), still);
    }
}

// The working copy is kept in write-ahead-log mode, whose shared index file a
// full disk does not let be made: the collection is read all the same, the
// position kept in memory, and every row read on the main thread.
TEST_F(CollectionQueryTest, OnAFullDiskTheWorkingCopyStillOpensAndReads)
{
    // The shared-memory index beside the working copy must not exist yet, or this test would not
    // show that a full disk blocks its creation.
    const QString path = *collection->workingCopyPath();
    ASSERT_FALSE(QFile::exists(path + "-shm"));
    ASSERT_TRUE(CollectionFixture::placeDevice(40.0, -3.0));
    MainThreadReadOf partial(1);
    bool prepared = false;
    QList<qint64> order;
    SqlCell name;
    {
        // The disk is full only within this scope; prepare, the key walk and the read all happen
        // inside it.
        testsupport::FullDisk full(16);
        prepared = collection->prepare({}, "place", CollectionSort::closer);
        order = keys(*collection);
        name = collection->value("name");
    }
    EXPECT_TRUE(prepared);
    EXPECT_TRUE(collection->isComplete());
    EXPECT_EQ(order, (QList<qint64>{2, 1, 4, 3}));
    EXPECT_EQ(name, SqlCell(SqlText{"Banana"}));
    // Opening without the shared log is logged as a fallback, not as a failure to prepare.
    EXPECT_TRUE(fx.log.contains("Opening collection without a shared log: shop. Error: "));
    EXPECT_FALSE(fx.log.contains("Could not prepare collection"));
}

TEST_F(CollectionQueryTest, PositionRowIsWrittenEvenBesideOtherRows)
{
    // Writes a LocationTable whose only row has another id. The distance sentence joins on id 1,
    // so unless the position row is written beside it, the join would give no rows instead of
    // four.
    ASSERT_TRUE(fx.sampleShop(now)
                    .sql("CREATE TABLE LocationTable (id INTEGER PRIMARY KEY, lon REAL, lat REAL)")
                    .sql("INSERT INTO LocationTable VALUES (7, 0, 0)")
                    .write(fx.bundleCopy("stale")));
    auto stale = CollectionFixture::decode(QStringLiteral("stale"));
    ASSERT_TRUE(CollectionFixture::placeDevice(40.0, -3.0));
    ASSERT_TRUE(stale->prepare({}, "place", CollectionSort::closer));
    EXPECT_EQ(stale->count(), 4);
}

TEST_F(CollectionQueryTest, DistanceFunctionTakesIntegersAndRefusesOtherValues)
{
    // Carrot gets integer coordinates, which the test expects to measure 0 m from the device at
    // 40,-3. O'Brien gets a text latitude, which the distance function refuses, so its distance is
    // NULL.
    ASSERT_TRUE(fx.sampleShop(now)
                    .sql("UPDATE items SET place_lat = 40000000, place_lng = -3000000 WHERE plovID = 3")
                    .sql("UPDATE items SET place_lat = 'north' WHERE plovID = 4")
                    .write(fx.bundleCopy("mixed")));
    auto mixed = CollectionFixture::decode(QStringLiteral("mixed"));
    ASSERT_TRUE(CollectionFixture::placeDevice(40.0, -3.0));
    ASSERT_TRUE(mixed->prepare({}, "place", CollectionSort::closer));
    // NULL distances first (Banana, and O'Brien whose latitude is text), then the integer cells of 3.
    EXPECT_EQ(keys(*mixed).mid(2), (QList<qint64>{1, 3}));
    mixed->seek(3);
    EXPECT_NEAR(std::get<double>(*mixed->value("place_distance")), 0.0, 1e-6);
}

TEST_F(CollectionQueryTest, UpdateRunsOnlyANewSentenceOrARandomOrder)
{
    const auto cheap = filterOf("price", CollectionOperator::lessThan, "5");
    ASSERT_TRUE(collection->prepare({cheap}, "price", CollectionSort::ascending));
    const int afterPrepare = runs();
    EXPECT_EQ(updates, 0);

    collection->seek(1);
    // The same filters, order and sort give the same sentence and values. Nothing executes,
    // nothing is posted, and the cursor keeps row 1.
    EXPECT_TRUE(collection->update({cheap}, "price", CollectionSort::ascending));
    EXPECT_EQ(runs(), afterPrepare);
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(collection->currentPosition(), 1);

    // Same text, other value: not the same sentence.
    EXPECT_TRUE(collection->update({filterOf("price", CollectionOperator::lessThan, "2")}, "price",
                                   CollectionSort::ascending));
    // The new bound value counts as a new sentence, so it runs once and posts once, and leaves
    // only Apple, below 2.
    EXPECT_EQ(runs(), afterPrepare + 1);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(keys(*collection), (QList<qint64>{1}));

    // A random order runs again on each update, even with an unchanged sentence, so two calls add
    // two runs and two notifications.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(collection->update({}, "price", CollectionSort::random));
    EXPECT_EQ(runs(), afterPrepare + 3);
    EXPECT_EQ(updates, 3);
    EXPECT_TRUE(fx.log.contains("Updating collection: shop"));
    EXPECT_TRUE(fx.log.contains("Updating collection takes "));
}

// A new result is no choice of a record: the one the user is on stays current
// while it is in the result, at whatever row it now stands.
TEST_F(CollectionQueryTest, ANewResultKeepsTheCurrentRecordByItsKey)
{
    // Gives the key of the current row, or -1 when nothing is current.
    auto key = [&] {
        const SqlCell cell = collection->value("plovID");
        return cell ? std::get<qint64>(*cell) : -1;
    };
    // Seeks onto the record with the wanted key. Landing there this way counts as a choice, as
    // hasChosenRecord shows below.
    auto onKey = [&](qint64 wanted) {
        for (int row = 0; row < collection->count(); ++row) {
            collection->seek(row);
            if (key() == wanted)
                return;
        }
        FAIL() << "no record " << wanted;
    };
    // A factory, so each case gets its own filter object.
    const auto veg = [] { return filterOf("category", CollectionOperator::equals, "veg"); };
    struct Case {
        const char* name;
        qint64 current;
        std::function<void()> newResult;
        qint64 expected;
    };
    // When the current record is filtered out, the cursor falls to the new first row. Here that is
    // Carrot, key 3, under veg in name order, since Carrot sorts before O'Brien.
    const Case cases[] = {
        {"a new order", 4, [&] { collection->update({}, "price", CollectionSort::descending); }, 4},
        {"a random order", 2, [&] { collection->update({}, "price", CollectionSort::random); }, 2},
        {"filters set", 4, [&] { collection->setFilters(CollectionFilterList{veg()}); }, 4},
        {"a cart filter", 3, [&] { collection->setCartFilter(veg()); }, 3},
        {"every record again", 3, [&] { collection->prepare(); }, 3},
        {"the record filtered out", 2, [&] { collection->setFilters(CollectionFilterList{veg()}); }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops any search or cart narrowing left by the previous case, so each case starts from
        // the section's own result.
        collection->setNarrowing({});
        ASSERT_TRUE(collection->prepare({}, "name", CollectionSort::ascending));
        onKey(c.current);
        c.newResult();
        EXPECT_EQ(key(), c.expected);
    }

    // No record chosen, or one chosen on a screen that covered one which had
    // chosen none and now shows again: a new result starts on its first row.
    for (const bool chosenOnACoveringScreen : {false, true}) {
        SCOPED_TRACE(chosenOnACoveringScreen ? "chosen on a covering screen" : "none chosen");
        collection->setNarrowing({});
        ASSERT_TRUE(collection->prepare({}, "name", CollectionSort::ascending));
        // After goToStart no record counts as chosen, unlike after the seek inside onKey.
        collection->goToStart();
        if (chosenOnACoveringScreen) {
            onKey(4);
            EXPECT_TRUE(collection->hasChosenRecord());
            collection->returnTo(std::nullopt);
        }
        EXPECT_FALSE(collection->hasChosenRecord());
        const qint64 before = key();
        ASSERT_TRUE(collection->update({}, "price", CollectionSort::descending));
        // The new first row must differ from the record current before; otherwise the check below
        // could not tell "kept" from "started over".
        ASSERT_NE(collection->keyAt(0), before);
        EXPECT_EQ(collection->currentPosition(), 0);
        EXPECT_EQ(key(), collection->keyAt(0));
    }

    // A list sorted by distance before the first fix: the fix sorts it again
    // under the record the user has opened.
    collection->setNarrowing({});
    ASSERT_TRUE(collection->prepare({}, "place", CollectionSort::closer));
    onKey(1);
    // Banana's NULL distance puts it on row 0 at first. Once the fix arrives, Banana stays first
    // and Apple, at 0 m, moves to row 1 while staying current.
    ASSERT_EQ(collection->currentPosition(), 0);
    const int before = updates;
    ASSERT_TRUE(CollectionFixture::placeDevice(40.0, -3.0));
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return updates > before; }));
    EXPECT_EQ(key(), 1);
    EXPECT_EQ(collection->currentPosition(), 1);
}

TEST_F(CollectionQueryTest, UpdateOfAnUnpreparedCollectionPrepares)
{
    // update without an earlier prepare logs the fact and prepares instead. This gives price
    // descending, 3, 4, 2, 1, and posts no update.
    EXPECT_TRUE(collection->update({}, "price", CollectionSort::descending));
    EXPECT_TRUE(fx.log.contains("Can't update a database that has not been prepared previously."));
    EXPECT_EQ(keys(*collection), (QList<qint64>{3, 4, 2, 1}));
    EXPECT_EQ(updates, 0);
}

TEST_F(CollectionQueryTest, FailedSentenceIsNotTakenForTheCurrentOne)
{
    ASSERT_TRUE(collection->prepare({}, std::nullopt, CollectionSort::none));
    // The distance function exists, the columns do not.
    EXPECT_FALSE(collection->update({}, "ghost", CollectionSort::closer));
    // The failed sentence is not stored as current, so the identical second call runs and fails
    // again instead of being taken as unchanged; the log shows two failures.
    EXPECT_EQ(sentence(), QStringLiteral("SELECT * FROM items WHERE 1 "));
    EXPECT_FALSE(collection->update({}, "ghost", CollectionSort::closer));
    EXPECT_EQ(fx.log.count("Could not prepare collection: shop. Error: no such column"), 2);
    // The earlier good result is kept, and no update is posted.
    EXPECT_EQ(collection->count(), 4);
    EXPECT_EQ(updates, 0);
}

TEST_F(CollectionQueryTest, SearchModeEmptiesTheResultUntilFiltersAreSet)
{
    collection->startSearchMode();
    // Without a prepared result, search mode cannot start; the attempt is only logged.
    EXPECT_TRUE(fx.log.contains("Could not start search mode in collection: shop."));
    ASSERT_TRUE(collection->prepare({filterOf("category", CollectionOperator::equals, "veg")}, "price",
                                    CollectionSort::descending));
    collection->startSearchMode();
    // The search sentence is the plain select with 1=0 added, without the section filter or the
    // order. The result is empty, nothing is current and nothing is posted.
    EXPECT_EQ(sentence(), QStringLiteral("SELECT * FROM items WHERE 1  AND 1=0"));
    EXPECT_EQ(collection->count(), 0);
    EXPECT_EQ(collection->currentPosition(), 0);
    EXPECT_FALSE(collection->string("name").has_value());
    EXPECT_EQ(updates, 0);

    // The order of the last query stays; the same filters run again.
    collection->setFilters(CollectionFilterList{filterOf("category", CollectionOperator::equals, "veg")});
    EXPECT_EQ(keys(*collection), (QList<qint64>{3, 4}));
    EXPECT_EQ(updates, 1);
}

TEST_F(CollectionQueryTest, SetFiltersAndTheCartFilter)
{
    ASSERT_TRUE(collection->prepare({}, "price", CollectionSort::ascending));
    const int before = runs();
    // nullopt leaves the filters as they are, so nothing runs.
    collection->setFilters(std::nullopt);
    EXPECT_EQ(runs(), before);

    auto bogus = filterOf("colour", CollectionOperator::equals, "red");
    collection->setFilters(CollectionFilterList{bogus});
    collection->setCartFilter(bogus);
    // A filter on a field the collection lacks is refused by both setters, each logging once, and
    // no SQL runs.
    EXPECT_EQ(fx.log.count("Trying to add invalid filter. Error: condition field colour does not exist."), 2);
    EXPECT_EQ(runs(), before);

    auto fruit = filterOf("category", CollectionOperator::equals, "fruit");
    collection->setFilters(CollectionFilterList{fruit});
    // setFilters fills in the condition's field type from the collection's field table.
    EXPECT_EQ(fruit->conditions[0]->fieldType, FieldType::string);
    EXPECT_EQ(keys(*collection), (QList<qint64>{1, 2}));
    EXPECT_EQ(updates, 1);
    collection->setFilters(CollectionFilterList{fruit}); // the same sentence: nothing runs
    EXPECT_EQ(updates, 1);
}

// The section lists fruit. A search looks among the fruit only; the cart
// lists the fruit in it whatever the search, and ending it brings the search
// back.
TEST_F(CollectionQueryTest, SearchAndCartNarrowTheSectionsFilters)
{
    // The veg-free section filter given to prepare stays ANDed under every later search or cart
    // filter.
    ASSERT_TRUE(collection->prepare({filterOf("category", CollectionOperator::equals, "fruit")}, "price",
                                    CollectionSort::ascending));
    collection->setFilters(CollectionFilterList{filterOf("price", CollectionOperator::moreThan, "2")});
    EXPECT_EQ(keys(*collection), (QList<qint64>{2})) << "Carrot and O'Brien cost more but are no fruit";
    collection->setFilters(CollectionFilterList{filterOf("price", CollectionOperator::lessThan, "2")});
    EXPECT_EQ(keys(*collection), (QList<qint64>{1}));

    auto cart = filterOf("amount", CollectionOperator::moreThan, "0");
    // While the cart filter is set, it takes the place of the search filter. The only fruit with
    // an amount above 0 is Banana.
    collection->setCartFilter(cart);
    EXPECT_EQ(keys(*collection), (QList<qint64>{2})) << "O'Brien is in the cart but is no fruit";
    // With the cart set, neither a new search filter nor search mode changes the cart's result.
    collection->setFilters(CollectionFilterList{filterOf("name", CollectionOperator::includes, "Apple")});
    collection->startSearchMode();
    EXPECT_EQ(keys(*collection), (QList<qint64>{2}));
    collection->setFilters(CollectionFilterList{filterOf("price", CollectionOperator::lessThan, "2")});
    // Clearing the cart brings back the last search filter, price under 2, which gives Apple.
    collection->setCartFilter(nullptr);
    EXPECT_EQ(keys(*collection), (QList<qint64>{1}));
    // With the cart cleared, search mode empties the result again.
    collection->startSearchMode();
    EXPECT_EQ(collection->count(), 0);

    // A screen built anew starts from the section's own result.
    collection->setNarrowing({});
    // With narrowing dropped, update's veg filter becomes the section base: O'Brien, then Carrot,
    // by price.
    ASSERT_TRUE(collection->update({filterOf("category", CollectionOperator::equals, "veg")}, "price",
                                   CollectionSort::ascending));
    EXPECT_EQ(keys(*collection), (QList<qint64>{4, 3}));
}

TEST_F(CollectionQueryTest, SearchTextCannotChangeTheQuery)
{
    ASSERT_TRUE(collection->prepare({}, std::nullopt, CollectionSort::none));
    // Quotes, comment marks and LIKE wildcards in the text are bound as a value, as the "?" in the
    // sentences shows, so each search only finds no name containing it.
    for (const char* attack : {"x' OR '1'='1", "') OR 1=1 --", "'); DROP TABLE items; --", "%' OR name LIKE '%"}) {
        SCOPED_TRACE(attack);
        collection->setFilters(CollectionFilterList{filterOf("name", CollectionOperator::includes, attack)});
        EXPECT_EQ(collection->count(), 0);
    }
    // A number condition whose value does not parse is logged and gives an empty result.
    collection->setFilters(CollectionFilterList{filterOf("price", CollectionOperator::moreThan, "0; DROP TABLE items")});
    EXPECT_EQ(collection->count(), 0);
    EXPECT_TRUE(fx.log.contains("Invalid numeric value."));
    // A plain prepare afterwards still finds all four records, so the items table is intact.
    collection->prepare();
    EXPECT_EQ(collection->count(), 4);
}

TEST_F(CollectionQueryTest, FieldTableRowsOfTheWrongShapeNameNoField)
{
    // Field rows with no name, with a text type or with an unknown type number are all dropped,
    // which leaves only price typed.
    ASSERT_TRUE(CollectionDatabaseBuilder()
                    .field("price", FieldType::number)
                    .field("gone", FieldType::string)
                    .fieldRow(QVariant(), 1)              // no name
                    .fieldRow("label", "string")          // type is text
                    .fieldRow("gone", 99)                 // unknown type: the entry goes
                    .record(1, {{"price", 2.0}})
                    .write(fx.bundleCopy("shapes")));
    auto shapes = CollectionFixture::decode(QStringLiteral("shapes"));
    shapes->prepare();
    EXPECT_EQ(shapes->fieldTypes().keys(), QStringList{"price"});
    EXPECT_EQ(shapes->string("price"), QStringLiteral("2"));

    // Without a field table, prepare still succeeds and counts the rows. No field has a type, so
    // typed reads give nothing.
    ASSERT_TRUE(CollectionDatabaseBuilder().field("price", FieldType::number).withoutFieldsTable()
                    .record(1, {{"price", 2.0}}).write(fx.bundleCopy("bare")));
    auto bare = CollectionFixture::decode(QStringLiteral("bare"));
    EXPECT_TRUE(bare->prepare({}, std::nullopt, CollectionSort::none));
    EXPECT_TRUE(fx.log.contains("Could not get field types."));
    EXPECT_EQ(bare->count(), 1);
    EXPECT_FALSE(bare->string("price").has_value());
}

TEST_F(CollectionQueryTest, MissingWorkingCopyIsNotCreated)
{
    // No bundle was written under this name. Preparing must fail without leaving an empty working
    // copy behind.
    auto ghost = CollectionFixture::decode(QStringLiteral("ghost"));
    EXPECT_FALSE(ghost->prepare({}, std::nullopt, CollectionSort::none));
    EXPECT_TRUE(fx.log.contains("Could not prepare collection: ghost. Error: "));
    EXPECT_FALSE(QFile::exists(*ghost->workingCopyPath()));
    EXPECT_FALSE(ghost->isPrepared());
}

namespace {

// More records than the main thread is let read, in an order of prices with ties.
class CollectionBackgroundReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollectionDatabaseBuilder db;
        db.field("name", FieldType::string).field("price", FieldType::number);
        for (int i = 1; i <= records; ++i)
            db.record(i, {{"name", QStringLiteral("P%1").arg(i)}, {"price", (i * 37) % 101}});
        collection = fx.load("big", db);
        ASSERT_TRUE(collection);
        // Counts only collectionGrew posts whose object is this collection.
        platform::NotificationCenter::defaultCenter().addObserver(
            this, Constants::Notifications::collectionGrew, platform::ObserverQueue::posting,
            [this](const platform::Notification& n) { growths += n.object == collection.get(); });
    }
    void TearDown() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    // The keys of the result read at once, on the main thread.
    QList<qint64> keysReadAtOnce(const CollectionFilterList& filters, const std::optional<QString>& order,
                                 CollectionSort sort)
    {
        // However slow the machine (a sanitizer build, say), all of it here.
        MainThreadReadOf everything(std::numeric_limits<int>::max());
        // Read whole on the main thread, this result is the reference order for the limited read
        // that follows.
        EXPECT_TRUE(collection->prepare(filters, order, sort));
        EXPECT_TRUE(collection->isComplete());
        return keys(*collection);
    }
    qint64 currentKey() const
    {
        const SqlCell key = collection->value("plovID");
        return key ? std::get<qint64>(*key) : -1;
    }

    static constexpr int records = 3000;
    CollectionFixture fx;
    std::shared_ptr<CollectionResource> collection;
    int growths = 0;
};

} // namespace

TEST_F(CollectionBackgroundReadTest, TheRestOfAResultArrivesInItsOrderAndTheCursorStandsOnItsFirstRow)
{
    struct Case {
        const char* name;
        CollectionFilterList filters;
        std::optional<QString> order;
        CollectionSort sort;
    };
    // Each case is first read whole for the expected keys, then prepared again with 0, 10 or 100
    // rows allowed on the main thread.
    const Case cases[] = {
        {"all", {}, std::nullopt, CollectionSort::none},
        {"by price, ties", {}, "price", CollectionSort::ascending},
        {"filtered", {filterOf("price", CollectionOperator::lessThan, "50")}, "name", CollectionSort::descending},
    };
    for (const auto& c : cases) {
        for (int readHere : {0, 10, 100}) {
            SCOPED_TRACE(QStringLiteral("%1, %2 read at once").arg(c.name).arg(readHere).toStdString());
            const auto expected = keysReadAtOnce(c.filters, c.order, c.sort);
            ASSERT_GT(expected.size(), 1000);
            MainThreadReadOf limit(readHere);
            growths = 0;
            ASSERT_TRUE(collection->prepare(c.filters, c.order, c.sort));
            // Less than a screen of rows in: the rows before stay until it is.
            EXPECT_EQ(collection->count(), readHere < 64 ? int(expected.size()) : readHere);
            EXPECT_FALSE(collection->isComplete());
            // The record current before stays readable while its row comes.
            EXPECT_EQ(currentKey(), expected[0]);

            ASSERT_TRUE(MainThreadReadOf::waitForTheRest(*collection));
            // The rest of the result arrives in more than one step.
            EXPECT_GT(growths, 1);
            EXPECT_EQ(collection->currentPosition(), 0);
            EXPECT_EQ(currentKey(), expected[0]);
            EXPECT_EQ(keys(*collection), expected);
        }
    }
}

TEST_F(CollectionBackgroundReadTest, ARandomOrderIsReadWholeInTheBackground)
{
    MainThreadReadOf limit(10);
    ASSERT_TRUE(collection->prepare({}, "price", CollectionSort::random));
    // A random order shows nothing early: count is 0 until the background read ends. The drawn
    // keys, once sorted, must be exactly 1 to 3000.
    EXPECT_EQ(collection->count(), 0);
    ASSERT_TRUE(MainThreadReadOf::waitForTheRest(*collection));
    auto drawn = keys(*collection);
    std::sort(drawn.begin(), drawn.end());
    QList<qint64> every;
    for (int key = 1; key <= records; ++key)
        every << key;
    EXPECT_EQ(drawn, every);
}

TEST_F(CollectionBackgroundReadTest, AWrittenRecordThatMovesPastTheFirstRowsIsCurrentOnceItArrives)
{
    const auto byPrice = keysReadAtOnce({}, "price", CollectionSort::ascending);
    MainThreadReadOf limit(3);
    ASSERT_TRUE(collection->prepare({}, "price", CollectionSort::ascending));
    ASSERT_EQ(currentKey(), byPrice[0]);
    // Raising the first record's price to 1000 moves it past every other record, so once the read
    // completes the cursor follows it to the last row.
    collection->setValue("1000", "price");
    ASSERT_TRUE(MainThreadReadOf::waitForTheRest(*collection));
    EXPECT_EQ(collection->count(), records);
    EXPECT_EQ(collection->currentPosition(), records - 1);
    EXPECT_EQ(currentKey(), byPrice[0]);
    EXPECT_EQ(collection->doubleValue("price"), 1000.0);
}

// Its texts are never missing meanwhile: a detail reloaded then shows the
// record, not its placeholders.
TEST_F(CollectionBackgroundReadTest, AWrittenRecordReadsItsValuesWhileItsRowIsStillComing)
{
    const CollectionFilterList cheap{filterOf("price", CollectionOperator::lessThan, "100")};
    // Without a hold, the cursor falls to the new first row when the result completes. A
    // RecordHold keeps the written record current even though its row is outside the result.
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "not held");
        const auto byPrice = keysReadAtOnce(cheap, "price", CollectionSort::ascending);
        collection->seek(1);
        const qint64 chosen = byPrice[1];
        MainThreadReadOf limit(0);
        std::optional<CollectionResource::RecordHold> hold;
        if (held)
            hold.emplace(collection);
        // Out of the filter: its row never comes.
        collection->setValue("1000", "price");
        EXPECT_EQ(currentKey(), chosen);
        EXPECT_EQ(collection->string("name"), QStringLiteral("P%1").arg(chosen));
        EXPECT_EQ(collection->doubleValue("price"), 1000.0);
        ASSERT_TRUE(MainThreadReadOf::waitForTheRest(*collection));
        EXPECT_EQ(currentKey(), held ? chosen : byPrice[0]);
        EXPECT_EQ(collection->isCurrentOutsideResult(), held);
        // Drops the hold, then restores the price SetUp gave this record, (chosen * 37) % 101. In
        // the plain result its row is chosen - 1, so the next round sees the original data.
        hold.reset();
        collection->prepare();
        collection->setValue(QString::number((chosen * 37) % 101), "price", int(chosen - 1));
    }
}

// Without a unique key the cursor tells twins apart by their order.
TEST(CollectionTwinKeysTest, TheCursorStaysOnItsTwin)
{
    CollectionFixture fx;
    CollectionDatabaseBuilder db;
    db.field("name", FieldType::string).field("rank", FieldType::number).field("flag", FieldType::number);
    // Three records share key 2. Rank orders them, which is what lets the cursor tell B2 from B3.
    db.record(1, {{"name", "A"}, {"rank", 1}})
        .record(2, {{"name", "B1"}, {"rank", 2}})
        .record(2, {{"name", "B2"}, {"rank", 3}})
        .record(2, {{"name", "B3"}, {"rank", 4}})
        .record(3, {{"name", "C"}, {"rank", 5}});
    auto collection = fx.load("twins", db);
    ASSERT_TRUE(collection);
    const std::pair<const char*, std::function<void()>> newResults[] = {
        {"a write", [&] { collection->setValue("1", "flag"); }},
        {"a filter", [&] { collection->setFilters(CollectionFilterList{filterOf("rank", CollectionOperator::moreThan, "1")}); }},
    };
    for (const auto& [what, newResult] : newResults) {
        for (const char* name : {"B2", "B3"}) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(what, name).toStdString());
            ASSERT_TRUE(collection->prepare({}, "rank", CollectionSort::ascending));
            // Steps forward from row 0 until the wanted twin is current.
            while (collection->string("name") != QString::fromLatin1(name))
                collection->moveToNext();
            newResult();
            EXPECT_EQ(collection->string("name"), QString::fromLatin1(name));
        }
    }
}

TEST_F(CollectionBackgroundReadTest, TheCurrentRecordOfTheOldResultIsCurrentOnceItArrives)
{
    // The descending order is read first for the expectation. The ascending result read next
    // leaves the cheapest record on row 0.
    const auto byPrice = keysReadAtOnce({}, "price", CollectionSort::descending);
    keysReadAtOnce({}, "price", CollectionSort::ascending);
    // The cheapest, last of the new order, chosen by the user.
    collection->seek(0);
    const qint64 chosen = currentKey();
    ASSERT_NE(byPrice.first(), chosen);
    MainThreadReadOf limit(3);
    ASSERT_TRUE(collection->update({}, "price", CollectionSort::descending));
    ASSERT_TRUE(MainThreadReadOf::waitForTheRest(*collection));
    EXPECT_EQ(currentKey(), chosen);
    // Once every row has arrived, the chosen record is current again at its index in the
    // descending order, beyond the three rows read at once.
    EXPECT_EQ(collection->currentPosition(), byPrice.indexOf(chosen));
}

TEST_F(CollectionBackgroundReadTest, ANewQueryDropsTheRowsStillComingForTheOldOne)
{
    const CollectionFilterList cheap{filterOf("price", CollectionOperator::lessThan, "10")};
    const auto expected = keysReadAtOnce(cheap, "price", CollectionSort::ascending);
    MainThreadReadOf limit(0);
    // A limit of 0 leaves every row to a background reader.
    ASSERT_TRUE(collection->prepare({}, std::nullopt, CollectionSort::none));
    // The first query's reader is under way.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return collection->count() > 0; }));
    // The new query starts while the first reader is still handing over rows.
    ASSERT_TRUE(collection->update(cheap, "price", CollectionSort::ascending));
    ASSERT_TRUE(MainThreadReadOf::waitForTheRest(*collection));
    // Whatever the first reader still hands over comes after the new rows, and has no way in.
    ASSERT_TRUE(platform::runMainLoopUntil([] { return platform::DispatchQueue::backgroundWorkCount() == 0; }));
    bool drained = false;
    platform::DispatchQueue::main().async([&] { drained = true; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return drained; }));
    EXPECT_EQ(keys(*collection), expected);
}

TEST_F(CollectionBackgroundReadTest, EveryRecordWithoutAQueryIsReadAtOnceAlsoAfterAWrite)
{
    // Map sections and set actions read rows by index straight after it.
    MainThreadReadOf limit(0);
    // A plain prepare reads every record at once despite the limit, as does the reading after a
    // write, and the cursor keeps the last row.
    collection->prepare();
    EXPECT_TRUE(collection->isComplete());
    EXPECT_EQ(collection->count(), records);
    collection->seek(records - 1);
    collection->setValue("7", "price");
    EXPECT_TRUE(collection->isComplete());
    EXPECT_EQ(collection->count(), records);
    EXPECT_EQ(collection->currentPosition(), records - 1);
}
