#include "Constants/Constants.h"
#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Element/TextElement.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/ElementViewHost.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <map>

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
// three texts a row, with the collection's result already in memory.
struct ListScreen {
    explicit ListScreen(int records)
    {
        CollectionServices::shared().resetForTesting();
        QFile file(stack.home.dataPath() + QStringLiteral("/products.db"));
        file.open(QIODevice::WriteOnly);
        file.write(productsDatabase(records));
        file.close();
        loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("products")}});
        auto list = std::make_shared<ListDataView>();
        list->dataViewId = QStringLiteral("L");
        list->mainContainer = container({fieldText("name"), fieldText("category"), fieldText("price")});
        section = std::make_shared<DataViewSection>(8);
        section->collectionResource = 0;
        section->dataViews = {list};
        section->startDataView = list;
        // The query runs here, outside what is measured.
        section->collection()->prepare({}, std::nullopt, CollectionSort::none);
    }
    ~ListScreen() { CollectionServices::shared().resetForTesting(); }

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

// One scroll step of a screen's height into rows not shown before, then laid out.
void BM_ListScrollStep(benchmark::State& state)
{
    ListScreen fixture(int(state.range(0)));
    fixture.show();
    auto& table = *fixture.list().tableView;
    const double step = table.bounds().height();
    for (auto _ : state) {
        double y = table.contentOffset().y + step;
        if (y >= table.maximumContentOffset().y) {
            // Back to the top between steps, unmeasured.
            state.PauseTiming();
            table.setContentOffset({0, 0});
            fixture.stack.window->layoutIfNeeded();
            y = step;
            state.ResumeTiming();
        }
        table.setContentOffset({0, y});
        fixture.stack.window->layoutIfNeeded();
    }
    fixture.report(state);
}
BENCHMARK(BM_ListScrollStep)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
