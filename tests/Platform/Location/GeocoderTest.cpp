/*
 * Checks Geocoder's reverse lookup against local HTTP servers. It covers how replies become
 * placemarks, what counts as no place and what counts as a failure. It also checks that an unset
 * service address makes no request and that time-outs and size limits end a lookup.
 * setServiceAddress is process-wide, so each test sets it back to nullopt when done.
 */
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Location/Geocoder.h"
#include "support/GeocodingServer.h"
#include "support/LocalHttpServer.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace platform;
using testsupport::LocalHttpServer;

namespace {

// done is set by whichever callback runs, so the wait can end on either a result or an error.
struct Result {
    bool done = false;
    std::vector<std::optional<Placemark>> places;
    std::optional<LocationError> error;
};

// Looks up one fixed coordinate and runs the main loop until a callback has fired. A lookup that
// never calls back fails the EXPECT.
Result lookUp(Geocoder& geocoder, int timeoutMs = 5000)
{
    Result result;
    geocoder.reverseGeocode(
        41.3851, 2.1734, timeoutMs,
        [&](const std::vector<std::optional<Placemark>>& places) {
            result.places = places;
            result.done = true;
        },
        [&](const LocationError& error) {
            result.error = error;
            result.done = true;
        });
    EXPECT_TRUE(runMainLoopUntil([&] { return result.done; }));
    return result;
}

class GeocoderTest : public ::testing::Test {
protected:
    // Points every lookup at this fixture's server, and TearDown clears the address so later tests
    // see no service.
    void SetUp() override { Geocoder::setServiceAddress(server.address()); }
    void TearDown() override { Geocoder::setServiceAddress(std::nullopt); }
    testsupport::GeocodingServer server;
    Geocoder geocoder;
};

} // namespace

TEST_F(GeocoderTest, AReplyBecomesAPlacemark)
{
    server.answerPlace(QStringLiteral("Sitges"));
    Result result = lookUp(geocoder);
    // The query holds latitude and longitude with seven decimals, then the reply format.
    EXPECT_EQ(server.lastQuery(), QStringLiteral("41.3851000,2.1734000,jsonv2"));
    ASSERT_FALSE(result.error);
    ASSERT_EQ(result.places.size(), 1u);
    ASSERT_TRUE(result.places[0]);
    const Placemark& p = *result.places[0];
    EXPECT_EQ(p.locality, QStringLiteral("Sitges"));
    EXPECT_EQ(p.name, QStringLiteral("Carrer Gran 7"));
    EXPECT_EQ(p.administrativeArea, QStringLiteral("Catalonia"));
    EXPECT_EQ(p.postalCode, QStringLiteral("08001"));
    EXPECT_EQ(p.country, QStringLiteral("Spain"));
    EXPECT_EQ(p.isoCountryCode, QStringLiteral("ES"));
    // A field the reply does not carry stays nullopt.
    EXPECT_FALSE(p.subLocality);
}

TEST_F(GeocoderTest, NothingThereIsNoPlaceAndBadRepliesFail)
{
    // A reply that reports nothing found is a success with no places, not an error.
    server.answer(200, R"({"error":"Unable to geocode"})");
    Result nothing = lookUp(geocoder);
    EXPECT_FALSE(nothing.error);
    EXPECT_TRUE(nothing.places.empty());

    server.answer(200, R"({"display_name":"somewhere"})");
    Result bare = lookUp(geocoder);
    ASSERT_EQ(bare.places.size(), 1u);
    // A reply without address parts gives one slot that holds no placemark.
    EXPECT_FALSE(bare.places[0]);

    // A server error or a body that is not JSON both end as a network error.
    for (auto [status, body] : {std::pair{500, QByteArray("{}")}, std::pair{200, QByteArray("not json")}}) {
        server.answer(status, body);
        Result failed = lookUp(geocoder);
        ASSERT_TRUE(failed.error);
        EXPECT_EQ(failed.error->code, LocationError::Code::network);
    }
}

TEST_F(GeocoderTest, WithoutAServiceNothingIsAskedAndNoPlaceIsFound)
{
    Geocoder::setServiceAddress(std::nullopt);
    Result result = lookUp(geocoder);
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(result.places.empty());
    // With no address set the server is never contacted.
    EXPECT_EQ(server.hits(), 0);
}

// Neither a reply past any answer's size nor a trickle keeps the lookup
// going past its time.
TEST(GeocoderTimeoutTest, ALongOrTricklingReplyFailsInTime)
{
    testsupport::LocalHttpServer server;
    // The padding makes the reply about 1 MiB, which is more than an answer may be, so the lookup
    // ends as a network error.
    server.reply(QStringLiteral("/long"), 200,
                 R"({"address":{"town":"Sitges"},"pad":")" + QByteArray(1 << 20, 'p') + R"("})");
    LocalHttpServer::Reply trickle;
    // Sends one space every 50 ms with no end, so only the 500 ms time-out can stop it.
    trickle.chunks = [](int) { return std::optional<QByteArray>(" "); };
    trickle.chunkIntervalMs = 50;
    trickle.contentType = "application/octet-stream";
    server.on(QStringLiteral("/trickle"), [trickle](const LocalHttpServer::Request&) { return trickle; });
    const struct {
        const char* path;
        int timeoutMs;
        LocationError::Code code;
    } cases[] = {
        // Time enough for the whole reply on a busy machine: it is the size that ends it.
        {"/long", 15000, LocationError::Code::network},
        {"/trickle", 500, LocationError::Code::timeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Geocoder::setServiceAddress(server.url(QString::fromLatin1(c.path)));
        Geocoder geocoder;
        QElapsedTimer timer;
        timer.start();
        Result result = lookUp(geocoder, c.timeoutMs);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, c.code);
        // Ended by its own time-out or its size, not by a later one.
        EXPECT_LT(timer.elapsed(), c.timeoutMs + 10000);
    }
    Geocoder::setServiceAddress(std::nullopt);
}

TEST(GeocoderTimeoutTest, AServiceThatDoesNotAnswerTimesOut)
{
    // A listening socket that never answers.
    httplib::Server silent;
    // The handler spins until release, so the request stays open with no answer.
    std::atomic<bool> release{false};
    silent.Get("/reverse", [&](const httplib::Request&, httplib::Response& response) {
        while (!release)
            std::this_thread::yield();
        response.set_content("{}", "application/json");
    });
    int port = silent.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { silent.listen_after_bind(); });
    while (!silent.is_running())
        std::this_thread::yield();
    Geocoder::setServiceAddress(QUrl(QStringLiteral("http://127.0.0.1:%1/reverse").arg(port)));

    Geocoder geocoder;
    Result result = lookUp(geocoder, 100);
    // The handler must be released before stop and join, because until then it never returns and
    // the server thread cannot finish.
    release = true;
    silent.stop();
    thread.join();
    Geocoder::setServiceAddress(std::nullopt);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, LocationError::Code::timeout);
}

// A lookup is one of the app's requests, under its client's limits and rules.
TEST(GeocoderTimeoutTest, ALookupIsARequestOfTheAppsClient)
{
    LocalHttpServer server;
    // held keeps each reply back until release, so the request can be seen while it is still in
    // flight.
    server.on(QStringLiteral("/reverse"), server.held([](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{.body = R"({"address":{"town":"Sitges"}})", .contentType = "application/json"};
    }));
    Geocoder::setServiceAddress(server.url(QStringLiteral("/reverse")));
    Geocoder geocoder;
    bool done = false;
    bool found = false;
    geocoder.reverseGeocode(
        41.3851, 2.1734, 10000, [&](const auto& places) { found = done = !places.empty(); },
        [&](const LocationError&) { done = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/reverse")) > 0; }));
    // The lookup counts as one of HttpClient's requests in flight and carries the app's user
    // agent.
    EXPECT_EQ(HttpClient::requestsInFlight(), 1);
    EXPECT_EQ(server.requests(QStringLiteral("/reverse")).front().headers.value("user-agent"), "player");
    server.release();
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    EXPECT_TRUE(found);
    // A finished lookup leaves no request counted in flight.
    EXPECT_EQ(HttpClient::requestsInFlight(), 0);
    Geocoder::setServiceAddress(std::nullopt);
}
