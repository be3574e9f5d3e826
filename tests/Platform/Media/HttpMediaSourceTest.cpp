#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/HttpMediaSource.h"
#include "support/LocalHttpServer.h"
#include "support/SilentServer.h"

#include <QDir>
#include <QRegularExpression>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace platform;
using testsupport::LocalHttpServer;

namespace {

QByteArray numbered(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

// Answers ranges as file servers do, or ignores them and sends the whole body.
void serve(LocalHttpServer& server, const QString& path, const QByteArray& bytes, bool ranges)
{
    server.on(path, [bytes, ranges](const LocalHttpServer::Request& request) {
        LocalHttpServer::Reply reply;
        reply.contentType = "video/mp4";
        if (ranges) {
            reply.body = bytes;
            if (request.headers.contains("range"))
                reply.status = 206;
            return reply;
        }
        // Sent in pieces, so that nothing cuts a range out of it.
        reply.chunks = [bytes](int index) -> std::optional<QByteArray> {
            constexpr int piece = 256 * 1024;
            if (qint64(index) * piece >= bytes.size())
                return std::nullopt;
            return bytes.mid(qint64(index) * piece, piece);
        };
        return reply;
    });
}

struct Reading {
    bool opened = false;
    qint64 size = -1;
    QByteArray bytes;
    QString failure;
};

// Opens the source and reads each span on a thread of its own, as the media
// backend does; `whileOpen` runs on the main thread once the source exists.
Reading readOnAThread(const QUrl& url, const std::vector<std::pair<qint64, qint64>>& spans, double idleTimeout = 10,
                      std::function<void(HttpMediaSource&)> whileOpen = {})
{
    Reading reading;
    std::atomic<HttpMediaSource*> made{nullptr};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        HttpMediaSource source(url, idleTimeout);
        made = &source;
        reading.opened = source.open(QIODevice::ReadOnly);
        reading.size = source.size();
        for (const auto& [offset, length] : spans) {
            if (!reading.opened || !source.seek(offset))
                break;
            QByteArray got;
            while (got.size() < length) {
                const QByteArray part = source.read(length - got.size());
                if (part.isEmpty())
                    break;
                got += part;
            }
            reading.bytes += got;
        }
        reading.failure = source.failure();
        made = nullptr;
        done = true;
    });
    if (whileOpen) {
        EXPECT_TRUE(runMainLoopUntil([&] { return made.load() != nullptr || done; }));
        if (auto* source = made.load())
            whileOpen(*source);
    }
    EXPECT_TRUE(runMainLoopUntil([&] { return done.load(); }));
    reader.join();
    return reading;
}

QStringList leftovers()
{
    return QDir(AppEnvironment::temporaryPath()).entryList({"media-*"}, QDir::Files);
}

} // namespace

// Any part of the file is read, across blocks and back again, in ranges of
// a block at most, whether the server answers ranges or sends the file whole;
// a whole file kept on disk goes with its source.
TEST(HttpMediaSourceTest, ReadsAnyPartWhetherTheServerAnswersRangesOrNot)
{
    const qint64 block = HttpMediaSource::blockBytes;
    LocalHttpServer server;
    struct Case {
        const char* name;
        qint64 size;
        bool ranges;
    };
    for (const Case& c : {Case{"ranged", 5 * block + 77, true}, Case{"small whole", 1000, false},
                          Case{"large whole", 3 * block + 5, false}}) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = numbered(c.size);
        const QString path = QStringLiteral("/%1.mp4").arg(c.name).replace(' ', '-');
        serve(server, path, bytes, c.ranges);
        std::vector<std::pair<qint64, qint64>> spans{{c.size - 10, 10}, {0, 100}, {c.size / 2 - 3, 600}};
        if (c.size > 2 * block)
            spans.push_back({block - 5, block + 10});
        const Reading reading = readOnAThread(server.url(path), spans);
        ASSERT_TRUE(reading.opened) << reading.failure.toStdString();
        EXPECT_EQ(reading.size, c.size);
        QByteArray wanted;
        for (const auto& [offset, length] : spans)
            wanted += bytes.mid(offset, length);
        EXPECT_TRUE(reading.bytes == wanted);
        EXPECT_TRUE(reading.failure.isEmpty()) << reading.failure.toStdString();
        if (c.ranges) {
            static const QRegularExpression closed(QStringLiteral("^bytes=(\\d+)-(\\d+)$"));
            for (const auto& request : server.requests(path)) {
                const auto match = closed.match(request.headers.value("range"));
                ASSERT_TRUE(match.hasMatch()) << request.headers.value("range").toStdString();
                EXPECT_LE(match.captured(2).toLongLong() - match.captured(1).toLongLong() + 1, block);
            }
        }
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// A read that waits for a server ends with the client's time-out, the
// server's refusal, or at once when its source is aborted from the main
// thread; what failed is told in the client's words.
TEST(HttpMediaSourceTest, AWaitingReadEndsWithItsRequest)
{
    testsupport::SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    LocalHttpServer server;

    const Reading timedOut = readOnAThread(silent.url("/clip.mp4"), {{0, 10}}, 0.3);
    EXPECT_FALSE(timedOut.opened);
    EXPECT_EQ(timedOut.failure, QStringLiteral("The request timed out."));

    const Reading missing = readOnAThread(server.url("/missing.mp4"), {{0, 10}});
    EXPECT_FALSE(missing.opened);
    EXPECT_TRUE(missing.failure.contains("404")) << missing.failure.toStdString();

    // Far longer than the test: only the abort ends it.
    const Reading aborted = readOnAThread(silent.url("/clip.mp4"), {{0, 10}}, 600, [](HttpMediaSource& source) {
        runMainLoopUntil([] { return HttpClient::requestsInFlight() > 0; }, 5000);
        source.abort();
    });
    EXPECT_FALSE(aborted.opened);
    EXPECT_TRUE(runMainLoopUntil([] { return HttpClient::requestsInFlight() == 0; })) << "its request was cancelled";
}
