#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/ThreadedMediaPlayer.h"
#include "Platform/Media/VideoPlayer.h"
#include "support/LocalHttpServer.h"
#include "support/SilentServer.h"
#include "support/VideoFileWriter.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <vector>

using namespace platform;

namespace {

int entries(const char* folder)
{
    return int(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// A section of 40 online videos whose server takes connections and never
// answers, opened (each video's first frame asked for, as its thumbnail is)
// and left 12 times: the threads and descriptors it leaves behind.
void BM_SilentVideoSectionVisits(benchmark::State& state)
{
    constexpr int videos = 40;
    const int visits = int(state.range(0));
    for (auto _ : state) {
        testsupport::SilentServer silent;
        const int threadsBefore = entries("/proc/self/task");
        const int descriptorsBefore = entries("/proc/self/fd");
        for (int visit = 0; visit < visits; ++visit) {
            std::vector<std::shared_ptr<VideoPlayer>> section;
            for (int i = 0; i < videos; ++i)
                section.push_back(VideoPlayer::firstFrame(silent.url(QString("/video%1.mp4").arg(i)), [](QImage) {}));
            // On screen for a moment, then left.
            runMainLoopUntil([] { return false; }, 300);
            section.clear();
            runMainLoopUntil([] { return false; }, 50);
        }
        state.counters["threads"] = entries("/proc/self/task") - threadsBefore;
        state.counters["descriptors"] = entries("/proc/self/fd") - descriptorsBefore;
        state.counters["player_threads"] = ThreadedMediaPlayer::liveThreads();
    }
    // The server's end lets the stuck openings go before the next benchmark.
    runMainLoopUntil([] { return ThreadedMediaPlayer::liveThreads() == 0; }, 10000);
}
BENCHMARK(BM_SilentVideoSectionVisits)->Arg(1)->Arg(12)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A clip of a couple of megabytes with its movie header at the end, as
// phones write it, so that an opening has to seek; or, `headerFirst`, at its
// start, as streams are written.
const QByteArray& benchClip(bool headerFirst = false)
{
    static const auto make = [](bool first) {
        std::vector<QImage> frames;
        for (int i = 0; i < 60; ++i)
            frames.push_back(testsupport::twoToneFrame(640, 360, QColor::fromHsv(i * 6, 200, 220), Qt::blue));
        return testsupport::motionJpegMp4(frames, 30, 0, first);
    };
    static const QByteArray last = make(false);
    static const QByteArray first = make(true);
    return headerFirst ? first : last;
}

enum class Serving { ranges, whole, noLength };

// Serves the clip as a file server does: answering ranges or ignoring them,
// then sending it whole, with its length or without (chunked); `served`
// counts the bytes sent.
void serveClip(testsupport::LocalHttpServer& server, const QString& path, const QByteArray& clip, Serving serving,
               std::shared_ptr<std::atomic<qint64>> served)
{
    server.on(path, [clip, serving, served](const testsupport::LocalHttpServer::Request& request) {
        testsupport::LocalHttpServer::Reply reply;
        reply.contentType = "video/mp4";
        constexpr qint64 piece = 64 * 1024;
        if (serving == Serving::noLength) {
            reply.chunks = [clip, served](int index) -> std::optional<QByteArray> {
                if (qint64(index) * piece >= clip.size())
                    return std::nullopt;
                const QByteArray chunk = clip.mid(qint64(index) * piece, piece);
                *served += chunk.size();
                return chunk;
            };
            return reply;
        }
        reply.status = serving == Serving::ranges && request.headers.contains("range") ? 206 : 200;
        reply.length = clip.size();
        reply.pieces = [clip, served](qint64 offset) -> std::optional<QByteArray> {
            const QByteArray bytes = clip.mid(offset, piece);
            *served += bytes.size();
            return bytes;
        };
        return reply;
    });
}

// A video opened from a bundle file (0), a server that answers ranges (1) or
// one that ignores them (2); and a clip with its header first from a server
// that ignores ranges, sent with its length (3) or without (4): the time until
// it is ready to play and until its first picture.
void BM_VideoOpeningAndFirstFrame(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const bool online = kind > 0;
    const QByteArray& clip = benchClip(kind >= 3);
    const Serving serving = kind == 1 ? Serving::ranges : kind == 4 ? Serving::noLength : Serving::whole;
    QTemporaryDir dir;
    testsupport::LocalHttpServer server;
    serveClip(server, "/clip.mp4", clip, serving, std::make_shared<std::atomic<qint64>>(0));
    QFile file(dir.filePath("clip.mp4"));
    if (!file.open(QIODevice::WriteOnly) || file.write(clip) != clip.size()) {
        state.SkipWithError("could not write the clip");
        return;
    }
    file.close();
    const QUrl url = online ? server.url("/clip.mp4") : QUrl::fromLocalFile(file.fileName());
    double openingMs = 0;
    double frameMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        VideoPlayer player(url);
        qint64 ready = -1;
        player.setStatusHandler([&] {
            if (player.status() == VideoPlayer::Status::readyToPlay && ready < 0) {
                ready = clock.nsecsElapsed();
                player.play();
            }
        });
        if (!runMainLoopUntil([&] { return !player.currentFrame().isNull() || player.status() == VideoPlayer::Status::failed; },
                              30000)
            || player.currentFrame().isNull()) {
            state.SkipWithError("the video did not show");
            return;
        }
        openingMs += ready / 1e6;
        frameMs += clock.nsecsElapsed() / 1e6;
    }
    state.counters["opening_ms"] = benchmark::Counter(openingMs, benchmark::Counter::kAvgIterations);
    state.counters["first_frame_ms"] = benchmark::Counter(frameMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_VideoOpeningAndFirstFrame)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// A real H.264/AAC MP4 of 7 MB with its index first, on a link of about
// 6 MB/s (the whole takes a second), from a server that answers ranges (0),
// ignores them and sends its length (1), or sends no length, chunked (2) or
// ended by closing (3): the time until it is ready to play and until its
// first picture, and what was read by then.
void BM_RealMp4WithoutALength(benchmark::State& state)
{
    const int kind = int(state.range(0));
    static const QByteArray clip = [] {
        testsupport::RealMp4 options;
        options.frames = int((7 << 20) / testsupport::realMp4FrameBytes(options));
        options.soundSeconds = options.frames / double(options.framesPerSecond);
        return testsupport::realMp4(options);
    }();
    testsupport::LocalHttpServer server;
    auto served = std::make_shared<std::atomic<qint64>>(0);
    server.on("/real.mp4", [kind, served](const testsupport::LocalHttpServer::Request& request) {
        testsupport::LocalHttpServer::Reply reply;
        reply.contentType = "video/mp4";
        reply.chunkIntervalMs = 10;
        constexpr qint64 piece = 64 * 1024;
        if (kind >= 2) {
            reply.closeEnded = kind == 3;
            reply.chunks = [served](int index) -> std::optional<QByteArray> {
                if (qint64(index) * piece >= clip.size())
                    return std::nullopt;
                const QByteArray chunk = clip.mid(qint64(index) * piece, piece);
                *served += chunk.size();
                return chunk;
            };
            return reply;
        }
        reply.status = kind == 0 && request.headers.contains("range") ? 206 : 200;
        reply.length = clip.size();
        reply.pieces = [served](qint64 offset) -> std::optional<QByteArray> {
            const QByteArray bytes = clip.mid(offset, piece);
            *served += bytes.size();
            return bytes;
        };
        return reply;
    });
    double openingMs = 0;
    double frameMs = 0;
    double readKib = 0;
    int round = 0;
    for (auto _ : state) {
        *served = 0;
        QElapsedTimer clock;
        clock.start();
        VideoPlayer player(server.url(QString("/real.mp4?round=%1").arg(++round)));
        qint64 ready = -1;
        player.setStatusHandler([&] {
            if (player.status() == VideoPlayer::Status::readyToPlay && ready < 0) {
                ready = clock.nsecsElapsed();
                player.play();
            }
        });
        if (!runMainLoopUntil([&] { return !player.currentFrame().isNull() || player.status() == VideoPlayer::Status::failed; },
                              30000)
            || player.currentFrame().isNull()) {
            state.SkipWithError("the video did not show");
            return;
        }
        openingMs += ready / 1e6;
        frameMs += clock.nsecsElapsed() / 1e6;
        readKib += double(*served) / 1024;
    }
    state.counters["opening_ms"] = benchmark::Counter(openingMs, benchmark::Counter::kAvgIterations);
    state.counters["first_frame_ms"] = benchmark::Counter(frameMs, benchmark::Counter::kAvgIterations);
    state.counters["kib_read_by_then"] = benchmark::Counter(readKib, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RealMp4WithoutALength)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Thumbnails of a video of some megabytes (its movie header at the front, as
// streaming servers keep it) from a server that answers ranges: the bytes
// read for each.
void BM_ThumbnailBytes(benchmark::State& state)
{
    static const QByteArray clip = [] {
        std::vector<QImage> frames;
        quint32 seed = 5;
        for (int i = 0; i < 40; ++i) {
            // Noise does not compress, as a camera's pictures barely do.
            QImage frame(640, 360, QImage::Format_RGB32);
            for (int y = 0; y < frame.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
                for (int x = 0; x < frame.width(); ++x)
                    line[x] = (seed = seed * 1664525u + 1013904223u) >> 8;
            }
            frames.push_back(frame);
        }
        return testsupport::motionJpegMp4(frames, 30, 0, true);
    }();
    testsupport::LocalHttpServer server;
    auto served = std::make_shared<std::atomic<qint64>>(0);
    serveClip(server, "/long.mp4", clip, Serving::ranges, served);
    int thumbnails = 0;
    for (auto _ : state) {
        bool answered = false;
        QImage frame;
        auto reader = VideoPlayer::firstFrame(server.url(QString("/long.mp4?n=%1").arg(thumbnails)), [&](QImage answer) {
            frame = std::move(answer);
            answered = true;
        });
        if (!runMainLoopUntil([&] { return answered; }, 30000) || frame.isNull()) {
            state.SkipWithError("no thumbnail");
            return;
        }
        reader.reset();
        runMainLoopUntil([] { return ThreadedMediaPlayer::liveThreads() == 0; }, 10000);
        ++thumbnails;
    }
    state.counters["file_kib"] = double(clip.size()) / 1024;
    state.counters["kib_per_thumbnail"] = double(*served) / 1024 / std::max(1, thumbnails);
}
BENCHMARK(BM_ThumbnailBytes)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
