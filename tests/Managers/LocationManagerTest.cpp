/*
 * Tests the shared LocationManager by posting "LocationUsageNotification" notices and then
 * checking the location and placemark notifications it sends, the log, and its current and
 * freshest fixes. The fixture resets the singleton and installs a clock that reads `now`, so
 * advance() moves the manager's time for throttling and back-off without any waiting. It also
 * installs a FixedLocationSource and points the geocoder at a local test server. notice() posts a
 * notice and drains the main queue, so the manager's queued reaction has happened before each
 * assertion. HeldSource keeps every request open until the test fails or fulfils it, which lets
 * the back-off tests count the requests that were started.
 */
#include "Managers/LocationManager.h"
#include "Utils/LocationUsage.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Location/FixedLocationSource.h"
#include "Platform/Location/NmeaLocationSource.h"
#include "support/GeocodingServer.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

using namespace player;
using platform::AuthorizationStatus;
using platform::Location;

namespace {

// Base time for the injected clock. Every offset the tests apply, and every fix timestamp used to
// order fixes by age, is measured from it.
const QDateTime start(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);

// Fills only latitude, longitude and timestamp; a timestamp left out stays a default-constructed
// QDateTime.
Location at(double lat, double lon, QDateTime timestamp = {})
{
    Location l;
    l.latitude = lat;
    l.longitude = lon;
    l.timestamp = timestamp;
    return l;
}

// A source that keeps each request until the test answers it.
class HeldSource : public platform::LocationSource {
public:
    // Starts as authorizedWhenInUse, the one status for which the authorization test expects no
    // request, so a notice leads straight to start().
    HeldSource() : LocationSource(AuthorizationStatus::authorizedWhenInUse) {}
    // Incremented once per start(). The back-off tests compare it before and after a notice to see
    // whether a new request went out.
    int started = 0;
    void failAll()
    {
        // std::exchange empties held_ before any request is answered, so each held request is
        // answered exactly once. A request started while answering goes into the new list rather
        // than the one being walked.
        for (auto& request : std::exchange(held_, {}))
            request->fail({platform::LocationError::Code::unavailable, QStringLiteral("No positioning service")});
    }
    void fixAll(const Location& location)
    {
        for (auto& request : std::exchange(held_, {}))
            request->fulfil(location);
    }
    // Reports a fix through the base class's noteFix instead of through a held request, as a
    // source does when it gets a position unprompted.
    void reportOnItsOwn(const Location& location) { noteFix(location); }

protected:
    // Never answers: it only records the request, so the request stays open until failAll or
    // fixAll.
    void start(const std::shared_ptr<platform::LocationRequest>& request) override
    {
        ++started;
        held_.push_back(request);
    }

private:
    std::vector<std::shared_ptr<platform::LocationRequest>> held_;
};

class LocationManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager is a process-wide singleton, so its state from an earlier test is cleared
        // before anything else is set.
        manager().resetForTesting();
        // The lambda captures this and reads `now` on each call, so later changes to `now` reach
        // the manager.
        manager().setClock([this] { return now; });
        manager().setSource(source);
        platform::Geocoder::setServiceAddress(server.address());
        auto& center = platform::NotificationCenter::defaultCenter();
        // With the posting queue the handler runs on the thread that posts. Once any location
        // update is posted off the main thread, postedOnMain becomes false and stays false.
        center.addObserver(this, QStringLiteral("LocationUpdateNotification"), platform::ObserverQueue::posting,
                           [this](const platform::Notification&) {
                               ++locationUpdates;
                               postedOnMain = postedOnMain && platform::isMainThread();
                           });
        center.addObserver(this, QStringLiteral("PlacemarkUpdateNotification"), platform::ObserverQueue::posting,
                           [this](const platform::Notification&) { ++placemarkUpdates; });
    }
    void TearDown() override
    {
        // Runs work still queued by the test while the fixture's counters and server exist, then
        // resets the singleton for the next test.
        drain();
        manager().resetForTesting();
        // Clears the address so no later test reaches this fixture's server after it is gone.
        platform::Geocoder::setServiceAddress(std::nullopt);
    }
    static LocationManager& manager() { return LocationManager::sharedInstance(); }

    // `again`: a shown screen's re-ask, which the source paces after failures.
    void notice(const std::optional<QString>& consumer = QStringLiteral("test"), bool again = false)
    {
        // With consumer set to nullopt the key is left out, and the manager then logs "-" as the
        // consumer.
        QVariantMap info;
        if (consumer)
            info.insert(QStringLiteral("consumer"), *consumer);
        // The againKey flag marks a re-ask from a screen that is already shown; the source paces
        // these after failures, while plain notices are not paced that way.
        if (again)
            info.insert(LocationUsage::againKey, true);
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("LocationUsageNotification"), info);
        // Drains so the manager's handling of the notice is finished before the caller checks
        // anything.
        drain();
    }
    // Runs what is already queued on the main queue.
    static void drain()
    {
        // ASSERT_TRUE inside a void helper returns only from drain, not from the test. A timeout
        // records a failure, but the test carries on.
        bool drained = false;
        platform::DispatchQueue::main().async([&] { drained = true; });
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return drained; }));
    }
    // Moves only the injected clock; no real time passes.
    void advance(int ms) { now = now.addMSecs(ms); }

    testsupport::TestHome home;
    testsupport::GeocodingServer server;
    // Default source with a fixed position. The tests match these exact coordinates against the
    // rounded values in the log.
    std::shared_ptr<platform::FixedLocationSource> source =
        std::make_shared<platform::FixedLocationSource>(at(41.3851, 2.1734));
    QDateTime now = start;
    // Atomic because the observer runs on whichever thread posts, which is a worker thread in the
    // loader test.
    std::atomic<int> locationUpdates{0};
    std::atomic<int> placemarkUpdates{0};
    std::atomic<bool> postedOnMain{true};
};

} // namespace

TEST_F(LocationManagerTest, AcceptsOneNoticeInTwoSeconds)
{
    testsupport::LogCapture log;
    // Accepted offsets are 0, 2500 and 4501. Notices at 1000 and 2000 fall within two seconds of
    // 0, and 2000 is still rejected, so a gap must exceed 2000 ms. 4500 is exactly 2000 after 2500
    // and is rejected; 4501 is accepted.
    const std::pair<int, bool> notices[] = {{0, true},     {1000, false}, {2000, false},
                                            {2500, true},  {4500, false}, {4501, true}};
    int accepted = 0;
    for (const auto& [offset, accepts] : notices) {
        now = start.addMSecs(offset);
        notice();
        accepted += accepts ? 1 : 0;
        // The log count must rise only on accepted notices; streaming offset names the failing
        // notice.
        EXPECT_EQ(log.count(QStringLiteral("Location usage needed by test")), accepted) << offset;
    }
    // Three accepted notices give three announced fixes from the fixed source.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return locationUpdates == 3; }));
}

TEST_F(LocationManagerTest, TheConsumerIsLogged)
{
    testsupport::LogCapture log;
    notice(std::nullopt);
    // Each notice is 3 s after the last, past the two-second window, so all three are accepted.
    advance(3000);
    // A notice whose info has only an unrelated key is still accepted and logged with "-", just
    // like one with no info at all.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("LocationUsageNotification"),
                                                       {{QStringLiteral("other"), 1}});
    drain();
    advance(3000);
    notice(QStringLiteral("Beacon external trigger"));
    EXPECT_EQ(log.messages().filter(QStringLiteral("Location usage needed by ")),
              (QStringList{"Location usage needed by -", "Location usage needed by -",
                           "Location usage needed by Beacon external trigger"}));
}

TEST_F(LocationManagerTest, AFixIsAnnouncedAndItsPlaceFollows)
{
    testsupport::LogCapture log;
    server.answerPlace(QStringLiteral("Sitges"));
    notice();
    // The place is announced after the fix, so waiting for the placemark means both have arrived.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return placemarkUpdates == 1; }));
    EXPECT_EQ(locationUpdates, 1);
    EXPECT_TRUE(postedOnMain);
    EXPECT_DOUBLE_EQ(manager().currentLocation()->latitude, 41.3851);
    EXPECT_EQ(manager().currentPlacemark()->locality, QStringLiteral("Sitges"));
    // Coordinates are logged rounded to two decimals: 41.3851 gives 41.39 and 2.1734 gives 2.17.
    EXPECT_TRUE(log.contains(QStringLiteral("Retrieved location: 41.39,2.17")));
    EXPECT_TRUE(log.contains(QStringLiteral("Retrieved placemark: Sitges")));
    // Positions are personal data: never in full in the log.
    EXPECT_FALSE(log.contains(QStringLiteral("41.3851")));
    EXPECT_FALSE(log.contains(QStringLiteral("2.1734")));

    // A failed lookup is announced too and keeps the place found before.
    server.answer(500, "{}");
    // Moves past the two-second window so the second notice is accepted.
    advance(3000);
    notice();
    // The failed lookup still raises the placemark count to 2, while the stored locality stays
    // Sitges.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return placemarkUpdates == 2; }));
    EXPECT_EQ(locationUpdates, 2);
    EXPECT_EQ(manager().currentPlacemark()->locality, QStringLiteral("Sitges"));
    EXPECT_TRUE(log.contains(QStringLiteral("The geocoding service failed (HTTP 500)")));
}

TEST_F(LocationManagerTest, WithoutAGeocodingServiceThePlaceStaysAbsent)
{
    platform::Geocoder::setServiceAddress(std::nullopt);
    notice();
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return locationUpdates == 1; }));
    // Drains after the fix is announced, so any placemark work queued behind it would have run
    // before the zero checks.
    drain();
    EXPECT_EQ(placemarkUpdates, 0);
    EXPECT_FALSE(manager().currentPlacemark());
    EXPECT_EQ(server.hits(), 0);
}

TEST_F(LocationManagerTest, ANewerFixIsNotReplacedByAnOlderOneThatArrivesLater)
{
    testsupport::LogCapture log;
    platform::Geocoder::setServiceAddress(std::nullopt);
    // The notice's request is made with this fix, stamped at start, and is answered only after 200
    // ms.
    source->setLocation(at(1.0, 1.0, start));
    source->setResponseDelay(200);
    notice();
    // A screen's own request, answered first with a newer fix.
    source->setLocation(at(2.0, 2.0, start.addSecs(3)));
    source->setResponseDelay(0);
    bool answered = false;
    manager().getLocation([&](const auto&, const auto&) { answered = true; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return answered; }));
    EXPECT_DOUBLE_EQ(manager().currentLocation()->latitude, 2.0);
    // The delayed older fix arrives only after the newer one, and the manager drops it with this
    // log line.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return log.contains(QStringLiteral("Ignored a position older")); }));
    EXPECT_DOUBLE_EQ(manager().currentLocation()->latitude, 2.0);
    // Zero: the notice's fix was the one dropped, and a getLocation answer is not announced.
    EXPECT_EQ(locationUpdates, 0);
}

// A map or another screen that asks the source itself gets a newer fix than
// the announced position: the freshest fix is that one, never an older one.
TEST_F(LocationManagerTest, TheFreshestFixIsTheNewestTheSourceGaveWhoeverAsked)
{
    platform::Geocoder::setServiceAddress(std::nullopt);
    EXPECT_FALSE(manager().freshestLocation());
    source->setLocation(at(1.0, 1.0, start));
    notice();
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return locationUpdates == 1; }));
    EXPECT_DOUBLE_EQ(manager().freshestLocation()->latitude, 1.0);

    // Asks the source directly, not through the manager. The manager still sees the fix for
    // freshestLocation, while currentLocation keeps the announced one.
    const auto askDirectly = [&](const Location& fix) {
        source->setLocation(fix);
        bool answered = false;
        source->requestLocation(5000, [&](const Location&) { answered = true; }, {});
        return platform::runMainLoopUntil([&] { return answered; });
    };
    ASSERT_TRUE(askDirectly(at(2.0, 2.0, start.addSecs(5))));
    EXPECT_DOUBLE_EQ(manager().currentLocation()->latitude, 1.0);
    EXPECT_DOUBLE_EQ(manager().freshestLocation()->latitude, 2.0);
    // The source's latest answer is now stamped 5 s before the announced fix. Freshest falls back
    // to the announced fix at latitude 1.0, even though a fix at +5 s was seen before.
    ASSERT_TRUE(askDirectly(at(3.0, 3.0, start.addSecs(-5))));
    EXPECT_DOUBLE_EQ(manager().freshestLocation()->latitude, 1.0);
}

// Without a positioning service every request fails. The service asks again
// only once its request has ended, and after each failure waits twice as
// long, up to five minutes, until a fix comes: an hour of a screen asking
// every ten seconds makes 16 requests, not 360.
TEST_F(LocationManagerTest, AFailingServiceIsAskedAgainOnlyAfterItsAnswerAndEverLessOften)
{
    testsupport::LogCapture log;
    platform::Geocoder::setServiceAddress(std::nullopt);
    auto held = std::make_shared<HeldSource>();
    manager().setSource(held);
    notice();
    // The first notice starts the one request that failAll will later fail.
    ASSERT_EQ(held->started, 1);
    advance(3000);
    notice();
    EXPECT_EQ(held->started, 1) << "a second request while the first is out";
    // Re-asks as a shown screen does, so failures pace it.
    const auto again = [&] { notice(QStringLiteral("test"), true); };
    held->failAll();
    drain();

    std::vector<qint64> waits;
    QDateTime asked = now;
    int requests = held->started;
    // Re-asks every 10 s for an hour of clock time. A wait is measured only in these 10 s steps,
    // from one started request to the next.
    while (now < start.addSecs(3600)) {
        advance(10000);
        again();
        // A re-ask held back by the wait starts nothing and is not recorded.
        if (held->started == requests)
            continue;
        requests = held->started;
        waits.push_back(asked.secsTo(now));
        asked = now;
        held->failAll();
        drain();
    }
    ASSERT_GE(waits.size(), 7u);
    EXPECT_EQ(std::vector<qint64>(waits.begin(), waits.begin() + 7),
              (std::vector<qint64>{10, 20, 40, 80, 160, 300, 300}));
    // Requests start at 3 s, then at 13, 33, 73, 153 and 313 s, then every 300 s from 613 to 3313
    // s. That makes 1 + 5 + 10 = 16; the last re-ask, at 3603 s, is only 290 s after 3313.
    EXPECT_EQ(requests, 16);
    // Re-asks held back by the wait log nothing, so each usage line matches one started request.
    EXPECT_EQ(log.count(QStringLiteral("Location usage needed by test")), requests);
    EXPECT_EQ(log.count(QStringLiteral("No positioning service")), requests);

    // A fix ends the waiting: the next notice after the two seconds asks
    // again, and a failure after it waits the shortest time.
    advance(300000);
    // 300 s after the last failure, this re-ask is past any wait.
    again();
    ASSERT_EQ(held->started, ++requests);
    held->fixAll(at(1, 1));
    drain();
    EXPECT_EQ(locationUpdates, 1);
    // 2.5 s after the fix, outside the two-second window, and the fix has ended the back-off, so
    // this re-ask starts a request.
    advance(2500);
    again();
    ASSERT_EQ(held->started, ++requests);
    held->failAll();
    drain();
    // After 9 s of the new wait nothing starts; at 10 s, two steps below, a request does, so the
    // wait is back to its shortest.
    advance(9000);
    again();
    EXPECT_EQ(held->started, requests);
    advance(1000);
    again();
    EXPECT_EQ(held->started, requests + 1);
    // Fails the last request so none is left open when the test ends.
    held->failAll();
}

// In the wait after a failed request, a screen the user has just opened is
// answered at once, and a fix the source has on its own is announced at once.
TEST_F(LocationManagerTest, AScreenJustShownAndAFixOfTheSourcesOwnAreTakenInTheWait)
{
    platform::Geocoder::setServiceAddress(std::nullopt);
    auto held = std::make_shared<HeldSource>();
    manager().setSource(held);
    notice();
    held->failAll();
    drain();
    advance(3000);
    // A re-ask 3 s after the failure falls inside the wait and starts nothing.
    notice(QStringLiteral("test"), true);
    ASSERT_EQ(held->started, 1) << "a re-ask in the wait";

    // A plain notice at the same clock time still starts a request.
    notice();
    ASSERT_EQ(held->started, 2) << "a screen just shown";
    // Fix stamped 3 s after start. It is announced and becomes the current location.
    held->fixAll(at(1, 1, start.addSecs(3)));
    drain();
    EXPECT_EQ(locationUpdates, 1);
    EXPECT_DOUBLE_EQ(manager().currentLocation()->latitude, 1.0);

    advance(3000);
    // A notice 3 s later starts request 3, which then fails, opening a new wait.
    notice();
    held->failAll();
    drain();
    // An unprompted fix during that wait is announced at once.
    held->reportOnItsOwn(at(2, 2, start.addSecs(9)));
    drain();
    EXPECT_EQ(locationUpdates, 2);
    EXPECT_DOUBLE_EQ(manager().currentLocation()->latitude, 2.0);
    // Fixes while the service's own requests answer keep their pace.
    held->reportOnItsOwn(at(3, 3, start.addSecs(10)));
    drain();
    // Still 2: the second unprompted fix, one second later, is not announced.
    EXPECT_EQ(locationUpdates, 2);
    advance(3000);
    notice(QStringLiteral("test"), true);
    // A re-ask 3 s later is not held back, because the unprompted fix ended the wait.
    EXPECT_EQ(held->started, 4) << "the fix ended the wait";
    held->failAll();
}

TEST_F(LocationManagerTest, AuthorizationIsAskedOnlyWhenNotInForce)
{
    struct Case {
        AuthorizationStatus before;
        int requests;
        AuthorizationStatus after;
    };
    // Only authorizedWhenInUse skips the request. notDetermined makes one request and ends as
    // authorizedWhenInUse. authorizedAlways also makes one request and keeps its status.
    const Case cases[] = {{AuthorizationStatus::authorizedWhenInUse, 0, AuthorizationStatus::authorizedWhenInUse},
                          {AuthorizationStatus::notDetermined, 1, AuthorizationStatus::authorizedWhenInUse},
                          {AuthorizationStatus::authorizedAlways, 1, AuthorizationStatus::authorizedAlways}};
    platform::Geocoder::setServiceAddress(std::nullopt);
    for (const auto& c : cases) {
        manager().resetForTesting();
        // After the reset the clock is installed again, as SetUp does.
        manager().setClock([this] { return now; });
        auto own = std::make_shared<platform::FixedLocationSource>(at(1, 1), c.before);
        manager().setSource(own);
        // The counter carries over between cases, so each case waits for one update past its own
        // baseline.
        const int updates = locationUpdates;
        notice();
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return locationUpdates == updates + 1; }));
        EXPECT_EQ(own->authorizationRequestCount(), c.requests);
        EXPECT_EQ(own->authorizationStatus(), c.after);
    }
}

TEST_F(LocationManagerTest, WithoutAccessNothingIsStoredOrAnnounced)
{
    testsupport::LogCapture log;
    // Denied access: the notice must neither store nor announce a fix.
    source->setAuthorizationStatus(AuthorizationStatus::denied);
    notice();
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return log.contains(QStringLiteral("Location access is denied")); }));
    EXPECT_FALSE(manager().currentLocation());
    EXPECT_EQ(locationUpdates, 0);

    std::optional<LocationServiceError> error;
    bool answered = false;
    // A one-shot request under denied access.
    manager().getLocation([&](const std::optional<Location>& location, const std::optional<LocationServiceError>& e) {
        answered = true;
        EXPECT_FALSE(location);
        error = e;
    });
    // Refused at once, without asking the source.
    EXPECT_TRUE(answered);
    ASSERT_TRUE(error);
    // The error variant holds the authorization alternative rather than a source error.
    EXPECT_TRUE(std::holds_alternative<LocationAuthorizationError>(*error));
}

TEST_F(LocationManagerTest, OneShotRequestsAnnounceNothing)
{
    std::optional<platform::LocationError> placeError;
    bool answered = false;
    // No location is known yet, so the lookup ends at once with missingData and the geocoding
    // server is never called.
    manager().getPlacemark([&](const std::optional<platform::Placemark>& p, const std::optional<platform::LocationError>& e) {
        answered = true;
        EXPECT_FALSE(p);
        placeError = e;
    });
    ASSERT_TRUE(answered);
    ASSERT_TRUE(placeError);
    EXPECT_EQ(placeError->code, platform::LocationError::Code::missingData);
    EXPECT_EQ(server.hits(), 0);

    std::optional<Location> got;
    // A one-shot fix is stored as the current location, although it is not announced.
    manager().getLocation([&](const std::optional<Location>& l, const std::optional<LocationServiceError>&) { got = l; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return got.has_value(); }));
    EXPECT_DOUBLE_EQ(manager().currentLocation()->longitude, 2.1734);

    server.answerPlace(QStringLiteral("Sitges"));
    bool placed = false;
    manager().getPlacemark([&](const std::optional<platform::Placemark>& p, const std::optional<platform::LocationError>&) {
        placed = p.has_value();
    });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return placed; }));
    EXPECT_EQ(manager().currentPlacemark()->locality, QStringLiteral("Sitges"));

    // A lookup that finds nothing clears the place.
    server.answer(200, R"({"error":"Unable to geocode"})");
    bool cleared = false;
    manager().getPlacemark([&](const std::optional<platform::Placemark>& p, const std::optional<platform::LocationError>& e) {
        // Counts as cleared only when neither a place nor an error is returned.
        cleared = !p && !e;
    });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return cleared; }));
    EXPECT_FALSE(manager().currentPlacemark());
    // Drains so any late announcement would be counted before the zero checks.
    drain();
    EXPECT_EQ(locationUpdates, 0);
    EXPECT_EQ(placemarkUpdates, 0);
}

TEST_F(LocationManagerTest, NoticesFromTheLoaderThreadAreHandledOnTheMainThread)
{
    platform::Geocoder::setServiceAddress(std::nullopt);
    std::atomic<bool> posted{false};
    // Posts the notice from a worker thread. The observer runs on the posting thread, so
    // postedOnMain shows where the manager posts its own update.
    platform::DispatchQueue::global().async([&] {
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("LocationUsageNotification"),
                                                           {{QStringLiteral("consumer"), QStringLiteral("loader")}});
        posted = true;
    });
    // The main thread may handle the notice before the loader's thread goes on.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return locationUpdates == 1 && posted; }));
    // Still true: the update was posted on the main thread even though the notice came from a
    // worker.
    EXPECT_TRUE(postedOnMain);
}

TEST_F(LocationManagerTest, AnNmeaTrackFeedsThePosition)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("walk.nmea")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Two sentences 0.2 s apart, each with a different position.
    file.write("$GPRMC,120000.00,A,4123.1060,N,00210.4040,E,0.0,0.0,141226,,,A*5F\r\n"
               "$GPRMC,120000.20,A,4123.2060,N,00210.5040,E,0.0,0.0,141226,,,A*5F\r\n");
    file.close();
    platform::Geocoder::setServiceAddress(std::nullopt);
    manager().setSource(std::make_shared<platform::NmeaLocationSource>(file.fileName()));

    notice();
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return locationUpdates == 1; }));
    // The first sentence's position, 41.3851, worked out as endLatitude below works out the last
    // one.
    EXPECT_NEAR(manager().currentLocation()->latitude, 41.3851, 1e-6);

    // Later notices follow the track to its end.
    const double endLatitude = 41.0 + 23.2060 / 60.0;
    // runMainLoopUntil evaluates this predicate repeatedly. Each check that has not yet reached
    // the end moves the clock 2.5 s, past the window, and posts another notice, which advances the
    // track.
    ASSERT_TRUE(platform::runMainLoopUntil(
        [&] {
            if (std::abs(manager().currentLocation()->latitude - endLatitude) < 1e-6)
                return true;
            advance(2500);
            notice();
            return false;
        }));
    // The last sentence's time, 200 ms after the first, becomes the fix's timestamp.
    EXPECT_EQ(manager().currentLocation()->timestamp, QDateTime(QDate(2026, 12, 14), QTime(12, 0, 0, 200), Qt::UTC));
}
