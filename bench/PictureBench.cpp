#include "AllocationCounter.h"

#include "Managers/OnlineMediaManager.h"
#include "Model/Resource/ImageResource.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/RunLoop.h"
#include "support/LocalHttpServer.h"
#include "support/TestHome.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>
#include <algorithm>

using namespace player;

namespace {

constexpr int rows = 30;

// A 12-megapixel camera photo (4032 x 3024), not one flat colour, so that it
// decodes as slowly as a real one.
const QByteArray& cameraPhoto()
{
    static const QByteArray bytes = [] {
        QImage picture(4032, 3024, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 4032, 3024);
        gradient.setColorAt(0, Qt::darkGreen);
        gradient.setColorAt(1, Qt::yellow);
        painter.fillRect(picture.rect(), gradient);
        for (int i = 0; i < 200; ++i)
            painter.fillRect((i * 397) % 4000, (i * 211) % 3000, 40, 30, QColor::fromHsv((i * 37) % 360, 200, 200));
        painter.end();
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG", 90);
        return out;
    }();
    return bytes;
}

// The longest time the main thread went without turning its loop.
class StallWatch {
public:
    StallWatch()
    {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
        });
        clock_.start();
        timer_.start();
    }
    // Counting the time since the last turn, which a loop held up to the end never had.
    qint64 longestMs() const { return std::max(longest_, clock_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// A list of `rows` camera photos, one image resource a row as a list of
// records makes them, each asked for the width of a full-width row. Reports
// how long until every row has its picture, the longest stall of the main
// thread meanwhile, and the heap the kept pictures hold at the end.
void listOfCameraPhotos(benchmark::State& state, bool online)
{
    testsupport::TestHome home;
    testsupport::LocalHttpServer server;
    platform::HttpClient::shared().resetForTesting();
    OnlineMediaManager::resetForTesting();
    std::vector<QString> addresses;
    for (int i = 0; i < rows; ++i) {
        const QString name = QStringLiteral("photo%1.jpg").arg(i);
        if (online) {
            server.reply("/" + name, 200, cameraPhoto());
            addresses.push_back(server.url("/" + name).toString());
        } else {
            QFile file(home.dataPath() + "/" + name);
            file.open(QIODevice::WriteOnly);
            file.write(cameraPhoto());
            addresses.push_back(name);
        }
    }
    // Loaded while the app file is read, as the player does at launch.
    QImageReader::supportedImageFormats();
    const double width = platform::Screen::main().bounds().width();
    double heldMiB = 0, stallMs = 0, totalMs = 0;
    int runs = 0;
    allocations::setCounting(true);
    for (auto _ : state) {
        OnlineMediaManager::sharedInstance().clearCache();
        const auto before = allocations::now();
        std::vector<std::shared_ptr<ImageResource>> list;
        int answered = 0;
        QElapsedTimer clock;
        clock.start();
        StallWatch watch;
        for (const auto& address : addresses) {
            list.push_back(online ? ImageResource::fromUrlString(address) : ImageResource::fromLocalFilePath(address));
            list.back()->image(width, [&answered](bool, ImageResource::Picture) { ++answered; });
        }
        platform::runMainLoopUntil([&] { return answered == rows; }, 600000);
        totalMs += clock.elapsed();
        stallMs = std::max(stallMs, double(watch.longestMs()));
        heldMiB += (allocations::now().live - before.live) / (1024.0 * 1024.0);
        ++runs;
    }
    allocations::setCounting(false);
    state.counters["held_MiB"] = heldMiB / runs;
    state.counters["all_shown_ms"] = totalMs / runs;
    state.counters["longest_stall_ms"] = stallMs;
    OnlineMediaManager::resetForTesting();
}

void BM_ListOfCameraPhotosFromTheBundle(benchmark::State& state)
{
    listOfCameraPhotos(state, false);
}

void BM_ListOfCameraPhotosFromAServer(benchmark::State& state)
{
    listOfCameraPhotos(state, true);
}

} // namespace

BENCHMARK(BM_ListOfCameraPhotosFromTheBundle)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ListOfCameraPhotosFromAServer)->Unit(benchmark::kMillisecond)->Iterations(2);
