#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Managers/CollectionManager.h"
#include "Managers/OnlineMediaManager.h"
#include "Managers/ResourceManager.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/TextElement.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Shell/Application.h"
#include "Utils/ViewSearch.h"
#include "Views/Element/ImageElementView.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/ElementViewHost.h"
#include "support/CostlyHtml.h"
#include "support/LocalHttpServer.h"
#include "support/MainLoopStall.h"
#include "support/PngBytes.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <utility>
#include <thread>

using namespace player;
using namespace testsupport;

namespace {

constexpr int records = 1000;

// The calling thread's time on a CPU and waiting, runnable, for one, in
// milliseconds (Linux's schedstat; zero elsewhere).
std::pair<qint64, qint64> threadScheduling()
{
    unsigned long long ran = 0, waited = 0;
    if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        if (std::fscanf(f, "%llu %llu", &ran, &waited) != 2)
            ran = waited = 0;
        std::fclose(f);
    }
    return {qint64(ran / 1'000'000), qint64(waited / 1'000'000)};
}

// A list of the first collection's records, each row as `row`, on top of the stack.
std::shared_ptr<DataViewSectionViewController> showList(SectionStack& stack, std::shared_ptr<VerticalContainerElement> row)
{
    auto list = std::make_shared<ListDataView>();
    list->dataViewId = QStringLiteral("L");
    list->mainContainer = std::move(row);
    auto section = std::make_shared<DataViewSection>(8);
    section->collectionResource = 0;
    section->dataViews = {list};
    section->startDataView = list;
    auto screen = std::make_shared<DataViewSectionViewController>(section);
    stack.navigation->pushViewController(screen, false);
    stack.window->layoutIfNeeded();
    return screen;
}

platform::TableView& tableOf(DataViewSectionViewController& screen)
{
    return *dynamic_cast<ListDataViewViewController&>(*screen.dataViewNavigationController->topViewController())
                .tableView;
}

// A list of 1,000 records, each with its own online picture beside three
// lines of text, from a server that answers each picture in `replyMs`; flung
// from its top to its end with the wheel, a 400-point turn a frame. Measures
// the time from the fling's end until every row in sight shows its picture
// ("sight_ms"), and counts the pictures asked in all and after the fling.
void flingToTheEnd(benchmark::State& state)
{
    const int replyMs = int(state.range(0));
    int run = 0;
    for (auto _ : state) {
        ++run;
        SectionStack stack;
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        OnlineMediaManager::resetForTesting();
        LocalHttpServer server;
        std::atomic<int> asked{0};
        server.onPrefix(QStringLiteral("/pictures/"), [&](const LocalHttpServer::Request&) {
            ++asked;
            std::this_thread::sleep_for(std::chrono::milliseconds(replyMs));
            return LocalHttpServer::Reply{.body = pngBytes(100, 40, Qt::darkGreen), .contentType = "image/png"};
        });
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string).field(QStringLiteral("photo"), FieldType::remote);
        for (int i = 0; i < records; ++i)
            db.record(i + 1, {{QStringLiteral("name"), QStringLiteral("Product %1").arg(i)},
                              {QStringLiteral("photo"),
                               server.url(QStringLiteral("/pictures/%1-%2.png").arg(run).arg(i)).toString()}});
        db.write(stack.home.dataPath() + QStringLiteral("/products.db"));
        loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("products")}});
        auto text = [] {
            auto t = element<TextElement>();
            t->sourceType = SourceType::db;
            t->ref = QStringLiteral("name");
            return t;
        };
        auto picture = element<ImageElement>();
        picture->sourceType = SourceType::db;
        picture->ref = QStringLiteral("photo");
        auto screen = showList(stack, container({container<HorizontalContainerElement>(
                                          {container({picture}, 30), container({text(), text(), text()}, 70)})}));
        auto& table = tableOf(*screen);
        platform::runMainLoopUntil([&] { return asked > 0; });

        const platform::Point middle = table.convertPointTo(table.bounds().center(), nullptr);
        QElapsedTimer frame;
        while (table.contentOffset().y < table.maximumContentOffset().y - 0.5) {
            frame.start();
            stack.window->sendWheel(middle, 0, 400);
            platform::runMainLoopUntil([&] { return frame.elapsed() >= 16; });
        }
        const int askedBefore = asked;
        QElapsedTimer clock;
        clock.start();
        auto picturesInSight = [&] {
            table.layoutIfNeeded();
            for (const auto& path : table.indexPathsForVisibleRows()) {
                auto* cell = table.cellForRow(path);
                auto image = cell ? subviewOf<ImageElementView>(*cell->contentView()) : nullptr;
                if (!image || !image->imageView().image())
                    return false;
            }
            return true;
        };
        platform::runMainLoopUntil(picturesInSight, 600000);
        state.SetIterationTime(clock.elapsed() / 1000.0);
        state.counters["sight_ms"] = double(clock.elapsed());
        // What the client still had to send then goes on, unseen.
        platform::runMainLoopUntil([] {
            return platform::HttpClient::requestsInFlight() == 0 && platform::DispatchQueue::backgroundWorkCount() == 0;
        }, 600000);
        state.counters["asked"] = double(asked.load());
        state.counters["asked_after_fling"] = double(asked.load() - askedBefore);

        stack.navigation->popViewController(false);
        screen.reset();
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        OnlineMediaManager::resetForTesting();
        platform::HttpClient::clearSharedCache();
    }
}

void BM_FlungListPicturesInSight(benchmark::State& state)
{
    flingToTheEnd(state);
}

} // namespace

// A list of 64 long rich texts (articles of 100 to 300 KiB, price sheets,
// long numbered lists and hostile magnitudes, each record its own) flung with
// the wheel from its top to its end and back, a turn every 8 ms: the most
// work the main thread did between two turns of its loop, in its own CPU time.
void BM_FlungRichTextListMainThreadBusy(benchmark::State& state)
{
    for (auto _ : state) {
        SectionStack stack;
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string);
        for (int i = 0; i < 64; ++i) {
            const QString own = QStringLiteral("<p>Record %1</p>").arg(i);
            const QString texts[] = {
                priceSheet(5), article(100 + (i * 37) % 200), numberedList(400 + i),
                QStringLiteral("<table cellpadding=\"100000000\"><tr><td>a</td></tr></table>"
                               "<p style=\"line-height:100000000%\">tall</p><span style='font-size:99999999px'>big</span>")};
            db.record(i + 1, {{QStringLiteral("name"), own + texts[i % 4]}});
        }
        db.write(stack.home.dataPath() + QStringLiteral("/texts.db"));
        loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("texts")}});
        auto text = element<TextElement>();
        text->sourceType = SourceType::db;
        text->ref = QStringLiteral("name");
        auto screen = showList(stack, container({text}));
        auto& table = tableOf(*screen);
        // The rows in sight settled first, as a user sees them before the fling.
        platform::runMainLoopUntil([&] { return !table.visibleCells().empty() && platform::Application::isIdle(); });

        const platform::Point middle = table.convertPointTo(table.bounds().center(), nullptr);
        int turns = 0;
        bool down = true;
        QTimer wheel;
        QObject::connect(&wheel, &QTimer::timeout, [&] {
            ++turns;
            stack.window->sendWheel(middle, 0, down ? 400 : -400);
            if (down && table.contentOffset().y >= table.maximumContentOffset().y - 0.5)
                down = false;
        });
        wheel.start(8);
        const qint64 busy = longestBusyWhile([&] { return !down && table.contentOffset().y <= 0.5; }, 600000);
        wheel.stop();
        state.SetIterationTime(double(busy) / 1000.0);
        state.counters["main_thread_busy_ms"] = double(busy);
        state.counters["turns"] = double(turns);

        stack.navigation->popViewController(false);
        screen.reset();
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        platform::runMainLoopUntil([] { return platform::DispatchQueue::backgroundWorkCount() == 0; }, 600000);
    }
}

// A list of 3,000 rich-text rows in Thai, Hindi and Latin, 100 to 1,500
// characters each with bold and italic runs, flung with the wheel from its
// top to its end, a turn every 8 ms: the main loop's longest gap by the wall
// clock, and the most the main thread did between two turns in its own time.
void BM_FlungScriptsListMainLoopGap(benchmark::State& state)
{
    for (auto _ : state) {
        SectionStack stack;
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string);
        for (int i = 0; i < 3000; ++i) {
            const QString body = prose(Prose(i % 3), 100 + (i * 97) % 1400);
            db.record(i + 1, {{QStringLiteral("name"), QStringLiteral("<p><i>Row %1</i></p>").arg(i) + body}});
        }
        db.write(stack.home.dataPath() + QStringLiteral("/texts.db"));
        loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("texts")}});
        auto text = element<TextElement>();
        text->sourceType = SourceType::db;
        text->ref = QStringLiteral("name");
        auto screen = showList(stack, container({text}));
        auto& table = tableOf(*screen);
        platform::runMainLoopUntil([&] { return !table.visibleCells().empty() && platform::Application::isIdle(); });

        const platform::Point middle = table.convertPointTo(table.bounds().center(), nullptr);
        int turns = 0;
        QTimer wheel;
        QObject::connect(&wheel, &QTimer::timeout, [&] {
            ++turns;
            stack.window->sendWheel(middle, 0, 400);
        });
        wheel.start(8);
        const auto atTheEnd = [&] { return table.contentOffset().y >= table.maximumContentOffset().y - 0.5; };
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 gap = 0;
        qint64 busy = 0;
        qint64 cpu = threadCpuMs();
        // Within the longest gap: the main thread's own work, its wait for a
        // CPU, and the rest, blocked (on a lock Qt holds, or a sleep).
        auto scheduled = threadScheduling();
        qint64 gapRan = 0, gapRunnable = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 wall = sinceTick.restart();
            const auto now = threadScheduling();
            if (wall > gap) {
                gap = wall;
                gapRan = now.first - scheduled.first;
                gapRunnable = now.second - scheduled.second;
            }
            scheduled = now;
            const qint64 nowCpu = threadCpuMs();
            busy = std::max(busy, nowCpu - std::exchange(cpu, nowCpu));
        });
        ticker.start(10);
        platform::runMainLoopUntil(atTheEnd, 600000);
        wheel.stop();
        state.SetIterationTime(double(gap) / 1000.0);
        state.counters["longest_gap_ms"] = double(gap);
        state.counters["gap_ran_ms"] = double(gapRan);
        state.counters["gap_runnable_ms"] = double(gapRunnable);
        state.counters["gap_blocked_ms"] = double(std::max<qint64>(0, gap - gapRan - gapRunnable));
        state.counters["main_thread_busy_ms"] = double(busy);
        state.counters["turns"] = double(turns);

        stack.navigation->popViewController(false);
        screen.reset();
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        platform::runMainLoopUntil([] { return platform::DispatchQueue::backgroundWorkCount() == 0; }, 600000);
    }
}

BENCHMARK(BM_FlungScriptsListMainLoopGap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK(BM_FlungRichTextListMainThreadBusy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK(BM_FlungListPicturesInSight)->Arg(50)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
