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
#include "Utils/ViewSearch.h"
#include "Views/Element/ImageElementView.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/ElementViewHost.h"
#include "support/LocalHttpServer.h"
#include "support/PngBytes.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <thread>

using namespace player;
using namespace testsupport;

namespace {

constexpr int records = 1000;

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
        auto list = std::make_shared<ListDataView>();
        list->dataViewId = QStringLiteral("L");
        list->mainContainer = container(
            {container<HorizontalContainerElement>({container({picture}, 30), container({text(), text(), text()}, 70)})});
        auto section = std::make_shared<DataViewSection>(8);
        section->collectionResource = 0;
        section->dataViews = {list};
        section->startDataView = list;
        auto screen = std::make_shared<DataViewSectionViewController>(section);
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        auto& table = *dynamic_cast<ListDataViewViewController&>(
                           *screen->dataViewNavigationController->topViewController())
                           .tableView;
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

BENCHMARK(BM_FlungListPicturesInSight)->Arg(50)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
