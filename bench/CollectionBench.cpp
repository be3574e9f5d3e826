/*
 * Times CollectionResource against SQLite used directly, on one shared database of 100,000 random
 * products that Shop builds on first use and keeps for the process. BM_CollectionUpdate runs
 * filtered, sorted updates, and BM_DirectSqlite runs the sentence the collection itself produced,
 * with the same values, through prepare, bind and step; BM_SumOfAField and BM_SqliteSum pair up
 * the same way for a sum of prices. Because Shop is shared, writes made by BM_SumOfAField stay in
 * the database for whatever runs after it. BM_BundledCollectionStart builds its own bundle and
 * times decoding it.
 */
#include "Model/Resource/CollectionResource.h"
#include "support/CollectionFixture.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <string>
#include <vector>

using namespace player;
using namespace testsupport;

namespace {

constexpr int recordCount = 100000;

// One database of 100,000 products, built once for every benchmark here.
struct Shop {
    Shop()
    {
        CollectionDatabaseBuilder db;
        db.field("name", FieldType::string)
            .field("price", FieldType::number)
            .field("category", FieldType::string)
            .field("created", FieldType::date)
            .field("place", FieldType::location);
        // A fixed seed, so every run builds the same prices, categories, dates and places.
        QRandomGenerator random(42);
        const char* categories[] = {"fruit", "vegetables", "bakery", "dairy", "drinks"};
        for (int i = 1; i <= recordCount; ++i)
            db.record(i, {{"name", QStringLiteral("Product %1").arg(i)},
                          {"price", random.bounded(10000) / 100.0},
                          {"category", categories[random.bounded(5)]},
                          {"created", qint64(1500000000) + random.bounded(100000000)},
                          {"place_lat", 40e6 + random.bounded(1000000)},
                          {"place_lng", -3e6 + random.bounded(1000000)}});
        collection = fixture.load("bench", db);
        // Prepared here, outside any timed loop, so that the benchmarks below start from a
        // prepared collection.
        collection->prepare({}, std::nullopt, CollectionSort::none);
        path = collection->workingCopyPath()->toStdString();
    }

    CollectionFixture fixture;
    std::shared_ptr<CollectionResource> collection;
    std::string path;
};

Shop& shop()
{
    static Shop instance;
    return instance;
}

// Two thresholds in turn, so that every update has a new sentence to run.
const char* thresholds[] = {"50", "50.5"};

// The turn picks the price threshold while the category filter stays the same, so only one bound
// value changes between calls.
CollectionFilterList filtersFor(int turn)
{
    return {CollectionFilter::make("price", CollectionOperator::moreThan, thresholds[turn % 2]),
            CollectionFilter::make("category", CollectionOperator::includes, "a")};
}

void BM_CollectionUpdate(benchmark::State& state)
{
    auto& collection = *shop().collection;
    int turn = 0;
    for (auto _ : state) {
        if (!collection.update(filtersFor(turn++), QStringLiteral("price"), CollectionSort::ascending))
            state.SkipWithError("update failed");
        benchmark::DoNotOptimize(collection.count());
    }
    // The count left by the last update.
    state.counters["rows"] = collection.count();
}
BENCHMARK(BM_CollectionUpdate)->Unit(benchmark::kMillisecond);

// The same sentence and values straight through SQLite: prepare, bind, step
// and copy every cell, which is what filling a row cache needs at least.
void BM_DirectSqlite(benchmark::State& state)
{
    auto& collection = *shop().collection;
    // One update first, so that currentSqlSentence holds the sentence for the filters of turn 0
    // with its sort by price.
    collection.update(filtersFor(0), QStringLiteral("price"), CollectionSort::ascending);
    const std::string sql = collection.currentSqlSentence()->text.toStdString();
    sqlite3* db = nullptr;
    sqlite3_open_v2(shop().path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    configureCollectionConnection(db);
    int turn = 0;
    size_t rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
            state.SkipWithError("prepare failed");
            break;
        }
        // The same alternation as filtersFor: 50 is bound as an integer and 50.5 as a real in the
        // sentence's first parameter, and the category value goes in the second.
        const double threshold = std::stod(thresholds[turn++ % 2]);
        if (threshold == 50)
            sqlite3_bind_int64(statement, 1, 50);
        else
            sqlite3_bind_double(statement, 1, threshold);
        // SQLITE_STATIC fits because the literal lives for the whole program.
        sqlite3_bind_text(statement, 2, "a", -1, SQLITE_STATIC);
        const int columns = sqlite3_column_count(statement);
        struct Cell {
            int type;
            sqlite3_int64 integer;
            double real;
            std::string text;
        };
        std::vector<Cell> cells;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                Cell cell{sqlite3_column_type(statement, c), 0, 0, {}};
                switch (cell.type) {
                case SQLITE_INTEGER: cell.integer = sqlite3_column_int64(statement, c); break;
                case SQLITE_FLOAT: cell.real = sqlite3_column_double(statement, c); break;
                case SQLITE_TEXT:
                    cell.text.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                                     size_t(sqlite3_column_bytes(statement, c)));
                    break;
                default: break;
                }
                cells.push_back(std::move(cell));
            }
        }
        // Every row adds one cell per column, so this gives the rows of the last run.
        rows = cells.size() / size_t(columns);
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(cells.data());
    }
    sqlite3_close(db);
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_DirectSqlite)->Unit(benchmark::kMillisecond);

// A sum element at a "Set" that wrote nothing, and after a write.
void BM_SumOfAField(benchmark::State& state)
{
    auto& collection = *shop().collection;
    // Arg 1 writes a price of 1 to one of the keys 0 to 99 before each sum, outside the timing, so
    // every timed sum follows a write.
    const bool written = state.range(0) != 0;
    int turn = 0;
    for (auto _ : state) {
        if (written) {
            state.PauseTiming();
            collection.setValueOfRecord(QString::number(turn++ % 100), QStringLiteral("price"), 1);
            state.ResumeTiming();
        }
        const auto sum = collection.sum(QStringLiteral("price"));
        if (!sum)
            state.SkipWithError("no sum");
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SumOfAField)->Arg(0)->Arg(1)->ArgNames({"afterWrite"})->Unit(benchmark::kMillisecond);

// SQLite's own binary sum over the same records, for comparison.
void BM_SqliteSum(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(shop().path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        // A fresh prepare each turn, as BM_DirectSqlite does.
        sqlite3_prepare_v2(db, "SELECT sum(\"price\") FROM items", -1, &statement, nullptr);
        if (sqlite3_step(statement) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_double(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteSum)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// A start's copy of a bundled collection of 100,000 records whose key needs
// an index: the first start in a fresh home (Arg 0) and a later one (Arg 1).
void BM_BundledCollectionStart(benchmark::State& state)
{
    CollectionFixture fixture;
    CollectionDatabaseBuilder db;
    db.field("name", FieldType::string).field("price", FieldType::number).field("category", FieldType::string);
    for (int i = 1; i <= recordCount; ++i)
        db.record(i, {{"name", QStringLiteral("Product %1").arg(i)},
                      {"price", (i * 37 % 10000) / 100.0},
                      {"category", i % 3 ? "fruit" : "bakery"}});
    // With no bundle written there is nothing to decode, so the run ends with an error.
    if (!db.write(fixture.bundleCopy("start"))) {
        state.SkipWithError("no bundle file");
        return;
    }
    // The folder that holds the working copy, found by decoding once before timing.
    const QString documents = QFileInfo(*CollectionFixture::decode(QStringLiteral("start"))->workingCopyPath()).path();
    const bool later = state.range(0) != 0;
    for (auto _ : state) {
        // Arg 0 empties that folder before each decode, so every timed decode starts as in a fresh
        // home.
        if (!later) {
            state.PauseTiming();
            QDir folder(documents);
            for (const QString& file : folder.entryList(QDir::Files))
                folder.remove(file);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(CollectionFixture::decode(QStringLiteral("start")));
    }
}
// Process CPU time counts the work of every thread, not only the one running the loop.
BENCHMARK(BM_BundledCollectionStart)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"later"})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
