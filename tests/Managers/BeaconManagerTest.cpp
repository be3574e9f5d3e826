/*
 * Tests BeaconManager together with ExternalTriggerManager. Beacon triggers are decoded from a
 * file block and then enabled or disabled, which starts or stops region monitoring and ranging on
 * a simulated beacon source. Region entry and exit reports from that source then run the trigger's
 * enter or exit script. The fixture installs a fresh source and a script runner that only records
 * script text into scripts. Source reports arrive through the main dispatch queue, so tests call
 * settle() before asserting on scripts or the log.
 */
#include "Managers/BeaconManager.h"
#include "Managers/ExternalTriggerManager.h"
#include "Model/ExternalTriggers/BeaconExternalTrigger.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Location/SimulatedBeaconSource.h"
#include "Utils/BinaryReader.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"
#include "support/TriggerWriter.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// The proximity UUID shared by every trigger region and simulated beacon here. Trigger refs are
// written as this UUID, a major and a minor joined by semicolons.
const QString doorUuid = QStringLiteral("e2c56db5-dffb-48d2-b060-d0f5a71096e0");

// Builds a simulated beacon in doorUuid with the given major and minor, so it either matches or
// misses a trigger's region.
platform::Beacon beacon(quint16 major, quint16 minor)
{
    platform::Beacon b;
    b.proximityUUID = QUuid(doorUuid);
    b.major = major;
    b.minor = minor;
    return b;
}

class BeaconManagerTest : public ::testing::Test {
protected:
    // Resets both singletons, then installs a new simulated source and a runner that appends each
    // script to scripts instead of running it.
    void SetUp() override
    {
        triggers().resetForTesting();
        monitor().resetForTesting();
        source = std::make_shared<platform::SimulatedBeaconSource>();
        monitor().setSource(source);
        triggers().setScriptRunner([this](const QString& script) { scripts << script; });
    }
    void TearDown() override
    {
        // Settles first so reports still pending on the main queue are handled before the managers
        // are reset, not after.
        settle();
        monitor().resetForTesting();
        triggers().resetForTesting();
    }
    static BeaconManager& monitor() { return BeaconManager::sharedInstance(); }
    static ExternalTriggerManager& triggers() { return ExternalTriggerManager::sharedInstance(); }

    // Decodes a block of the given beacon records.
    void load(const std::vector<TriggerRecordFixture>& records)
    {
        AppFileWriter w;
        writeExternalTriggers(w, records);
        BinaryReader reader(w.data());
        ASSERT_TRUE(triggers().decode(reader));
    }
    std::shared_ptr<BeaconExternalTrigger> trigger(const QString& name)
    {
        return std::dynamic_pointer_cast<BeaconExternalTrigger>(triggers().externalTrigger(name));
    }
    // Runs everything queued on the main queue, source reports included.
    static void settle()
    {
        // Queues a marker block behind whatever is already pending and spins the main loop until
        // the marker sets drained. A false return from runMainLoopUntil fails the test.
        bool drained = false;
        platform::DispatchQueue::main().async([&] { drained = true; });
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return drained; }));
    }

    TestHome home;
    std::shared_ptr<platform::SimulatedBeaconSource> source;
    QStringList scripts;
};

} // namespace

TEST_F(BeaconManagerTest, EnteringAndLeavingARegionRunsEachScriptOnce)
{
    LogCapture log;
    // One trigger named door watches major 1, minor 2, with "set visits 1" as its enter script and
    // "set visits 0" as its exit script.
    load({{beaconBody("door", doorUuid + ";1;2", QStringLiteral("set visits 1"), QStringLiteral("set visits 0")),
           std::nullopt}});
    // Enabling asks for authorization once, monitors the region with notifyEntryStateOnDisplay
    // set, and also ranges it.
    trigger("door")->enable();
    EXPECT_EQ(source->authorizationRequestCount(), 1);
    ASSERT_EQ(source->monitoredRegions().size(), 1u);
    EXPECT_EQ(source->monitoredRegions()[0].identifier, QStringLiteral("door"));
    EXPECT_TRUE(source->monitoredRegions()[0].notifyEntryStateOnDisplay);
    EXPECT_EQ(source->rangedRegions().size(), 1u);

    // Two sightings of the same beacon count as a single entry, so the enter script runs only
    // once.
    source->beaconAppeared(beacon(1, 2));
    source->beaconAppeared(beacon(1, 2));
    settle();
    EXPECT_EQ(scripts, QStringList{"set visits 1"});
    source->beaconDisappeared(beacon(1, 2));
    settle();
    EXPECT_EQ(scripts, (QStringList{"set visits 1", "set visits 0"}));
    // The log line shows the UUID in upper case, followed by the major and the minor.
    EXPECT_EQ(log.count(QStringLiteral("Enter region \"door\": E2C56DB5-DFFB-48D2-B060-D0F5A71096E0, 1, 2")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Exit region \"door\": E2C56DB5-DFFB-48D2-B060-D0F5A71096E0, 1, 2")), 1);

    // Once disabled, the region is no longer watched and its beacon runs nothing.
    trigger("door")->disable();
    EXPECT_TRUE(source->monitoredRegions().empty());
    EXPECT_TRUE(source->rangedRegions().empty());
    // After disabling, a matching beacon adds no script, so the count stays at the two scripts run
    // earlier.
    source->beaconAppeared(beacon(1, 2));
    settle();
    EXPECT_EQ(scripts.size(), 2);
}

TEST_F(BeaconManagerTest, EnablingTwiceKeepsOneEntry)
{
    load({{beaconBody("door", doorUuid + ";1;2", QStringLiteral("enter")), std::nullopt}});
    // A second enable adds no active entry, no extra monitored region and no further authorization
    // request.
    trigger("door")->enable();
    trigger("door")->enable();
    EXPECT_EQ(monitor().activeBeacons().size(), 1u);
    EXPECT_EQ(source->monitoredRegions().size(), 1u);
    EXPECT_EQ(source->authorizationRequestCount(), 1);
    source->beaconAppeared(beacon(1, 2));
    settle();
    EXPECT_EQ(scripts, QStringList{"enter"});
}

TEST_F(BeaconManagerTest, DisablingATriggerNeverEnabledDoesNothing)
{
    load({{beaconBody("door", doorUuid + ";1;2"), std::nullopt}});
    // Disable on a trigger that was never enabled leaves the source and the active list untouched.
    trigger("door")->disable();
    // No monitor is started, so no always-on access is asked for.
    EXPECT_EQ(source->authorizationRequestCount(), 0);
    EXPECT_TRUE(source->monitoredRegions().empty());
    EXPECT_TRUE(monitor().activeBeacons().empty());
}

TEST_F(BeaconManagerTest, EventsWithoutAScriptOrAnActiveTriggerRunNothing)
{
    LogCapture log;
    load({{beaconBody("door", doorUuid + ";1;2", QStringLiteral("enter")), std::nullopt},
          {beaconBody("hall", doorUuid + ";5;5"), std::nullopt}});
    trigger("door")->enable();
    // A region that no active trigger names: only the log line.
    source->startMonitoring(trigger("hall")->region().value());
    // The hall region is watched directly on the source, but no active trigger owns it, so
    // entering it is logged and runs no script.
    source->beaconAppeared(beacon(5, 5));
    settle();
    EXPECT_TRUE(scripts.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Enter region \"hall\"")));

    // The door trigger has no exit script.
    source->beaconAppeared(beacon(1, 2));
    settle();
    source->beaconDisappeared(beacon(1, 2));
    settle();
    // Only the enter script ran. The exit was logged, but door has no exit script to run.
    EXPECT_EQ(scripts, QStringList{"enter"});
    EXPECT_TRUE(log.contains(QStringLiteral("Exit region \"door\"")));
}

TEST_F(BeaconManagerTest, ATriggerWithoutARegionIsActiveButWatchesNothing)
{
    // The trigger body carries only a name and no ref, so it has no region. Enabling it still
    // counts it as active.
    TriggerBodyFixture noRef;
    noRef.name = QStringLiteral("plain");
    load({{noRef, std::nullopt}});
    trigger("plain")->enable();
    EXPECT_EQ(monitor().activeBeacons().size(), 1u);
    EXPECT_TRUE(source->monitoredRegions().empty());
    trigger("plain")->disable();
    EXPECT_TRUE(monitor().activeBeacons().empty());
}

TEST_F(BeaconManagerTest, ASecondTriggerOfTheSameNameIsNotEnabled)
{
    LogCapture log;
    load({{beaconBody("door", doorUuid + ";1;2", QStringLiteral("first")), std::nullopt}});
    trigger("door")->enable();
    // Made outside the file, where names are not checked.
    AppFileWriter w;
    writeBeaconTrigger(w, beaconBody("door", doorUuid + ";3;4", QStringLiteral("second")));
    BinaryReader reader(w.data());
    // Reads past the string that writeBeaconTrigger puts before the body, so make() starts at the
    // body itself.
    reader.readString();
    auto twin = BeaconExternalTrigger::make(reader);
    // The twin's enable is refused. One trigger stays active, the clash is logged, and the only
    // monitored region is still door's, with major 1.
    twin->enable();
    EXPECT_EQ(monitor().activeBeacons().size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("another trigger named door is active")));
    ASSERT_EQ(source->monitoredRegions().size(), 1u);
    EXPECT_EQ(source->monitoredRegions()[0].major, 1);
}

TEST_F(BeaconManagerTest, RangingAndFailuresAreLogged)
{
    LogCapture log;
    load({{beaconBody("door", doorUuid + ";1;2"), std::nullopt}});
    // Copies door's region and clears its major and minor, so the region renamed "all" matches any
    // beacon with doorUuid.
    platform::BeaconRegion region = trigger("door")->region().value();
    region.major.reset();
    region.minor.reset();
    region.identifier = QStringLiteral("all");
    trigger("door")->enable();
    source->startRangingBeacons(region);
    source->setBeaconsInRange({beacon(1, 2), beacon(1, 3), beacon(9, 9)});
    // A failure with a region logs that region's identifier, and one without a region logs "-". A
    // source-wide failure is logged separately. None of these failures removes door from the
    // active list.
    source->failMonitoring(trigger("door")->region(), QStringLiteral("too many regions"));
    source->failMonitoring(std::nullopt, QStringLiteral("no region"));
    source->fail(QStringLiteral("radio off"));
    settle();
    // One entry per ranged beacon: one for "door", three for "all".
    EXPECT_EQ(log.count(QStringLiteral("Beacon:\nUUID: ")), 4);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to monitoring region: door. Error: too many regions")));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to monitoring region: -. Error: no region")));
    EXPECT_TRUE(log.contains(QStringLiteral("Location Manager failed: radio off")));
    EXPECT_EQ(monitor().activeBeacons().size(), 1u);
}

TEST_F(BeaconManagerTest, WithoutARunnerScriptsAreLogged)
{
    LogCapture log;
    // With no runner set, a triggered script's text is written to the log instead of being run.
    triggers().setScriptRunner(nullptr);
    load({{beaconBody("door", doorUuid + ";1;2", QStringLiteral("open section 3")), std::nullopt}});
    trigger("door")->enable();
    source->beaconAppeared(beacon(1, 2));
    settle();
    EXPECT_TRUE(log.contains(QStringLiteral("open section 3")));
}
