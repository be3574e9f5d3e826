/*
 * Exercises ActionManager::handle across action types: placeholder replacement on a copy of the
 * action, how back and filter pick and order their subscribers, unsubscribing from inside a
 * handler, assignment through set, location and tracking notifications, toasts, audio playback and
 * beacon triggers. Every test works on shared singletons, so SetUp and TearDown reset the loaded
 * model, variables, tracking, the audio backend and the notification service. SetUp also builds a
 * visible window whose navigation stack holds one top screen and hands that stack to
 * SectionManager. Results are read through recording subscribers, the EventRecorder added to
 * TrackingManager, the fake audio backend, captured log lines and notification-center observers.
 */
#include "Managers/ActionManager.h"

#include "Constants/Constants.h"
#include "Controllers/SectionNavigationController.h"
#include "Managers/AudioManager.h"
#include "Managers/BeaconManager.h"
#include "Managers/ExternalTriggerManager.h"
#include "Managers/GlobalVariablesManager.h"
#include "Managers/SectionManager.h"
#include "Managers/TrackingManager.h"
#include "Managers/VariableManager.h"
#include "Model/App.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Location/SimulatedBeaconSource.h"
#include "Platform/Media/FakeAudioBackend.h"
#include "Platform/Notifications/NotificationService.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/Window.h"
#include "support/ActionRecorders.h"
#include "support/LoadedModel.h"
#include "support/LogCapture.h"
#include "support/ResourceTableLoader.h"
#include "support/TestHome.h"
#include "support/TriggerWriter.h"
#include "Utils/BinaryReader.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// Returns the text of the first Label inside the toast currently shown over host. It returns an
// empty string when no toast is showing or the toast has no label, which lets a test tell which
// view a toast appeared on.
QString toastText(const platform::View* host)
{
    const platform::View* toast = platform::Toast::current(host);
    if (!toast)
        return {};
    for (const auto& child : toast->subviews())
        if (auto* label = dynamic_cast<platform::Label*>(child.get()))
            return label->text();
    return {};
}

class ActionManagerHandleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetLoadedModel();
        VariableManager::sharedInstance().resetForTesting();
        GlobalVariablesManager::resetForTesting();
        TrackingManager::sharedInstance().resetForTesting();
        // The recorder is added after the reset so the reset cannot drop it, and every recorded
        // track action then shows up in tracker->events.
        TrackingManager::sharedInstance().add(tracker);
        // Each test gets a new fake backend, so backend->players() only lists players that test
        // created.
        backend = std::make_shared<platform::FakeAudioBackend>();
        AudioManager::resetForTesting(backend);
        platform::NotificationService::shared().resetForTesting();
        platform::NotificationService::shared().setDesktopEnabled(false);

        // The stack holds a root screen with top pushed above it, and SectionManager is given that
        // stack, so a toast without a source view appears over top's view.
        navigation = std::make_shared<SectionNavigationController>(std::make_shared<platform::ViewController>());
        navigation->pushViewController(top, false);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        SectionManager::sharedInstance().setNavigationController(navigation);
    }
    void TearDown() override
    {
        // A separate new backend is installed here, so the singleton does not keep this test's
        // backend or its players.
        AudioManager::resetForTesting(std::make_shared<platform::FakeAudioBackend>());
        platform::NotificationService::shared().resetForTesting();
        TrackingManager::sharedInstance().resetForTesting();
        VariableManager::sharedInstance().resetForTesting();
        GlobalVariablesManager::resetForTesting();
        resetLoadedModel();
    }

    static ActionManager& manager() { return ActionManager::sharedInstance(); }
    // An omitted parameter is std::nullopt, which some actions treat differently from any text.
    static void handle(ActionType type, std::optional<QString> parameter = std::nullopt)
    {
        manager().handle(makeAction(type, std::move(parameter)));
    }
    // Builds a subscriber of type T from the forwarded arguments, such as a name and a journal to
    // append to, and subscribes it to the given types. The returned shared_ptr keeps it alive for
    // the test.
    template <typename T = RecordingSubscriber, typename... Args>
    std::shared_ptr<T> subscribe(std::vector<ActionType> types, Args&&... args)
    {
        auto subscriber = std::make_shared<T>(std::forward<Args>(args)...);
        manager().subscribe(subscriber, types);
        return subscriber;
    }

    TestHome home;
    LogCapture log;
    // Member initialisers run before SetUp, so the recorder already exists when SetUp adds it to
    // TrackingManager.
    std::shared_ptr<EventRecorder> tracker = std::make_shared<EventRecorder>();
    std::shared_ptr<platform::FakeAudioBackend> backend;
    std::shared_ptr<platform::Window> window = std::make_shared<platform::Window>();
    std::shared_ptr<platform::ViewController> top = std::make_shared<platform::ViewController>();
    std::shared_ptr<SectionNavigationController> navigation;
};

} // namespace

// Subscribers receive a new action object whose {var.x} placeholders are filled in, with unset
// ones becoming "null". For example, "{var.name} {var.unset}" with var.name = Ann arrives as "Ann
// null", while the caller's action keeps its text. A set parameter is passed on unfilled, because
// its placeholder names the variable to assign.
TEST_F(ActionManagerHandleTest, WorksOnACopyWithPlaceholdersReplacedButForSet)
{
    VariableManager::sharedInstance().put("var.name", "Ann");
    auto next = subscribe({ActionType::next});
    auto switches = subscribe({ActionType::set});

    auto action = makeAction(ActionType::next, QStringLiteral("{var.name} {var.unset}"));
    manager().handle(action);
    ASSERT_EQ(next->received.size(), 1u);
    EXPECT_NE(next->received[0], action);
    EXPECT_EQ(next->received[0]->parameter, QStringLiteral("Ann null"));
    EXPECT_EQ(action->parameter, QStringLiteral("{var.name} {var.unset}"));

    handle(ActionType::set, QStringLiteral("{var.name} 1"));
    ASSERT_EQ(switches->received.size(), 1u);
    EXPECT_EQ(switches->received[0]->parameter, QStringLiteral("{var.name} 1"));

    // A null action must be ignored without a crash.
    manager().handle(nullptr);
}

// While any DataViewSubscriber is subscribed to back, only data-view subscribers receive it. Once
// it unsubscribes, the plain subscriber receives back again.
TEST_F(ActionManagerHandleTest, BackGoesToDataViewScreensAloneWhileAnyIsSubscribed)
{
    QStringList journal;
    auto web = subscribe({ActionType::back}, "web", &journal);
    auto dataView = subscribe<DataViewSubscriber>({ActionType::back}, "data view", &journal);
    handle(ActionType::back);
    EXPECT_EQ(journal, QStringList({"data view"}));

    manager().unsubscribe(dataView);
    journal.clear();
    handle(ActionType::back);
    EXPECT_EQ(journal, QStringList({"web"}));
}

TEST_F(ActionManagerHandleTest, ASubscriberMayUnsubscribeAndDispatchAgainFromItsHandler)
{
    QStringList journal;
    auto first = subscribe({ActionType::back}, "first", &journal);
    auto second = subscribe({ActionType::back}, "second", &journal);
    // The handler unsubscribes itself and then dispatches the same action again, so dispatch has
    // to cope with its subscriber list changing during the loop.
    first->onHandle = [&](const std::shared_ptr<Action>& action) {
        manager().unsubscribe(first.get());
        manager().handle(action);
    };
    handle(ActionType::back);
    // The inner dispatch reaches the one left; the outer one still goes on to it.
    EXPECT_EQ(journal, QStringList({"first", "second", "second"}));
}

// Search-box subscribers get filter first, then the others, each group in the order it subscribed.
// Subscribing list, box 1, map, box 2 gives the order box 1, box 2, list, map.
TEST_F(ActionManagerHandleTest, FilterReachesSearchBoxesBeforeTheOthers)
{
    QStringList journal;
    subscribe({ActionType::filter}, "list", &journal);
    subscribe<SearchBoxSubscriber>({ActionType::filter}, "box 1", &journal);
    subscribe({ActionType::filter}, "map", &journal);
    subscribe<SearchBoxSubscriber>({ActionType::filter}, "box 2", &journal);
    handle(ActionType::filter, QStringLiteral("x"));
    EXPECT_EQ(journal, QStringList({"box 1", "box 2", "list", "map"}));
}

// Each of these six kinds reaches every subscriber of that kind. When nobody is subscribed, a log
// line names the action.
TEST_F(ActionManagerHandleTest, SubscriberKindsReachEverySubscriberAndAreLoggedWhenNobodyTakesThem)
{
    const std::vector<ActionType> kinds = {ActionType::buy,      ActionType::unbuy, ActionType::cart,
                                           ActionType::checkout, ActionType::next,  ActionType::prev};
    // No subscriber exists yet, so only the log message results.
    handle(ActionType::cart);
    EXPECT_TRUE(log.contains("No screen or view takes the cart action now."));

    auto a = subscribe(kinds);
    auto b = subscribe(kinds);
    for (ActionType kind : kinds)
        handle(kind, QStringLiteral("p"));
    // Each subscriber received all six actions, one for each handle call and in the same order.
    for (const auto& subscriber : {a, b}) {
        ASSERT_EQ(subscriber->received.size(), kinds.size());
        for (size_t i = 0; i < kinds.size(); ++i)
            EXPECT_EQ(subscriber->received[i]->actionType, kinds[i]);
    }
}

// Without set subscribers, "{var} = value" is assigned with or without spaces around "=", and a
// setAction notification is posted. Once a subscriber is present, text without "=" goes to it
// instead: nothing is assigned and nothing is posted. Text with "=" is still assigned and posted
// without calling the subscriber.
TEST_F(ActionManagerHandleTest, SetAssignsAndPostsSetUnlessSwitchesTakeIt)
{
    int posted = 0;
    // The observer runs on the posting queue, so the count can be checked as soon as handle
    // returns.
    platform::NotificationCenter::defaultCenter().addObserver(this, Constants::Notifications::setAction,
                                                              platform::ObserverQueue::posting,
                                                              [&](const platform::Notification&) { ++posted; });
    auto& variables = VariableManager::sharedInstance();

    // Without switches a blank does not matter.
    handle(ActionType::set, QStringLiteral("{var.a} = 1"));
    EXPECT_EQ(variables.getString("var.a"), "1");
    EXPECT_EQ(posted, 1);
    // "Set" is posted even when nothing was assigned; an absent parameter does nothing.
    handle(ActionType::set, QStringLiteral("{var.a}"));
    EXPECT_EQ(posted, 2);
    handle(ActionType::set);
    EXPECT_EQ(posted, 2);

    auto switches = subscribe({ActionType::set});
    // "{var.a} 2" has no "=", so the subscriber takes it: var.a stays "1" and the posted count
    // stays 2.
    handle(ActionType::set, QStringLiteral("{var.a} 2"));
    EXPECT_EQ(switches->received.size(), 1u);
    EXPECT_EQ(variables.getString("var.a"), "1");
    EXPECT_EQ(posted, 2);

    // With "=", the action is assigned and posted even though a subscriber exists, and the
    // subscriber's received count stays at 1.
    handle(ActionType::set, QStringLiteral("{var.a}=3"));
    EXPECT_EQ(switches->received.size(), 1u);
    EXPECT_EQ(variables.getString("var.a"), "3");
    EXPECT_EQ(posted, 3);
}

// myLocation first posts a location-usage notification whose consumer is "My Location action",
// then posts the MyLocation notification with no consumer.
TEST_F(ActionManagerHandleTest, MyLocationAsksForThePositionThenAnnouncesIt)
{
    QStringList journal;
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const QString& name : {Constants::Notifications::locationUsageNotification, Constants::Notifications::myLocationAction})
        center.addObserver(this, name, platform::ObserverQueue::posting, [&](const platform::Notification& n) {
            // Each entry joins the notification name and its "consumer" user info with "|".
            journal << n.name + u'|' + n.userInfo.value("consumer").toString();
        });
    handle(ActionType::myLocation);
    EXPECT_EQ(journal, QStringList({"LocationUsageNotification|My Location action", "MyLocation|"}));
}

// A track action without a parameter records nothing. A notification action schedules nothing
// until the app has a name.
TEST_F(ActionManagerHandleTest, TrackAndNotificationNeedTheirParameterAndTheAppName)
{
    handle(ActionType::track, QStringLiteral("tap;{appId}"));
    handle(ActionType::track);
    App::sharedInstance().setAppId(QStringLiteral("42"));
    handle(ActionType::track, QStringLiteral("tap;{appId}"));
    // Two events are recorded: one from the first call and one from the third. The call without a
    // parameter adds none.
    EXPECT_EQ(tracker->events.size(), 2);
    EXPECT_EQ(tracker->events.last(), "tap|42");

    auto& notifications = platform::NotificationService::shared();
    handle(ActionType::notification, QStringLiteral("Nameless"));
    EXPECT_TRUE(notifications.pendingIdentifiers().empty());
    App::sharedInstance().setName(QStringLiteral("Shop"));
    handle(ActionType::notification, QStringLiteral("Sale"));
    handle(ActionType::notification, QStringLiteral("Sale again"));
    // The app's name is the identifier, so the second replaces the first.
    EXPECT_EQ(notifications.pendingIdentifiers(), std::vector<QString>({"Shop"}));
    // Delivery happens through the main loop, so the test runs the loop until something has been
    // delivered.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !notifications.delivered().empty(); }));
    EXPECT_EQ(notifications.delivered().back().title, "Shop");
    EXPECT_EQ(notifications.delivered().back().body, "Sale again");
}

// A toast appears over the action's sourceView when one is set, and otherwise over the top
// screen's view.
TEST_F(ActionManagerHandleTest, ToastShowsOverTheSourceViewElseOverTheTopScreen)
{
    auto source = std::make_shared<platform::View>();
    source->setFrame({0, 0, 200, 100});
    top->view()->addSubview(source);
    auto action = makeAction(ActionType::toast, QStringLiteral("Hello"));
    action->sourceView = source;
    manager().handle(action);
    EXPECT_EQ(toastText(source.get()), "Hello");

    handle(ActionType::toast, QStringLiteral("On top"));
    EXPECT_EQ(toastText(top->view().get()), "On top");
}

// The play and stop parameters are JSON with a "resource" and an optional "loop". A name that
// starts with "@" is looked up in the resource table, and any other value is used as an address.
TEST_F(ActionManagerHandleTest, PlayAndStopNameResourcesOrAddresses)
{
    QFile file(home.dataPath() + "/theme.mp3");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("sound");
    file.close();
    ASSERT_TRUE(loadResourceTable({ResourceFixture::addressed(9, "theme", "theme.mp3")}));
    auto& audio = AudioManager::sharedInstance();
    // Lists the file names of the current audio players, in the order the manager holds them.
    const auto playing = [&] {
        QStringList names;
        for (const auto& player : audio.audioPlayers())
            names << player->url().fileName();
        return names;
    };

    // Every "@" of a leading "@" goes.
    handle(ActionType::play, QStringLiteral(R"({"resource": "@@the@me", "loop": true})"));
    handle(ActionType::play, QStringLiteral(R"({"resource": "https://radio.test/live.mp3"})"));
    // A play with no "resource" starts nothing, so only two players exist.
    handle(ActionType::play, QStringLiteral(R"({"loop": true})"));
    ASSERT_EQ(playing(), QStringList({"theme.mp3", "live.mp3"}));
    // The first play asked for "loop": true, so its backend player has a nonzero loop count.
    EXPECT_NE(backend->players().at(0)->numberOfLoops(), 0);

    // Text that is not JSON starts nothing and logs a single JSON error.
    handle(ActionType::play, QStringLiteral("not json"));
    EXPECT_EQ(log.count("Could not read JSON."), 1);

    // A name that is no resource is an address: only its players stop.
    handle(ActionType::stop, QStringLiteral(R"({"resource": "beep"})"));
    // "beep" is not a resource and no player plays that address, so both players keep playing.
    EXPECT_EQ(playing().size(), 2);
    handle(ActionType::stop, QStringLiteral(R"({"resource": "@theme"})"));
    EXPECT_EQ(playing(), QStringList({"live.mp3"}));

    // An absent parameter, an empty object and unparseable "[" each stop every player. Only "["
    // logs, which takes the JSON error count from 1 to 2.
    for (std::optional<QString> stopAll : {std::optional<QString>(), std::optional<QString>("{}"), std::optional<QString>("[")}) {
        handle(ActionType::play, QStringLiteral(R"({"resource": "@theme"})"));
        handle(ActionType::play, QStringLiteral(R"({"resource": "https://radio.test/live.mp3"})"));
        ASSERT_EQ(playing().size(), 2);
        handle(ActionType::stop, stopAll);
        EXPECT_TRUE(playing().isEmpty()) << stopAll.value_or("absent").toStdString();
    }
    EXPECT_EQ(log.count("Could not read JSON."), 2);
}

// enableTrigger registers the named beacon trigger with BeaconManager. When the simulated source
// reports the matching beacon, the trigger's script runs through handleSource, and here that
// script is a track call.
TEST_F(ActionManagerHandleTest, TriggerActionsSwitchTheNamedBeaconWhoseScriptsRunAsActions)
{
    auto source = std::make_shared<platform::SimulatedBeaconSource>();
    BeaconManager::sharedInstance().resetForTesting();
    BeaconManager::sharedInstance().setSource(source);
    auto& triggers = ExternalTriggerManager::sharedInstance();
    // The script runner sends scripts back into ActionManager, which lets track('entered;door')
    // reach the tracker.
    triggers.setScriptRunner([](const QString& script) { ActionManager::sharedInstance().handleSource(script); });
    const QString uuid = QStringLiteral("e2c56db5-dffb-48d2-b060-d0f5a71096e0");
    AppFileWriter w;
    // Writes an external-trigger table with one beacon trigger named door, whose beacon text is
    // the uuid, 1 and 2 joined by ";", and decodes it.
    writeExternalTriggers(w, {{beaconBody("door", uuid + ";1;2", QStringLiteral("track('entered;door');")), std::nullopt}});
    BinaryReader reader(w.data());
    ASSERT_TRUE(triggers.decode(reader));
    const auto active = [] { return BeaconManager::sharedInstance().activeBeacons().size(); };

    // Enabling reads the name up to the first ";", disabling takes the whole text.
    handle(ActionType::enableTrigger, QStringLiteral("door;x"));
    EXPECT_EQ(active(), 1u);
    // A beacon with that uuid, major 1 and minor 2 appears, which matches the trigger.
    platform::Beacon beacon;
    beacon.proximityUUID = QUuid(uuid);
    beacon.major = 1;
    beacon.minor = 2;
    source->beaconAppeared(beacon);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !tracker->events.isEmpty(); }));
    EXPECT_EQ(tracker->events, QStringList({"entered|door"}));

    // The whole text "door;x" names no trigger, so the beacon stays active.
    handle(ActionType::disableTrigger, QStringLiteral("door;x"));
    EXPECT_EQ(active(), 1u);
    handle(ActionType::disableTrigger, QStringLiteral("door"));
    EXPECT_EQ(active(), 0u);
    // Resets the singleton so it drops its simulated source and active beacons before the next
    // test.
    BeaconManager::sharedInstance().resetForTesting();
}
