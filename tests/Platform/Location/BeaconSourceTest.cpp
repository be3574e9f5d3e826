/*
 * Checks the simulated beacon source's region monitoring and ranging through a delegate whose
 * reports come later on the main queue. It also checks that the Bluetooth source parses
 * advertisement frames on its own. Events turns each delegate call into a line of text, and settle
 * drains the queue before reading them. region always uses doorUuid, so beacons with otherUuid
 * never match.
 */
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Location/BluetoothBeaconSource.h"
#include "Platform/Location/SimulatedBeaconSource.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

const QUuid doorUuid(QStringLiteral("e2c56db5-dffb-48d2-b060-d0f5a71096e0"));
const QUuid otherUuid(QStringLiteral("11111111-2222-3333-4444-555555555555"));

Beacon beacon(const QUuid& uuid, quint16 major, quint16 minor)
{
    Beacon b;
    b.proximityUUID = uuid;
    b.major = major;
    b.minor = minor;
    return b;
}

// A nullopt major or minor matches any value in that field.
BeaconRegion region(const QString& id, std::optional<quint16> major, std::optional<quint16> minor)
{
    BeaconRegion r;
    r.proximityUUID = doorUuid;
    r.major = major;
    r.minor = minor;
    r.identifier = id;
    return r;
}

struct Events {
    QStringList log;
    void attach(BeaconSource& source)
    {
        BeaconSource::Delegate d;
        // Each delegate callback adds one line of text, so tests can compare the order and number
        // of reports.
        d.didEnterRegion = [this](const BeaconRegion& r) { log << "enter " + r.identifier; };
        d.didExitRegion = [this](const BeaconRegion& r) { log << "exit " + r.identifier; };
        d.didRangeBeacons = [this](const std::vector<Beacon>& beacons, const BeaconRegion& r) {
            log << QStringLiteral("range %1 %2").arg(r.identifier).arg(beacons.size());
        };
        source.setDelegate(d);
    }
    // Lets the queued reports arrive: they are ahead of a marker on the main queue.
    QStringList settle()
    {
        bool marker = false;
        DispatchQueue::main().async([&marker] { marker = true; });
        runMainLoopUntil([&] { return marker; });
        QStringList out = log;
        // The log is cleared, so each settle returns only the events since the last one.
        log.clear();
        return out;
    }
};

} // namespace

TEST(SimulatedBeaconSourceTest, MonitoredRegionsAreEnteredAndLeftOnce)
{
    auto source = std::make_shared<SimulatedBeaconSource>();
    Events events;
    events.attach(*source);
    source->startMonitoring(region(QStringLiteral("door"), 1, 2));
    source->startMonitoring(region(QStringLiteral("any"), std::nullopt, std::nullopt));

    source->beaconAppeared(beacon(otherUuid, 1, 2));
    // The other UUID matches nothing, and 1/3 fits only "any", so only one entry is reported.
    source->beaconAppeared(beacon(doorUuid, 1, 3));
    EXPECT_EQ(events.settle(), QStringList{"enter any"});
    source->beaconAppeared(beacon(doorUuid, 1, 2));
    // A beacon that appears twice gives no second entry.
    source->beaconAppeared(beacon(doorUuid, 1, 2));
    EXPECT_EQ(events.settle(), QStringList{"enter door"});
    source->beaconDisappeared(beacon(doorUuid, 1, 2));
    EXPECT_EQ(events.settle(), QStringList{"exit door"});
    source->setBeaconsInRange({});
    // Emptying the range exits only "any", because "door" was already left.
    EXPECT_EQ(events.settle(), QStringList{"exit any"});
}

TEST(SimulatedBeaconSourceTest, StartingInsideReportsEntryAndStoppedRegionsReportNothing)
{
    auto source = std::make_shared<SimulatedBeaconSource>();
    Events events;
    events.attach(*source);
    source->beaconAppeared(beacon(doorUuid, 0, 0));
    // Monitoring that starts while a matching beacon is in range reports an entry at once.
    source->startMonitoring(region(QStringLiteral("door"), 0, 0));
    EXPECT_EQ(events.settle(), QStringList{"enter door"});

    source->stopMonitoring(region(QStringLiteral("door"), 0, 0));
    source->setBeaconsInRange({});
    // A region that is no longer monitored reports no exit.
    EXPECT_TRUE(events.settle().isEmpty());
    EXPECT_TRUE(source->monitoredRegions().empty());
}

TEST(SimulatedBeaconSourceTest, RangingReportsTheMatchingBeacons)
{
    auto source = std::make_shared<SimulatedBeaconSource>();
    Events events;
    events.attach(*source);
    source->startRangingBeacons(region(QStringLiteral("hall"), 4, std::nullopt));
    source->setBeaconsInRange({beacon(doorUuid, 4, 1), beacon(doorUuid, 4, 2), beacon(doorUuid, 5, 1)});
    // Major 4 with any minor matches two of the three beacons, so one range report counts 2.
    EXPECT_EQ(events.settle(), QStringList{"range hall 2"});
    source->stopRangingBeacons(region(QStringLiteral("hall"), 4, std::nullopt));
    source->setBeaconsInRange({});
    EXPECT_TRUE(events.settle().isEmpty());
}

TEST(SimulatedBeaconSourceTest, ReportsOutliveNoSource)
{
    auto source = std::make_shared<SimulatedBeaconSource>();
    bool called = false;
    BeaconSource::Delegate d;
    d.didEnterRegion = [&](const BeaconRegion&) { called = true; };
    source->setDelegate(d);
    source->startMonitoring(region(QStringLiteral("door"), 0, 0));
    source->beaconAppeared(beacon(doorUuid, 0, 0));
    // The source is destroyed before the main queue runs the queued entry report, and that report
    // must then never reach the delegate.
    source.reset();
    bool marker = false;
    DispatchQueue::main().async([&marker] { marker = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return marker; }));
    EXPECT_FALSE(called);
}

TEST(BluetoothBeaconSourceTest, ReadsBeaconFramesOnly)
{
    // The frame holds two type bytes, the 16-byte UUID, major, minor and a one-byte measured
    // power. That power byte, 0xC5, is -59 as a signed byte.
    QByteArray frame = QByteArray::fromHex("0215") + doorUuid.toRfc4122() + QByteArray::fromHex("0102" "FFFE" "C5");
    auto parsed = BluetoothBeaconSource::parseAdvertisement(frame, -59);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->proximityUUID, doorUuid);
    EXPECT_EQ(parsed->major, 0x0102);
    EXPECT_EQ(parsed->minor, 0xFFFE);
    EXPECT_NEAR(parsed->accuracy, 1.0, 1e-9); // heard at the power measured at one metre
    EXPECT_EQ(parsed->proximity, Proximity::near);

    auto far = BluetoothBeaconSource::parseAdvertisement(frame, -95);
    // At -95 the signal is far weaker than the -59 measured power, which gives far.
    EXPECT_EQ(far->proximity, Proximity::far);
    auto unknown = BluetoothBeaconSource::parseAdvertisement(frame, 0);
    EXPECT_EQ(unknown->proximity, Proximity::unknown);
    // A signal strength of 0 gives unknown proximity and a negative accuracy.
    EXPECT_LT(unknown->accuracy, 0);

    // 22 bytes drops the power byte of the 23-byte frame, and a changed first byte makes another
    // kind of frame, so both are rejected.
    EXPECT_FALSE(BluetoothBeaconSource::parseAdvertisement(frame.left(22), -59));
    QByteArray otherKind = frame;
    otherKind[0] = 0x03;
    EXPECT_FALSE(BluetoothBeaconSource::parseAdvertisement(otherKind, -59));
}
