#include "Controllers/SectionNavigationController.h"
#include "Controllers/WebSectionViewController.h"
#include "Factories/SectionFactory.h"
#include "Managers/ActionManager.h"
#include "Managers/SectionManager.h"
#include "Managers/WebProtocolManager.h"
#include "Model/Section/WebSection.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/AlertController.h"
#include "support/LoadedModel.h"
#include "support/LocalHttpServer.h"
#include "support/RealWindow.h"
#include "support/TestHome.h"
#include "support/XTestInput.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

constexpr unsigned long tab = 0xff09, returnKey = 0xff0d, backSpace = 0xff08, shift = 0xffe1;

// A web section whose page answers 401 until it gets ann's password, in the
// app's desktop window, answered with the keyboard alone: the sign-in box is
// a form. Return in the user name moves to the password and only Return in
// the password sends; Tab and Shift+Tab move between the two, and what is
// typed goes to the field that has the focus.
TEST(SignInFormTest, TheKeysMoveThroughTheSignInBoxAsThroughAForm)
{
    XTestInput keys;
    ASSERT_TRUE(keys.usable());
    LocalHttpServer server;
    const auto basic = [](const char* credentials) {
        return QStringLiteral("Basic ") + QString::fromLatin1(QByteArray(credentials).toBase64());
    };
    server.on(QStringLiteral("/staff"), [basic](const LocalHttpServer::Request& request) {
        if (request.headers.value(QStringLiteral("authorization")) == basic("ann:s3cret"))
            return LocalHttpServer::Reply{.body = "<p>Welcome</p>", .contentType = "text/html"};
        return LocalHttpServer::Reply{.status = 401,
                                      .body = "<p>Staff only</p>",
                                      .contentType = "text/html",
                                      .headers = {{"WWW-Authenticate", "Basic realm=\"Staff\""}}};
    });
    TestHome home;
    resetLoadedModel();
    platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::wifi);
    platform::Application app{std::make_shared<platform::ApplicationDelegate>()};
    auto navigation = std::make_shared<SectionNavigationController>(std::make_shared<platform::ViewController>());
    SectionManager::sharedInstance().setNavigationController(navigation);
    app.launch();
    app.window()->setRootViewController(navigation);
    auto host = showAppWindow(app);
    ASSERT_TRUE(host);
    auto section = std::make_shared<WebSection>(0);
    section->urlString = server.url(QStringLiteral("/staff")).toString();
    navigation->pushViewController(SectionFactory::sectionViewController(section), false);

    // The box, once it shows with the keys in its first field.
    const auto box = [&]() -> platform::AlertController* {
        auto* alert = dynamic_cast<platform::AlertController*>(navigation->presentedViewController());
        return alert && alert->isVisible() && alert->textFields().size() == 2
                       && alert->textFields().front()->isFirstResponder()
                   ? alert
                   : nullptr;
    };
    const auto type = [&](const char* text) {
        for (const char* c = text; *c; ++c)
            keys.press(static_cast<unsigned char>(*c));
    };
    const auto sent = [&] {
        QStringList out;
        for (const auto& request : server.requests(QStringLiteral("/staff")))
            out << request.headers.value(QStringLiteral("authorization"));
        return out;
    };

    ASSERT_TRUE(platform::runMainLoopUntil(box));
    type("bob");
    keys.press(returnKey);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return box() && box()->textFields().back()->isFirstResponder(); }, 20000))
        << "Return in the user name did not move to the password";
    EXPECT_EQ(box()->textFields().front()->text(), std::optional<QString>(QStringLiteral("bob")));
    type("nope");
    keys.press(returnKey);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return sent().size() == 2; }, 20000));
    EXPECT_EQ(sent().last(), basic("bob:nope"));

    // Asked again: a wrong start, mended after Shift+Tab.
    ASSERT_TRUE(platform::runMainLoopUntil(box, 20000));
    type("zz");
    keys.press(tab);
    type("s3cret");
    keys.pressHolding(shift, tab);
    keys.press(backSpace);
    keys.press(backSpace);
    type("ann");
    EXPECT_TRUE(platform::runMainLoopUntil(
        [&] { return box() && box()->textFields().front()->text() == QStringLiteral("ann"); }, 20000));
    ASSERT_TRUE(box());
    EXPECT_EQ(box()->textFields().back()->text(), std::optional<QString>(QStringLiteral("s3cret")));
    keys.press(tab);
    keys.press(returnKey);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return sent().size() == 3; }, 20000)) << sent().join(u' ').toStdString();
    EXPECT_EQ(sent(), (QStringList{QString(), basic("bob:nope"), basic("ann:s3cret")}));
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return !navigation->presentedViewController(); }, 20000));

    navigation->popToRootViewController(false);
    app.window()->setUpdateRequestHandler(nullptr);
    host.reset();
    platform::NetworkMonitor::shared().simulateConnectionForTesting(std::nullopt);
    ActionManager::sharedInstance().resetForTesting();
    WebProtocolManager::resetForTesting();
    resetLoadedModel();
}

} // namespace
