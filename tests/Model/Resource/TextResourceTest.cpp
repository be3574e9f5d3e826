/*
 * Exercises TextResource::text, which answers through a callback with a success flag and optional
 * text. Offline names are looked up in a text store written into a temporary home. Online names
 * resolve to an address kept in that store and are fetched from a local HTTP server. The fixture
 * writes the store and resets the TextManager singleton before and after each test, so no loaded
 * store carries over. Online tests also reset OnlineMediaManager and run the main loop until the
 * callback has fired.
 */
#include "Managers/GlobalVariablesManager.h"
#include "Managers/OnlineMediaManager.h"
#include "Managers/TextManager.h"
#include "Platform/Foundation/RunLoop.h"
#include "Model/Resource/TextResource.h"
#include "Utils/BinaryReader.h"
#include "support/LocalHttpServer.h"
#include "support/ResourceWriter.h"
#include "support/TestHome.h"
#include "support/TextStoreWriter.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace player;
using testsupport::AppFileWriter;
using testsupport::ResourceFixture;

namespace {

// Builds the resource from the common prefix alone; text resources read no tail here.
std::shared_ptr<TextResource> textResource(const ResourceFixture& r)
{
    AppFileWriter w;
    testsupport::writeResourcePrefix(w, r);
    BinaryReader reader(w.data());
    return TextResource::make(reader);
}

// calls counts how many times the callback fired, so a test catches both a missing and a doubled
// answer.
struct Answer {
    int calls = 0;
    bool success = false;
    std::optional<QString> text;
};

// Suits only answers given before text returns, since the callback writes into a local that is
// returned immediately. Online fetches that reply later use their own capture and a main-loop
// wait.
Answer ask(TextResource& resource)
{
    Answer a;
    resource.text([&](bool ok, std::optional<QString> text) {
        ++a.calls;
        a.success = ok;
        a.text = text;
    });
    return a;
}

// t0.fs holds the body of the store's first entry, here greeting. Rewriting it lets a later read
// tell a kept value from a fresh read.
void rewriteBody(const QString& dataPath, const QByteArray& bytes)
{
    QFile body(dataPath + QStringLiteral("/t0.fs"));
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    body.write(bytes);
}

class TextResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::writeTextStore(home.dataPath(), testsupport::textStore({{QStringLiteral("greeting"), QStringLiteral("Hello")},
                                                                             {QStringLiteral("empty"), QString()}}));
        TextManager::sharedInstance().resetForTesting();
    }
    void TearDown() override { TextManager::sharedInstance().resetForTesting(); }
    testsupport::TestHome home;
};

} // namespace

TEST_F(TextResourceTest, OfflineTextIsReadOnceUntilTheCacheIsCleared)
{
    auto resource = textResource(ResourceFixture::text(QStringLiteral("greeting")));
    auto first = ask(*resource);
    EXPECT_EQ(first.calls, 1);
    EXPECT_TRUE(first.success);
    EXPECT_EQ(first.text, QStringLiteral("Hello"));

    // The text read first stays on the resource, so the rewritten file is ignored until clearCache
    // forces a new read.
    rewriteBody(home.dataPath(), QByteArrayLiteral("Jello"));
    EXPECT_EQ(ask(*resource).text, QStringLiteral("Hello"));

    resource->clearCache();
    EXPECT_EQ(ask(*resource).text, QStringLiteral("Jello"));
}

TEST_F(TextResourceTest, MissingTextFailsAndIsAskedForAgain)
{
    // An unknown name and a name stored with an empty value both fail once with no text and cache
    // nothing, so the next call looks again.
    for (const char* name : {"unknown", "empty"}) {
        SCOPED_TRACE(name);
        auto resource = textResource(ResourceFixture::text(QString::fromUtf8(name)));
        auto answer = ask(*resource);
        EXPECT_EQ(answer.calls, 1);
        EXPECT_FALSE(answer.success);
        EXPECT_FALSE(answer.text.has_value());
        EXPECT_FALSE(resource->cachedText().has_value());
    }

    // A default fixture has no name, so there is nothing to look up locally and text fails.
    ResourceFixture nameless;
    auto anonymous = textResource(nameless);
    EXPECT_FALSE(anonymous->localText().has_value());
    EXPECT_FALSE(ask(*anonymous).success);
}

TEST_F(TextResourceTest, OnlineTextWithoutStoredAddressMakesNoRequest)
{
    // The name is not in the store, so no address exists. The failure is answered at once, with no
    // main-loop wait, and nothing is cached.
    auto resource = textResource(ResourceFixture::text(QStringLiteral("unknown"), true));
    auto answer = ask(*resource);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.success);
    EXPECT_FALSE(resource->cachedText().has_value());
}

TEST_F(TextResourceTest, OnlineTextIsFetchedFromItsStoredAddressAndKept)
{
    testsupport::LocalHttpServer server;
    server.reply(QStringLiteral("/news.txt"), 200, "Today's news");
    testsupport::writeTextStore(home.dataPath(),
                                testsupport::textStore({{QStringLiteral("news"), server.url(QStringLiteral("/news.txt")).toString()}}));
    // The managers are reset after the store is rewritten, so the new store and an empty media
    // cache are used.
    TextManager::sharedInstance().resetForTesting();
    OnlineMediaManager::resetForTesting();

    auto resource = textResource(ResourceFixture::text(QStringLiteral("news"), true));
    Answer answer;
    resource->text([&](bool ok, std::optional<QString> text) {
        ++answer.calls;
        answer.success = ok;
        answer.text = text;
    });
    // The reply arrives asynchronously; the assert stops the test if the loop gives up before the
    // callback fires.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return answer.calls > 0; }));
    EXPECT_TRUE(answer.success);
    EXPECT_EQ(answer.text, QStringLiteral("Today's news"));
    // Kept: answered at once without asking the server again.
    EXPECT_EQ(ask(*resource).text, QStringLiteral("Today's news"));
    // One request in total shows the second answer came from the kept text.
    EXPECT_EQ(server.requestCount(QStringLiteral("/news.txt")), 1);
    OnlineMediaManager::resetForTesting();
}

TEST_F(TextResourceTest, OnlineAddressIsFilledInEncodedAndAFailureKeepsNothing)
{
    testsupport::LocalHttpServer server;
    std::atomic<int> served{0};
    // Not UTF-8 the first time, so the media cache fails; the text after that.
    server.on(QStringLiteral("/t"), [&](const testsupport::LocalHttpServer::Request&) {
        testsupport::LocalHttpServer::Reply reply;
        // Only the first request gets the body the comment above describes; every later one gets
        // fresh.
        reply.body = served++ == 0 ? QByteArray("\xC3\x28") : QByteArray("fresh");
        return reply;
    });
    // The appId source returns a value containing a space and an ampersand. The {appId}
    // placeholder in the stored address must therefore be filled in encoded for the value to come
    // back intact as one query item.
    GlobalVariablesManager::setSourceForTesting(QStringLiteral("appId"), [] { return QStringLiteral("a b&c"); });
    testsupport::writeTextStore(home.dataPath(), testsupport::textStore({{QStringLiteral("live"),
                                                                          server.url(QStringLiteral("/t?id={appId}")).toString()}}));
    TextManager::sharedInstance().resetForTesting();
    OnlineMediaManager::resetForTesting();

    auto resource = textResource(ResourceFixture::text(QStringLiteral("live"), true));
    auto fetch = [&] {
        // The Answer is held by shared_ptr, so the callback owns its own copy of the record
        // wherever it runs.
        auto answer = std::make_shared<Answer>();
        resource->text([answer](bool ok, std::optional<QString> text) {
            ++answer->calls;
            answer->success = ok;
            answer->text = text;
        });
        EXPECT_TRUE(platform::runMainLoopUntil([&] { return answer->calls > 0; }));
        return *answer;
    };
    auto failed = fetch();
    EXPECT_EQ(failed.calls, 1);
    EXPECT_FALSE(failed.success);
    // The failed fetch kept nothing, so the second fetch goes to the server again instead of
    // answering from cache.
    EXPECT_FALSE(resource->cachedText().has_value());

    auto second = fetch();
    EXPECT_TRUE(second.success);
    EXPECT_EQ(second.text, QStringLiteral("fresh"));
    EXPECT_EQ(resource->cachedText(), QStringLiteral("fresh"));
    const auto requests = server.requests(QStringLiteral("/t"));
    ASSERT_EQ(requests.size(), 2u);
    // The second request's id reads back as the raw value, which shows the placeholder was filled
    // and encoded.
    EXPECT_EQ(requests[1].query.value(QStringLiteral("id")), QStringLiteral("a b&c"));
    // The variable source and media cache are reset so later tests see neither.
    GlobalVariablesManager::resetForTesting();
    OnlineMediaManager::resetForTesting();
}
