/*
 * Tests how ExternalTriggerManager decodes the external-trigger block of the app file, using a
 * fixture that resets the shared manager around every test. The block starts with a 16-bit count,
 * then holds a kind string for each record. Only beacon records carry a body of a name and
 * key/value pairs, and the UUID, major and minor are parsed from the body's ref pair. A beacon
 * with a ref posts a LocationUsageNotification through the main queue. The fixture therefore
 * records the consumer names those notifications carry, and drains the main queue before reading
 * them.
 */
#include "Managers/ExternalTriggerManager.h"
#include "Model/ExternalTriggers/BeaconExternalTrigger.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Utils/BinaryReader.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"
#include "support/TriggerWriter.h"

#include <gtest/gtest.h>
#include <limits>

using namespace player;
using namespace testsupport;

namespace {

// A well-formed UUID shared by the cases; the beacon bodies append ;major;minor to it to form
// their ref.
const QString doorUuid = QStringLiteral("e2c56db5-dffb-48d2-b060-d0f5a71096e0");

class ExternalTriggersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager is a shared instance, so triggers left by an earlier test would otherwise
        // change the counts and lookups here.
        manager().resetForTesting();
        // The observer runs on the queue that posts, so consumer names arrive only once the main
        // queue has run; readers therefore go through postedConsumers.
        platform::NotificationCenter::defaultCenter().addObserver(
            this, QStringLiteral("LocationUsageNotification"), platform::ObserverQueue::posting,
            [this](const platform::Notification& n) { consumers << n.userInfo.value("consumer").toString(); });
    }
    void TearDown() override
    {
        // Draining before the reset delivers notifications still queued from this test now,
        // instead of letting them reach a later test.
        drainMainQueue();
        manager().resetForTesting();
    }
    // Runs what is already queued on the main queue, notifications posted through it included.
    static void drainMainQueue()
    {
        bool drained = false;
        platform::DispatchQueue::main().async([&] { drained = true; });
        // A false return from runMainLoopUntil fails the test here.
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return drained; }));
    }
    static ExternalTriggerManager& manager() { return ExternalTriggerManager::sharedInstance(); }

    // Decodes the block and checks that the reader stops at its end.
    bool decode(const AppFileWriter& w)
    {
        BinaryReader reader(w.data());
        bool ok = manager().decode(reader);
        // The offset check makes every decode through this helper also prove that the block was
        // read to its last byte.
        EXPECT_EQ(reader.currentOffset(), w.size());
        return ok;
    }
    std::shared_ptr<BeaconExternalTrigger> beacon(const QString& name)
    {
        // Returns null both when no trigger has the name and when the trigger found is not a
        // beacon.
        return std::dynamic_pointer_cast<BeaconExternalTrigger>(manager().externalTrigger(name));
    }
    // Lets notifications posted through the main queue arrive.
    QStringList postedConsumers()
    {
        drainMainQueue();
        return consumers;
    }

    TestHome home;
    QStringList consumers;
};

} // namespace

TEST_F(ExternalTriggersTest, AnEmptyBlockIsItsCountAlone)
{
    AppFileWriter w;
    writeExternalTriggers(w, {});
    // Two bytes: the 16-bit count of zero and nothing after it.
    EXPECT_EQ(w.size(), 2);
    EXPECT_TRUE(decode(w));
    EXPECT_TRUE(manager().externalTriggers().empty());

    AppFileWriter negative;
    // A count of -1 followed by a full beacon record.
    writeExternalTriggers(negative, {{beaconBody("a", doorUuid + ";1;2"), std::nullopt}}, -1);
    BinaryReader reader(negative.data());
    EXPECT_TRUE(manager().decode(reader));
    // A negative count is read as no records: the reader stops after the count and leaves the
    // record unread.
    EXPECT_EQ(reader.currentOffset(), 2);
    EXPECT_TRUE(manager().externalTriggers().empty());
}

TEST_F(ExternalTriggersTest, BeaconRecordsAreReadAndOtherKindsAreTheirKindAlone)
{
    AppFileWriter w;
    writeExternalTriggers(w, {{std::nullopt, QStringLiteral("nfc")},
                              {beaconBody("door", doorUuid + ";1;2", QStringLiteral("set a 1"),
                                          QStringLiteral("set a 0")),
                               std::nullopt},
                              {std::nullopt, QStringLiteral("push")},
                              {std::nullopt, QStringLiteral("unknown")}});
    EXPECT_TRUE(decode(w));
    // Four records are read but only the beacon is kept. The nfc, push and unknown kinds consume
    // just their kind string, or the offset check in decode would fail.
    ASSERT_EQ(manager().externalTriggers().size(), 1u);
    auto door = beacon("door");
    ASSERT_TRUE(door);
    EXPECT_EQ(door->type, ExternalTriggerType::beacon);
    EXPECT_EQ(door->uuid, doorUuid);
    EXPECT_EQ(door->major, 1);
    EXPECT_EQ(door->minor, 2);
    EXPECT_EQ(door->onEnter, QStringLiteral("set a 1"));
    EXPECT_EQ(door->onExit, QStringLiteral("set a 0"));
    // There is one attribute for each pair the body carries: the ref and the two scripts.
    EXPECT_EQ(door->attributes.size(), 3);
    // Reading the ref posts exactly one location-usage notification, which names the beacon as its
    // consumer.
    EXPECT_EQ(postedConsumers(), QStringList{"Beacon external trigger"});

    auto region = door->region();
    ASSERT_TRUE(region);
    // The region takes its identifier from the trigger's name and its numbers from the parsed ref.
    EXPECT_EQ(region->identifier, QStringLiteral("door"));
    EXPECT_EQ(region->proximityUUID, QUuid(doorUuid));
    EXPECT_EQ(region->major, 1);
    EXPECT_EQ(region->minor, 2);
}

TEST_F(ExternalTriggersTest, OtherKindsAreReadAsTheirKindAloneAndSilently)
{
    LogCapture log;
    AppFileWriter w;
    // Kinds are matched case-sensitively: Beacon is skipped like geofence, and so is a record with
    // no kind string.
    writeExternalTriggers(w, {{std::nullopt, QStringLiteral("geofence")},
                              {std::nullopt, QStringLiteral("Beacon")},
                              {std::nullopt, std::nullopt},
                              {beaconBody("door", doorUuid + ";1;2"), std::nullopt}});
    // A byte after the block shows that decode stops exactly at the block's end.
    w.i8(42); // what follows the block
    BinaryReader reader(w.data());
    EXPECT_TRUE(manager().decode(reader));
    EXPECT_EQ(reader.readByte(), 42);
    ASSERT_EQ(manager().externalTriggers().size(), 1u);
    EXPECT_TRUE(beacon("door"));
    // Skipped kinds log nothing; the captured messages are printed if they don't.
    EXPECT_TRUE(log.messages().isEmpty()) << qPrintable(log.messages().join(u'\n'));
}

TEST_F(ExternalTriggersTest, AttributesFollowTheirPairs)
{
    TriggerBodyFixture body;
    body.name = QStringLiteral("door");
    // Pairs are applied in order. A pair without a key is dropped, a repeated key keeps its last
    // value, and a key with no value removes what that key held before, here the ref.
    body.pairs = {{QStringLiteral("ref"), doorUuid + ";1;2"},
                  {std::nullopt, QStringLiteral("dropped")},
                  {QStringLiteral("note"), QStringLiteral("first")},
                  {QStringLiteral("note"), QStringLiteral("second")},
                  {QStringLiteral("ref"), std::nullopt},
                  {QStringLiteral("onenter"), QStringLiteral("set a 1")}};
    AppFileWriter w;
    writeExternalTriggers(w, {{body, std::nullopt}});
    EXPECT_TRUE(decode(w));
    auto door = beacon("door");
    ASSERT_TRUE(door);
    EXPECT_EQ(door->attributes.value("note"), QStringLiteral("second"));
    EXPECT_FALSE(door->attributes.contains("ref"));
    // Without a "ref" nothing is interpreted, scripts included, and no position is asked for.
    EXPECT_FALSE(door->uuid);
    EXPECT_FALSE(door->onEnter);
    EXPECT_FALSE(door->region());
    EXPECT_TRUE(postedConsumers().isEmpty());

    TriggerBodyFixture negative;
    negative.name = QStringLiteral("empty");
    // A negative pair count reads as no pairs, leaving the trigger with empty attributes.
    negative.pairCount = -3;
    AppFileWriter n;
    writeExternalTriggers(n, {{negative, std::nullopt}});
    EXPECT_TRUE(decode(n));
    EXPECT_TRUE(beacon("empty")->attributes.isEmpty());
}

TEST_F(ExternalTriggersTest, EveryRefKeepsItsTriggerAndRegionsNeedSixteenBitNumbers)
{
    struct Case {
        const char* name;
        QString ref;
        qint64 major, minor;
        bool hasRegion;
    };
    // Each case gives a name, the ref text, the major and minor to expect, and whether a region
    // can be built. For example, north reads as 0 and a fourth part is ignored; +5 reads as 5 but
    // " 5" reads as 0; 99999999999999999999 saturates to the qint64 maximum. A braced or short
    // UUID, or any number outside 0 to 65535, keeps the trigger but gives no region.
    const Case cases[] = {
        {"word", doorUuid + ";north;7;ignored", 0, 7, true},
        {"signed", doorUuid + ";+5;0", 5, 0, true},
        {"spaced", doorUuid + "; 5;65535", 0, 65535, true},
        {"upper", doorUuid.toUpper() + ";1;1", 1, 1, true},
        {"braced", "{" + doorUuid + "};1;1", 1, 1, false},
        {"short", "e2c56db5-dffb;1;1", 1, 1, false},
        // Missing numbers read 0.
        {"two parts", doorUuid + ";1", 1, 0, true},
        {"uuid alone", doorUuid, 0, 0, true},
        // Numbers a region can't carry leave the trigger without one.
        {"large", doorUuid + ";70000;1", 70000, 1, false},
        {"negative", doorUuid + ";1;-1", 1, -1, false},
        {"huge", doorUuid + ";1;99999999999999999999", 1, std::numeric_limits<qint64>::max(), false},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty manager and consumer list. Draining first keeps a
        // notification from the previous case from being counted in this one.
        drainMainQueue();
        manager().resetForTesting();
        consumers.clear();
        LogCapture log;
        AppFileWriter w;
        writeExternalTriggers(w, {{beaconBody(c.name, c.ref), std::nullopt}});
        EXPECT_TRUE(decode(w));
        auto trigger = beacon(c.name);
        ASSERT_TRUE(trigger) << c.name;
        EXPECT_EQ(trigger->major, c.major) << c.name;
        EXPECT_EQ(trigger->minor, c.minor) << c.name;
        EXPECT_EQ(trigger->region().has_value(), c.hasRegion) << c.name;
        // Even a ref that gives no region posts the notification and logs nothing.
        EXPECT_EQ(postedConsumers(), QStringList{"Beacon external trigger"}) << c.name;
        EXPECT_TRUE(log.messages().isEmpty()) << c.name;
    }
}

TEST_F(ExternalTriggersTest, NamesFindTheFirstTriggerAndDuplicatesAreRefused)
{
    LogCapture log;
    TriggerBodyFixture unnamed = beaconBody("x", doorUuid + ";1;2");
    unnamed.name.reset();
    AppFileWriter w;
    writeExternalTriggers(w, {{beaconBody("door", doorUuid + ";1;2", QStringLiteral("first")), std::nullopt},
                              {beaconBody("door", doorUuid + ";3;4", QStringLiteral("second")), std::nullopt},
                              {unnamed, std::nullopt}});
    EXPECT_TRUE(decode(w));
    // The second door is refused but the nameless beacon is kept, so two triggers remain.
    EXPECT_EQ(manager().externalTriggers().size(), 2u);
    // Lookup finds the first door, whose enter script is first.
    EXPECT_EQ(beacon("door")->onEnter, QStringLiteral("first"));
    EXPECT_TRUE(log.contains(QStringLiteral("Beacon trigger door refused: another trigger has that name")));
    EXPECT_FALSE(manager().externalTrigger(std::nullopt));
    // Names are matched case-sensitively, and neither a missing nor an empty name finds the
    // nameless trigger.
    EXPECT_FALSE(manager().externalTrigger(QStringLiteral("Door")));
    EXPECT_FALSE(manager().externalTrigger(QString()));
    // A valid UUID without a name gives no region.
    auto nameless = std::dynamic_pointer_cast<BeaconExternalTrigger>(manager().externalTriggers().back());
    EXPECT_FALSE(nameless->name);
    EXPECT_FALSE(nameless->region());
}

TEST_F(ExternalTriggersTest, ATruncatedBlockLeavesTriggersWithEmptyBodies)
{
    AppFileWriter w;
    // A count of one and a beacon kind with no body bytes after it.
    w.i16(1);
    w.string(QStringLiteral("beacon"));
    BinaryReader reader(w.data());
    // Running out of bytes does not fail decode: the reader records the overrun and the trigger is
    // kept with no name.
    EXPECT_TRUE(manager().decode(reader));
    EXPECT_TRUE(reader.overran());
    ASSERT_EQ(manager().externalTriggers().size(), 1u);
    EXPECT_FALSE(manager().externalTriggers().front()->name);
}
