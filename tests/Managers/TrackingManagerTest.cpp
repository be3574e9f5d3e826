/*
 * Checks that the shared TrackingManager splits a "type;value" message and passes each event to
 * every registered tracker. RecordingTracker writes each call it gets as one line into a list that
 * the test owns. The fixture resets the singleton before and after each test, so trackers added by
 * one test never reach the next. The last test checks the statistics registration key, which is
 * built from the App singleton's id.
 */
#include "Managers/StatisticsManager.h"
#include "Managers/TrackingManager.h"
#include "Model/App.h"

#include <gtest/gtest.h>

using namespace player;

namespace {

// Records instead of sending. Each call appends one line prefixed by name_ to the shared log, so a
// single list shows which tracker saw which event and in what order.
class RecordingTracker : public Tracker {
public:
    explicit RecordingTracker(QString name, QStringList* log) : name_(std::move(name)), log_(log) {}
    void track(const QString& type, const QString& value) override
    {
        log_->append(name_ + QStringLiteral(" track [") + type + QStringLiteral("][") + value + QLatin1Char(']'));
    }
    void autoTrack(const QString& type, const QString& key, const QString& value) override
    {
        log_->append(name_ + QStringLiteral(" auto [") + type + QStringLiteral("][") + key + QStringLiteral("][")
                     + value + QLatin1Char(']'));
    }

private:
    QString name_;
    // Not owned. The test's list is written through this pointer, so no tracking call may reach
    // the tracker after that list is gone.
    QStringList* log_;
};

class TrackingManagerTest : public ::testing::Test {
protected:
    void SetUp() override { TrackingManager::sharedInstance().resetForTesting(); }
    void TearDown() override { TrackingManager::sharedInstance().resetForTesting(); }
};

TEST_F(TrackingManagerTest, TrackMessageSplitsIntoTypeAndValue)
{
    QStringList log;
    TrackingManager::sharedInstance().add(std::make_shared<RecordingTracker>(QStringLiteral("t"), &log));
    // Only the first two ';'-separated fields count, so "a;b;c" gives type a and an empty value. A
    // missing or empty part becomes an empty field, and a null message gives two empty fields.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Buy;Red shoes"), QStringLiteral("t track [Buy][Red shoes]")},
        {QStringLiteral("Buy"), QStringLiteral("t track [Buy][]")},
        {QStringLiteral("a;b;c"), QStringLiteral("t track [a][]")},
        {QStringLiteral(";value"), QStringLiteral("t track [][value]")},
        {QStringLiteral("type;"), QStringLiteral("t track [type][]")},
        {QString(), QStringLiteral("t track [][]")},
    };
    for (const auto& [message, expected] : cases) {
        log.clear();
        TrackingManager::sharedInstance().track(message);
        EXPECT_EQ(log, QStringList{expected}) << message.toStdString();
    }
}

TEST_F(TrackingManagerTest, EventsReachEveryTrackerInOrderAndTwiceWhenAddedTwice)
{
    QStringList log;
    auto first = std::make_shared<RecordingTracker>(QStringLiteral("1"), &log);
    auto second = std::make_shared<RecordingTracker>(QStringLiteral("2"), &log);
    auto& manager = TrackingManager::sharedInstance();
    // With no trackers registered, both kinds of event are dropped and nothing is logged.
    manager.track(QStringLiteral("nobody;listens"));
    manager.autoTrack(QStringLiteral("Open Section"), QStringLiteral("Section Name"), QStringLiteral("Home"));
    EXPECT_TRUE(log.isEmpty());

    manager.add(first);
    manager.add(second);
    // Adding the same tracker twice is not deduplicated. Delivery follows insertion order, so
    // tracker 1 receives the event first and again last.
    manager.add(first);
    manager.autoTrack(QStringLiteral("Open Section"), QStringLiteral("Section Name"), QStringLiteral("Home"));
    EXPECT_EQ(log, (QStringList{QStringLiteral("1 auto [Open Section][Section Name][Home]"),
                                QStringLiteral("2 auto [Open Section][Section Name][Home]"),
                                QStringLiteral("1 auto [Open Section][Section Name][Home]")}));

    // clean() removes every registered tracker; the empty log below confirms it.
    manager.clean();
    log.clear();
    manager.track(QStringLiteral("x;y"));
    EXPECT_TRUE(log.isEmpty());
}

TEST(StatisticsManagerTest, RegistrationIdNamesTheApp)
{
    App::sharedInstance().resetForTesting();
    // With no app id there is no key at all. Once the id is set, it is appended to a fixed prefix,
    // so 981 gives statisticsRegistered_981.
    EXPECT_EQ(StatisticsManager::appRegistrationID(), std::nullopt);
    App::sharedInstance().setAppId(QStringLiteral("981"));
    EXPECT_EQ(StatisticsManager::appRegistrationID(), QStringLiteral("statisticsRegistered_981"));
    App::sharedInstance().resetForTesting();
}

} // namespace
