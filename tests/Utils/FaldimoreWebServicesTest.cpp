/*
 * Tests the device-token registration call against a local HTTP server: the text sent, the form it
 * travels in, which replies count as success, and which addresses and inputs are refused before
 * anything is sent. The fixture points the registration address at the server for each test and
 * sets it back to nullopt afterwards. call() waits in the main loop for the completion and records
 * whether it came during the call itself.
 */
#include "Utils/FaldimoreWebServices.h"

#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/RunLoop.h"
#include "support/LocalHttpServer.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using player::FaldimoreWebServices;
using testsupport::LocalHttpServer;

namespace {

class FaldimoreWebServicesTest : public ::testing::Test {
protected:
    void SetUp() override { FaldimoreWebServices::setRegistrationURL(server.url("/api/registrations").toString()); }
    void TearDown() override { FaldimoreWebServices::setRegistrationURL(std::nullopt); }

    struct Outcome {
        bool done = false;
        bool success = false;
        std::optional<QString> error;
        bool duringCall = false;
    };
    // inCall is still true if the completion runs before registerDeviceToken returns. So
    // duringCall tells a refusal made at once from an answer that came through the loop, and a
    // second completion fails the test.
    static Outcome call(const QString& token, const QString& appId)
    {
        Outcome outcome;
        bool inCall = true;
        FaldimoreWebServices::registerDeviceToken(token, appId, [&](bool success, const std::optional<QString>& error) {
            EXPECT_FALSE(outcome.done) << "completion called twice";
            outcome = {true, success, error, inCall};
        });
        inCall = false;
        platform::runMainLoopUntil([&] { return outcome.done; });
        return outcome;
    }
    int posts() const { return server.requestCount("/api/registrations"); }

    testsupport::TestHome home;
    LocalHttpServer server;
};

TEST_F(FaldimoreWebServicesTest, TheRegistrationTextKeepsTheServersShape)
{
    const QString text = FaldimoreWebServices::registrationText(QStringLiteral("4711"), QStringLiteral("0fab"));
    // The app id stands unquoted and the token quoted, and the count of exactly three spaces pins
    // the spacing as part of the shape.
    EXPECT_EQ(text, QStringLiteral("{idApp: 4711, token:\"0fab\", platform:\"ios\"}"));
    EXPECT_EQ(text.count(QLatin1Char(' ')), 3);
}

TEST_F(FaldimoreWebServicesTest, OnePostWithTheTwoFieldsPerCall)
{
    server.reply("/api/registrations", 200, "{}");
    const auto outcome = call(QStringLiteral("00ff"), QStringLiteral("app-1"));
    ASSERT_TRUE(outcome.done);
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(outcome.error, std::nullopt);
    ASSERT_EQ(posts(), 1);
    const auto request = server.requests("/api/registrations")[0];
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    // The form carries exactly the two fields data and op: op is "add" and data is the
    // registration text.
    EXPECT_EQ(request.form.keys(), (QStringList{"data", "op"}));
    EXPECT_EQ(request.form.value("op"), QStringLiteral("add"));
    EXPECT_EQ(request.form.value("data"), QStringLiteral("{idApp: app-1, token:\"00ff\", platform:\"ios\"}"));
    EXPECT_TRUE(request.headers.value("content-type").startsWith(QStringLiteral("application/x-www-form-urlencoded")));
    // The value is percent-encoded: none of its delimiters stands in the body as is.
    for (char c : {'{', '"', ' ', ':', ','})
        EXPECT_FALSE(request.body.contains(c)) << c;
}

TEST_F(FaldimoreWebServicesTest, OnlyA2xxStatusIsSuccess)
{
    const std::pair<int, bool> cases[] = {{200, true}, {204, true}, {299, true}, {301, false}, {404, false}, {500, false}};
    int expectedPosts = 0;
    for (const auto& [status, success] : cases) {
        // A 204 reply has no body and the others a small JSON one. Each call posts once, and its
        // completion always comes later through the loop.
        server.reply("/api/registrations", status, status == 204 ? QByteArray() : QByteArray("{\"ok\":true}"));
        const auto outcome = call(QStringLiteral("ab"), QStringLiteral("1"));
        ASSERT_TRUE(outcome.done) << status;
        EXPECT_FALSE(outcome.duringCall) << status;
        EXPECT_EQ(outcome.success, success) << status;
        EXPECT_EQ(outcome.error.has_value(), !success) << status;
        EXPECT_EQ(posts(), ++expectedPosts) << status;
    }
}

TEST_F(FaldimoreWebServicesTest, ALargeReplyIsAFailure)
{
    // A 1 MiB body is over the client's limit for replies where only the status matters, and the
    // error text names that limit.
    server.reply("/api/registrations", 200, QByteArray(1 << 20, 'r'));
    const auto outcome = call(QStringLiteral("ab"), QStringLiteral("1"));
    ASSERT_TRUE(outcome.done);
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(outcome.error.value_or(QString()).contains(
        QStringLiteral("larger than %1 bytes").arg(platform::HttpRequest::statusOnlyMaxBodyBytes)));
}

TEST_F(FaldimoreWebServicesTest, NothingIsSentForABadAddressOrInput)
{
    struct Case {
        const char* name;
        std::optional<QString> url;
        QString token;
        QString appId;
        bool errorGiven;
    };
    // A malformed or empty address fails at once with no error text, while a bad token or app id
    // fails at once with one; no case reaches the server.
    const Case cases[] = {
        {"address with spaces", QStringLiteral("http://exa mple/ x"), "ab", "1", false},
        {"empty address", QString(), "ab", "1", false},
        {"quote in the token", std::nullopt, "ab\"cd", "1", true},
        {"upper-case letters past f", std::nullopt, "abXY", "1", true},
        {"empty token", std::nullopt, "", "1", true},
        {"brace in the app id", std::nullopt, "ab", "1}, x:{", true},
        {"space in the app id", std::nullopt, "ab", "4 711", true},
        {"empty app id", std::nullopt, "ab", "", true},
    };
    server.reply("/api/registrations", 200, "");
    for (const auto& c : cases) {
        // Cases without an address of their own use the local server, so only the token or app id
        // can be at fault.
        FaldimoreWebServices::setRegistrationURL(c.url ? c.url : server.url("/api/registrations").toString());
        const auto outcome = call(c.token, c.appId);
        ASSERT_TRUE(outcome.done) << c.name;
        EXPECT_TRUE(outcome.duringCall) << c.name;
        EXPECT_FALSE(outcome.success) << c.name;
        EXPECT_EQ(outcome.error.has_value(), c.errorGiven) << c.name;
    }
    EXPECT_EQ(posts(), 0);
    EXPECT_TRUE(FaldimoreWebServices::isValidToken(QStringLiteral("0123456789abcdefABCDEF")));
    EXPECT_TRUE(FaldimoreWebServices::isValidAppId(QStringLiteral("app_1.2-x")));
}

TEST_F(FaldimoreWebServicesTest, ANetworkFailureIsAFailureWithAnError)
{
    // A port with nothing listening.
    int port = 0;
    {
        LocalHttpServer gone;
        port = gone.port();
    }
    FaldimoreWebServices::setRegistrationURL(QStringLiteral("http://127.0.0.1:%1/api/registrations").arg(port));
    const auto outcome = call(QStringLiteral("ab"), QStringLiteral("1"));
    ASSERT_TRUE(outcome.done);
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(outcome.error.has_value());
}

} // namespace
