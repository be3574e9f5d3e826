/*
 * Tests the CleverTap tracker singleton against the engagement client's in-memory record list. A
 * tracker only records once createInstance has found a device id in user defaults and a locale
 * with a language. Activation pushes one profile record and turns on personalization, and it logs
 * a line that holds neither the token nor the device id. track sends its value under "Value", and
 * autoTrack sends its own key only when autotracking is on. Calling createInstance again
 * reconfigures the same shared tracker and keeps its id.
 */
#include "Model/Trackers/CleverTapTracker.h"

#include "Managers/GlobalVariablesManager.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Services/EngagementClient.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace player;
using platform::EngagementClient;
using platform::EngagementRecord;

namespace {

class CleverTapTrackerTest : public ::testing::Test {
protected:
    // Tracker, client and global variables are reset, and the locale is fixed to es_ES so the
    // profile's language is predictable.
    void SetUp() override
    {
        CleverTapTracker::sharedInstance()->resetForTesting();
        EngagementClient::shared().resetForTesting();
        platform::Locale::setCurrentForTesting(QStringLiteral("es_ES"));
        GlobalVariablesManager::resetForTesting();
    }
    void TearDown() override
    {
        platform::Locale::setCurrentForTesting(std::nullopt);
        GlobalVariablesManager::resetForTesting();
        CleverTapTracker::sharedInstance()->resetForTesting();
        EngagementClient::shared().resetForTesting();
    }
    // Keeps only event records, dropping profile records, so tests can count tracked events alone.
    static std::vector<EngagementRecord> events()
    {
        std::vector<EngagementRecord> out;
        for (const auto& r : EngagementClient::shared().records())
            if (r.kind == EngagementRecord::Kind::event)
                out.push_back(r);
        return out;
    }
    testsupport::TestHome home;
};

TEST_F(CleverTapTrackerTest, ActivationPushesTheProfileAndEnablesRecording)
{
    // The device id must be stored before activation; the test then checks that it never appears
    // in the log.
    platform::UserDefaults::standard().set(QStringLiteral("UniqueDeviceID"), QStringLiteral("1765432109876"));
    auto tracker = CleverTapTracker::sharedInstance();
    // Calls made before activation are dropped, not queued.
    tracker->track(QStringLiteral("before"), QStringLiteral("activation"));
    EXPECT_TRUE(EngagementClient::shared().records().empty());

    testsupport::LogCapture log;
    CleverTapTracker::createInstance(QStringLiteral("ACC-1"), QStringLiteral("s3cr3t-token"), true);
    EXPECT_TRUE(log.contains(QStringLiteral("CleverTap activated.")));
    EXPECT_FALSE(log.contains(QStringLiteral("s3cr3t-token")));
    EXPECT_FALSE(log.contains(QStringLiteral("1765432109876")));
    EXPECT_TRUE(tracker->autotracking());
    ASSERT_TRUE(tracker->cleverTapId().has_value());
    EXPECT_EQ(tracker->cleverTapId(), EngagementClient::shared().profileId());
    EXPECT_TRUE(EngagementClient::shared().personalizationEnabled());

    auto records = EngagementClient::shared().records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, EngagementRecord::Kind::profile);
    // The profile holds the instance id with prefix "fdl_" and a language built from locale es_ES
    // as "ES-es".
    EXPECT_EQ(records[0].properties,
              (QVariantMap{{QStringLiteral("InstanceID"), QStringLiteral("fdl_") + GlobalVariablesManager::fd_instance()},
                           {QStringLiteral("Language"), QStringLiteral("ES-es")}}));

    // track puts its value under the key "Value", while autoTrack uses the property name it is
    // given.
    tracker->track(QStringLiteral("Buy"), QStringLiteral("Shoes"));
    tracker->autoTrack(QStringLiteral("Open Section"), QStringLiteral("Section Name"), QStringLiteral("Home"));
    auto recorded = events();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].name, QStringLiteral("Buy"));
    EXPECT_EQ(recorded[0].properties, (QVariantMap{{QStringLiteral("Value"), QStringLiteral("Shoes")}}));
    EXPECT_EQ(recorded[1].name, QStringLiteral("Open Section"));
    EXPECT_EQ(recorded[1].properties, (QVariantMap{{QStringLiteral("Section Name"), QStringLiteral("Home")}}));
    // Event values never reach the log.
    EXPECT_FALSE(log.contains(QStringLiteral("Shoes")));
}

TEST_F(CleverTapTrackerTest, AutotrackingOffKeepsExplicitEventsOnly)
{
    platform::UserDefaults::standard().set(QStringLiteral("UniqueDeviceID"), QStringLiteral("42"));
    CleverTapTracker::createInstance(QStringLiteral("ACC"), QStringLiteral("TOK"), false);
    auto tracker = CleverTapTracker::sharedInstance();
    // With autotracking off this call records nothing.
    tracker->autoTrack(QStringLiteral("command"), QStringLiteral("call"), QStringLiteral("+34 600 000 000"));
    // An explicit event is recorded even with an empty value.
    tracker->track(QStringLiteral("Promo"), QString());
    auto recorded = events();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].name, QStringLiteral("Promo"));
}

TEST_F(CleverTapTrackerTest, ActivationWithoutInstanceOrLanguageStaysInactive)
{
    auto tracker = CleverTapTracker::sharedInstance();
    {
        testsupport::LogCapture log;
        // Without a device id, activation stores credentials and the autotracking flag but logs no
        // activation and gets no id.
        CleverTapTracker::createInstance(QStringLiteral("ACC"), QStringLiteral("TOK"), true); // no device id
        EXPECT_FALSE(log.contains(QStringLiteral("CleverTap activated.")));
    }
    EXPECT_TRUE(EngagementClient::shared().hasCredentials());
    EXPECT_TRUE(tracker->autotracking());
    EXPECT_EQ(tracker->cleverTapId(), std::nullopt);

    platform::UserDefaults::standard().set(QStringLiteral("UniqueDeviceID"), QStringLiteral("42"));
    // An empty locale has no language, which also keeps the tracker inactive.
    platform::Locale::setCurrentForTesting(QStringLiteral("")); // no region, no language
    GlobalVariablesManager::resetForTesting();
    CleverTapTracker::createInstance(QStringLiteral("ACC"), QStringLiteral("TOK"), true);
    EXPECT_EQ(tracker->cleverTapId(), std::nullopt);

    tracker->track(QStringLiteral("Buy"), QStringLiteral("x"));
    tracker->autoTrack(QStringLiteral("Open View"), QStringLiteral("View Name"), QStringLiteral("v"));
    // Neither kind of call records anything while the tracker has no id.
    EXPECT_TRUE(EngagementClient::shared().records().empty());
}

TEST_F(CleverTapTrackerTest, SecondActivationReconfiguresTheSameTracker)
{
    platform::UserDefaults::standard().set(QStringLiteral("UniqueDeviceID"), QStringLiteral("42"));
    CleverTapTracker::createInstance(QStringLiteral("ACC-1"), QStringLiteral("TOK-1"), true);
    auto tracker = CleverTapTracker::sharedInstance();
    const auto firstId = tracker->cleverTapId();
    // A second activation changes the account and autotracking on the same instance.
    CleverTapTracker::createInstance(QStringLiteral("ACC-2"), QStringLiteral("TOK-2"), false);
    EXPECT_EQ(CleverTapTracker::sharedInstance(), tracker);
    EXPECT_EQ(EngagementClient::shared().accountId(), QStringLiteral("ACC-2"));
    EXPECT_FALSE(tracker->autotracking());
    EXPECT_EQ(tracker->cleverTapId(), firstId); // one profile per installation
    int profiles = 0;
    for (const auto& r : EngagementClient::shared().records())
        profiles += r.kind == EngagementRecord::Kind::profile ? 1 : 0;
    // Each activation pushes its own profile record, so two are found.
    EXPECT_EQ(profiles, 2);
}

} // namespace
