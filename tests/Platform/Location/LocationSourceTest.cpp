/*
 * Drives each location source through requestLocation, with a time limit and two callbacks, while
 * runMainLoopUntil turns the main loop until an Outcome records a fix or a failure. The fixed,
 * NMEA-replay and system sources are checked for a single answer per request, for failure by
 * time-out or by refused access, and for the back-off that paces background re-asks. Other tests
 * cover authorization changes and how LocationSources picks one shared source from command-line
 * arguments. Small positioning services defined here post their answers on the main queue, so
 * answers arrive later than the call that asked and on the main thread.
 */
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Location/FixedLocationSource.h"
#include "Platform/Location/Geocoder.h"
#include "Platform/Location/LocationSources.h"
#include "Platform/Location/NmeaLocationSource.h"
#include "Platform/Location/SystemLocationSource.h"

#include <QFile>
#include <QGeoPositionInfoSource>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Tallies what a request's callbacks delivered. onMainThread stays true only if every callback ran
// on the main thread, and location or error holds the latest one received.
struct Outcome {
    int fixes = 0;
    int failures = 0;
    bool onMainThread = true;
    std::optional<Location> location;
    std::optional<LocationError> error;
};

// Both callbacks capture out by reference, so out must outlive any callback the source may still
// run for this request.
void request(LocationSource& source, Outcome& out, int timeoutMs = 2000)
{
    source.requestLocation(
        timeoutMs,
        [&out](const Location& l) {
            ++out.fixes;
            // Once a callback runs off the main thread, this stays false even if later ones run on
            // it.
            out.onMainThread = out.onMainThread && isMainThread();
            out.location = l;
        },
        [&out](const LocationError& e, const std::optional<Location>&) {
            ++out.failures;
            out.onMainThread = out.onMainThread && isMainThread();
            out.error = e;
        });
}

// Sets only the coordinates, leaving every other field of Location at its default.
Location at(double lat, double lon)
{
    Location l;
    l.latitude = lat;
    l.longitude = lon;
    return l;
}

// An RMC sentence at 12:00:<seconds> on 14 Dec 2026, with its checksum.
QByteArray rmc(const char* seconds, const char* lat, const char* lon)
{
    // Coordinates are degrees then minutes (ddmm.mmmm, dddmm.mmmm), so "4123.1060" is 41 + 23.1060
    // / 60 ≈ 41.3851 degrees.
    QByteArray body = QByteArray("GPRMC,1200") + seconds + ",A," + lat + ",N," + lon + ",E,0.0,0.0,141226,,,A";
    // The checksum is the XOR of every byte between '$' and '*'.
    quint8 sum = 0;
    for (char c : body)
        sum ^= quint8(c);
    // The sum is written as two upper-case hex digits: 0x7 is padded to "07", and 0xa becomes
    // "0A".
    return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

} // namespace

TEST(FixedLocationSourceTest, AnswersOnceOnTheMainThread)
{
    auto source = std::make_shared<FixedLocationSource>(at(41.3851, 2.1734));
    Outcome out;
    request(*source, out, 50);
    // A 50 ms limit is short, yet the fixed source answers well before it runs out.
    ASSERT_TRUE(runMainLoopUntil([&] { return out.fixes > 0; }));
    // The time-out after the answer must not fail the request again.
    runMainLoopUntil([] { return false; }, 120);
    EXPECT_EQ(out.fixes, 1);
    EXPECT_EQ(out.failures, 0);
    EXPECT_TRUE(out.onMainThread);
    EXPECT_DOUBLE_EQ(out.location->latitude, 41.3851);
    // The answer carries a valid timestamp, and lastKnownLocation still holds the fix after the
    // request has ended.
    EXPECT_TRUE(out.location->timestamp.isValid());
    EXPECT_DOUBLE_EQ(source->lastKnownLocation()->longitude, 2.1734);
}

TEST(FixedLocationSourceTest, AFixLaterThanTheTimeLimitFailsTheRequestOnce)
{
    auto source = std::make_shared<FixedLocationSource>(at(1, 2));
    // The answer is set to come after 300 ms, ten times the 30 ms limit, so the time-out ends the
    // request first.
    source->setResponseDelay(300);
    Outcome out;
    request(*source, out, 30);
    ASSERT_TRUE(runMainLoopUntil([&] { return out.failures > 0; }));
    // Turning the loop past the 300 ms delay shows that the late fix is dropped rather than
    // delivered as a second outcome.
    runMainLoopUntil([] { return false; }, 400);
    EXPECT_EQ(out.failures, 1);
    EXPECT_EQ(out.fixes, 0);
    EXPECT_EQ(out.error->code, LocationError::Code::timeout);
}

TEST(FixedLocationSourceTest, WithoutAccessRequestsFail)
{
    // Denied and restricted both fail with the same denied code, and neither delivers the location
    // the source holds.
    for (auto status : {AuthorizationStatus::denied, AuthorizationStatus::restricted}) {
        auto source = std::make_shared<FixedLocationSource>(at(1, 2), status);
        Outcome out;
        request(*source, out);
        ASSERT_TRUE(runMainLoopUntil([&] { return out.failures > 0; }));
        EXPECT_EQ(out.error->code, LocationError::Code::denied);
        EXPECT_EQ(out.fixes, 0);
    }
}

namespace {

// A positioning service that finds nothing (a void) until `found` is set.
class VoidSource : public LocationSource {
public:
    // Created already authorized, so requests are not refused for access and reach start().
    VoidSource() : LocationSource(AuthorizationStatus::authorizedWhenInUse) {}
    // The fix that start() answers with. While it is empty, every started request fails with a
    // time-out.
    std::optional<Location> found;
    // Counts requests that reached start(), meaning those passed to the service rather than
    // refused by the source itself.
    int started = 0;
    // Reports a fix through noteFix that no request asked for, the way a service may find a
    // position on its own.
    void reportOnItsOwn(const Location& location) { noteFix(location); }

protected:
    void start(const std::shared_ptr<LocationRequest>& r) override
    {
        ++started;
        // The answer is posted, so it arrives after requestLocation returns. found is copied into
        // fix, so changing found later leaves an answer already posted unchanged.
        DispatchQueue::main().async([r, fix = found] {
            if (fix)
                r->fulfil(*fix);
            else
                r->fail({LocationError::Code::timeout, QStringLiteral("No position arrived")});
        });
    }
};

} // namespace

// The one pace for every user of the source (the location service, a map,
// the look-around view): after a failure a background re-ask is refused at
// once, twice as long after each further failure; a request for a screen just
// shown goes to the service at once, and any fix ends the wait.
TEST(LocationSourceTest, BackgroundReAsksWaitOutFailuresAndScreensJustShownDoNot)
{
    auto source = std::make_shared<VoidSource>();
    // The source reads this clock, which the test moves by hand, so back-off waits are measured in
    // simulated seconds rather than real time.
    QDateTime now(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    source->setClock([&] { return now; });
    // Each ask makes one request with a 30 s limit, waits until exactly one of its callbacks has
    // run, and returns the Outcome by value.
    const auto ask = [&](LocationAsk kind) {
        Outcome out;
        source->requestLocation(
            30000, [&](const Location& l) { ++out.fixes, out.location = l; },
            [&](const LocationError& e, const std::optional<Location>&) { ++out.failures, out.error = e; }, kind);
        EXPECT_TRUE(runMainLoopUntil([&] { return out.fixes + out.failures == 1; }));
        return out;
    };
    EXPECT_FALSE(source->isBackingOff());
    // The first background failure reaches the service, so started is 1, and it begins the
    // back-off.
    EXPECT_EQ(ask(LocationAsk::background).error->code, LocationError::Code::timeout);
    ASSERT_EQ(source->started, 1);

    std::vector<int> waits;
    // In each round the test re-asks every 10 simulated seconds while the source backs off,
    // counting the seconds until a background ask is let through. That ask fails again and
    // lengthens the next wait.
    for (int failures = 0; failures < 7; ++failures) {
        int waited = 0;
        while (source->isBackingOff()) {
            const auto refused = ask(LocationAsk::background);
            // A refused ask never reaches start(), so started counts only the asks that were let
            // through.
            EXPECT_EQ(refused.error->code, LocationError::Code::backingOff);
            now = now.addSecs(10);
            waited += 10;
        }
        waits.push_back(waited);
        ask(LocationAsk::background);
    }
    // Measured in 10 s steps, the waits double from 10 and are capped at 300: after 160, doubling
    // would give 320, but the wait holds at 300.
    EXPECT_EQ(waits, (std::vector<int>{10, 20, 40, 80, 160, 300, 300}));
    // One start for the first ask, plus one for each of the seven asks let through, gives 8.
    EXPECT_EQ(source->started, 8);

    // A screen just shown is answered at once, and its fix ends the wait.
    ASSERT_TRUE(source->isBackingOff());
    source->found = at(45.0, 7.0);
    // An ask of kind now goes to the service despite the back-off, raising started to 9, and its
    // fix clears the back-off.
    const auto shown = ask(LocationAsk::now);
    EXPECT_EQ(shown.fixes, 1);
    EXPECT_EQ(source->started, 9);
    EXPECT_FALSE(source->isBackingOff());

    // A fix the service has on its own ends it too, and its listener hears of it.
    source->found.reset();
    // One more failed background ask starts the back-off again before the unsolicited fix arrives.
    ask(LocationAsk::background);
    ASSERT_TRUE(source->isBackingOff());
    std::vector<Location> heard;
    source->setFixObserver([&](const Location& l) { heard.push_back(l); });
    source->reportOnItsOwn(at(46.0, 7.0));
    EXPECT_FALSE(source->isBackingOff());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_DOUBLE_EQ(heard.front().latitude, 46.0);
    EXPECT_DOUBLE_EQ(source->lastKnownLocation()->latitude, 46.0);
}

TEST(LocationSourceTest, OnlyAnUndeterminedStatusChangesOnRequest)
{
    struct Case {
        AuthorizationStatus before, access, after;
    };
    // Only a notDetermined status takes the access asked for. A denied status and an
    // already-granted one stay as they were, yet every call is still counted.
    const Case cases[] = {
        {AuthorizationStatus::notDetermined, AuthorizationStatus::authorizedWhenInUse,
         AuthorizationStatus::authorizedWhenInUse},
        {AuthorizationStatus::notDetermined, AuthorizationStatus::authorizedAlways, AuthorizationStatus::authorizedAlways},
        {AuthorizationStatus::denied, AuthorizationStatus::authorizedWhenInUse, AuthorizationStatus::denied},
        {AuthorizationStatus::authorizedWhenInUse, AuthorizationStatus::authorizedAlways,
         AuthorizationStatus::authorizedWhenInUse},
    };
    for (const auto& c : cases) {
        FixedLocationSource source(at(0, 0), c.before);
        source.requestAuthorization(c.access);
        EXPECT_EQ(source.authorizationStatus(), c.after);
        EXPECT_EQ(source.authorizationRequestCount(), 1);
    }
}

TEST(NmeaLocationSourceTest, ReplaysTheTrackAndKeepsItsLastPosition)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("walk.nmea"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Three fixes 0.1 s apart by the sentences' own clock, each a little further north and east.
    file.write(rmc("00.00", "4123.1060", "00210.4040"));
    file.write(rmc("00.10", "4123.2060", "00210.5040"));
    file.write(rmc("00.20", "4123.3060", "00210.6040"));
    file.close();

    auto source = std::make_shared<NmeaLocationSource>(path);
    Outcome first;
    request(*source, first);
    ASSERT_TRUE(runMainLoopUntil([&] { return first.fixes > 0; }));
    EXPECT_NEAR(first.location->latitude, 41.3851, 1e-6);
    EXPECT_NEAR(first.location->longitude, 2.1734, 1e-6);
    // The first fix carries the time written in the sentence, not the time the file was read.
    EXPECT_EQ(first.location->timestamp, QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC));

    // The replay moves on by the track's own clock and stays at its end.
    const double lastLatitude = 41.0 + 23.3060 / 60.0;
    std::optional<Location> latest;
    bool pending = false;
    // Keeps exactly one request outstanding, issuing a new one each time the previous one ends,
    // until a fix at the last latitude arrives. Without pending, every turn of the loop would add
    // another request.
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            if (latest && std::abs(latest->latitude - lastLatitude) < 1e-6)
                return true;
            if (!pending) {
                pending = true;
                source->requestLocation(
                    2000,
                    [&](const Location& l) {
                        latest = l;
                        pending = false;
                    },
                    [&](const LocationError&, const std::optional<Location>&) { pending = false; });
            }
            return false;
        }));
    // The replay stays at its last sentence, 200 ms after the first, rather than wrapping back to
    // the start.
    EXPECT_EQ(latest->timestamp, QDateTime(QDate(2026, 12, 14), QTime(12, 0, 0, 200), Qt::UTC));
}

TEST(NmeaLocationSourceTest, AMissingFileFailsEveryRequest)
{
    auto source = std::make_shared<NmeaLocationSource>(QStringLiteral("/nonexistent/track.nmea"));
    Outcome out;
    request(*source, out);
    ASSERT_TRUE(runMainLoopUntil([&] { return out.failures > 0; }));
    // A file that cannot be opened fails with unavailable, not with a time-out.
    EXPECT_EQ(out.error->code, LocationError::Code::unavailable);
}

TEST(LocationSourcesTest, TheCommandLinePicksTheSource)
{
    // Clears any choice left by an earlier test, so makeDefault starts from the system source.
    LocationSources::resetForTesting();
    EXPECT_TRUE(dynamic_cast<SystemLocationSource*>(LocationSources::makeDefault().get()));

    // configure returns an empty optional when it accepts the arguments. A leading program name
    // does not stop the option from being found.
    ASSERT_FALSE(LocationSources::configure({QStringLiteral("player"), QStringLiteral("--location"),
                                             QStringLiteral("41.5,-2.25")}));
    auto fixed = std::dynamic_pointer_cast<FixedLocationSource>(LocationSources::makeDefault());
    ASSERT_TRUE(fixed);
    EXPECT_DOUBLE_EQ(fixed->location().latitude, 41.5);
    EXPECT_DOUBLE_EQ(fixed->location().longitude, -2.25);

    // A later configure replaces the earlier fixed choice.
    ASSERT_FALSE(LocationSources::configure({QStringLiteral("--location-nmea"), QStringLiteral("/tmp/walk.nmea")}));
    EXPECT_TRUE(dynamic_cast<NmeaLocationSource*>(LocationSources::makeDefault().get()));
    LocationSources::resetForTesting();
}

TEST(LocationSourcesTest, MalformedValuesAreRefusedAndChangeNothing)
{
    LocationSources::resetForTesting();
    // Cleared first, so the test can show that the refused --geocoder value leaves the address
    // unset.
    Geocoder::setServiceAddress(std::nullopt);
    // Refused cases: an option without its value, a single coordinate, non-numeric coordinates, a
    // latitude of 91 (past the pole), and an ftp address for the geocoder.
    const QStringList bad[] = {
        {QStringLiteral("--location")},
        {QStringLiteral("--location"), QStringLiteral("41.5")},
        {QStringLiteral("--location"), QStringLiteral("north,south")},
        {QStringLiteral("--location"), QStringLiteral("91,0")},
        {QStringLiteral("--location-nmea")},
        {QStringLiteral("--geocoder"), QStringLiteral("ftp://example.org/reverse")},
    };
    for (const auto& arguments : bad) {
        EXPECT_TRUE(LocationSources::configure(arguments).has_value()) << arguments.join(' ').toStdString();
        // After each refusal the default is still the system source, so a bad argument changes
        // nothing.
        EXPECT_TRUE(dynamic_cast<SystemLocationSource*>(LocationSources::makeDefault().get()));
    }
    EXPECT_FALSE(Geocoder::serviceAddress());

    ASSERT_FALSE(LocationSources::configure({QStringLiteral("--geocoder"), QStringLiteral("http://127.0.0.1:9/reverse")}));
    EXPECT_EQ(Geocoder::serviceAddress(), QUrl(QStringLiteral("http://127.0.0.1:9/reverse")));
    // Cleared again so later tests see no geocoder address.
    Geocoder::setServiceAddress(std::nullopt);
}

// One source for the run: a track replays once for every asker, and an asker
// that comes late finds the last fix at once.
TEST(LocationSourcesTest, TheRunHasOneSource)
{
    QTemporaryDir dir;
    const QString track = dir.filePath(QStringLiteral("walk.nmea"));
    {
        QFile file(track);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A single fix at 45 degrees 0 minutes N, 7 degrees 0 minutes E.
        file.write(rmc("00.000", "4500.000", "00700.000"));
    }
    ASSERT_FALSE(LocationSources::configure({QStringLiteral("--location-nmea"), track}));
    const auto source = LocationSources::shared();
    EXPECT_TRUE(dynamic_cast<NmeaLocationSource*>(source.get()));
    // shared() hands back the same object on each call until configure changes the choice.
    EXPECT_EQ(LocationSources::shared(), source);
    Outcome out;
    request(*source, out);
    ASSERT_TRUE(runMainLoopUntil([&] { return out.fixes > 0; }));
    // The fix stays on the shared source, so a later asker finds lastKnownLocation already set.
    EXPECT_TRUE(LocationSources::shared()->lastKnownLocation().has_value());

    // A new choice of source (a new run) brings a new one.
    ASSERT_FALSE(LocationSources::configure({QStringLiteral("--location"), QStringLiteral("1,2")}));
    EXPECT_NE(LocationSources::shared(), source);
    LocationSources::resetForTesting();
}

namespace {

// A positioning service whose user has refused access, until told otherwise.
class ConsentingService : public QGeoPositionInfoSource {
public:
    ConsentingService() : QGeoPositionInfoSource(nullptr) {}
    bool granted = false;
    int asked = 0;
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    // Reports AccessError while granted is false, so the source sees the refusal when it checks.
    Error error() const override { return granted ? NoError : AccessError; }
    void startUpdates() override {}
    void stopUpdates() override {}
    void requestUpdate(int) override
    {
        ++asked;
        // granted is read when the ask is made, not when the answer runs, so flipping it affects
        // only asks made afterwards.
        const bool now = granted;
        // The posted answer captures this, so the service must outlive it.
        DispatchQueue::main().async([this, now] {
            if (!now) {
                emit errorOccurred(AccessError);
                return;
            }
            emit positionUpdated(QGeoPositionInfo(QGeoCoordinate(45, 7), QDateTime::currentDateTimeUtc()));
        });
    }
};

} // namespace

// Access refused and later granted (in the system's settings) takes effect
// without a restart: the service is asked again now and then.
TEST(SystemLocationSourceTest, AccessGrantedAfterARefusalTakesEffect)
{
    // The factory records the service it makes, so the test can flip granted and read asked.
    ConsentingService* service = nullptr;
    auto source = std::make_shared<SystemLocationSource>(
        [&service] { return service = new ConsentingService; }, 50);
    source->requestAuthorization(AuthorizationStatus::authorizedWhenInUse);
    Outcome refused;
    request(*source, refused);
    ASSERT_TRUE(runMainLoopUntil([&] { return refused.failures > 0; }));
    EXPECT_EQ(refused.error->code, LocationError::Code::denied);
    // The AccessError answer turns the status to denied.
    EXPECT_EQ(source->authorizationStatus(), AuthorizationStatus::denied);
    // Still refused: asked again now and then, yet the refusal stands.
    ASSERT_TRUE(runMainLoopUntil([&] { return service->asked >= 3; }));
    EXPECT_EQ(source->authorizationStatus(), AuthorizationStatus::denied);

    service->granted = true;
    // Once access is granted, a later re-ask made by the source succeeds and turns the status to
    // authorized with no new request from the test. That same re-ask leaves a fix in
    // lastKnownLocation.
    ASSERT_TRUE(runMainLoopUntil([&] { return isAuthorized(source->authorizationStatus()); }));
    EXPECT_TRUE(source->lastKnownLocation().has_value());
    Outcome fix;
    request(*source, fix);
    ASSERT_TRUE(runMainLoopUntil([&] { return fix.fixes > 0; }));
    // The latitude comes from the coordinate that ConsentingService reports.
    EXPECT_DOUBLE_EQ(fix.location->latitude, 45);
}

namespace {

// A service in a void: each request times out, and a position it finds later
// is told only to a listener, as a real one tells nobody who has no request out.
class QuietService : public QGeoPositionInfoSource {
public:
    QuietService() : QGeoPositionInfoSource(nullptr) {}
    // Set by startUpdates and cleared by stopUpdates. found() reports a position only while this
    // is true.
    bool updating = false;
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return NoError; }
    void startUpdates() override { updating = true; }
    void stopUpdates() override { updating = false; }
    void requestUpdate(int) override
    {
        // Every single request ends in a time-out, so the first request fails and the back-off
        // begins.
        DispatchQueue::main().async([this] { emit errorOccurred(UpdateTimeoutError); });
    }
    void found()
    {
        if (updating)
            emit positionUpdated(QGeoPositionInfo(QGeoCoordinate(45, 7), QDateTime::currentDateTimeUtc()));
    }
};

} // namespace

// The first fix after a void ends the wait as it comes while a screen that
// needs the position listens, and the service stops reporting once none does.
TEST(SystemLocationSourceTest, AFixAfterAVoidIsHeardWhileAScreenListens)
{
    QuietService* service = nullptr;
    auto source = std::make_shared<SystemLocationSource>([&service] { return service = new QuietService; });
    source->requestAuthorization(AuthorizationStatus::authorizedWhenInUse);
    std::vector<Location> heard;
    source->setFixObserver([&heard](const Location& l) { heard.push_back(l); });
    Outcome failed;
    request(*source, failed);
    ASSERT_TRUE(runMainLoopUntil([&] { return failed.failures > 0; }));
    ASSERT_TRUE(source->isBackingOff());
    {
        // Two Listening objects are alive together. The one fix heard shows updates were on while
        // they lived, and that two listeners still deliver it to the observer once.
        LocationSource::Listening map(source);
        LocationSource::Listening list(source);
        service->found();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_DOUBLE_EQ(heard.front().latitude, 45);
        EXPECT_FALSE(source->isBackingOff());
    }
    // With both Listening objects destroyed, stopUpdates has been called.
    EXPECT_FALSE(service->updating);
}
