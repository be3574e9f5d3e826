#include "Model/App.h"
#include "Platform/Foundation/RunLoop.h"
#include "support/AppWriter.h"
#include "support/LoadedModel.h"
#include "support/TestHome.h"
#include "support/TextStoreWriter.h"

#include <QFile>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <malloc.h>
#include <vector>

using namespace testsupport;

namespace {

constexpr int shadingCount = 256;
constexpr int textCount = 2000;
constexpr int imageCount = 500;
constexpr int barCount = 40;
constexpr int bodyCount = 100;
constexpr int sectionCount = 7200;

ElementHeaderFixture elementHeader(int i)
{
    ElementHeaderFixture h;
    h.name = QStringLiteral("element-%1").arg(i);
    h.perWidth = 50 + i % 50;
    h.backgroundShading = i % shadingCount;
    h.action = {1, QString::number(i % sectionCount)};
    return h;
}

// A column of a title, a row of an image beside two texts, and a line.
ColumnFixture body(int i)
{
    ColumnFixture column;
    column.header = elementHeader(i);
    TextElementFixture title{.header = elementHeader(i + 1), .ref = QStringLiteral("text%1").arg(i % textCount)};
    title.fontSize = QStringLiteral("18");
    ImageElementFixture picture{.header = elementHeader(i + 2), .ref = QStringLiteral("image%1").arg(i % imageCount)};
    ColumnFixture left{.header = elementHeader(i + 3), .children = {child(picture)}};
    ColumnFixture right{.header = elementHeader(i + 4),
                        .children = {child(TextElementFixture{.header = elementHeader(i + 5),
                                                              .ref = QStringLiteral("text%1").arg((i + 1) % textCount)}),
                                     child(TextElementFixture{.header = elementHeader(i + 6),
                                                              .ref = QStringLiteral("text%1").arg((i + 2) % textCount)})}};
    column.children = {child(title), child(RowFixture{.header = elementHeader(i + 7), .columns = {left, right}}),
                       child(LineElementFixture{.header = elementHeader(i + 8)})};
    return column;
}

AppFixture largeApp()
{
    AppFixture app;
    for (int i = 0; i < shadingCount; ++i)
        app.shadings.push_back(i % 3 ? ShadingFixture::solid(QColor::fromHsv(i, 200, 200))
                                     : ShadingFixture::gradient(2 + i % 4, QColor(i, 0, 0), QColor(0, i, 0)));
    for (int i = 0; i < textCount; ++i)
        app.resources.push_back(ResourceFixture::text(QStringLiteral("text%1").arg(i)));
    for (int i = 0; i < imageCount; ++i)
        app.resources.push_back(ResourceFixture::image(QStringLiteral("image%1").arg(i), QStringLiteral("image%1.png").arg(i)));
    for (int i = 0; i < barCount; ++i)
        app.bars.push_back({body(i), QStringLiteral("bar%1").arg(i)});
    for (int i = 0; i < bodyCount; ++i)
        app.globalBodies.push_back(body(i));
    for (int i = 0; i < sectionCount; ++i) {
        InfoSectionFixture info;
        info.section.header = HeaderFixture{.titleType = 2, .title = QStringLiteral("Section %1").arg(i)};
        info.section.bars = {{QStringLiteral("bar%1").arg(i % barCount), 0}};
        info.body = body(i);
        info.body.children.push_back(child(body(i + 1)));
        app.sections.records.push_back(record(info));
    }
    return app;
}

// The large app written once into a bundle that lives as long as the process.
struct LargeBundle {
    LargeBundle()
    {
        AppFileWriter w;
        writeApp(w, largeApp());
        bytes = w.data();
        path = home.dataPath() + QStringLiteral("/app.dat");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        QStringList names;
        for (int i = 0; i < sectionCount; ++i)
            names << QStringLiteral("Section %1").arg(i);
        QFile titles(home.dataPath() + QStringLiteral("/section.title"));
        if (titles.open(QIODevice::WriteOnly))
            titles.write(names.join(u'\n').toUtf8());
        std::vector<std::pair<QString, QString>> texts;
        for (int i = 0; i < textCount; ++i)
            texts.emplace_back(QStringLiteral("text%1").arg(i), QStringLiteral("Text number %1").arg(i));
        writeTextStore(home.dataPath(), textStore(texts));
    }

    TestHome home;
    QByteArray bytes;
    QString path;
};

LargeBundle& bundle()
{
    static LargeBundle instance;
    return instance;
}

// The whole loading sequence, from the file on disk to the decoded flag.
void BM_LoadLargeApp(benchmark::State& state)
{
    auto& b = bundle();
    for (auto _ : state) {
        state.PauseTiming();
        resetLoadedModel();
        // Hand back what the reset freed, so that the heap is tidied here and
        // not inside the timed load, as in a process that loads once.
        malloc_trim(0);
        state.ResumeTiming();
        std::atomic<int> result{-1};
        player::App::createInstance(b.path, nullptr, nullptr, [&](bool loaded) { result = loaded ? 1 : 0; });
        platform::runMainLoopUntil(
            [&] { return result == 0 || (result == 1 && player::App::sharedInstance().isDecoded()); }, 60000);
        if (result != 1)
            state.SkipWithError("the app did not load");
    }
    state.SetBytesProcessed(state.iterations() * b.bytes.size());
    state.counters["file_MB"] = b.bytes.size() / 1e6;
}
BENCHMARK(BM_LoadLargeApp)->Unit(benchmark::kMillisecond)->UseRealTime();

// A plain copy of the same bytes, for scale.
void BM_CopyLargeAppBytes(benchmark::State& state)
{
    const QByteArray& source = bundle().bytes;
    std::vector<char> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.constData(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * source.size());
}
BENCHMARK(BM_CopyLargeAppBytes)->Unit(benchmark::kMicrosecond);

} // namespace
