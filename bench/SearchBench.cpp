#include "Model/Resource/CollectionResource.h"
#include "support/CollectionFixture.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <iterator>
#include <string>

using namespace player;
using namespace testsupport;

namespace {

constexpr int recordCount = 100000;

// 100,000 names in a dozen scripts (Latin plain, accented composed and
// decomposed, Turkish, Cyrillic, Greek, Devanagari, Bengali, Tamil, Thai,
// Arabic, Hebrew, CJK and emoji), as a search meets them.
const QString names[] = {QStringLiteral("Product %1"),
                         QStringLiteral("Москва центр %1"),
                         QStringLiteral("École Normale %1"),
                         QStringLiteral("Caf\u00E9 du Port %1"),
                         QStringLiteral("Cafe\u0301 de la Gare %1"),
                         QStringLiteral("Αθήνα Πλάκα %1"),
                         QStringLiteral("İstanbul Merkez %1"),
                         QStringLiteral("दिल्ली दरबार %1"),
                         QStringLiteral("কলকাতা বন্দর %1"),
                         QStringLiteral("சென்னை மத்திய %1"),
                         QStringLiteral("กรุงเทพมหานคร %1"),
                         QStringLiteral("القاهرة الجديدة %1"),
                         QStringLiteral("ירושלים העתיקה %1"),
                         QStringLiteral("東京タワー %1"),
                         QStringLiteral("Like \U0001F44D\U0001F3FD %1")};

struct Places {
    Places()
    {
        CollectionDatabaseBuilder db;
        db.field("name", FieldType::string);
        for (int i = 1; i <= recordCount; ++i)
            db.record(i, {{"name", names[i % std::size(names)].arg(i)}});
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

// One word of each script, whole, so that every version finds the same rows.
const char* words[] = {"port", "москва", "αθήνα", "istanbul", "दिल्ली", "কলকাতা", "சென்னை",
                       "กรุงเทพมหานคร", "القاهرة", "ירושלים", "東京タワー", "\xF0\x9F\x91\x8D"};
const char* scripts[] = {"latin", "cyrillic", "greek", "turkish", "devanagari", "bengali",
                                          "tamil", "thai", "arabic", "hebrew", "cjk", "emoji"};

void everyScript(benchmark::internal::Benchmark* b)
{
    b->DenseRange(0, int(std::size(words)) - 1)->ArgName("script")->Unit(benchmark::kMillisecond);
}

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
    state.SetLabel(scripts[state.range(0)]);
}

// The search as it was: SQLite's lower() and LIKE, which fold A to Z alone.
void BM_SearchByLowerLike(benchmark::State& state)
{
    runSearch(state, "SELECT * FROM items WHERE 1  AND ( 1 != 1 OR lower(\"name\") LIKE lower(?) ESCAPE '\\' )",
              std::string("%") + words[state.range(0)] + "%");
}
BENCHMARK(BM_SearchByLowerLike)->Apply(everyScript);

// The search now: folded and normalized over all of Unicode.
void BM_SearchFolded(benchmark::State& state)
{
    runSearch(state, "SELECT * FROM items WHERE 1  AND ( 1 != 1 OR folded_contains(\"name\", ?) )",
              words[state.range(0)]);
}
BENCHMARK(BM_SearchFolded)->Apply(everyScript);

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
    state.SetLabel(scripts[state.range(0)]);
}
BENCHMARK(BM_CollectionSearch)->Apply(everyScript);

// One record of 20,000 flag letters, searched for a flag that is not in it.
void BM_SearchLongFlagRun(benchmark::State& state)
{
    static CollectionFixture fixture;
    static const std::string path = [] {
        QString flags;
        for (int i = 0; i < 10000; ++i)
            flags += QStringLiteral("\U0001F1E9\U0001F1EA");
        CollectionDatabaseBuilder db;
        db.field("name", FieldType::string).record(1, {{"name", flags}});
        auto collection = fixture.load("flags", db);
        return collection->workingCopyPath()->toStdString();
    }();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    configureCollectionConnection(db);
    // Germany's flag shifted by one letter: "EA DE" is no flag of the run.
    const std::string word = "\xF0\x9F\x87\xAA\xF0\x9F\x87\xA9";
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT plovID FROM items WHERE folded_contains(\"name\", ?)", -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, word.c_str(), int(word.size()), SQLITE_STATIC);
        while (sqlite3_step(statement) == SQLITE_ROW)
            state.SkipWithError("a flag's halves were found as one");
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
}
BENCHMARK(BM_SearchLongFlagRun)->Unit(benchmark::kMillisecond);

} // namespace
