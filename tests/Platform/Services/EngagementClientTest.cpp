/*
 * Tests the shared engagement client, which records events, push tokens, notification payloads and
 * locations and keeps them in memory, or posts each one as JSON when an accepted endpoint is set.
 * Without credentials only notification payloads are kept, and they are handed over once when
 * credentials arrive. Logs name record kinds, event names and property keys but none of their
 * values or the account token. Each test resets the singleton on both sides and works under its
 * own home.
 */
#include "Platform/Services/EngagementClient.h"

#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using platform::EngagementClient;
using platform::EngagementRecord;

namespace {

// Resetting on both sides clears records, credentials and endpoint between tests.
class EngagementClientTest : public ::testing::Test {
protected:
    void SetUp() override { EngagementClient::shared().resetForTesting(); }
    void TearDown() override { EngagementClient::shared().resetForTesting(); }
    testsupport::TestHome home;
};

// Without credentials, events, tokens and notifications all leave nothing, and there is no profile
// id.
TEST_F(EngagementClientTest, WithoutAccountEveryRequestIsDropped)
{
    auto& client = EngagementClient::shared();
    client.recordEvent(QStringLiteral("Open Section"), {{QStringLiteral("Section Name"), QStringLiteral("Home")}});
    client.setPushToken(QByteArray::fromHex("0a0b0c"));
    client.handleNotification({{QStringLiteral("wzrk_dl"), QStringLiteral("clevertap://x/Home")}});
    EXPECT_TRUE(client.records().empty());
    EXPECT_EQ(client.profileId(), std::nullopt);
}

// The event before credentials is dropped while the notification is held, and setting credentials
// a second time must not add it again.
TEST_F(EngagementClientTest, NotificationBeforeTheAccountIsHandedOverOnceItIsSet)
{
    auto& client = EngagementClient::shared();
    client.handleNotification({{QStringLiteral("wzrk_dl"), QStringLiteral("clevertap://x/Home")}});
    client.recordEvent(QStringLiteral("Open Section"), {});
    EXPECT_TRUE(client.records().empty());

    client.setCredentials(QStringLiteral("ACC"), QStringLiteral("TOKEN"));
    auto records = client.records();
    ASSERT_EQ(records.size(), 1u); // the event was dropped, the payload kept
    EXPECT_EQ(records[0].kind, EngagementRecord::Kind::notification);
    EXPECT_EQ(records[0].properties.value(QStringLiteral("wzrk_dl")).toString(), QStringLiteral("clevertap://x/Home"));

    client.setCredentials(QStringLiteral("ACC2"), QStringLiteral("TOKEN2"));
    EXPECT_EQ(client.records().size(), 1u); // handed over once
}

// Records keep their values in call order, but the log may show only the event name in quotes and
// its property keys in brackets.
TEST_F(EngagementClientTest, RecordsKeepValuesButTheLogShowsOnlyNamesAndKeys)
{
    auto& client = EngagementClient::shared();
    client.setCredentials(QStringLiteral("ACC"), QStringLiteral("TOKEN-VALUE"));
    testsupport::LogCapture log;
    client.recordEvent(QStringLiteral("command"), {{QStringLiteral("call"), QStringLiteral("+44 20 7946 0000")}});
    client.setPushToken(QByteArray::fromHex("deadbeef"));
    client.handleNotification({{QStringLiteral("wzrk_dl"), QStringLiteral("clevertap://x/Offers")}});
    client.setLocation(40.4168, -3.7038);

    auto records = client.records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].kind, EngagementRecord::Kind::event);
    EXPECT_EQ(records[0].properties.value(QStringLiteral("call")).toString(), QStringLiteral("+44 20 7946 0000"));
    EXPECT_EQ(records[1].kind, EngagementRecord::Kind::pushToken);
    EXPECT_EQ(records[1].properties.value(QStringLiteral("token")).toString(), QStringLiteral("deadbeef"));
    EXPECT_EQ(records[2].kind, EngagementRecord::Kind::notification);
    EXPECT_EQ(records[3].kind, EngagementRecord::Kind::location);

    EXPECT_TRUE(log.contains(QStringLiteral("\"command\" [call]")));
    // None of the property values, token bytes, deep-link target, coordinates or account token may
    // appear in the log.
    for (const char* secret : {"+44 20", "deadbeef", "Offers", "40.41", "TOKEN-VALUE"})
        EXPECT_FALSE(log.contains(QString::fromLatin1(secret))) << secret;
}

// With total = maxKeptRecords + 5, events "0" to "4" are dropped, so the kept ones run from "5" to
// the last one sent.
TEST_F(EngagementClientTest, MemoryKeepsOnlyTheNewestRecords)
{
    auto& client = EngagementClient::shared();
    client.setCredentials(QStringLiteral("ACC"), QStringLiteral("TOK"));
    const int total = int(EngagementClient::maxKeptRecords) + 5;
    for (int i = 0; i < total; ++i)
        client.recordEvent(QString::number(i), {});
    auto records = client.records();
    ASSERT_EQ(records.size(), EngagementClient::maxKeptRecords);
    EXPECT_EQ(records.front().name, QStringLiteral("5"));
    EXPECT_EQ(records.back().name, QString::number(total - 1));
}

// The profile id must be the same after the defaults are reloaded and the client reset, so it is
// kept in the stored defaults rather than made anew.
TEST_F(EngagementClientTest, ProfileIdStaysTheSameAcrossLaunches)
{
    auto& client = EngagementClient::shared();
    client.setCredentials(QStringLiteral("ACC"), QStringLiteral("TOK"));
    const auto id = client.profileId();
    ASSERT_TRUE(id.has_value());
    EXPECT_FALSE(id->isEmpty());
    platform::UserDefaults::standard().reload();
    client.resetForTesting();
    client.setCredentials(QStringLiteral("ACC"), QStringLiteral("TOK"));
    EXPECT_EQ(client.profileId(), id);
}


// With an endpoint set, the record is posted and not kept in memory; the headers carry the account
// id and token, the body carries kind, name, properties and profile, and the token must not reach
// the log.
TEST_F(EngagementClientTest, WithAnEndpointRecordsArePostedAsJson)
{
    testsupport::LocalHttpServer server;
    server.reply(QStringLiteral("/v1/records"), 200, "{}");
    auto& client = EngagementClient::shared();
    ASSERT_TRUE(client.setEndpoint(server.url(QStringLiteral("/v1/records"))));
    client.setCredentials(QStringLiteral("ACC"), QStringLiteral("TOKEN-VALUE"));
    testsupport::LogCapture log;
    client.recordEvent(QStringLiteral("Open View"), {{QStringLiteral("View Name"), QStringLiteral("detail")}});
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/v1/records")) == 1; }));

    EXPECT_TRUE(client.records().empty());
    const auto request = server.requests(QStringLiteral("/v1/records")).front();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.headers.value(QStringLiteral("x-account-id")), QStringLiteral("ACC"));
    EXPECT_EQ(request.headers.value(QStringLiteral("x-account-token")), QStringLiteral("TOKEN-VALUE"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value(QStringLiteral("kind")).toString(), QStringLiteral("event"));
    EXPECT_EQ(body.value(QStringLiteral("name")).toString(), QStringLiteral("Open View"));
    EXPECT_EQ(body.value(QStringLiteral("properties")).toObject().value(QStringLiteral("View Name")).toString(),
              QStringLiteral("detail"));
    EXPECT_EQ(body.value(QStringLiteral("profile")).toString(), client.profileId());
    EXPECT_FALSE(log.contains(QStringLiteral("TOKEN-VALUE")));
}

// A 500 reply is logged with the record's kind only, never the token value.
TEST_F(EngagementClientTest, RejectedDeliveryIsLoggedWithoutValues)
{
    testsupport::LocalHttpServer server;
    server.reply(QStringLiteral("/v1/records"), 500, "down");
    auto& client = EngagementClient::shared();
    ASSERT_TRUE(client.setEndpoint(server.url(QStringLiteral("/v1/records"))));
    client.setCredentials(QStringLiteral("ACC"), QStringLiteral("TOK"));
    testsupport::LogCapture log;
    client.setPushToken(QByteArray::fromHex("c0ffee"));
    ASSERT_TRUE(platform::runMainLoopUntil(
        [&] { return log.contains(QStringLiteral("Could not deliver to the engagement service: pushToken.")); }));
    EXPECT_FALSE(log.contains(QStringLiteral("c0ffee")));
}

// Only the status of a delivery is read: a reply of any size past a small
// limit ends the request instead of filling memory.
TEST_F(EngagementClientTest, ALargeReplyEndsTheDelivery)
{
    testsupport::LocalHttpServer server;
    // 1 << 20 is 1,048,576 bytes, which the test relies on being past statusOnlyMaxBodyBytes.
    server.reply(QStringLiteral("/v1/records"), 200, QByteArray(1 << 20, 'r'));
    auto& client = EngagementClient::shared();
    ASSERT_TRUE(client.setEndpoint(server.url(QStringLiteral("/v1/records"))));
    client.setCredentials(QStringLiteral("ACC"), QStringLiteral("TOK"));
    testsupport::LogCapture log;
    client.recordEvent(QStringLiteral("Open Section"), {});
    ASSERT_TRUE(platform::runMainLoopUntil(
        [&] { return log.contains(QStringLiteral("Could not deliver to the engagement service: event.")); }));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Stopped a reply larger than %1 bytes").arg(platform::HttpRequest::statusOnlyMaxBodyBytes)));
}

// Plain http is refused except to a loopback address given as an IP literal, so "localhost" fails,
// and ftp fails even to loopback; every refusal leaves no endpoint.
TEST_F(EngagementClientTest, OnlyHttpsOrLoopbackEndpointsAreAccepted)
{
    auto& client = EngagementClient::shared();
    for (const char* address : {"http://collector.example.test/records", "http://localhost:8080/records",
                                "ftp://127.0.0.1/records"}) {
        testsupport::LogCapture log;
        EXPECT_FALSE(client.setEndpoint(QUrl(QString::fromLatin1(address)))) << address;
        EXPECT_EQ(client.endpoint(), std::nullopt);
        EXPECT_TRUE(log.contains(QStringLiteral("must be https")));
    }
    EXPECT_TRUE(client.setEndpoint(QUrl(QStringLiteral("https://collector.example.test/records"))));
    EXPECT_TRUE(client.setEndpoint(QUrl(QStringLiteral("http://127.0.0.1:9/records"))));
    // Refused endpoints keep records in memory.
    client.setEndpoint(QUrl(QStringLiteral("http://collector.example.test/records")));
    client.setCredentials(QStringLiteral("ACC"), QStringLiteral("TOK"));
    client.recordEvent(QStringLiteral("kept"), {});
    EXPECT_EQ(client.records().size(), 1u);
}

} // namespace
