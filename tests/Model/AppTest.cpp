/*
 * Tests App's header decoding and its small stateful helpers on the shared instance, which SetUp
 * and TearDown reset. decodeAppProperties reads a ten-byte format tag, the name and the app id,
 * then the remaining fields. It keeps what it read when the data ends early. Also checks config
 * URL parsing, the one-time decoded notification and update detection through stored bundle
 * versions.
 */
#include "Model/App.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Utils/BinaryReader.h"
#include "support/HeaderWriter.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace player;
using testsupport::AppFileWriter;
using testsupport::HeaderFields;

namespace {

class AppTest : public ::testing::Test {
protected:
    void SetUp() override { App::sharedInstance().resetForTesting(); }
    void TearDown() override
    {
        App::sharedInstance().resetForTesting();
        // WasUpdatedOnFirstSameAndChangedVersions changes the bundle version, so it is put back to
        // 1.0 here.
        platform::AppEnvironment::setBundleVersion(QStringLiteral("1.0"));
    }
    testsupport::TestHome home;
};

TEST_F(AppTest, HeaderFieldsAreReadAndReaderStopsAtItsEnd)
{
    HeaderFields fields;
    fields.name = QStringLiteral("Fête du village");
    fields.appId = QStringLiteral("12345");
    fields.version = QStringLiteral("2.4.1");
    fields.configUrl = QStringLiteral("https://config.example.test/c/config.json");
    fields.buildTime = -123456789;
    fields.numberOfLanguages = 3;
    AppFileWriter w;
    // The extra byte shows the reader stops exactly at the header's end.
    writeHeader(w, fields).u8(0x7F); // the next block's first byte
    BinaryReader reader(w.data());

    auto& app = App::sharedInstance();
    ASSERT_TRUE(app.decodeAppProperties(reader));
    EXPECT_EQ(reader.currentOffset(), w.size() - 1);
    // The header writer's default tag, left unset here, decodes as version 3.
    EXPECT_EQ(app.tekraVersion(), 3);
    EXPECT_EQ(app.name(), fields.name);
    EXPECT_EQ(app.appId(), fields.appId);
    EXPECT_EQ(app.version(), fields.version);
    EXPECT_EQ(app.configUrlString(), fields.configUrl);
    EXPECT_EQ(app.configUrl(), QUrl(*fields.configUrl));
    // The build time is read as a signed value, so a negative time comes back unchanged.
    EXPECT_EQ(app.appBuildTime(), -123456789);
    EXPECT_EQ(app.numberOfLanguages(), 3);
}

TEST_F(AppTest, FormatTagDecidesTheVersionAndUnknownTagsAreNoError)
{
    struct Case {
        QByteArray tag;
        std::optional<int> expected;
    };
    // Only the two exact tags give a version; a zero, unknown, lowercase or invalid-byte tag
    // leaves it absent without failing, and decoding still reads the name after it and ends at the
    // header's end, so the tag width does not depend on its content.
    const Case cases[] = {
        {"TEKRA_2.00", 2},
        {"TEKRA_3.00", 3},
        {QByteArray(10, '\0'), std::nullopt},
        {"TEKRA_4.00", std::nullopt},
        {"tekra_3.00", std::nullopt},
        {"\xFF\xFE\xFD\xFC\xFB\xFA\xF9\xF8\xF7\xF6", std::nullopt}, // not UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag.toHex().toStdString());
        HeaderFields fields;
        fields.formatTag = c.tag;
        fields.name = QStringLiteral("After the tag");
        AppFileWriter w;
        writeHeader(w, fields);
        BinaryReader reader(w.data());
        App::sharedInstance().resetForTesting();
        EXPECT_TRUE(App::sharedInstance().decodeAppProperties(reader));
        EXPECT_EQ(App::sharedInstance().tekraVersion(), c.expected);
        EXPECT_EQ(App::sharedInstance().name(), QStringLiteral("After the tag"));
        EXPECT_EQ(reader.currentOffset(), w.size());
    }
}

TEST_F(AppTest, FileEndingInsideTheHeaderFailsAndKeepsWhatWasRead)
{
    HeaderFields fields;
    fields.configUrl = QStringLiteral("https://config.example.test/config.json");
    fields.buildTime = 77;
    AppFileWriter full;
    writeHeader(full, fields);

    {
        // Everything but the last three reserved bytes.
        testsupport::LogCapture log;
        BinaryReader reader(full.data().left(full.size() - 3));
        EXPECT_FALSE(App::sharedInstance().decodeAppProperties(reader));
        // Dropping the three reserved bytes fails only the final skip; fields read before it, such
        // as the app id and build time, stay set.
        EXPECT_TRUE(log.contains(QStringLiteral("Could't skip bytes. Reason: Overflow")));
        EXPECT_EQ(App::sharedInstance().appId(), fields.appId);
        EXPECT_EQ(App::sharedInstance().appBuildTime(), 77);
    }
    {
        // Ends after the app id: the rest reads as absent or 0.
        App::sharedInstance().resetForTesting();
        AppFileWriter head;
        head.bytes("TEKRA_2.00").string(QStringLiteral("Name")).string(QStringLiteral("id"));
        testsupport::LogCapture log;
        BinaryReader reader(head.data());
        EXPECT_FALSE(App::sharedInstance().decodeAppProperties(reader));
        // The overflow is logged once, not once per missing field, and the missing fields keep
        // their reset values.
        EXPECT_EQ(log.count(QStringLiteral("Could't skip bytes. Reason: Overflow")), 1);
        EXPECT_EQ(App::sharedInstance().tekraVersion(), 2);
        EXPECT_EQ(App::sharedInstance().name(), QStringLiteral("Name"));
        EXPECT_EQ(App::sharedInstance().appId(), QStringLiteral("id"));
        EXPECT_EQ(App::sharedInstance().version(), std::nullopt);
        EXPECT_EQ(App::sharedInstance().configUrlString(), std::nullopt);
        EXPECT_EQ(App::sharedInstance().appBuildTime(), 0);
        EXPECT_EQ(App::sharedInstance().numberOfLanguages(), 0);
    }
}

TEST_F(AppTest, ConfigUrlIsAbsentForMissingOrInvalidText)
{
    auto& app = App::sharedInstance();
    // Missing text, text that fails URL parsing and text that is not an absolute URL all give no
    // URL; only the full https address gives one.
    app.setConfigUrlString(std::nullopt);
    EXPECT_EQ(app.configUrl(), std::nullopt);
    app.setConfigUrlString(QStringLiteral("http://exa mple.test/%zz"));
    EXPECT_EQ(app.configUrl(), std::nullopt);
    app.setConfigUrlString(QStringLiteral("not a url"));
    EXPECT_EQ(app.configUrl(), std::nullopt);
    app.setConfigUrlString(QStringLiteral("https://h.test/c/config.json"));
    EXPECT_EQ(app.configUrl(), QUrl(QStringLiteral("https://h.test/c/config.json")));
}

TEST_F(AppTest, SettingDecodedPostsOnceAndOnlyForTrue)
{
    int posts = 0;
    int owner = 0;
    // The observer on the posting queue runs within setIsDecoded, so the count can be checked
    // right after each call.
    platform::NotificationCenter::defaultCenter().addObserver(
        &owner, QStringLiteral("AppDecodedSuccessfullyNotification"), platform::ObserverQueue::posting,
        [&](const platform::Notification& n) {
            ++posts;
            EXPECT_TRUE(n.userInfo.isEmpty());
            EXPECT_EQ(n.object, nullptr);
        });
    auto& app = App::sharedInstance();
    // Setting false posts nothing; setting true posts once, with no object and empty userInfo.
    app.setIsDecoded(false);
    EXPECT_EQ(posts, 0);
    EXPECT_FALSE(app.isDecoded());
    app.setIsDecoded(true);
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(app.isDecoded());
    platform::NotificationCenter::defaultCenter().removeObserver(&owner);
}

TEST_F(AppTest, WasUpdatedOnFirstSameAndChangedVersions)
{
    auto& defaults = platform::UserDefaults::standard();
    platform::AppEnvironment::setBundleVersion(QStringLiteral("3.1"));
    // With no stored version the first check reports an update and stores the bundle version.
    EXPECT_TRUE(App::checkWasUpdated()); // first launch
    EXPECT_EQ(defaults.string(QStringLiteral("appVersion")), QStringLiteral("3.1"));

    // reload stands for the next launch, so the stored version is read afresh.
    defaults.reload(); // next launch
    EXPECT_FALSE(App::checkWasUpdated());

    platform::AppEnvironment::setBundleVersion(QStringLiteral("3.2"));
    defaults.reload();
    // A changed bundle version reports an update once and replaces the stored one, after which the
    // same version reports none.
    EXPECT_TRUE(App::checkWasUpdated());
    defaults.reload();
    EXPECT_EQ(defaults.string(QStringLiteral("appVersion")), QStringLiteral("3.2"));
    EXPECT_FALSE(App::checkWasUpdated());
}

} // namespace
