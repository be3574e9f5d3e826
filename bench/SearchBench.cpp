#include "Model/Resource/CollectionResource.h"
#include "support/CollectionFixture.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

using namespace player;
using namespace testsupport;

namespace {

constexpr int recordCount = 100000;

// 100,000 names in Latin (plain, accented composed and decomposed), Cyrillic
// and Greek, as a search meets them.
struct Places {
    Places()
    {
        CollectionDatabaseBuilder db;
        db.field("name", FieldType::string);
        const QString names[] = {QStringLiteral("Product %1"), QStringLiteral("Москва центр %1"),
                                 QStringLiteral("École Normale %1"), QStringLiteral("Caf\u00E9 du Port %1"),
                                 QStringLiteral("Cafe\u0301 de la Gare %1"), QStringLiteral("Αθήνα Πλάκα %1")};
        for (int i = 1; i <= recordCount; ++i)
            db.record(i, {{"name", names[i % 6].arg(i)}});
        collection = fixture.load("places", db);
        collection->prepare({}, std::nullopt, CollectionSort::none);
        path = collection->workingCopyPath()->toStdString();
    }

    CollectionFixture fixture;
    std::shared_ptr<CollectionResource> collection;
    std::string path;
};

Places& places()
{
    static Places instance;
    return instance;
}

const char* words[] = {"port", "москва"};

// One search straight through SQLite, every matching row stepped.
void runSearch(benchmark::State& state, const char* sentence, const std::string& bound)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(places().path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    configureCollectionConnection(db);
    int rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sentence, -1, &statement, nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(db));
            break;
        }
        sqlite3_bind_text(statement, 1, bound.c_str(), int(bound.size()), SQLITE_STATIC);
        rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_int64(statement, 0)), ++rows;
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    state.counters["rows"] = rows;
}

// The search as it was: SQLite's lower() and LIKE, which fold A to Z alone.
void BM_SearchByLowerLike(benchmark::State& state)
{
    runSearch(state, "SELECT * FROM items WHERE 1  AND ( 1 != 1 OR lower(\"name\") LIKE lower(?) ESCAPE '\\' )",
              std::string("%") + words[state.range(0)] + "%");
}
BENCHMARK(BM_SearchByLowerLike)->Arg(0)->Arg(1)->ArgNames({"cyrillic"})->Unit(benchmark::kMillisecond);

// The search now: folded and normalized over all of Unicode.
void BM_SearchFolded(benchmark::State& state)
{
    runSearch(state, "SELECT * FROM items WHERE 1  AND ( 1 != 1 OR folded_contains(\"name\", ?) )",
              words[state.range(0)]);
}
BENCHMARK(BM_SearchFolded)->Arg(0)->Arg(1)->ArgNames({"cyrillic"})->Unit(benchmark::kMillisecond);

// A search as the list runs it, until its last row is in.
void BM_CollectionSearch(benchmark::State& state)
{
    auto& collection = *places().collection;
    int turn = 0;
    for (auto _ : state) {
        // Another word each time, so that every search runs.
        const QString word = QString::fromUtf8(words[state.range(0)]) + (turn++ % 2 ? QStringLiteral(" ") : QString());
        collection.setFilters(CollectionFilterList{CollectionFilter::make("name", CollectionOperator::includes, word)});
        if (!MainThreadReadOf::waitForTheRest(collection))
            state.SkipWithError("the search did not complete");
    }
    state.counters["rows"] = collection.count();
}
BENCHMARK(BM_CollectionSearch)->Arg(0)->Arg(1)->ArgNames({"cyrillic"})->Unit(benchmark::kMillisecond);

} // namespace
