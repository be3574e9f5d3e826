/*
 * Checks VariableManager, the shared store that maps names to values. The prefix of a name decides
 * where its value lives: names starting with var stay in memory for the session, while cookie.
 * names also go into the standard UserDefaults. Because of that, only cookies come back after the
 * defaults are reloaded and the session is reset. replace() fills {name} placeholders in text and
 * can URL-encode the values it inserts.
 */
#include "Managers/VariableManager.h"
#include "Platform/Foundation/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace player;

namespace {

class VariableManagerTest : public ::testing::Test {
protected:
    void SetUp() override { store().resetForTesting(); }
    void TearDown() override { store().resetForTesting(); }
    static VariableManager& store() { return VariableManager::sharedInstance(); }

    testsupport::TestHome home;
};

TEST_F(VariableManagerTest, NamesChooseTheirStore)
{
    // Names starting with var (even without a dot, as in variable2) and with cookie. are kept. Any
    // other name is dropped without error and reads back as an empty string, as an unset name
    // does.
    store().put("var.count", "3");
    store().put("variable2", "v");
    store().put("cookie.lang", "es");
    store().put("other.x", "ignored");

    EXPECT_EQ(store().getString("var.count"), "3");
    EXPECT_EQ(store().getString("variable2"), "v");
    EXPECT_EQ(store().getString("cookie.lang"), "es");
    EXPECT_EQ(store().getString("other.x"), "");
    EXPECT_EQ(store().getString("var.never"), "");

    // Only cookie values reach the persistent defaults; session values and dropped names stay out
    // of them.
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults.string("cookie.lang"), QString("es"));
    EXPECT_FALSE(defaults.contains("var.count"));
    EXPECT_FALSE(defaults.contains("other.x"));
}

TEST_F(VariableManagerTest, CookiesSurviveARestartSessionVariablesDoNot)
{
    store().put("cookie.lang", "es");
    store().put("var.count", "3");

    // A new launch: the defaults are read back from their file, the session starts empty.
    platform::UserDefaults::standard().reload();
    // Clears only the in-memory session values; the cookie is read again from the reloaded
    // defaults.
    store().resetForTesting();

    EXPECT_EQ(store().getString("cookie.lang"), "es");
    EXPECT_EQ(store().getString("var.count"), "");
}

TEST_F(VariableManagerTest, ReplaceFillsScriptPlaceholdersOnly)
{
    store().put("var.name", "Ann");
    store().put("var.x", "{var.name}");
    store().put("cookie.c", "a&b c");

    struct Case {
        QString text;
        bool urlEncoded;
        QString expected;
    };
    // An unset var name becomes the text null. Names outside the two prefixes, such as appId or
    // other.x, are left as written. %7B and %7D count as braces. With urlEncoded set, an inserted
    // "a&b c" becomes a%26b%20c.
    const Case cases[] = {
        {"no braces", false, "no braces"},
        {"Hi {var.name}!", false, "Hi Ann!"},
        {"{var.never}", false, "null"},
        {"{appId} {var.name} {other.x}", false, "{appId} Ann {other.x}"},
        // A value is inserted as it is and never read again.
        {"{var.x}", false, "{var.name}"},
        {"{cookie.c}", false, "a&b c"},
        {"q={cookie.c}", true, "q=a%26b%20c"},
        {"%7Bvar.name%7D", false, "Ann"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store().replace(c.text, c.urlEncoded), c.expected) << c.text.toStdString();
}

// Names must appear in the log but values must not. The check looks for the shared start of both
// values anywhere in the captured output.
TEST_F(VariableManagerTest, LogsNamesButNeverValues)
{
    testsupport::LogCapture log;
    store().put("var.secret", "hunter2");
    store().put("cookie.secret", "hunter3");
    EXPECT_TRUE(log.contains("var.secret"));
    EXPECT_TRUE(log.contains("cookie.secret"));
    EXPECT_FALSE(log.contains("hunter"));
}

} // namespace
