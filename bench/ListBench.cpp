#include "Constants/Constants.h"
#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Element/TextElement.h"
#include "Managers/CollectionManager.h"
#include "Managers/ResourceManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/ElementViewHost.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <algorithm>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <sqlite3.h>
#include <time.h>

using namespace player;
using namespace testsupport;

namespace {

// The products database of a given size, built once per size.
const QByteArray& productsDatabase(int records)
{
    static std::map<int, QByteArray> built;
    auto it = built.find(records);
    if (it != built.end())
        return it->second;
    CollectionDatabaseBuilder db;
    db.field("name", FieldType::string).field("category", FieldType::string).field("price", FieldType::number);
    const char* categories[] = {"fruit", "vegetables", "bakery", "dairy", "drinks"};
    for (int i = 1; i <= records; ++i)
        db.record(i, {{"name", QStringLiteral("Product %1").arg(i)},
                      {"category", categories[i % 5]},
                      {"price", (i % 10000) / 100.0}});
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/products.db");
    db.write(path);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return built.emplace(records, file.readAll()).first->second;
}

std::shared_ptr<TextElement> fieldText(const char* field)
{
    auto text = element<TextElement>();
    text->sourceType = SourceType::db;
    text->ref = QString::fromLatin1(field);
    return text;
}

// A data-view section whose list shows a collection of `records` products,
// three texts a row, with the collection's result already in memory unless
// `prepared` is false.
struct ListScreen {
    explicit ListScreen(int records, bool prepared = true)
    {
        CollectionServices::shared().resetForTesting();
        QFile file(stack.home.dataPath() + QStringLiteral("/products.db"));
        file.open(QIODevice::WriteOnly);
        file.write(productsDatabase(records));
        file.close();
        loadCollection();
        auto list = std::make_shared<ListDataView>();
        list->dataViewId = QStringLiteral("L");
        list->mainContainer = container({fieldText("name"), fieldText("category"), fieldText("price")});
        section = std::make_shared<DataViewSection>(8);
        section->collectionResource = 0;
        section->dataViews = {list};
        section->startDataView = list;
        // The query runs here, outside what is measured.
        if (prepared) {
            section->collection()->prepare({}, std::nullopt, CollectionSort::none);
            platform::runMainLoopUntil([&] { return section->collection()->isComplete(); }, 60000);
        }
    }
    ~ListScreen() { CollectionServices::shared().resetForTesting(); }

    // A new, unprepared collection over a fresh working copy, once the last
    // one's background reads are over.
    void loadCollection()
    {
        platform::runMainLoopUntil([] { return platform::DispatchQueue::backgroundWorkCount() == 0; }, 60000);
        // The old collection goes, and its connection closes, before its file is replaced.
        CollectionManager::resetForTesting();
        ResourceManager::sharedInstance().resetForTesting();
        loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("products")}});
    }

    void show()
    {
        screen = std::make_shared<DataViewSectionViewController>(section);
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
    }
    void leave()
    {
        stack.navigation->popViewController(false);
        stack.window->layoutIfNeeded();
        screen.reset();
    }
    ListDataViewViewController& list() const
    {
        return dynamic_cast<ListDataViewViewController&>(*screen->dataViewNavigationController->topViewController());
    }
    double cellsBuilt() const
    {
        int cells = 0;
        for (const auto& s : list().tableView->subviews())
            cells += dynamic_cast<platform::TableViewCell*>(s.get()) != nullptr;
        return cells;
    }
    void report(benchmark::State& state) const
    {
        state.counters["records"] = section->collection()->count();
        state.counters["cells_built"] = cellsBuilt();
    }

    SectionStack stack;
    std::shared_ptr<DataViewSection> section;
    std::shared_ptr<DataViewSectionViewController> screen;
};

// From pushing the section screen to its first laid-out screen of rows.
void BM_ListFirstScreen(benchmark::State& state)
{
    ListScreen fixture(int(state.range(0)));
    double cells = 0;
    for (auto _ : state) {
        fixture.show();
        state.PauseTiming();
        cells = fixture.cellsBuilt();
        fixture.leave();
        state.ResumeTiming();
    }
    fixture.show();
    fixture.report(state);
    state.counters["cells_built"] = cells;
}
BENCHMARK(BM_ListFirstScreen)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Opening a list over a collection not queried yet: main-thread time from
// pushing the section screen, query included, to its first laid-out screen.
// "rows_shown_ms" is when the list had rows, "complete_ms" when the last row
// was in, rows read in the background included; "longest_turn_ms" bounds the
// longest the main thread was busy meanwhile.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void measureListOpen(benchmark::State& state, bool byPrice)
{
    ListScreen fixture(int(state.range(0)), false);
    if (byPrice) {
        fixture.section->orderField = QStringLiteral("price");
        fixture.section->orderType = CollectionSort::ascending;
    }
    double cells = 0;
    double firstRows = 0;
    double complete = 0;
    double longestStretch = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        fixture.show();
        state.PauseTiming();
        cells = fixture.cellsBuilt();
        auto& list = *fixture.list().tableView;
        platform::runMainLoopUntil([&] { return list.numberOfRows(0) > 0; }, 60000);
        firstRows = double(wall.nsecsElapsed()) / 1e6;
        // An upper bound of the main thread's longest busy turn, in its own
        // processor time, while the rows come in.
        double turnStart = threadMilliseconds();
        platform::runMainLoopUntil(
            [&] {
                const double now = threadMilliseconds();
                longestStretch = std::max(longestStretch, now - turnStart);
                turnStart = now;
                return fixture.section->collection()->isComplete();
            },
            60000);
        complete = double(wall.nsecsElapsed()) / 1e6;
        fixture.leave();
        fixture.loadCollection();
        state.ResumeTiming();
    }
    fixture.show();
    platform::runMainLoopUntil([&] { return fixture.section->collection()->isComplete(); }, 60000);
    fixture.report(state);
    state.counters["cells_built"] = cells;
    state.counters["rows_shown_ms"] = firstRows;
    state.counters["complete_ms"] = complete;
    state.counters["longest_turn_ms"] = longestStretch;
}

void BM_ListOpen(benchmark::State& state)
{
    measureListOpen(state, false);
}
BENCHMARK(BM_ListOpen)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same over a sort without an index: SQLite has no first row before it
// has sorted them all, which is then done in the background.
void BM_ListOpenByPrice(benchmark::State& state)
{
    measureListOpen(state, true);
}
BENCHMARK(BM_ListOpenByPrice)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The least a first screen needs from SQLite: open, count the records and
// read the first twenty.
void BM_ListOpenSqliteReference(benchmark::State& state)
{
    ListScreen fixture(int(state.range(0)), false);
    const QByteArray path = fixture.section->collection()->workingCopyPath()->toUtf8();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM items", -1, &count, nullptr);
        sqlite3_step(count);
        benchmark::DoNotOptimize(sqlite3_column_int64(count, 0));
        sqlite3_finalize(count);
        sqlite3_stmt* first = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM items LIMIT 20", -1, &first, nullptr);
        while (sqlite3_step(first) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_text(first, 1));
        sqlite3_finalize(first);
        sqlite3_close(db);
    }
}
BENCHMARK(BM_ListOpenSqliteReference)->Arg(1000000)->Unit(benchmark::kMillisecond);

// One "Set": every row in sight rebound and measured again, then laid out.
void BM_ListSetReload(benchmark::State& state)
{
    ListScreen fixture(int(state.range(0)));
    fixture.show();
    for (auto _ : state) {
        platform::NotificationCenter::defaultCenter().post(Constants::Notifications::setAction);
        fixture.stack.window->layoutIfNeeded();
    }
    fixture.report(state);
}
BENCHMARK(BM_ListSetReload)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One scroll step of a screen's height into rows not shown before, then laid
// out, from the row given as the second argument on: a step deep in the list
// is to cost what one at its top does.
void BM_ListScrollStep(benchmark::State& state)
{
    ListScreen fixture(int(state.range(0)));
    fixture.show();
    auto& table = *fixture.list().tableView;
    const double step = table.bounds().height();
    const double start = table.rectForRow({int(state.range(1)), 0}).y();
    const auto goToStart = [&] {
        table.setContentOffset({0, std::min(start, table.maximumContentOffset().y)});
        fixture.stack.window->layoutIfNeeded();
    };
    goToStart();
    for (auto _ : state) {
        double y = table.contentOffset().y + step;
        if (y >= table.maximumContentOffset().y) {
            // Back to the start between steps, unmeasured.
            state.PauseTiming();
            goToStart();
            y = table.contentOffset().y + step;
            state.ResumeTiming();
        }
        table.setContentOffset({0, y});
        fixture.stack.window->layoutIfNeeded();
    }
    state.counters["first_row"] = double(state.range(1));
    fixture.report(state);
}
BENCHMARK(BM_ListScrollStep)
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({100000, 50000})
    ->Args({100000, 99000})
    ->Unit(benchmark::kMillisecond);

} // namespace
