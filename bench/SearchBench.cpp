#include "Model/Resource/CollectionResource.h"
#include "support/CollectionFixture.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <iterator>
#include <map>
#include <string>

using namespace player;
using namespace testsupport;

namespace {

constexpr int recordCount = 100000;

// Names of one script each, and a word that finds some of them, whole, so
// that every version finds the same rows.
struct Script {
    const char* label;
    QStringList names;
    const char* word;
};

const Script scripts[] = {
    {"latin",
     {QStringLiteral("Product %1"), QStringLiteral("\u00C9cole Normale %1"), QStringLiteral("Caf\u00E9 du Port %1"),
      QStringLiteral("Cafe\u0301 de la Gare %1")},
     "port"},
    {"cyrillic", {QStringLiteral("Москва центр %1"), QStringLiteral("Королёв парк %1")}, "москва"},
    {"greek", {QStringLiteral("Αθήνα Πλάκα %1"), QStringLiteral("ΘΕΣΣΑΛΟΝΙΚΗ %1")}, "αθήνα"},
    {"turkish", {QStringLiteral("İstanbul Merkez %1"), QStringLiteral("KADIKÖY %1")}, "istanbul"},
    {"devanagari", {QStringLiteral("दिल्ली दरबार %1"), QStringLiteral("किताबें नई %1")}, "दिल्ली"},
    {"bengali", {QStringLiteral("কলকাতা বন্দর %1"), QStringLiteral("বোন %1")}, "কলকাতা"},
    {"tamil", {QStringLiteral("சென்னை மத்திய %1"), QStringLiteral("கொழும்பு %1")}, "சென்னை"},
    {"thai", {QStringLiteral("กรุงเทพมหานคร %1"), QStringLiteral("เชียงใหม่ %1")}, "กรุงเทพมหานคร"},
    {"arabic", {QStringLiteral("القاهرة الجديدة %1"), QStringLiteral("أبوظبي %1")}, "القاهرة"},
    {"hebrew", {QStringLiteral("ירושלים העתיקה %1"), QStringLiteral("תל אביב %1")}, "ירושלים"},
    {"cjk", {QStringLiteral("東京タワー %1"), QStringLiteral("서울 %1")}, "東京タワー"},
    {"emoji", {QStringLiteral("Like \U0001F44D\U0001F3FD %1"), QStringLiteral("Flags \U0001F1E9\U0001F1EA %1")},
     "\xF0\x9F\x91\x8D"},
};

// One home for every collection here: a fixture sets the process's home.
CollectionFixture& fixture()
{
    static CollectionFixture instance;
    return instance;
}

// 100,000 records of one script, built once per run.
struct Places {
    explicit Places(int script)
    {
        const auto& names = scripts[script].names;
        CollectionDatabaseBuilder db;
        db.field("name", FieldType::string);
        for (int i = 1; i <= recordCount; ++i)
            db.record(i, {{"name", names[i % names.size()].arg(i)}});
        collection = fixture().load(QStringLiteral("places%1").arg(script), db);
        collection->prepare({}, std::nullopt, CollectionSort::none);
        path = collection->workingCopyPath()->toStdString();
    }

    std::shared_ptr<CollectionResource> collection;
    std::string path;
};

Places& places(int script)
{
    static std::map<int, Places> built;
    auto it = built.find(script);
    if (it == built.end())
        it = built.try_emplace(script, script).first;
    return it->second;
}

void everyScript(benchmark::internal::Benchmark* b)
{
    b->DenseRange(0, int(std::size(scripts)) - 1)->ArgName("script")->Unit(benchmark::kMillisecond);
}

// One search straight through SQLite, every matching row stepped.
void runSearch(benchmark::State& state, const char* sentence, const std::string& bound)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(places(int(state.range(0))).path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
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
    state.SetLabel(scripts[state.range(0)].label);
}

// The search as it was: SQLite's lower() and LIKE, which fold A to Z alone.
void BM_SearchByLowerLike(benchmark::State& state)
{
    runSearch(state, "SELECT * FROM items WHERE 1  AND ( 1 != 1 OR lower(\"name\") LIKE lower(?) ESCAPE '\\' )",
              std::string("%") + scripts[state.range(0)].word + "%");
}
BENCHMARK(BM_SearchByLowerLike)->Apply(everyScript);

// The search now: folded and normalized over all of Unicode.
void BM_SearchFolded(benchmark::State& state)
{
    runSearch(state, "SELECT * FROM items WHERE 1  AND ( 1 != 1 OR folded_contains(\"name\", ?) )",
              scripts[state.range(0)].word);
}
BENCHMARK(BM_SearchFolded)->Apply(everyScript);

// A search as the list runs it, until its last row is in.
void BM_CollectionSearch(benchmark::State& state)
{
    auto& collection = *places(int(state.range(0))).collection;
    int turn = 0;
    for (auto _ : state) {
        // Another word each time, so that every search runs.
        const QString word = QString::fromUtf8(scripts[state.range(0)].word) + (turn++ % 2 ? QStringLiteral(" ") : QString());
        collection.setFilters(CollectionFilterList{CollectionFilter::make("name", CollectionOperator::includes, word)});
        if (!MainThreadReadOf::waitForTheRest(collection))
            state.SkipWithError("the search did not complete");
    }
    state.counters["rows"] = collection.count();
    state.SetLabel(scripts[state.range(0)].label);
}
BENCHMARK(BM_CollectionSearch)->Apply(everyScript);

// One record of 20,000 flag letters, searched for a flag that is not in it.
void BM_SearchLongFlagRun(benchmark::State& state)
{
    static const std::string path = [] {
        QString flags;
        for (int i = 0; i < 10000; ++i)
            flags += QStringLiteral("\U0001F1E9\U0001F1EA");
        CollectionDatabaseBuilder db;
        db.field("name", FieldType::string).record(1, {{"name", flags}});
        auto collection = fixture().load("flags", db);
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
