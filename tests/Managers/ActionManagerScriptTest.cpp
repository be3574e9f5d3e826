/*
 * Runs scripts through ActionManager::handleSource and checks what they dispatch. The fixture
 * resets every shared manager involved before and after each test. It then registers an
 * EventRecorder as the only tracker and a RecordingSubscriber for next actions, so track
 * statements and next statements can both be observed. One plain test also checks
 * adaptFunctionScript, which rewrites single script texts into placeholders.
 */
#include "Managers/ActionManager.h"

#include "Managers/GlobalVariablesManager.h"
#include "Managers/TrackingManager.h"
#include "Managers/VariableManager.h"
#include "Model/App.h"
#include "support/ActionRecorders.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class ActionManagerScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ActionManager::sharedInstance().resetForTesting();
        App::sharedInstance().resetForTesting();
        VariableManager::sharedInstance().resetForTesting();
        GlobalVariablesManager::resetForTesting();
        TrackingManager::sharedInstance().resetForTesting();
        // The tracking manager is reset before the recorder is added, so each test starts with
        // exactly this one tracker.
        TrackingManager::sharedInstance().add(tracker);
        // Statements are watched through subscribers of the kinds they dispatch.
        ActionManager::sharedInstance().subscribe(subscriber, {ActionType::next});
    }
    void TearDown() override
    {
        ActionManager::sharedInstance().resetForTesting();
        TrackingManager::sharedInstance().resetForTesting();
        VariableManager::sharedInstance().resetForTesting();
        GlobalVariablesManager::resetForTesting();
        App::sharedInstance().resetForTesting();
    }
    // Takes an optional so tests can pass std::nullopt as well as an empty or real script.
    static void run(const std::optional<QString>& script) { ActionManager::sharedInstance().handleSource(script); }

    TestHome home;
    LogCapture log;
    // Each track statement becomes one entry here; the expected entries show its text split at the
    // semicolon and joined with a bar, so 'hello;{var.name}' gives "hello|Ann" and a single part
    // gives "42|".
    std::shared_ptr<EventRecorder> tracker = std::make_shared<EventRecorder>();
    std::shared_ptr<RecordingSubscriber> subscriber = std::make_shared<RecordingSubscriber>();
};

} // namespace

TEST(ActionManagerScriptRewriteTest, ScriptTextsBecomePlaceholders)
{
    // Quoted texts lose their quotes and stay literal. Bare var. and cookie. names become brace
    // placeholders, and system.appId becomes {appId}. db. names become parenthesised field
    // placeholders. Anything else, such as a capitalised Var., a lone quote, a number or a bare
    // word, is left as it stands.
    const std::pair<QString, QString> cases[] = {
        {"'var.name'", "var.name"},     {"\"a b\"", "a b"},         {"'{var.x}'", "{var.x}"},
        {"var.name", "{var.name}"},     {"cookie.user", "{cookie.user}"}, {"system.appId", "{appId}"},
        {"db.title", "(title)"},        {"db.shop.title", "(shop.title)"}, {"Var.name", "Var.name"},
        {"'half", "'half"},             {"3", "3"},                  {"toast", "toast"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ActionManager::adaptFunctionScript(text), expected) << text.toStdString();
}

TEST_F(ActionManagerScriptTest, StatementsRunInOrderWithTheirPlaceholdersReplaced)
{
    VariableManager::sharedInstance().put("var.name", "Ann");
    App::sharedInstance().setAppId(QStringLiteral("42"));
    // The unset var.unset reaches the subscriber as the text null, and the quoted 'var.name' stays
    // a literal name.
    run(QStringLiteral("track('hello;{var.name}');\n"
                       "track(system.appId);\n"
                       "next(var.name, 'var.name', var.unset);"));
    EXPECT_EQ(tracker->events, QStringList({"hello|Ann", "42|"}));
    ASSERT_EQ(subscriber->received.size(), 1u);
    EXPECT_EQ(subscriber->received[0]->parameter,
              "Ann" + Action::plovParamSeparator + "var.name" + Action::plovParamSeparator + "null");
}

TEST_F(ActionManagerScriptTest, AfterAnUnknownStatementTheNextOneStillRuns)
{
    // wave is not a known statement, yet the track after it is still dispatched.
    run(QStringLiteral("wave('x'); track('after');"));
    EXPECT_EQ(tracker->events, QStringList({"after|"}));
}

TEST_F(ActionManagerScriptTest, AnAssignmentAssignsItsValue)
{
    run(QStringLiteral("var.x = 5;"));
    EXPECT_EQ(VariableManager::sharedInstance().getString("var.x"), "5");
    // The value is read before it is stored; the target keeps its name.
    run(QStringLiteral("var.y = var.x; cookie.z = 'seen {var.x}'; var.x = 6;"));
    EXPECT_EQ(VariableManager::sharedInstance().getString("var.y"), "5");
    EXPECT_EQ(VariableManager::sharedInstance().getString("cookie.z"), "seen 5");
    // var.x becomes 6 only after var.y and cookie.z took its old value 5, so statements run left
    // to right.
    EXPECT_EQ(VariableManager::sharedInstance().getString("var.x"), "6");
}

TEST_F(ActionManagerScriptTest, AbsentEmptyAndRejectedScriptsDispatchNothing)
{
    run(std::nullopt);
    run(QString());
    // Two statements without a semicolon between them reject the whole script, so not even the
    // first track runs.
    run(QStringLiteral("track('a') track('b');"));
    EXPECT_TRUE(tracker->events.isEmpty());
    EXPECT_TRUE(subscriber->received.empty());
    EXPECT_TRUE(log.contains("Script not run: "));
}
