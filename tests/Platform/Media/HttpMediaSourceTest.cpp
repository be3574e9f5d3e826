#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Semaphore.h"
#include "Platform/Media/HttpMediaSource.h"
#include "Platform/Media/MediaCopy.h"
#include "support/FullDisk.h"
#include "support/LocalHttpServer.h"
#include "support/SilentServer.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <atomic>
#include <gtest/gtest.h>
#include <set>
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

// Answers ranges as file servers do, or ignores them and sends the whole body
// with its length, or without it (chunked).
enum class Serving { ranges, whole, noLength };

void serve(LocalHttpServer& server, const QString& path, const QByteArray& bytes, Serving serving)
{
    server.on(path, [bytes, serving](const LocalHttpServer::Request& request) {
        LocalHttpServer::Reply reply;
        reply.contentType = "video/mp4";
        constexpr int piece = 256 * 1024;
        switch (serving) {
        case Serving::ranges:
            reply.body = bytes;
            if (request.headers.contains("range"))
                reply.status = 206;
            break;
        case Serving::whole:
            // Sent in pieces, as it is made, so that nothing cuts a range out of it.
            reply.length = bytes.size();
            reply.pieces = [bytes](qint64 offset) -> std::optional<QByteArray> { return bytes.mid(offset, piece); };
            break;
        case Serving::noLength:
            reply.chunks = [bytes](int index) -> std::optional<QByteArray> {
                if (qint64(index) * piece >= bytes.size())
                    return std::nullopt;
                return bytes.mid(qint64(index) * piece, piece);
            };
            break;
        }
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
    return QDir(HttpMediaSource::copiesFolder()).entryList(QDir::Files);
}

// An ISO media file as the top-level boxes go: its index, then its media data.
QByteArray isoFile(qint64 mediaBytes, char index = 'm')
{
    auto box = [](const char* type, const QByteArray& payload) {
        QByteArray bytes(4, Qt::Uninitialized);
        qToBigEndian(quint32(8 + payload.size()), bytes.data());
        return bytes + QByteArray(type, 4) + payload;
    };
    return box("ftyp", QByteArray("isom\0\0\0\0isom", 12)) + box("moov", QByteArray(200, index))
           + box("mdat", numbered(mediaBytes));
}

// Files of the copies' folder this process holds open that have no name
// there: nothing of them is left however the process ends.
int unnamedCopies()
{
    int count = 0;
    const QString folder = QFileInfo(HttpMediaSource::copiesFolder()).canonicalFilePath() + '/';
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        const QString target = fd.symLinkTarget();
        if (target.startsWith(folder) && target.endsWith(QStringLiteral(" (deleted)")))
            ++count;
    }
    return count;
}

// Copies are kept a while after their last source, reading on: once let go,
// nothing of them is left, on disk or on the network.
bool copiesGo()
{
    return runMainLoopUntil([] {
        HttpMediaSource::letKeptCopiesGoForTesting();
        return leftovers().isEmpty() && HttpClient::requestsInFlight() == 0;
    }, 30000);
}

// Runs `work` on a thread of its own, as the media backend reads, while the
// main loop turns; false when it did not end within `timeoutMs`.
bool onAThread(std::function<void()> work, int timeoutMs = 60000)
{
    std::atomic<bool> done{false};
    std::thread thread([&] {
        work();
        done = true;
    });
    const bool ended = runMainLoopUntil([&] { return done.load(); }, timeoutMs);
    if (!ended)
        runMainLoopUntil([&] { return done.load(); });
    thread.join();
    return ended;
}

QByteArray readAll(HttpMediaSource& source, qint64 offset, qint64 length)
{
    QByteArray got;
    if (!source.seek(offset))
        return got;
    while (got.size() < length) {
        const QByteArray part = source.read(length - got.size());
        if (part.isEmpty())
            break;
        got += part;
    }
    return got;
}

// A file server that sends its bytes as they are made, with their length:
// answering ranges or ignoring them, `pieceBytes` every `intervalMs`. The
// answer of each request breaks off after the bytes `cutAfter` gives for its
// number (from 0), if any. `served` counts what was handed to the connection.
struct PacedServer {
    using Cuts = std::function<std::optional<qint64>(int number)>;
    LocalHttpServer server;
    QByteArray bytes;
    std::atomic<qint64> served{0};
    std::atomic<int> answered{0};

    // The answers whose numbers are given break off after `after` bytes.
    static Cuts cutting(std::set<int> numbers, qint64 after)
    {
        return [numbers, after](int number) { return numbers.contains(number) ? std::optional(after) : std::nullopt; };
    }

    // `lengthBeyond`: how much longer than its body the length it tells is.
    PacedServer(const QByteArray& content, bool ranges, qint64 pieceBytes, int intervalMs, Cuts cutAfter = {},
                qint64 lengthBeyond = 0)
        : bytes(content)
    {
        server.on("/clip.mp4", [=, this](const LocalHttpServer::Request& request) {
            const int number = answered++;
            const std::optional<qint64> cut = cutAfter ? cutAfter(number) : std::nullopt;
            auto sent = std::make_shared<qint64>(0);
            LocalHttpServer::Reply reply;
            reply.contentType = "video/mp4";
            reply.status = ranges && request.headers.contains("range") ? 206 : 200;
            reply.length = bytes.size() + lengthBeyond;
            reply.chunkIntervalMs = intervalMs;
            reply.pieces = [this, pieceBytes, cut, sent](qint64 offset) -> std::optional<QByteArray> {
                if ((cut && *sent >= *cut) || offset >= bytes.size())
                    return std::nullopt;
                const QByteArray piece = bytes.mid(offset, cut ? std::min(pieceBytes, *cut - *sent) : pieceBytes);
                *sent += piece.size();
                served += piece.size();
                return piece;
            };
            return reply;
        });
    }
    QUrl url() const { return server.url("/clip.mp4"); }
};

} // namespace

// Each test has a home of its own: copies live in its tmp, and clearing
// what a killed player left must not touch the copies of tests beside it.
class HttpMediaSourceTest : public ::testing::Test {
protected:
    testsupport::TestHome home;
};

// Any part of the file is read, across blocks and back again, in ranges of
// a block at most, whether the server answers ranges or sends the file whole;
// a whole file kept on disk goes with its source.
TEST_F(HttpMediaSourceTest, ReadsAnyPartWhetherTheServerAnswersRangesOrNot)
{
    const qint64 block = HttpMediaSource::blockBytes;
    LocalHttpServer server;
    struct Case {
        const char* name;
        qint64 size;
        Serving serving;
    };
    for (const Case& c : {Case{"ranged", 5 * block + 77, Serving::ranges}, Case{"small whole", 1000, Serving::whole},
                          Case{"large whole", 3 * block + 5, Serving::whole}}) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = numbered(c.size);
        const QString path = QStringLiteral("/%1.mp4").arg(c.name).replace(' ', '-');
        serve(server, path, bytes, c.serving);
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
        if (c.serving == Serving::ranges) {
            static const QRegularExpression closed(QStringLiteral("^bytes=(\\d+)-(\\d+)$"));
            for (const auto& request : server.requests(path)) {
                const auto match = closed.match(request.headers.value("range"));
                ASSERT_TRUE(match.hasMatch()) << request.headers.value("range").toStdString();
                EXPECT_LE(match.captured(2).toLongLong() - match.captured(1).toLongLong() + 1, block);
            }
        }
    }
    EXPECT_TRUE(copiesGo()) << leftovers().join(' ').toStdString();
}

// A read that waits for a server ends with the client's time-out, the
// server's refusal, or at once when its source is aborted from the main
// thread; what failed is told in the client's words.
TEST_F(HttpMediaSourceTest, AWaitingReadEndsWithItsRequest)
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

// A read is answered with the bytes that have come, long before a block or
// the whole file has: a slow link opens and shows its start at once, ranged
// or not. Sources of an address whose server ignores ranges share one read
// of it into one copy, which goes, and its read with it, with the last.
TEST_F(HttpMediaSourceTest, BytesReachTheReaderAsTheyArrive)
{
    const QByteArray bytes = numbered(3 * HttpMediaSource::blockBytes);
    for (bool ranges : {true, false}) {
        SCOPED_TRACE(ranges ? "ranged" : "whole");
        // About 20 KB/s: a block alone would take half a minute.
        PacedServer paced(bytes, ranges, 4096, 200);
        QByteArray first, second;
        qint64 size = -1;
        bool copyWhileRead = false;
        ASSERT_TRUE(onAThread([&] {
            HttpMediaSource one(paced.url(), 10);
            HttpMediaSource other(paced.url(), 10);
            if (!one.open(QIODevice::ReadOnly) || !other.open(QIODevice::ReadOnly))
                return;
            size = one.size();
            first = readAll(one, 0, 10000);
            second = readAll(other, 5000, 5000);
            copyWhileRead = leftovers().isEmpty() && unnamedCopies() == 1;
        }, 8000)) << "waited for more than the bytes asked for";
        EXPECT_EQ(size, bytes.size());
        EXPECT_TRUE(first == bytes.left(10000));
        EXPECT_TRUE(second == bytes.mid(5000, 5000));
        EXPECT_LT(paced.served, HttpMediaSource::blockBytes);
        if (!ranges) {
            EXPECT_TRUE(copyWhileRead) << "kept on disk as it comes, with no name there";
            int whole = 0;
            for (const auto& request : paced.server.requests("/clip.mp4"))
                whole += request.headers.contains("range") ? 0 : 1;
            EXPECT_EQ(whole, 1) << "one read for both sources";
        }
        EXPECT_TRUE(copiesGo()) << leftovers().join(' ').toStdString();
    }
}

// A read the network cut goes on from the byte it reached, ranged or not,
// for as long as each try brings bytes not had before; a server that brings
// nothing new (it cuts every answer at one byte, or its length is longer than
// its body) fails the source after a few tries, and says so once to whoever
// plays it.
TEST_F(HttpMediaSourceTest, AReadCutMidBodyGoesOnFromTheByteReached)
{
    const QByteArray bytes = numbered(2 * HttpMediaSource::blockBytes + 999);
    const qint64 cutAfter = 96 * 1024;
    struct Going {
        const char* name;
        bool ranges;
        PacedServer::Cuts cuts;
    };
    // Answer 0 of a server that ignores ranges is the ranged probe, which the source lets go.
    for (const Going& c : {Going{"ranged, cut once", true, PacedServer::cutting({0}, cutAfter)},
                           Going{"whole, cut once", false, PacedServer::cutting({1}, cutAfter)},
                           Going{"whole, each answer cut 100 KB further", false,
                                 [](int number) { return std::optional<qint64>(number * 100 * 1000); }}}) {
        SCOPED_TRACE(c.name);
        PacedServer paced(bytes, c.ranges, 16 * 1024, 0, c.cuts);
        QByteArray got;
        QString failure;
        ASSERT_TRUE(onAThread([&] {
            HttpMediaSource source(paced.url(), 10);
            if (source.open(QIODevice::ReadOnly))
                got = readAll(source, 0, bytes.size());
            failure = source.failure();
        }));
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_TRUE(got == bytes);
        if (c.ranges) {
            const auto requests = paced.server.requests("/clip.mp4");
            const bool resumed = std::any_of(requests.begin(), requests.end(), [&](const auto& request) {
                return request.headers.value("range").startsWith(QStringLiteral("bytes=%1-").arg(cutAfter));
            });
            EXPECT_TRUE(resumed) << "asked again from the byte reached";
        }
    }

    struct Failing {
        const char* name;
        bool ranges;
        PacedServer::Cuts cuts;
        qint64 lengthBeyond = 0;
    };
    for (const Failing& c : {Failing{"ranged, every answer cut at its start", true, [](int) { return std::optional<qint64>(0); }},
                             Failing{"whole, every answer cut at one byte", false,
                                     [&](int) { return std::optional<qint64>(cutAfter); }},
                             Failing{"whole, a length longer than the body", false, {}, 4096}}) {
        SCOPED_TRACE(c.name);
        PacedServer paced(bytes, c.ranges, 16 * 1024, 0, c.cuts, c.lengthBeyond);
        QString failure;
        std::atomic<int> tellings{0};
        ASSERT_TRUE(onAThread([&] {
            HttpMediaSource source(paced.url(), 10);
            source.setFailureHandler([&](const QString&) { ++tellings; });
            if (source.open(QIODevice::ReadOnly))
                readAll(source, 0, source.size());
            failure = source.failure();
        }, 20000)) << "tries that bring nothing new end";
        EXPECT_FALSE(failure.isEmpty());
        EXPECT_EQ(tellings.load(), 1);
        // Qt itself may send any request again once, when a kept connection
        // closes at its start: the opening's and each try's.
        EXPECT_GE(paced.answered, 1 + HttpMediaSource::maxRetries) << "asked again";
        EXPECT_LE(paced.answered, 2 * (2 + HttpMediaSource::maxRetries)) << "a few tries, then no more";
    }
}

// A file larger than may be kept, from a server that ignores ranges, is read
// as a stream: forward as far as asked, held only in a window around the
// furthest read (the server is read no further ahead), nothing on disk; a
// read behind the window fails rather than asking the whole file again.
TEST_F(HttpMediaSourceTest, AFileTooLargeToKeepIsReadAsAStream)
{
    const qint64 size = HttpMediaSource::maxCopyBytes + 4096;
    auto byteAt = [](qint64 offset) { return char((offset * 7 + offset / 4099) % 253); };
    LocalHttpServer server;
    std::atomic<qint64> furthestServed{0};
    const auto big = [&](const LocalHttpServer::Request&) {
        LocalHttpServer::Reply reply;
        reply.contentType = "video/mp4";
        reply.length = size;
        reply.pieces = [&](qint64 offset) -> std::optional<QByteArray> {
            QByteArray piece(std::min<qint64>(64 * 1024, size - offset), Qt::Uninitialized);
            for (qsizetype i = 0; i < piece.size(); ++i)
                piece[i] = byteAt(offset + i);
            furthestServed = std::max<qint64>(furthestServed, offset + piece.size());
            return piece;
        };
        return reply;
    };
    server.on("/big.mp4", big);
    server.on("/indexed-at-its-end.mp4", big);

    // An opening that looks for the index at the end would have to come back
    // for the frames: it fails at once, as any failure, not after the whole.
    QString atTheEnd;
    ASSERT_TRUE(onAThread([&] {
        HttpMediaSource source(server.url("/indexed-at-its-end.mp4"), 10);
        if (source.open(QIODevice::ReadOnly) && readAll(source, 0, 1000).size() == 1000
            && readAll(source, size - 1000, 1000).isEmpty())
            atTheEnd = source.failure();
    }));
    EXPECT_EQ(atTheEnd, QStringLiteral("The media is too large to go back in."));
    EXPECT_LT(furthestServed, 256LL << 20) << "not read through";
    EXPECT_TRUE(runMainLoopUntil([] { return HttpClient::requestsInFlight() == 0; }, 5000));
    furthestServed = 0;

    const qint64 far = 64LL << 20;
    QByteArray start, later, back;
    qint64 opened = -1;
    std::atomic<bool> readFar{false}, done{false};
    Semaphore goOn;
    std::thread reader([&] {
        HttpMediaSource source(server.url("/big.mp4"), 10);
        if (source.open(QIODevice::ReadOnly)) {
            // Once open, a read far ahead is the user's seek.
            source.setOpened();
            opened = source.size();
            start = readAll(source, 0, 1000);
            later = readAll(source, far, 1000);
        }
        readFar = true;
        goOn.wait();
        back = readAll(source, 10, 10);
        done = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return readFar.load(); }));
    EXPECT_TRUE(leftovers().isEmpty()) << "nothing on disk";
    // It runs a little ahead of the reader, then waits for it; the sockets
    // between hold some tens of MiB besides.
    EXPECT_TRUE(runMainLoopUntil([&] { return furthestServed >= far + HttpMediaSource::streamWindowBytes / 4; }, 10000));
    EXPECT_FALSE(runMainLoopUntil([&] { return furthestServed > far + (128LL << 20); }, 3000))
        << "read no further than a window ahead";
    // Another source of the address (the full-screen player beside the one
    // in the page) reads from the start, which the first stream let go.
    QByteArray secondStart;
    QString secondFailure;
    ASSERT_TRUE(onAThread([&] {
        HttpMediaSource source(server.url("/big.mp4"), 10);
        if (source.open(QIODevice::ReadOnly))
            secondStart = readAll(source, 0, 1000);
        secondFailure = source.failure();
    }));
    EXPECT_TRUE(secondFailure.isEmpty()) << secondFailure.toStdString();
    goOn.signal();
    ASSERT_TRUE(runMainLoopUntil([&] { return done.load(); }));
    reader.join();
    ASSERT_EQ(opened, size);
    QByteArray wantedStart, wantedLater;
    for (qint64 i = 0; i < 1000; ++i) {
        wantedStart += byteAt(i);
        wantedLater += byteAt(far + i);
    }
    EXPECT_TRUE(start == wantedStart);
    EXPECT_TRUE(secondStart == wantedStart);
    EXPECT_TRUE(later == wantedLater);
    EXPECT_TRUE(back.isEmpty()) << "nothing behind the window";
    EXPECT_TRUE(runMainLoopUntil([] { return HttpClient::requestsInFlight() == 0; }, 5000));
}

// Media sent without a length (a live stream, a radio, a chunked reply) open
// on their first bytes, of no known size, and are read as they come, to their
// end if they have one; they are kept on disk as they come, so that a reader
// may go back within what has come.
TEST_F(HttpMediaSourceTest, MediaSentWithoutALengthAreReadAsTheyCome)
{
    LocalHttpServer server;
    // A radio at 16 KB/s, which never ends.
    server.on("/radio", [](const LocalHttpServer::Request&) {
        LocalHttpServer::Reply reply;
        reply.contentType = "audio/mpeg";
        reply.chunkIntervalMs = 250;
        reply.chunks = [](int index) -> std::optional<QByteArray> {
            QByteArray chunk(4096, Qt::Uninitialized);
            for (qint64 i = 0; i < chunk.size(); ++i)
                chunk[i] = char((qint64(index) * chunk.size() + i) % 251);
            return chunk;
        };
        return reply;
    });
    const QByteArray whole = numbered(3 * HttpMediaSource::blockBytes + 5);
    serve(server, "/chunked.mp4", whole, Serving::noLength);

    qint64 toldSize = 0;
    QByteArray heard, again;
    bool endedEarly = true;
    bool keptOnDisk = false;
    ASSERT_TRUE(onAThread([&] {
        HttpMediaSource source(server.url("/radio"), 10);
        if (!source.open(QIODevice::ReadOnly))
            return;
        toldSize = source.size();
        while (heard.size() < 20000 && !source.atEnd())
            heard += source.read(20000 - heard.size());
        endedEarly = source.atEnd();
        keptOnDisk = leftovers().isEmpty() && unnamedCopies() == 1;
        again = readAll(source, 100, 1000);
    }, 15000)) << "played within a few seconds";
    EXPECT_EQ(toldSize, -1);
    EXPECT_FALSE(endedEarly) << "a stream goes on while bytes come";
    EXPECT_TRUE(keptOnDisk) << "on disk, with no name there";
    EXPECT_TRUE(heard == numbered(20000));
    EXPECT_TRUE(again == numbered(1100).mid(100)) << "read again within what has come";

    QByteArray got;
    QString failure;
    ASSERT_TRUE(onAThread([&] {
        HttpMediaSource source(server.url("/chunked.mp4"), 10);
        if (source.open(QIODevice::ReadOnly))
            while (!source.atEnd()) {
                const QByteArray part = source.read(100000);
                if (part.isEmpty())
                    break;
                got += part;
            }
        failure = source.failure();
    }));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(got == whole) << got.size();
    EXPECT_TRUE(copiesGo()) << "reads end with their sources";
}

// Named copies an older player left are cleared at start, and nothing else:
// the copy a live source of another player on the home reads has no name and
// reads on, and other files of the temporary folder (the media cache's own
// copies) stay.
TEST_F(HttpMediaSourceTest, CopiesLeftByAKilledPlayerAreCleared)
{
    const QByteArray bytes = numbered(HttpMediaSource::blockBytes + 1000);
    PacedServer paced(bytes, false, 4096, 20);
    QDir().mkpath(HttpMediaSource::copiesFolder());
    const QString left = HttpMediaSource::copiesFolder() + "/copy-left-behind";
    const QString cached = AppEnvironment::temporaryPath() + "/media-0123456789abcdef";
    for (const QString& path : {left, cached}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    QByteArray got;
    QStringList live;
    ASSERT_TRUE(onAThread([&] {
        HttpMediaSource source(paced.url(), 10);
        if (!source.open(QIODevice::ReadOnly))
            return;
        got = readAll(source, 0, 1000);
        live = leftovers();
        live.removeAll(QFileInfo(left).fileName());
        // What a second start on the home does while this source reads.
        HttpMediaSource::removeLeftCopies();
        got += readAll(source, 1000, bytes.size() - 1000);
    }));
    EXPECT_TRUE(got == bytes) << "the live copy reads on";
    EXPECT_TRUE(live.isEmpty()) << "the live copy has no name";
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_TRUE(QFile::exists(cached));
    EXPECT_TRUE(copiesGo()) << leftovers().join(' ').toStdString();
}

// A read that takes longer than the client's time-out for a whole transfer
// (the app sets five minutes, less than a film on a slow link takes) goes on
// while bytes come: only silence ends it.
TEST_F(HttpMediaSourceTest, ALongReadIsEndedOnlyBySilence)
{
    const QByteArray bytes = numbered(HttpMediaSource::blockBytes + 1000);
    HttpClient::shared().setTimeouts(10, 0.5);
    for (bool ranges : {true, false}) {
        SCOPED_TRACE(ranges ? "ranged" : "whole");
        PacedServer paced(bytes, ranges, 64 * 1024, 150);
        QByteArray got;
        QString failure;
        ASSERT_TRUE(onAThread([&] {
            HttpMediaSource source(paced.url(), 10);
            if (source.open(QIODevice::ReadOnly))
                got = readAll(source, 0, bytes.size());
            failure = source.failure();
        }));
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_TRUE(got == bytes);
    }
    HttpClient::shared().resetForTesting();
}

// The start-up clearing deletes copies alone: a file of another name in the
// copies' folder stays, and a folder that is a link to another folder is
// neither cleared nor written to (the media plays from memory).
TEST_F(HttpMediaSourceTest, TheClearingTouchesNothingButCopies)
{
    const QString folder = HttpMediaSource::copiesFolder();
    QDir().mkpath(folder);
    auto write = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    write(folder + "/notes.txt");
    write(folder + "/copy-left-behind");
    HttpMediaSource::removeLeftCopies();
    EXPECT_TRUE(QFile::exists(folder + "/notes.txt"));
    EXPECT_FALSE(QFile::exists(folder + "/copy-left-behind"));

    QTemporaryDir elsewhere;
    write(elsewhere.filePath("photo.jpg"));
    write(elsewhere.filePath("copy-of-a-letter"));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    HttpMediaSource::removeLeftCopies();
    EXPECT_TRUE(QFile::exists(elsewhere.filePath("photo.jpg")));
    EXPECT_TRUE(QFile::exists(elsewhere.filePath("copy-of-a-letter")));

    LocalHttpServer server;
    serve(server, "/whole.mp4", numbered(1000), Serving::whole);
    const Reading reading = readOnAThread(server.url("/whole.mp4"), {{0, 1000}});
    EXPECT_TRUE(reading.bytes == numbered(1000)) << "played from memory";
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files).size(), 2) << "nothing written through the link";
    QFile::remove(folder);
}

// A body without a length that the network cuts once is asked again from the
// byte reached, and read on: a live stream goes on from its new answer, past
// what it repeats of the old one (its intro); a file sent anew from its start
// has what was had left out; a server that answers the range sends the rest.
// Its tries begin again with new bytes.
TEST_F(HttpMediaSourceTest, AStreamWithoutALengthRidesOutACut)
{
    constexpr int chunk = 4096;
    auto sequence = [](qint64 from, qint64 count) {
        QByteArray bytes(count, Qt::Uninitialized);
        for (qint64 i = 0; i < count; ++i)
            bytes[i] = char((from + i) % 251);
        return bytes;
    };
    // `liveAfterItsIntro`: every answer opens with the same intro (a stream
    // server's file for each new listener), the live stream after it.
    enum class Again { live, fromTheStart, range, liveAfterItsIntro };
    constexpr int introChunks = 5;
    // Qt now and then takes a chunked body closed at a chunk's end for whole,
    // and the cut is then no cut to the source: such a run is made again.
    for (const Again mode : {Again::live, Again::fromTheStart, Again::range, Again::liveAfterItsIntro}) {
        SCOPED_TRACE(int(mode));
        bool seenAsCut = false;
        for (int run = 0; run < 6 && !seenAsCut; ++run) {
            LocalHttpServer server;
            std::atomic<bool> cut{false};
            server.on("/stream", [&](const LocalHttpServer::Request& request) {
                LocalHttpServer::Reply reply;
                reply.contentType = "audio/mpeg";
                const QString range = request.headers.value("range");
                // Asked again from the byte reached: "bytes=N-".
                const bool again = range.endsWith('-');
                qint64 from = 0;
                if (again && mode == Again::range) {
                    from = range.mid(6).chopped(1).toLongLong();
                    reply.status = 206;
                    reply.headers.append({"Content-Range", "bytes " + QByteArray::number(from) + "-99999/*"});
                }
                // A live stream's new answer begins where the stream now is.
                const qint64 first = again && mode == Again::live ? 1000000 : from;
                // The copy's first read (the probe asks a closed range) is cut after ten chunks.
                const bool cutThis = range.isEmpty() && !cut.exchange(true);
                reply.chunks = [=](int index) -> std::optional<QByteArray> {
                    if (cutThis && index == 10)
                        return QByteArray();
                    if (again && mode == Again::liveAfterItsIntro)
                        return index < introChunks ? sequence(qint64(index) * chunk, chunk)
                                                   : sequence(1000000 + qint64(index - introChunks) * chunk, chunk);
                    return sequence(first + qint64(index) * chunk, chunk);
                };
                return reply;
            });
            QByteArray got;
            QString failure;
            ASSERT_TRUE(onAThread([&] {
                HttpMediaSource source(server.url("/stream"), 10);
                if (source.open(QIODevice::ReadOnly))
                    got = readAll(source, 0, 20 * chunk);
                failure = source.failure();
            }));
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
            const auto requests = server.requests("/stream");
            seenAsCut = std::any_of(requests.begin(), requests.end(), [&](const auto& request) {
                return request.headers.value("range").endsWith('-');
            });
            if (!seenAsCut) {
                EXPECT_EQ(got.size(), 10 * chunk) << "taken for whole, it ends where the body did";
                continue;
            }
            EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [&](const auto& request) {
                return request.headers.value("range") == QStringLiteral("bytes=%1-").arg(10 * chunk);
            })) << "asked as a range is";
            ASSERT_EQ(got.size(), 20 * chunk);
            EXPECT_TRUE(got.first(10 * chunk) == sequence(0, 10 * chunk));
            // A live stream goes on where its answer first differs from what was had.
            const bool live = mode == Again::live || mode == Again::liveAfterItsIntro;
            EXPECT_TRUE(got.sliced(10 * chunk) == sequence(live ? 1000000 : 10 * chunk, 10 * chunk));
        }
        EXPECT_TRUE(seenAsCut) << "Qt took every cut body for whole";
    }
}

// A body without a length cut short of the boxes it announced is asked again,
// however its answer ended; a new answer that is a refusal, with a page or
// without, is a failed try, and the tries that fail end in a failure, never
// in an end: what came is not taken for the whole.
TEST_F(HttpMediaSourceTest, ACutIsNeverTakenForTheEnd)
{
    const QByteArray whole = isoFile(600 * 1024);
    constexpr qint64 cutAt = 200 * 1024;
    struct Case {
        const char* name;
        int status;
        QByteArray page;
    };
    for (const Case& again : {Case{"sent again", 200, {}}, Case{"416", 416, {}}, Case{"503", 503, {}},
                              Case{"503 page", 503, "<html><body>Service Unavailable</body></html>"}}) {
        SCOPED_TRACE(again.name);
        LocalHttpServer server;
        server.on("/clip.mp4", [&](const LocalHttpServer::Request& request) {
            LocalHttpServer::Reply reply;
            // Asked again from the byte reached: "bytes=N-".
            const bool first = !request.headers.value("range").endsWith('-');
            if (!first && again.status != 200) {
                reply.status = again.status;
                reply.body = again.page;
                reply.contentType = "text/html";
                return reply;
            }
            // Ended by closing: a cut is an end to the client.
            reply.contentType = "video/mp4";
            reply.closeEnded = true;
            reply.chunks = [&whole, first](int index) -> std::optional<QByteArray> {
                const qint64 end = first ? cutAt : whole.size();
                if (qint64(index) * 16384 >= end)
                    return std::nullopt;
                return whole.mid(qint64(index) * 16384, std::min<qint64>(16384, end - qint64(index) * 16384));
            };
            return reply;
        });
        QByteArray got;
        QString failure;
        ASSERT_TRUE(onAThread([&] {
            HttpMediaSource source(server.url("/clip.mp4"), 10);
            if (source.open(QIODevice::ReadOnly))
                got = readAll(source, 0, whole.size());
            failure = source.failure();
        }));
        const auto requests = server.requests("/clip.mp4");
        const auto asked = std::count_if(requests.begin(), requests.end(), [](const auto& request) {
            return request.headers.value("range") == QStringLiteral("bytes=%1-").arg(cutAt);
        });
        if (again.status == 200) {
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
            EXPECT_TRUE(got == whole) << got.size();
            EXPECT_GE(asked, 1);
        } else {
            EXPECT_EQ(failure, QStringLiteral("The server answered %1.").arg(again.status));
            EXPECT_TRUE(got == whole.first(cutAt)) << got.size();
            EXPECT_EQ(asked, HttpMediaSource::maxRetries) << "asked again as often as a cut is";
        }
        EXPECT_TRUE(copiesGo());
    }
}

// Asked again after a cut, a server that sends another file from its start
// fails the media: the new file is not joined onto the old one, whether its
// length was told or its boxes tell it is a file.
TEST_F(HttpMediaSourceTest, AnotherFileSentAgainIsNotJoinedOn)
{
    const QByteArray first = isoFile(600 * 1024, 'a');
    const QByteArray other = isoFile(600 * 1024, 'b');
    constexpr qint64 cutAt = 200 * 1024;
    for (const bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "with its length" : "without a length");
        LocalHttpServer server;
        server.on("/clip.mp4", [&](const LocalHttpServer::Request& request) {
            const bool again = request.headers.value("range").endsWith('-');
            const QByteArray& bytes = again ? other : first;
            const qint64 end = again ? bytes.size() : cutAt;
            LocalHttpServer::Reply reply;
            reply.contentType = "video/mp4";
            if (withLength) {
                reply.length = bytes.size();
                reply.pieces = [&bytes, end](qint64 offset) -> std::optional<QByteArray> {
                    if (offset >= end)
                        return std::nullopt;
                    return bytes.mid(offset, std::min<qint64>(16384, end - offset));
                };
            } else {
                reply.closeEnded = true;
                reply.chunks = [&bytes, end](int index) -> std::optional<QByteArray> {
                    if (qint64(index) * 16384 >= end)
                        return std::nullopt;
                    return bytes.mid(qint64(index) * 16384, std::min<qint64>(16384, end - qint64(index) * 16384));
                };
            }
            return reply;
        });
        QByteArray got;
        QString failure;
        ASSERT_TRUE(onAThread([&] {
            HttpMediaSource source(server.url("/clip.mp4"), 10);
            if (source.open(QIODevice::ReadOnly))
                got = readAll(source, 0, first.size());
            failure = source.failure();
        }));
        EXPECT_EQ(failure, QStringLiteral("The media changed while it was read."));
        EXPECT_TRUE(got == first.first(cutAt)) << got.size();
        EXPECT_TRUE(copiesGo());
    }
}

// A body without a length that the disk can't take (no folder for it, a
// full disk, or too little room left beside what the player itself keeps)
// is played from a window in memory, as a stream.
TEST_F(HttpMediaSourceTest, ABodyWithNoRoomOnDiskPlaysFromMemory)
{
    LocalHttpServer server;
    server.on("/radio", [](const LocalHttpServer::Request&) {
        LocalHttpServer::Reply reply;
        reply.contentType = "audio/mpeg";
        reply.chunks = [](int index) -> std::optional<QByteArray> {
            const qint64 from = qint64(index) * 65536;
            QByteArray chunk(65536, Qt::Uninitialized);
            for (qint64 i = 0; i < chunk.size(); ++i)
                chunk[i] = char((from + i) % 251);
            return chunk;
        };
        return reply;
    });
    enum class NoRoom { noFolder, fullDisk, belowTheMargin };
    for (const NoRoom noRoom : {NoRoom::noFolder, NoRoom::fullDisk, NoRoom::belowTheMargin}) {
        SCOPED_TRACE(int(noRoom));
        const QString folder = HttpMediaSource::copiesFolder();
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        if (noRoom == NoRoom::noFolder) {
            QDir().mkpath(QFileInfo(folder).path());
            QFile taken(folder);
            ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        }
        if (noRoom == NoRoom::belowTheMargin)
            MediaCopy::setDiskMarginForTesting(std::numeric_limits<qint64>::max() / 2);
        constexpr qint64 heard = 3LL << 20;
        QByteArray got;
        QString failure;
        bool stream = false;
        ASSERT_TRUE(onAThread([&] {
            // Full past its first MiB.
            std::optional<testsupport::FullDisk> full;
            if (noRoom == NoRoom::fullDisk)
                full.emplace(1LL << 20);
            HttpMediaSource source(server.url("/radio"), 10);
            if (source.open(QIODevice::ReadOnly))
                got = readAll(source, 0, heard);
            stream = source.isStream();
            failure = source.failure();
        }));
        MediaCopy::setDiskMarginForTesting(-1);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_TRUE(got == numbered(heard)) << got.size();
        EXPECT_TRUE(stream) << "held as a stream";
        EXPECT_TRUE(copiesGo());
        QFile::remove(folder);
    }
}

// A copy on disk runs only so far ahead of its readers, and goes on as they
// come after it: an endless stream does not fill the disk while it plays.
TEST_F(HttpMediaSourceTest, ACopyOnDiskRunsOnlySoFarAheadOfItsReaders)
{
    LocalHttpServer server;
    std::atomic<qint64> served{0};
    server.on("/live.ts", [&](const LocalHttpServer::Request&) {
        LocalHttpServer::Reply reply;
        reply.contentType = "video/mp2t";
        reply.chunks = [&](int index) -> std::optional<QByteArray> {
            const qint64 from = qint64(index) * 65536;
            QByteArray chunk(65536, Qt::Uninitialized);
            for (qint64 i = 0; i < chunk.size(); ++i)
                chunk[i] = char((from + i) % 251);
            served += chunk.size();
            return chunk;
        };
        return reply;
    });
    std::atomic<bool> started{false}, done{false};
    Semaphore goOn;
    QByteArray later;
    bool stream = true;
    std::thread reader([&] {
        HttpMediaSource source(server.url("/live.ts"), 10);
        if (source.open(QIODevice::ReadOnly))
            readAll(source, 0, 1000);
        started = true;
        goOn.wait();
        later = readAll(source, MediaCopy::fileAhead * 2, 1000);
        stream = source.isStream();
        done = true;
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return started.load() && served >= MediaCopy::fileAhead; }, 20000));
    // The sockets between hold some MiB besides.
    EXPECT_FALSE(runMainLoopUntil([&] { return served > MediaCopy::fileAhead + (32LL << 20); }, 3000))
        << "read no further than its bound ahead";
    goOn.signal();
    EXPECT_TRUE(runMainLoopUntil([&] { return done.load(); }, 30000));
    runMainLoopUntil([&] { return done.load(); });
    reader.join();
    EXPECT_TRUE(later == numbered(MediaCopy::fileAhead * 2 + 1000).sliced(MediaCopy::fileAhead * 2));
    EXPECT_FALSE(stream) << "kept on disk";
    EXPECT_TRUE(copiesGo());
}

// A second source of a live stream well under way (the full-screen player
// opened beside the one in the page) begins where the stream is now, not
// where the first began.
TEST_F(HttpMediaSourceTest, ASecondListenerOfALiveStreamBeginsAtItsLiveEdge)
{
    LocalHttpServer server;
    std::atomic<int> answers{0};
    // Each answer of its own, as a live stream's new listener hears it.
    // Byte `at` of answer `answer`.
    auto answerBytes = [](int answer, qint64 at, qint64 count) {
        QByteArray bytes(count, Qt::Uninitialized);
        for (qint64 i = 0; i < count; ++i)
            bytes[i] = char((at + i + 17 * answer) % 251);
        return bytes;
    };
    server.on("/radio", [&](const LocalHttpServer::Request&) {
        const int answer = answers++;
        LocalHttpServer::Reply reply;
        reply.contentType = "audio/mpeg";
        reply.chunks = [=](int index) -> std::optional<QByteArray> {
            return answerBytes(answer, qint64(index) * 65536, 65536);
        };
        return reply;
    });
    const qint64 heard = HttpMediaSource::streamWindowBytes + (1 << 20);
    QByteArray first, second;
    int answersForTheSecond = 0;
    ASSERT_TRUE(onAThread([&] {
        HttpMediaSource one(server.url("/radio"), 10);
        if (one.open(QIODevice::ReadOnly))
            first = readAll(one, 0, heard);
        const int before = answers;
        HttpMediaSource other(server.url("/radio"), 10);
        if (other.open(QIODevice::ReadOnly))
            second = readAll(other, 0, 1000);
        answersForTheSecond = answers - before;
    }));
    ASSERT_EQ(first.size(), heard);
    // Its first answer is the look at whether the server takes ranges.
    EXPECT_EQ(answersForTheSecond, 2) << "a new answer of its own";
    EXPECT_TRUE(second == answerBytes(answers - 1, 0, 1000));
    EXPECT_TRUE(copiesGo());
}

// A file sent anew from its start after a cut brings again what was had
// before anything new: those bytes are no silence, or a slow link would
// have the opening that waits for them given up.
TEST_F(HttpMediaSourceTest, BytesSentAgainFromTheStartAreNoSilence)
{
    const QByteArray whole = isoFile(600 * 1024);
    constexpr qint64 cutAt = 400 * 1024;
    constexpr int chunk = 16384;
    std::atomic<bool> held{false};
    std::atomic<qint64> againFrom{0};
    Semaphore goOn;
    LocalHttpServer server;
    server.on("/clip.mp4", [&](const LocalHttpServer::Request& request) {
        const bool again = request.headers.value("range").endsWith('-');
        if (again)
            againFrom = mediaread::ticks(std::chrono::steady_clock::now());
        LocalHttpServer::Reply reply;
        reply.contentType = "video/mp4";
        reply.closeEnded = true;
        reply.chunks = [&, again](int index) -> std::optional<QByteArray> {
            const qint64 from = qint64(index) * chunk;
            const qint64 end = again ? whole.size() : cutAt;
            if (from >= end)
                return std::nullopt;
            // Held before anything new, until the test has looked.
            if (again && from == cutAt - 4 * chunk && !held.exchange(true))
                goOn.wait();
            return whole.mid(from, std::min<qint64>(chunk, end - from));
        };
        return reply;
    });
    std::atomic<HttpMediaSource*> made{nullptr};
    QByteArray got;
    QString failure;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        HttpMediaSource source(server.url("/clip.mp4"), 10);
        made = &source;
        if (source.open(QIODevice::ReadOnly))
            got = readAll(source, 0, whole.size());
        failure = source.failure();
        made = nullptr;
        done = true;
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return held || done; }, 20000));
    // What came again reached the source before the answer was held.
    EXPECT_TRUE(runMainLoopUntil([&] {
        auto* source = made.load();
        return source && mediaread::ticks(source->lastBytes()) >= againFrom;
    }, 5000)) << "bytes sent again keep the source alive";
    goOn.signal();
    EXPECT_TRUE(runMainLoopUntil([&] { return done.load(); }, 30000));
    reader.join();
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(got == whole) << got.size();
    EXPECT_TRUE(copiesGo());
}

// A body whose boxes announce more than its server has (a file cut short
// where it is kept, or a box that tells too large a size) comes the same
// when asked again: once it came again whole and no further, it fails,
// rather than being read anew as often as a cut is.
TEST_F(HttpMediaSourceTest, AFileThatEndsShortOfItsBoxesEveryTimeIsReadAgainOnce)
{
    const QByteArray whole = isoFile(600 * 1024);
    const QByteArray kept = whole.first(200 * 1024);
    LocalHttpServer server;
    server.on("/clip.mp4", [&](const LocalHttpServer::Request&) {
        LocalHttpServer::Reply reply;
        reply.contentType = "video/mp4";
        reply.closeEnded = true;
        reply.chunks = [&kept](int index) -> std::optional<QByteArray> {
            if (qint64(index) * 16384 >= kept.size())
                return std::nullopt;
            return kept.mid(qint64(index) * 16384, 16384);
        };
        return reply;
    });
    QByteArray got;
    QString failure;
    ASSERT_TRUE(onAThread([&] {
        HttpMediaSource source(server.url("/clip.mp4"), 10);
        if (source.open(QIODevice::ReadOnly))
            got = readAll(source, 0, whole.size());
        failure = source.failure();
    }));
    const auto requests = server.requests("/clip.mp4");
    const auto again = std::count_if(requests.begin(), requests.end(), [&](const auto& request) {
        return request.headers.value("range") == QStringLiteral("bytes=%1-").arg(kept.size());
    });
    EXPECT_EQ(failure, QStringLiteral("The server sent less of the media than it said it has."));
    EXPECT_TRUE(got == kept) << got.size();
    EXPECT_EQ(again, 1) << "the same bytes are not fetched again and again";
    EXPECT_TRUE(copiesGo());
}

// A stream asked again after a cut that is answered with a web page (a
// portal, an error page sent as a success) has not come back: the page is
// not played as more of the stream, nor taken for its end.
TEST_F(HttpMediaSourceTest, APageSentInPlaceOfAStreamIsAFailedTry)
{
    constexpr int chunk = 4096;
    const QByteArray page = "<html><body><h1>Sign in to use this network</h1></body></html>";
    bool seenAsCut = false;
    // Qt now and then takes a chunked body closed at a chunk's end for
    // whole, and the cut is then no cut to the source: such a run is made again.
    for (int run = 0; run < 6 && !seenAsCut; ++run) {
        LocalHttpServer server;
        server.on("/stream", [&](const LocalHttpServer::Request& request) {
            LocalHttpServer::Reply reply;
            if (request.headers.value("range").endsWith('-')) {
                reply.contentType = "text/html; charset=utf-8";
                reply.body = page;
                return reply;
            }
            reply.contentType = "audio/mpeg";
            const bool cutThis = request.headers.value("range").isEmpty();
            reply.chunks = [cutThis](int index) -> std::optional<QByteArray> {
                if (cutThis && index == 10)
                    return QByteArray();
                return numbered(qint64(index + 1) * chunk).sliced(qint64(index) * chunk);
            };
            return reply;
        });
        QByteArray got;
        QString failure;
        ASSERT_TRUE(onAThread([&] {
            HttpMediaSource source(server.url("/stream"), 10);
            if (source.open(QIODevice::ReadOnly))
                got = readAll(source, 0, 20 * chunk);
            failure = source.failure();
        }));
        const auto requests = server.requests("/stream");
        const auto again = std::count_if(requests.begin(), requests.end(), [&](const auto& request) {
            return request.headers.value("range").endsWith('-');
        });
        seenAsCut = again > 0;
        if (!seenAsCut)
            continue;
        EXPECT_TRUE(got == numbered(10 * chunk)) << "nothing of the page is played: " << got.size();
        EXPECT_FALSE(failure.isEmpty()) << "not taken for the end";
        EXPECT_EQ(again, HttpMediaSource::maxRetries) << "asked again as often as a cut is";
        EXPECT_TRUE(copiesGo());
    }
    EXPECT_TRUE(seenAsCut) << "Qt took every cut body for whole";
}

// Clips played one after another are kept for their next reader, the
// latest few only: the one played longest ago goes, with its file.
TEST_F(HttpMediaSourceTest, OnlyTheLatestCopiesAreKept)
{
    LocalHttpServer server;
    const int clips = MediaCopy::keptCopies + 1;
    for (int i = 0; i < clips; ++i)
        serve(server, QStringLiteral("/clip%1.mp4").arg(i), numbered(100 * 1024 + i), Serving::whole);
    auto url = [&](int i) { return server.url(QStringLiteral("/clip%1.mp4").arg(i)); };
    for (int i = 0; i < clips; ++i) {
        QByteArray got;
        ASSERT_TRUE(onAThread([&] {
            HttpMediaSource source(url(i), 10);
            if (source.open(QIODevice::ReadOnly)) {
                source.setOpened();
                got = readAll(source, 0, 100 * 1024 + i);
            }
        }));
        ASSERT_TRUE(got == numbered(100 * 1024 + i)) << i;
        // Kept on the main thread once its source went.
        ASSERT_TRUE(runMainLoopUntil([&] { return HttpMediaSource::hasWholeCopyForTesting(url(i)); })) << i;
    }
    EXPECT_TRUE(runMainLoopUntil([&] { return !HttpMediaSource::hasWholeCopyForTesting(url(0)); }))
        << "the first played goes";
    for (int i = 1; i < clips; ++i)
        EXPECT_TRUE(HttpMediaSource::hasWholeCopyForTesting(url(i))) << i;
    EXPECT_EQ(unnamedCopies(), MediaCopy::keptCopies);
    EXPECT_TRUE(copiesGo());
}
