#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Semaphore.h"
#include "Platform/Foundation/UrlCache.h"
#include "support/CannedHttpServer.h"
#include "support/FullDisk.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <condition_variable>
#include <map>
#include <mutex>
#include <future>
#include <gtest/gtest.h>

using namespace platform;
using testsupport::LocalHttpServer;

namespace {

struct Outcome {
    HttpResponse response;
    bool onMain = false;
};

Outcome sendAndWait(const HttpRequest& request, const HttpClient& client = HttpClient::shared())
{
    std::optional<Outcome> outcome;
    client.send(request, [&](const HttpResponse& response) { outcome = Outcome{response, isMainThread()}; });
    // A minute: a loaded machine under the sanitizers takes seconds, only a fault that long.
    EXPECT_TRUE(runMainLoopUntil([&] { return outcome.has_value(); }, 60000));
    return outcome.value_or(Outcome{});
}

class HttpClientTest : public ::testing::Test {
protected:
    void TearDown() override { HttpClient::shared().resetForTesting(); }
    testsupport::TestHome home;
    LocalHttpServer server;
};

} // namespace

TEST_F(HttpClientTest, GetDeliversStatusHeadersAndBodyOnTheMainQueue)
{
    server.on("/hello", [](const LocalHttpServer::Request& r) {
        LocalHttpServer::Reply reply;
        reply.body = "hi " + r.headers.value("x-probe").toUtf8() + " " + r.query.value("q").toUtf8();
        reply.headers = {{"X-Answer", "42"}};
        return reply;
    });
    HttpRequest request = HttpRequest::get(server.url("/hello?q=1"));
    request.headers = {{"X-Probe", "p"}};

    Outcome outcome = sendAndWait(request);

    EXPECT_TRUE(outcome.onMain);
    EXPECT_TRUE(outcome.response.ok());
    EXPECT_EQ(outcome.response.statusCode, 200);
    EXPECT_EQ(outcome.response.body, "hi p 1");
    EXPECT_EQ(outcome.response.header("x-answer"), QStringLiteral("42"));
    EXPECT_EQ(outcome.response.header("X-ANSWER"), QStringLiteral("42"));
    EXPECT_FALSE(outcome.response.header("x-missing").has_value());
}

TEST_F(HttpClientTest, StatusCodesFailOnlyWhenValidationIsAsked)
{
    struct Case {
        int status;
        bool validate;
        bool ok;
    };
    const Case cases[] = {
        {200, false, true}, {200, true, true},   {299, true, true},  {404, false, true},
        {404, true, false}, {500, false, true}, {500, true, false}, {400, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << (c.validate ? " validated" : ""));
        QString path = QStringLiteral("/status%1").arg(c.status);
        server.reply(path, c.status, "page");
        HttpRequest request = HttpRequest::get(server.url(path));
        request.validateStatus = c.validate;

        HttpResponse response = sendAndWait(request).response;

        EXPECT_EQ(response.ok(), c.ok);
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(response.errorKind, c.ok ? HttpErrorKind::none : HttpErrorKind::unacceptableStatus);
        EXPECT_EQ(response.body, "page"); // an error page is still the body
    }
}

TEST_F(HttpClientTest, FormPostEncodesFieldsInOrderAsUtf8)
{
    server.reply("/form", 201, "");
    const QString data = QStringLiteral("{idApp: 12, token:\"ab\", platform:\"phone\"}");
    HttpRequest request = HttpRequest::formPost(server.url("/form"),
                                                {{"op", "add"}, {"data", data}, {"a&b=c", QStringLiteral("é +/?")}});
    request.validateStatus = true;

    HttpResponse response = sendAndWait(request).response;

    ASSERT_TRUE(response.ok()) << response.error.value_or("").toStdString();
    ASSERT_EQ(server.requestCount("/form"), 1);
    const LocalHttpServer::Request received = server.requests("/form").front();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.headers.value("content-type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(received.body, "op=add&data=%7BidApp%3A%2012%2C%20token%3A%22ab%22%2C%20platform%3A%22phone%22%7D"
                             "&a%26b%3Dc=%C3%A9%20%2B/?");
    EXPECT_EQ(received.form.value("data"), data);
    EXPECT_EQ(received.form.value("a&b=c"), QStringLiteral("é +/?"));
}

TEST_F(HttpClientTest, BackgroundThreadCanBlockUntilTheReplyArrives)
{
    server.reply("/version", 200, "3");
    std::atomic<bool> done{false};
    QByteArray body;
    DispatchQueue::global(QoS::userInteractive).async([&] {
        Semaphore semaphore;
        HttpClient::shared().send(HttpRequest::get(server.url("/version")), [&](const HttpResponse& response) {
            body = response.body;
            semaphore.signal();
        });
        semaphore.wait();
        done = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return done.load(); }));
    EXPECT_EQ(body, "3");
}

TEST_F(HttpClientTest, RequestAndResourceTimeOutsEndASilentServer)
{
    server.on("/silent", server.held([](const LocalHttpServer::Request&) { return LocalHttpServer::Reply{}; }));
    struct Case {
        const char* name;
        std::optional<double> request;
        std::optional<double> resource;
        HttpClient client;
    };
    const Case cases[] = {
        {"request", 0.2, 30.0, HttpClient()},
        {"resource", 30.0, 0.2, HttpClient()},
        {"client defaults", std::nullopt, std::nullopt, HttpClient(0.2, 30.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request = HttpRequest::get(server.url("/silent"));
        request.timeoutSeconds = c.request;
        request.resourceTimeoutSeconds = c.resource;
        QElapsedTimer timer;
        timer.start();

        HttpResponse response = sendAndWait(request, c.client).response;

        EXPECT_EQ(response.errorKind, HttpErrorKind::timedOut);
        EXPECT_FALSE(response.ok());
        EXPECT_EQ(response.statusCode, 0);
        EXPECT_GE(timer.elapsed(), 180);
        EXPECT_LT(timer.elapsed(), 15000) << "ended by the short time-out, well before the other of 30 s";
    }
}

TEST_F(HttpClientTest, ATrickleOfBytesStillTimesOut)
{
    LocalHttpServer::Reply trickle;
    trickle.chunks = [](int) { return std::optional<QByteArray>("x"); };
    trickle.chunkIntervalMs = 100;
    trickle.contentType = "application/octet-stream"; // sent as it comes, not held by a compressor
    server.on("/trickle", [trickle](const LocalHttpServer::Request&) { return trickle; });
    HttpRequest request = HttpRequest::get(server.url("/trickle"));
    request.timeoutSeconds = 0.5;
    QElapsedTimer timer;
    timer.start();

    HttpResponse response = sendAndWait(request).response;

    EXPECT_EQ(response.errorKind, HttpErrorKind::timedOut);
    // The trickle goes on for as long as it is read: only the time-out ends it.
    EXPECT_LT(timer.elapsed(), 15000);
}

TEST_F(HttpClientTest, ABodyPastItsLimitFailsTheRequestWithALogLine)
{
    server.serveEndless("/endless");
    server.reply("/declared", 200, QByteArray(300 * 1024, 'b'));
    server.reply("/fits", 200, QByteArray(100 * 1024, 'c'));
    struct Case {
        const char* path;
        bool fits;
    };
    for (const Case& c : {Case{"/endless", false}, Case{"/declared", false}, Case{"/fits", true}}) {
        SCOPED_TRACE(c.path);
        testsupport::LogCapture log;
        HttpRequest request = HttpRequest::get(server.url(QString::fromLatin1(c.path)));
        request.maxBodyBytes = 200 * 1024;

        HttpResponse response = sendAndWait(request).response;

        EXPECT_EQ(response.ok(), c.fits);
        EXPECT_EQ(response.errorKind, c.fits ? HttpErrorKind::none : HttpErrorKind::tooLarge);
        EXPECT_EQ(response.body.size(), c.fits ? 100 * 1024 : 0);
        EXPECT_EQ(log.contains(QStringLiteral("Stopped a reply larger than 204800 bytes: ") + server.url(QString::fromLatin1(c.path)).toString()), !c.fits);
    }
}

// A reader that needs only the start of a reply takes the head of a longer
// one, told in advance or not, and never finds it later in the cache as the whole.
TEST_F(HttpClientTest, AHeadOnlyRequestTakesTheStartOfALongBody)
{
    QByteArray whole(300 * 1024, '\0');
    for (int i = 0; i < whole.size(); ++i)
        whole[i] = char(i * 7 % 251);
    server.reply("/declared", 200, whole, {{"Cache-Control", "max-age=3600"}});
    LocalHttpServer::Reply chunked;
    chunked.contentType = "application/octet-stream";
    chunked.chunks = [whole](int index) {
        const QByteArray block = whole.mid(index * 16 * 1024, 16 * 1024);
        return block.isEmpty() ? std::nullopt : std::optional<QByteArray>(block);
    };
    server.on("/chunked", [chunked](const LocalHttpServer::Request&) { return chunked; });
    struct Case {
        const char* path;
        qint64 limit;
    };
    for (const Case& c : {Case{"/declared", 64 * 1024}, Case{"/chunked", 64 * 1024}, Case{"/chunked", 1 << 20}}) {
        SCOPED_TRACE(testing::Message() << c.path << " " << c.limit);
        HttpRequest request = HttpRequest::get(server.url(QString::fromLatin1(c.path)));
        request.maxBodyBytes = c.limit;
        request.headOnly = true;
        const HttpResponse response = sendAndWait(request).response;
        EXPECT_TRUE(response.ok()) << response.error.value_or(QString()).toStdString();
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(response.body, whole.left(c.limit));
    }
    HttpRequest later = HttpRequest::get(server.url("/declared"));
    later.cachePolicy = CachePolicy::returnCacheDataElseLoad;
    EXPECT_EQ(sendAndWait(later).response.body, whole);
    EXPECT_EQ(server.requestCount("/declared"), 2);
}

TEST_F(HttpClientTest, ARequestThatNamesNoLimitHasTheDefaultOne)
{
    // One block past the default limit, of a length not told in advance:
    // without the limit the whole body arrives, so its size, not a time-out,
    // ends the test however slowly the bytes move.
    LocalHttpServer::Reply pastLimit;
    pastLimit.contentType = "application/octet-stream"; // sent as it is, not compressed
    pastLimit.chunks = [block = QByteArray(64 * 1024, 'x')](int index) {
        return index <= HttpRequest::defaultMaxBodyBytes / block.size() ? std::optional<QByteArray>(block) : std::nullopt;
    };
    server.on("/past", [pastLimit](const LocalHttpServer::Request&) { return pastLimit; });
    testsupport::LogCapture log;

    HttpResponse response = sendAndWait(HttpRequest::get(server.url("/past"))).response;

    EXPECT_EQ(response.errorKind, HttpErrorKind::tooLarge) << "a body of " << response.body.size() << " bytes passed";
    EXPECT_TRUE(log.contains(QStringLiteral("Stopped a reply larger than %1 bytes: ").arg(HttpRequest::defaultMaxBodyBytes)));
}

// Qt reads a POST's reply, and any reply after a redirect, without the read
// buffer's bound unless it is given again once the transfer has started.
// The Qt this is built with has the inner network objects the read-buffer
// bound is handed to: a newer Qt that renames them says so in the log.
TEST_F(HttpClientTest, QtsInnerTransferObjectsAreFoundAsTransfersStart)
{
    testsupport::LogCapture log;
    server.on("/small", [](const LocalHttpServer::Request&) { return LocalHttpServer::Reply{.body = "ok"}; });
    for (const char* verb : {"GET", "POST"}) {
        HttpRequest request = HttpRequest::get(server.url("/small"));
        request.method = QString::fromLatin1(verb);
        EXPECT_EQ(sendAndWait(request).response.body, QByteArray("ok")) << verb;
    }
    EXPECT_FALSE(log.contains(QStringLiteral("Qt is not as the player reads it"))) << log.messages().join(u'\n').toStdString();
}

TEST_F(HttpClientTest, AFastEndlessReplyStopsAtItsLimitForEveryMethodWhileOtherRequestsFlow)
{
    // Shared: the server may still be writing when the test ends.
    auto written = std::make_shared<std::atomic<qint64>>(0);
    server.on("/endless", [written](const LocalHttpServer::Request&) {
        LocalHttpServer::Reply reply;
        reply.contentType = "application/octet-stream";
        reply.chunks = [written, block = QByteArray(64 * 1024, 'x')](int) {
            *written += block.size();
            return std::optional<QByteArray>(block);
        };
        return reply;
    });
    server.reply("/moved", 307, "", {{"Location", server.url("/endless").toEncoded()}});
    LocalHttpServer other;
    other.reply("/tile", 200, "tile");
    struct Case {
        const char* method;
        const char* path;
    };
    const Case cases[] = {{"POST", "/endless"}, {"GET", "/endless"}, {"POST", "/moved"}, {"GET", "/moved"}};
    // Twice: a missing bound does not show every time.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.method << " " << c.path << " round " << round);
            *written = 0;
            HttpRequest request = HttpRequest::formPost(server.url(QString::fromLatin1(c.path)), {{"event", "open"}});
            request.method = QString::fromLatin1(c.method);
            request.maxBodyBytes = HttpRequest::statusOnlyMaxBodyBytes;
            // Only so that the test ends should the bound be missing.
            request.resourceTimeoutSeconds = 3;
            std::optional<HttpResponse> endless, tile;
            qint64 endlessMs = 0;
            QElapsedTimer timer;
            timer.start();

            HttpClient::shared().send(request, [&](const HttpResponse& response) {
                endless = response;
                endlessMs = timer.elapsed();
            });
            HttpClient::shared().send(HttpRequest::get(other.url("/tile")), [&](const HttpResponse& response) { tile = response; });
            ASSERT_TRUE(runMainLoopUntil([&] { return endless && tile; }));

            EXPECT_EQ(endless->errorKind, HttpErrorKind::tooLarge);
            EXPECT_LT(endlessMs, 1000);
            // The limit, Qt's read buffer past it, and what the sockets hold.
            EXPECT_LT(written->load(), 48LL << 20);
            EXPECT_EQ(tile->body, "tile");
        }
    }
}

// Qt sends six requests to a host at a time; a seventh waits unsent, and its
// idle time-out must not run out while it waits.
TEST_F(HttpClientTest, ARequestQueuedBehindSixSlowOnesToItsHostIsSentAndAnswered)
{
    server.on("/slow", server.held([](const LocalHttpServer::Request&) { return LocalHttpServer::Reply{200, "slow"}; }));
    server.reply("/picture", 200, "picture");
    std::vector<HttpResponse> slow;
    std::optional<HttpResponse> picture;
    for (int i = 0; i < 6; ++i)
        HttpClient::shared().send(HttpRequest::get(server.url(QStringLiteral("/slow?n=%1").arg(i))),
                                  [&](const HttpResponse& response) { slow.push_back(response); });
    HttpRequest request = HttpRequest::get(server.url("/picture"));
    // Time enough for the answer on a busy machine once the request is out.
    request.timeoutSeconds = 2;
    HttpClient::shared().send(request, [&](const HttpResponse& response) { picture = response; });

    // Held unsent for twice its time-out: one counted from the send ends it here.
    EXPECT_FALSE(runMainLoopUntil([&] { return picture.has_value(); }, 4000))
        << "the request behind the six ended before them: " << picture->error.value_or(QStringLiteral("answered")).toStdString();
    server.release();
    ASSERT_TRUE(runMainLoopUntil([&] { return picture && slow.size() == 6; }, 60000));

    EXPECT_TRUE(picture->ok()) << picture->error.value_or(QString()).toStdString();
    EXPECT_EQ(picture->body, "picture");
    EXPECT_EQ(server.requestCount("/picture"), 1);
    for (const HttpResponse& response : slow)
        EXPECT_EQ(response.body, "slow");
}

// A request that waits for a connection to its host goes out as soon as one of
// the six ahead of it has ended, answered or stopped: the server has it while
// the main thread is still in that one's completion, which no later turn of
// the main loop can follow.
TEST_F(HttpClientTest, ARequestWaitingForItsHostGoesOutAsSoonAsOneAheadOfItEnds)
{
    struct Case {
        const char* name;
        const char* path;
        HttpErrorKind ended;
    };
    const Case cases[] = {
        {"answered", "/answered", HttpErrorKind::none},
        {"stopped at its limit", "/endless", HttpErrorKind::tooLarge},
        {"timed out", "/silent", HttpErrorKind::timedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto arrived = std::make_shared<std::promise<void>>();
        const std::shared_future<void> sent = arrived->get_future().share();
        // Its own server: a held reply stays released.
        LocalHttpServer host;
        host.on("/answered", host.held([](const LocalHttpServer::Request&) { return LocalHttpServer::Reply{200, "ahead"}; }));
        host.serveEndless("/endless");
        host.on("/silent", host.held([](const LocalHttpServer::Request&) { return LocalHttpServer::Reply{}; }));
        host.on("/waiting", [arrived](const LocalHttpServer::Request&) {
            arrived->set_value();
            return LocalHttpServer::Reply{200, "waited"};
        });
        std::vector<HttpResponse> ahead;
        std::optional<bool> sentAtOnce;
        std::optional<HttpResponse> waiting;
        for (int i = 0; i < 6; ++i) {
            HttpRequest request = HttpRequest::get(host.url(QStringLiteral("%1?n=%2").arg(QLatin1String(c.path)).arg(i)));
            request.maxBodyBytes = 64 * 1024;
            if (c.ended == HttpErrorKind::timedOut)
                request.timeoutSeconds = 0.3;
            HttpClient::shared().send(request, [&](const HttpResponse& response) {
                ahead.push_back(response);
                if (!sentAtOnce)
                    sentAtOnce = sent.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
            });
        }
        HttpClient::shared().send(HttpRequest::get(host.url("/waiting")), [&](const HttpResponse& response) { waiting = response; });
        ASSERT_TRUE(runMainLoopUntil([&] { return host.requestCount(QString::fromLatin1(c.path)) == 6; }));
        // The others end by themselves.
        if (c.ended == HttpErrorKind::none)
            host.release();

        ASSERT_TRUE(runMainLoopUntil([&] { return waiting && ahead.size() == 6; }));
        EXPECT_EQ(sentAtOnce, true);
        EXPECT_EQ(waiting->body, "waited");
        for (const HttpResponse& response : ahead)
            EXPECT_EQ(response.errorKind, c.ended) << response.error.value_or(QString()).toStdString();
    }
}

// Behind six requests that hold every connection to the host, the waiting
// ones go out highest priority first, also after a change of priority; a
// cancelled one, waiting or under way, ends at once and is never sent.
TEST_F(HttpClientTest, WaitingRequestsGoOutByPriorityAndCancelledOnesEndAtOnce)
{
    // The slow requests hold their connections until the test lets them end.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    server.on("/slow", [gate](const LocalHttpServer::Request&) {
        std::unique_lock lock(gate->mutex);
        gate->opened.wait_for(lock, std::chrono::seconds(30), [&] { return gate->open; });
        return LocalHttpServer::Reply{200, "slow"};
    });
    server.reply("/queued", 200, "queued");
    auto open = [gate] {
        {
            std::lock_guard lock(gate->mutex);
            gate->open = true;
        }
        gate->opened.notify_all();
    };
    std::map<QString, HttpResponse> ended;
    auto send = [&](const QString& name, const QString& path, int priority) {
        HttpRequest request = HttpRequest::get(server.url(path + QStringLiteral("?n=") + name));
        request.priority = priority;
        return HttpClient::shared().send(request, [&ended, name](const HttpResponse& response) { ended[name] = response; });
    };
    std::vector<std::shared_ptr<HttpTask>> slow;
    for (int i = 0; i < 6; ++i)
        slow.push_back(send(QStringLiteral("slow%1").arg(i), QStringLiteral("/slow"), 100));
    ASSERT_TRUE(runMainLoopUntil([&] { return server.requestCount("/slow") == 6; }));
    auto low = send("low", "/queued", 0);
    auto high = send("high", "/queued", 5);
    auto middle = send("middle", "/queued", 1);
    auto dropped = send("dropped", "/queued", 9);
    dropped->cancel();
    ASSERT_TRUE(runMainLoopUntil([&] { return ended.contains("dropped"); }));
    EXPECT_EQ(ended["dropped"].errorKind, HttpErrorKind::cancelled);
    low->setPriority(7);

    // A request under way, cancelled, gives its connection to the highest
    // waiting, which hands it on to the next when answered.
    slow[0]->cancel();
    ASSERT_TRUE(runMainLoopUntil([&] { return ended.contains("slow0") && ended.contains("middle"); }));
    EXPECT_EQ(ended["slow0"].errorKind, HttpErrorKind::cancelled);
    EXPECT_EQ(ended.size(), 5u);
    QStringList order;
    for (const auto& request : server.requests("/queued"))
        order << request.query.value("n");
    EXPECT_EQ(order, QStringList({"low", "high", "middle"}));

    open();
    ASSERT_TRUE(runMainLoopUntil([&] { return ended.size() == 10; }));
    EXPECT_EQ(ended["middle"].body, "queued");
    EXPECT_TRUE(low->isCompleted());
    // Too late to cancel: nothing changes.
    low->cancel();
    EXPECT_EQ(ended["low"].body, "queued");
}

// A full disk fails the request, whether the body comes from the network or
// the cache, and leaves the earlier file whole.
TEST_F(HttpClientTest, ABodyFileThatDoesNotFitOnTheDiskFailsTheRequest)
{
    // The last bytes come alone, as a small write at the end.
    LocalHttpServer::Reply twoParts;
    twoParts.chunks = [](int index) {
        return index < 2 ? std::optional<QByteArray>(QByteArray(index == 0 ? 20000 : 100, 'e')) : std::nullopt;
    };
    twoParts.chunkIntervalMs = 50;
    twoParts.contentType = "application/octet-stream";
    server.on("/fresh", [twoParts](const LocalHttpServer::Request&) { return twoParts; });
    server.reply("/cached", 200, QByteArray(20100, 'e'), {{"Cache-Control", "max-age=3600"}});
    const QString path = home.root() + QStringLiteral("/download.bin");
    ASSERT_TRUE(sendAndWait(HttpRequest::get(server.url("/cached"))).response.ok());
    for (const char* which : {"/fresh", "/cached"}) {
        SCOPED_TRACE(which);
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("earlier download");
        }
        HttpRequest request = HttpRequest::get(server.url(QString::fromLatin1(which)));
        request.cachePolicy = CachePolicy::returnCacheDataElseLoad;
        request.bodyFile = path;
        HttpResponse response;
        {
            testsupport::FullDisk full(20050);
            response = sendAndWait(request).response;
        }
        EXPECT_FALSE(response.ok());
        EXPECT_EQ(response.errorKind, HttpErrorKind::transport);
        EXPECT_TRUE(response.error.value_or(QString()).startsWith(QStringLiteral("Could not write ") + path))
            << response.error.value_or(QString()).toStdString();
        EXPECT_FALSE(response.bodyFile.has_value());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("earlier download"));
    }
}

TEST_F(HttpClientTest, ABodyFileReceivesTheBodyOnlyWhenItIsComplete)
{
    const QByteArray block(64 * 1024, 'd');
    LocalHttpServer::Reply chunked;
    chunked.chunks = [block](int index) { return index < 4 ? std::optional<QByteArray>(block) : std::nullopt; };
    server.on("/file", [chunked](const LocalHttpServer::Request&) { return chunked; });
    server.reply("/missing", 404, "gone");
    const QString path = home.root() + QStringLiteral("/download.bin");

    HttpRequest request = HttpRequest::get(server.url("/file"));
    request.bodyFile = path;
    HttpResponse response = sendAndWait(request).response;
    ASSERT_TRUE(response.ok());
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_EQ(response.bodyFile, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), block.repeated(4));
    file.close();

    // A body cut short by its limit leaves the earlier file as it was.
    request.maxBodyBytes = 100 * 1024;
    response = sendAndWait(request).response;
    EXPECT_EQ(response.errorKind, HttpErrorKind::tooLarge);
    EXPECT_FALSE(response.bodyFile.has_value());
    EXPECT_EQ(QFileInfo(path).size(), 4 * block.size());
}

// A body counts only when whole. The client asks for a plain body, whose end
// its length or its chunks tell; Qt took a compressed body cut short for a
// whole one, and stopped one that expands past its bomb check with no words.
// One sent compressed all the same (stored so, or the server's habit) is
// taken once its stream proves its own end. What arrives is the same in
// memory, in a file, and from the URL cache.
TEST_F(HttpClientTest, ABodyCountsOnlyWhenWhole)
{
    using testsupport::CannedHttpServer;
    const QByteArray text = QByteArray("A text of the media cache, line after line. ").repeated(7);
    ASSERT_EQ(text.size(), 308);
    const QByteArray length = "Content-Length: ";
    const struct {
        const char* name;
        QByteArray raw;
        bool whole;
        bool cached = false;
    } cases[] = {
        {"plain with its length", CannedHttpServer::reply(length + QByteArray::number(text.size()), text), true},
        {"plain up to the connection's end", CannedHttpServer::reply("Content-Type: text/plain", text), true},
        {"chunked", CannedHttpServer::reply("Transfer-Encoding: chunked", "10\r\n" + text.left(16) + "\r\n124\r\n"
                                                + text.mid(16) + "\r\n0\r\n\r\n"), true},
        {"plain, cut short of its length",
         CannedHttpServer::reply(length + QByteArray::number(text.size()), text.left(48)), false},
        {"gzip, cut short", CannedHttpServer::reply("Content-Encoding: gzip", CannedHttpServer::gzip(text).left(48)), false},
        {"gzip, whole but not asked for",
         CannedHttpServer::reply("Content-Encoding: gzip\r\nCache-Control: max-age=3600", CannedHttpServer::gzip(text)),
         true, true},
        {"gzip with its length", CannedHttpServer::reply("Content-Encoding: gzip\r\n" + length +
                                                             QByteArray::number(CannedHttpServer::gzip(text).size()),
                                                         CannedHttpServer::gzip(text)), true},
        {"gzip in two members", CannedHttpServer::reply("Content-Encoding: x-gzip", CannedHttpServer::gzip(text.left(100))
                                                            + CannedHttpServer::gzip(text.mid(100))), true},
        {"gzip, chunked", CannedHttpServer::reply("Content-Encoding: gzip\r\nTransfer-Encoding: chunked",
                                                  QByteArray::number(CannedHttpServer::gzip(text).size(), 16) + "\r\n"
                                                      + CannedHttpServer::gzip(text) + "\r\n0\r\n\r\n"), true},
        {"deflate in its zlib wrapper", CannedHttpServer::reply("Content-Encoding: deflate", CannedHttpServer::deflate(text)), true},
        {"deflate, raw", CannedHttpServer::reply("Content-Encoding: deflate", CannedHttpServer::deflate(text).mid(2, CannedHttpServer::deflate(text).size() - 6)), true},
        {"gzip, cut before its trailer",
         CannedHttpServer::reply("Content-Encoding: gzip", CannedHttpServer::gzip(text).chopped(8)), false},
        {"gzip whose size is wrong", CannedHttpServer::reply("Content-Encoding: gzip",
                                                             CannedHttpServer::gzip(text).chopped(4) + QByteArray(4, '\x01')), false},
        {"deflate, cut short", CannedHttpServer::reply("Content-Encoding: deflate", CannedHttpServer::deflate(text).left(48)), false},
        {"raw deflate, cut short", CannedHttpServer::reply("Content-Encoding: deflate", CannedHttpServer::deflate(text).mid(2, 30)), false},
        {"an unknown coding", CannedHttpServer::reply("Content-Encoding: br", text), false},
    };
    const QString path = home.root() + QStringLiteral("/download.bin");
    int n = 0;
    for (const auto& c : cases) {
        for (const bool toFile : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (toFile ? ", to a file" : ", in memory"));
            CannedHttpServer canned;
            const QString name = QStringLiteral("/text-%1").arg(n++);
            canned.answer(name, c.raw);
            QFile::remove(path);
            HttpRequest request = HttpRequest::get(canned.url(name));
            if (toFile)
                request.bodyFile = path;
            const HttpResponse response = sendAndWait(request).response;
            ASSERT_FALSE(canned.requests().isEmpty());
            EXPECT_TRUE(canned.requests().first().contains("\r\nAccept-Encoding: identity")) << canned.requests().first().toStdString();
            auto content = [&](const HttpResponse& r) {
                if (!toFile)
                    return r.body;
                QFile file(path);
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            };
            if (c.whole) {
                EXPECT_TRUE(response.ok()) << response.error.value_or("").toStdString();
                EXPECT_EQ(content(response), text);
                EXPECT_FALSE(response.header("Content-Encoding").has_value());
            } else {
                EXPECT_EQ(response.errorKind, HttpErrorKind::transport);
                EXPECT_FALSE(response.error.value_or("").isEmpty());
                EXPECT_TRUE(response.body.isEmpty());
                EXPECT_FALSE(response.bodyFile.has_value());
                EXPECT_FALSE(QFile::exists(path));
            }
            // Nothing cut was kept for later: the cache answers only with what came whole.
            request.cachePolicy = CachePolicy::returnCacheDataElseLoad;
            const HttpResponse again = sendAndWait(request).response;
            if (c.cached) {
                EXPECT_TRUE(again.ok() && again.fromCache);
                EXPECT_EQ(content(again), text);
            }
            if (!c.whole) {
                EXPECT_FALSE(again.ok() && again.fromCache);
                request.cachePolicy = CachePolicy::useProtocolCachePolicy;
                const HttpResponse third = sendAndWait(request).response;
                EXPECT_FALSE(third.ok() && third.fromCache);
            }
        }
    }
}

// Asked for a plain body, the server sends one: a collection that expands
// more than 40-fold arrives whole; a body that Qt itself would have stopped
// decoding could only have come compressed.
TEST_F(HttpClientTest, ABodyThatWouldExpandFarArrivesWhole)
{
    const QByteArray flood(16 << 20, 'x');
    server.reply("/flood", 200, flood);
    const QString path = home.root() + QStringLiteral("/download.bin");
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "body file" : "in memory");
        HttpRequest request = HttpRequest::get(server.url("/flood"));
        request.maxBodyBytes = 32 << 20;
        if (toFile)
            request.bodyFile = path;
        const HttpResponse response = sendAndWait(request).response;
        ASSERT_TRUE(response.ok()) << response.error.value_or("").toStdString();
        EXPECT_EQ(toFile ? QFileInfo(path).size() : response.body.size(), flood.size());
    }
}

// A small compressed body that expands past the request's limit is stopped
// there, whether it is kept in memory or in a file.
TEST_F(HttpClientTest, ACompressedBodyStopsAtTheLimitAsItExpands)
{
    using testsupport::CannedHttpServer;
    const QByteArray bomb = CannedHttpServer::gzip(QByteArray(16 << 20, 'x'));
    ASSERT_LT(bomb.size(), 64 * 1024);
    const QString path = home.root() + QStringLiteral("/download.bin");
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "body file" : "in memory");
        CannedHttpServer canned;
        canned.answer("/bomb", CannedHttpServer::reply("Content-Encoding: gzip", bomb));
        HttpRequest request = HttpRequest::get(canned.url("/bomb"));
        request.maxBodyBytes = 1 << 20;
        if (toFile)
            request.bodyFile = path;
        const HttpResponse response = sendAndWait(request).response;
        EXPECT_EQ(response.errorKind, HttpErrorKind::tooLarge);
        EXPECT_TRUE(response.body.isEmpty());
        EXPECT_FALSE(QFile::exists(path));
    }
}

// A reload asks the network only. Qt answered one that the server failed with
// the body in its cache, now and then with the error page in front of it,
// which passed for the newer version; the attempts catch it in the act.
TEST_F(HttpClientTest, AReloadIsAnsweredByTheServerOnly)
{
    using testsupport::CannedHttpServer;
    const struct {
        const char* name;
        QByteArray failing;
    } cases[] = {
        {"unavailable", "HTTP/1.1 503 Busy\r\nConnection: close\r\nContent-Length: 4\r\n\r\nbusy"},
        {"unavailable, no body", "HTTP/1.1 503 Busy\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {"cut short", CannedHttpServer::reply("Content-Length: 100", "new")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int attempt = 0; attempt < 10; ++attempt) {
            CannedHttpServer canned;
            canned.answer("/v", CannedHttpServer::reply("Content-Length: 3", "old"));
            HttpRequest request = HttpRequest::get(canned.url("/v"));
            request.cachePolicy = CachePolicy::reloadIgnoringLocalCacheData;
            ASSERT_EQ(sendAndWait(request).response.body, "old");
            canned.answer("/v", c.failing);
            const HttpResponse reload = sendAndWait(request).response;
            // The reload went to the server; Qt asks again by itself when the
            // connection ends before it has read the answer.
            EXPECT_GE(canned.requests().size(), 2);
            EXPECT_FALSE(reload.ok() && reload.statusCode == 200) << "attempt " << attempt << ": " << reload.body.toStdString();
        }
    }
}

TEST_F(HttpClientTest, TransportFailuresHaveNoStatus)
{
    QTcpServer probe; // a port that was free a moment ago refuses connections
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();

    HttpResponse refused = sendAndWait(HttpRequest::get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort)))).response;
    EXPECT_EQ(refused.errorKind, HttpErrorKind::transport);
    EXPECT_EQ(refused.statusCode, 0);
    EXPECT_TRUE(refused.error.has_value());

    for (const QString& text : {QStringLiteral(""), QStringLiteral("no scheme"), QStringLiteral("ftp://127.0.0.1/a")}) {
        HttpResponse invalid = sendAndWait(HttpRequest::get(QUrl(text))).response;
        EXPECT_EQ(invalid.errorKind, HttpErrorKind::invalidUrl) << text.toStdString();
    }
}

TEST_F(HttpClientTest, CachePoliciesChooseBetweenCacheAndNetwork)
{
    // "fresh" may be served from the cache for an hour; "stale" must be revalidated.
    QByteArray version = "v1";
    std::mutex mutex;
    auto serve = [&](QByteArray cacheControl) {
        return [&, cacheControl](const LocalHttpServer::Request&) {
            std::lock_guard lock(mutex);
            LocalHttpServer::Reply reply;
            reply.body = version;
            reply.headers = {{"Cache-Control", cacheControl}};
            return reply;
        };
    };
    server.on("/fresh", serve("max-age=3600"));
    server.on("/stale", serve("max-age=0, must-revalidate"));
    auto fetch = [&](const char* path, CachePolicy policy) {
        HttpRequest request = HttpRequest::get(server.url(path));
        request.cachePolicy = policy;
        return sendAndWait(request).response;
    };

    // Nothing cached yet: every policy loads.
    EXPECT_EQ(fetch("/fresh", CachePolicy::returnCacheDataElseLoad).body, "v1");
    EXPECT_EQ(fetch("/stale", CachePolicy::useProtocolCachePolicy).body, "v1");
    {
        std::lock_guard lock(mutex);
        version = "v2";
    }

    HttpResponse cachedFresh = fetch("/fresh", CachePolicy::useProtocolCachePolicy);
    EXPECT_EQ(cachedFresh.body, "v1");
    EXPECT_TRUE(cachedFresh.fromCache);
    EXPECT_EQ(server.requestCount("/fresh"), 1);

    EXPECT_EQ(fetch("/stale", CachePolicy::useProtocolCachePolicy).body, "v2");
    EXPECT_EQ(server.requestCount("/stale"), 2);

    // A stale reply is good enough when the cache is preferred.
    {
        std::lock_guard lock(mutex);
        version = "v3";
    }
    HttpResponse cachedStale = fetch("/stale", CachePolicy::returnCacheDataElseLoad);
    EXPECT_EQ(cachedStale.body, "v2");
    EXPECT_EQ(cachedStale.statusCode, 200);
    EXPECT_EQ(cachedStale.header("cache-control"), QStringLiteral("max-age=0, must-revalidate"));
    EXPECT_TRUE(cachedStale.fromCache);
    EXPECT_EQ(server.requestCount("/stale"), 2);

    // Reloading goes to the network and refreshes what the cache holds.
    HttpResponse reloaded = fetch("/fresh", CachePolicy::reloadIgnoringLocalCacheData);
    EXPECT_EQ(reloaded.body, "v3");
    EXPECT_FALSE(reloaded.fromCache);
    EXPECT_EQ(server.requestCount("/fresh"), 2);
    EXPECT_EQ(fetch("/fresh", CachePolicy::returnCacheDataElseLoad).body, "v3");
    EXPECT_EQ(server.requestCount("/fresh"), 2);
}

TEST(UrlCacheTest, MemoryLevelHoldsRecentRepliesAndDiskOutlivesIt)
{
    testsupport::TestHome home;
    const QString folder = home.root() + "/cache";
    auto store = [](UrlCache& cache, const QUrl& url, const QByteArray& bytes) {
        QNetworkCacheMetaData meta;
        meta.setUrl(url);
        meta.setSaveToDisk(true);
        QIODevice* device = cache.prepare(meta);
        ASSERT_NE(device, nullptr);
        device->write(bytes);
        cache.insert(device);
    };
    auto read = [](UrlCache& cache, const QUrl& url) -> QByteArray {
        std::unique_ptr<QIODevice> device(cache.data(url));
        return device ? device->readAll() : QByteArray("<none>");
    };
    const QUrl small("http://127.0.0.1/small"), large("http://127.0.0.1/large");
    {
        UrlCache cache;
        cache.setCacheDirectory(folder);
        cache.setMemoryCapacity(1000);
        store(cache, small, "abc");
        store(cache, large, QByteArray(2000, 'x'));
        EXPECT_EQ(read(cache, small), "abc");
        EXPECT_EQ(read(cache, large).size(), 2000);
        EXPECT_EQ(cache.memoryCacheSize(), 3); // the large reply doesn't fit in memory

        store(cache, small, "new"); // a newer reply replaces the one in memory
        EXPECT_EQ(read(cache, small), "new");
        EXPECT_TRUE(cache.remove(large));
        EXPECT_EQ(read(cache, large), "<none>");
    }
    UrlCache reopened;
    reopened.setCacheDirectory(folder);
    EXPECT_EQ(read(reopened, small), "new");
    reopened.clear();
    EXPECT_EQ(read(reopened, small), "<none>");
    EXPECT_EQ(reopened.memoryCacheSize(), 0);
}

// Replies under a prefix with a share of their own keep to it: however many
// are read, the other replies stay in memory.
TEST(UrlCacheTest, AShareOfTheMemoryLevelHoldsItsRepliesToItsSize)
{
    testsupport::TestHome home;
    UrlCache cache;
    cache.setCacheDirectory(home.root() + "/cache");
    cache.setMemoryCapacity(10000);
    cache.setMemoryShare("http://127.0.0.1/tiles/", 1000);
    auto storeAndRead = [&](const QUrl& url, const QByteArray& bytes) {
        QNetworkCacheMetaData meta;
        meta.setUrl(url);
        meta.setSaveToDisk(true);
        QIODevice* device = cache.prepare(meta);
        ASSERT_NE(device, nullptr);
        device->write(bytes);
        cache.insert(device);
        std::unique_ptr<QIODevice> read(cache.data(url));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->readAll(), bytes);
    };
    storeAndRead(QUrl("http://127.0.0.1/page"), QByteArray(3000, 'p'));
    for (int i = 0; i < 20; ++i)
        storeAndRead(QUrl(QStringLiteral("http://127.0.0.1/tiles/%1.png").arg(i)), QByteArray(300, 't'));
    EXPECT_EQ(cache.memoryShareSize("http://127.0.0.1/tiles/"), 900);
    EXPECT_EQ(cache.memoryCacheSize(), 3900);
    // Off the share, still on disk.
    std::unique_ptr<QIODevice> first(cache.data(QUrl("http://127.0.0.1/tiles/0.png")));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 300);
}
