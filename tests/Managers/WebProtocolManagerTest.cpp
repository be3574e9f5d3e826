/*
 * Checks WebProtocolManager, which turns a web view's navigation address into a Decision: load it,
 * evaluate a script, dispatch an Action, show a toast or ignore it. decide() works from the
 * address and the variable stores alone. handle() carries the decision out through an evaluate
 * callback, the ActionManager and the toast layer, and returns whether the view should still load
 * the address. acceptsAppLinks() and mayFollowAppLink() decide whether a page may use the app's
 * links at all, judging by where the page lives, which frame it is in and who started the
 * navigation. The fixture builds a two-section model titled Home and Offers and sets var.name to
 * Ann, so section names and placeholders resolve.
 */
#include "Managers/WebProtocolManager.h"

#include "Constants/Constants.h"
#include "Managers/ActionManager.h"
#include "Managers/GlobalVariablesManager.h"
#include "Managers/SectionManager.h"
#include "Managers/VariableManager.h"
#include "Model/App.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/View.h"
#include "Platform/UI/WebView.h"
#include "Utils/BinaryReader.h"
#include "support/ActionRecorders.h"
#include "support/LoadedModel.h"
#include "support/SectionWriter.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
using Kind = WebProtocolManager::Decision::Kind;

namespace {

class WebProtocolManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Section titles come from this file, one per line, so Home is index 0 and Offers index 1.
        // The table below needs one record for each title.
        QFile titles(home.dataPath() + "/section.title");
        ASSERT_TRUE(titles.open(QIODevice::WriteOnly));
        titles.write("Home\nOffers");
        titles.close();
        resetLoadedModel();
        AppFileWriter w;
        writeSectionTable(w, {.records = {record(InfoSectionFixture{}), record(InfoSectionFixture{})}});
        BinaryReader reader(w.data());
        ASSERT_TRUE(SectionManager::sharedInstance().decode(reader));
        // Both variable stores are cleared before var.name is set, so every test starts with Ann
        // as the only value.
        VariableManager::sharedInstance().resetForTesting();
        GlobalVariablesManager::resetForTesting();
        VariableManager::sharedInstance().put("var.name", "Ann");
    }
    void TearDown() override
    {
        VariableManager::sharedInstance().resetForTesting();
        GlobalVariablesManager::resetForTesting();
        resetLoadedModel();
    }

    TestHome home;
};

} // namespace

TEST_F(WebProtocolManagerTest, OtherAddressesAreLoaded)
{
    // Only the app's lowercase scheme with "//" and a lowercase javascript or action host is
    // intercepted. A different case, a missing authority, an empty or other host, or an escape
    // that cannot be decoded falls back to an ordinary load.
    for (const char* url : {"http://example.test/", "mailto:a@example.test", "tel:555", "FALDIMORE://javascript/x()",
                            "faldimore://JavaScript/x()", "faldimore:javascript/x()", "faldimore:///x",
                            "faldimore://other/x", "faldimore://javascript/%zz", "about:blank"})
        EXPECT_EQ(WebProtocolManager::decide(QString::fromLatin1(url)).kind, Kind::load) << url;
}

TEST_F(WebProtocolManagerTest, ScriptsAreTheDecodedTextAfterTheLastSlashWithPlaceholdersReplaced)
{
    // The script is the text after the last slash, percent-decoded and then given its
    // placeholders. The split happens before decoding, so %2F inside go('a%2Fb%20c') survives as a
    // slash in the script. An empty tail still gives an empty script to evaluate.
    const std::pair<const char*, QString> cases[] = {
        {"faldimore://javascript/go(1)", "go(1)"},
        {"faldimore://javascript/path/a/go('x')", "go('x')"},
        {"faldimore://javascript/go('a%2Fb%20c')", "go('a/b c')"},
        {"faldimore://javascript/hi('{var.name}')", "hi('Ann')"},
        {"faldimore://javascript/", ""},
    };
    for (const auto& [url, script] : cases) {
        const auto decision = WebProtocolManager::decide(QString::fromLatin1(url));
        EXPECT_EQ(decision.kind, Kind::evaluateScript) << url;
        EXPECT_EQ(decision.text, script) << url;
    }

    QStringList consumers;
    // A {location} placeholder in a script posts a location-usage notice naming the web protocol
    // as its consumer. The %7B...%7D form counts too, but the match is case-sensitive, so
    // {Location} posts nothing and three calls give two notices.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Constants::Notifications::locationUsageNotification, platform::ObserverQueue::posting,
        [&](const platform::Notification& n) { consumers << n.userInfo.value("consumer").toString(); });
    WebProtocolManager::decide("faldimore://javascript/show('{location}')");
    WebProtocolManager::decide("faldimore://javascript/show('%7Blocation%7D')");
    WebProtocolManager::decide("faldimore://javascript/show('{Location}')");
    EXPECT_EQ(consumers, QStringList({"Faldimore Web Protocol", "Faldimore Web Protocol"}));
}

TEST_F(WebProtocolManagerTest, ValuesPutIntoScriptsStayInsideTheirString)
{
    VariableManager::sharedInstance().put("var.evil", "x'); steal(document.cookie); ('");
    VariableManager::sharedInstance().put("var.place", "Zo\u00eb \"N\"\n`${1}`");
    const std::pair<const char*, QString> cases[] = {
        {"faldimore://javascript/hi('{var.evil}')",
         R"(hi('x\u0027\u0029\u003b steal\u0028document.cookie\u0029\u003b \u0028\u0027'))"},
        {"faldimore://javascript/hi({var.evil})",
         R"(hi(x\u0027\u0029\u003b steal\u0028document.cookie\u0029\u003b \u0028\u0027))"},
        {"faldimore://javascript/hi(\"{var.place}\")", R"(hi("Zo\u00eb \u0022N\u0022\u000a\u0060\u0024\u007b1\u007d\u0060"))"},
        {"faldimore://javascript/hi('{var.name}, 1.5-2_3')", "hi('Ann, 1.5-2_3')"},
    };
    for (const auto& [url, script] : cases)
        EXPECT_EQ(WebProtocolManager::decide(QString::fromUtf8(url)).text, script) << url;
}

TEST_F(WebProtocolManagerTest, OnlyTheAppsOwnPagesInTheMainFrameMayUseItsLinks)
{
    // What one screen's load reached: the address the app named and a redirect of it.
    const WebProtocolManager::AppOrigins origins = {QUrl("https://Pages.Example.test/start"),
                                                    QUrl("http://pages.example.test:8080/moved")};
    // The configuration's host is accepted even without origins, as the last check of this test
    // shows.
    App::sharedInstance().setConfigUrlString(QStringLiteral("https://config.example.test/app.cfg"));
    const QString inside = home.dataPath() + "/promo/index.html";
    const QString outside = home.root() + "/elsewhere/index.html";
    for (const QString& path : {inside, outside}) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A symbolic link inside the data folder that points outside it, together with the .. paths
    // below, checks that a local page is judged by its resolved location.
    ASSERT_TRUE(QFile::link(outside, home.dataPath() + QStringLiteral("/linked.html")));
    struct Case {
        QUrl page;
        bool mainFrame;
        bool accepted;
    };
    // Local files count only inside the app's data folder. Web pages count only when scheme, host
    // (ignoring case) and effective port all match an origin, where https without a port equals
    // 443. Any page outside the main frame is refused.
    const Case cases[] = {
        {QUrl::fromLocalFile(inside), true, true},
        {QUrl::fromLocalFile(inside), false, false},
        {QUrl::fromLocalFile(outside), true, false},
        {QUrl::fromLocalFile(home.dataPath() + "/../elsewhere/index.html"), true, false},
        {QUrl::fromLocalFile(home.dataPath() + "/promo/../../elsewhere/index.html"), true, false},
        {QUrl::fromLocalFile(home.dataPath() + "/linked.html"), true, false},
        // The origins the screen's load reached, each with its scheme and port.
        {QUrl("https://pages.example.test/a"), true, true},
        {QUrl("https://pages.example.test:443/a"), true, true},
        {QUrl("http://PAGES.example.test:8080/b?c"), true, true},
        {QUrl("https://pages.example.test/a"), false, false},
        {QUrl("http://pages.example.test/a"), true, false},
        {QUrl("https://pages.example.test:8443/a"), true, false},
        {QUrl("https://pages.example.test:8080/a"), true, false},
        {QUrl("https://example.test/a"), true, false},
        {QUrl("https://pages.example.test.evil.test/a"), true, false},
        {QUrl("ftp://pages.example.test/a"), true, false},
        // The configuration's host and the file server.
        {QUrl("https://config.example.test/page"), true, true},
        {QUrl("HTTP://CONFIG.example.test/page"), true, true},
        {QUrl("https://config.example.test/page"), false, false},
        {QUrl("https://" PLAYER_FILE_SERVER_HOST "/page"), true, true},
        {QUrl("ftp://config.example.test/page"), true, false},
        {QUrl("data:text/html,hi"), true, false},
        {QUrl("about:blank"), true, false},
        {QUrl(), true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebProtocolManager::acceptsAppLinks(c.page, c.mainFrame, origins), c.accepted)
            << c.page.toString().toStdString() << (c.mainFrame ? " main" : " frame");
    // Another screen's, or one that loaded nothing of the app's.
    EXPECT_FALSE(WebProtocolManager::acceptsAppLinks(QUrl("https://pages.example.test/a"), true));
    EXPECT_TRUE(WebProtocolManager::acceptsAppLinks(QUrl("https://config.example.test/page"), true));
}

TEST_F(WebProtocolManagerTest, AnAppLinkActsOnlyWhenThePagesOwnDocumentStartsIt)
{
    // Single https origin with no port, so only port 443 matches it.
    const WebProtocolManager::AppOrigins origins = {QUrl("https://pages.example.test/")};
    const QString archive = home.dataPath() + "/promo/index.html";
    QDir().mkpath(QFileInfo(archive).absolutePath());
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QUrl page("https://pages.example.test/a?b");
    const QUrl local = QUrl::fromLocalFile(archive);
    using Type = platform::WebNavigationType;
    struct Case {
        const char* name;
        QUrl page;
        Type type;
        std::optional<QUrl> initiator;
        bool follows;
    };
    // The navigation must also be a link click or form submission whose initiator has the page's
    // own origin, with or without the default port named. An opaque "null" initiator, a missing
    // one on a web page and a redirect are all refused. A local page accepts a navigation with no
    // initiator, but not one started by web content.
    const Case cases[] = {
        {"the page", page, Type::linkClicked, QUrl("https://pages.example.test"), true},
        {"the page, default port named", page, Type::formSubmitted, QUrl("https://PAGES.example.test:443"), true},
        {"a frame of another host", page, Type::linkClicked, QUrl("https://ads.example.test"), false},
        {"another port", page, Type::linkClicked, QUrl("https://pages.example.test:8443"), false},
        {"plain http", page, Type::linkClicked, QUrl("http://pages.example.test"), false},
        {"a sandboxed frame", page, Type::linkClicked, QUrl("null"), false},
        {"nobody", page, Type::other, std::nullopt, false},
        {"a redirect", page, Type::redirect, QUrl("https://pages.example.test"), false},
        {"a local page", local, Type::linkClicked, std::nullopt, true},
        {"a web frame in a local page", local, Type::linkClicked, QUrl("https://pages.example.test"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebProtocolManager::mayFollowAppLink(c.page, c.type, true, c.initiator, origins), c.follows) << c.name;
    // With the frame flag false, the link is refused even when the page's own origin started it.
    EXPECT_FALSE(
        WebProtocolManager::mayFollowAppLink(page, Type::linkClicked, false, QUrl("https://pages.example.test"), origins));
}

TEST_F(WebProtocolManagerTest, ActionAddressesBecomeActionsOrToasts)
{
    struct Case {
        const char* url;
        Kind kind;
        ActionType type;
        std::optional<QString> parameter;
    };
    const Case cases[] = {
        {"faldimore://action/set/{a}=1/2", Kind::dispatchAction, ActionType::set, "{a}=1/2"},
        {"faldimore://action/browser/example.test%2Fa%20b?x#y", Kind::dispatchAction, ActionType::browser, "example.test/a b"},
        {"faldimore://action/back", Kind::dispatchAction, ActionType::back, std::nullopt},
        {"faldimore://action/back/", Kind::dispatchAction, ActionType::back, std::nullopt},
        {"faldimore://action/section/Offers", Kind::dispatchAction, ActionType::section, "1"},
        {"faldimore://action/section/Nowhere", Kind::dispatchAction, ActionType::section, "-1"},
        // A word that names no kind drops its parameter.
        {"faldimore://action/wave/hello", Kind::dispatchAction, ActionType::noOperation, std::nullopt},
        {"faldimore://action/toast/Hi%20{var.name}", Kind::showToast, ActionType::toast, "Hi Ann"},
        {"faldimore://action/toast", Kind::ignore, ActionType::toast, std::nullopt},
        {"faldimore://action/toast/", Kind::ignore, ActionType::toast, std::nullopt},
        {"faldimore://action", Kind::ignore, ActionType::noOperation, std::nullopt},
        {"faldimore://action/", Kind::ignore, ActionType::noOperation, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto decision = WebProtocolManager::decide(QString::fromLatin1(c.url));
        EXPECT_EQ(decision.kind, c.kind);
        if (c.kind == Kind::dispatchAction) {
            ASSERT_NE(decision.action, nullptr);
            EXPECT_EQ(decision.action->actionType, c.type);
            EXPECT_EQ(decision.action->parameter, c.parameter);
        } else if (c.kind == Kind::showToast) {
            EXPECT_EQ(decision.text, c.parameter);
        }
    }
}

TEST_F(WebProtocolManagerTest, HandlingCarriesTheDecisionOutAndAnswersWhetherToLoad)
{
    auto webView = std::make_shared<platform::View>();
    webView->setFrame({0, 0, 320, 480});
    QStringList evaluated;
    const auto evaluate = [&](const QString& script) { evaluated << script; };
    auto next = std::make_shared<RecordingSubscriber>();
    // Subscribing to next actions lets the dispatched action be inspected after handle() returns.
    ActionManager::sharedInstance().subscribe(next, {ActionType::next});

    // Only the ordinary address returns true. Each of the app's addresses below is acted on here
    // and returns false, so the web view does not load it, through both the string and the QUrl
    // overloads.
    EXPECT_TRUE(WebProtocolManager::handle("https://example.test/", webView.get(), evaluate));
    EXPECT_FALSE(WebProtocolManager::handle("faldimore://javascript/go()", webView.get(), evaluate));
    EXPECT_FALSE(WebProtocolManager::handle("faldimore://action/next/{var.name}", webView.get(), evaluate));
    EXPECT_FALSE(WebProtocolManager::handle(QUrl("faldimore://action/toast/Saved"), webView.get(), evaluate));
    EXPECT_FALSE(WebProtocolManager::handle(QUrl("faldimore://javascript/say('{var.name}')"), webView.get(), evaluate));

    // Scripts reach the evaluate callback in call order, with their placeholders already filled.
    EXPECT_EQ(evaluated, QStringList({"go()", "say('Ann')"}));
    ASSERT_EQ(next->received.size(), 1u);
    // The dispatcher replaces the placeholders of what the address carried.
    EXPECT_EQ(next->received[0]->parameter, "Ann");
    // The toast address leaves a toast attached to this view.
    EXPECT_NE(platform::Toast::current(webView.get()), nullptr);
}
