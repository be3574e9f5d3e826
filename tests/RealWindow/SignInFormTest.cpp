#include "Controllers/WebPageUIDelegate.h"
#include "Controllers/WebSectionViewController.h"
#include "Factories/SectionFactory.h"
#include "Model/Section/WebSection.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/AlertController.h"
#include "support/MainLoopStall.h"
#include "support/SectionsInAppWindow.h"
#include "support/XTestInput.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

constexpr unsigned long tab = 0xff09, returnKey = 0xff0d, backSpace = 0xff08, shift = 0xffe1;

// A web section whose page answers 401 until it gets ann's password, on top
// of the stack in the app's desktop window, with the app's answers to its
// pages as the player's delegate sets them.
class SignInFormTest : public SectionsInAppWindow {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keys.usable());
        server.on(QStringLiteral("/staff"), [](const LocalHttpServer::Request& request) {
            if (request.headers.value(QStringLiteral("authorization")) == basic("ann:s3cret"))
                return LocalHttpServer::Reply{.body = "<p>Welcome</p>", .contentType = "text/html"};
            return LocalHttpServer::Reply{.status = 401,
                                          .body = "<p>Staff only</p>",
                                          .contentType = "text/html",
                                          .headers = {{"WWW-Authenticate", "Basic realm=\"Staff\""}}};
        });
        SectionsInAppWindow::SetUp();
        if (HasFatalFailure())
            return;
        platform::WebView::setDefaultUIDelegate(&WebPageUIDelegate::sharedInstance());
        auto section = std::make_shared<WebSection>(0);
        section->urlString = server.url(QStringLiteral("/staff")).toString();
        navigation->pushViewController(SectionFactory::sectionViewController(section), false);
    }

    static QString basic(const char* credentials)
    {
        return QStringLiteral("Basic ") + QString::fromLatin1(QByteArray(credentials).toBase64());
    }
    // The sign-in box, once it shows with the keys in its first field.
    platform::AlertController* box() const
    {
        auto* alert = dynamic_cast<platform::AlertController*>(navigation->presentedViewController());
        return alert && alert->isVisible() && alert->textFields().size() == 2
                       && alert->textFields().front()->isFirstResponder()
                   ? alert
                   : nullptr;
    }
    void type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            keys.press(static_cast<unsigned char>(*c));
    }

    XTestInput keys;
};

// The sign-in box answered with the keyboard alone is a form. Return in the
// user name moves to the password and only Return in the password sends; Tab
// and Shift+Tab move between the two, and what is typed goes to the field
// that has the focus.
TEST_F(SignInFormTest, TheKeysMoveThroughTheSignInBoxAsThroughAForm)
{
    const auto sent = [&] {
        QStringList out;
        for (const auto& request : server.requests(QStringLiteral("/staff")))
            out << request.headers.value(QStringLiteral("authorization"));
        return out;
    };

    // The engine waits for the box's answer in a loop of its own: the keys
    // are given from a timer, each step once the box shows what it needs.
    int step = 0;
    // Held weakly, so that the box asked next is never mistaken for the first
    // one at the first one's address.
    std::weak_ptr<platform::ViewController> first;
    QStringList seen;
    // A step that never comes cancels the box, so that the test fails rather
    // than hangs: only a hung step waits this long.
    QElapsedTimer sinceStep;
    sinceStep.start();
    bool gaveUp = false;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        auto* alert = box();
        auto* any = dynamic_cast<platform::AlertController*>(navigation->presentedViewController());
        if (sinceStep.elapsed() > 60000 * sanitizedSlowdown) {
            gaveUp = true;
            if (any && step < 5)
                any->select(any->actions().front());
            return;
        }
        switch (step) {
        case 0:
            if (!alert)
                return;
            first = alert->weak_from_this();
            // The keys go to the window under the pointer.
            keys.moveTo(host->mapToGlobal(QPoint(host->width() / 2, 4)));
            host->activateWindow();
            break;
        case 1:
            if (!alert || !host->hasFocus())
                return;
            type("bob");
            keys.press(returnKey);
            break;
        case 2:
            // Return in the user name moved to the password and sent nothing.
            if (!any || !any->textFields().back()->isFirstResponder())
                return;
            seen << any->textFields().front()->text().value_or(QString());
            type("nope");
            keys.press(returnKey);
            break;
        case 3:
            // Asked again once the wrong answer reached the server, in a box of
            // its own that has the keys: a wrong start, mended after Shift+Tab.
            if (sent().size() < 2 || !alert || alert == first.lock().get() || !host->hasFocus())
                return;
            type("zz");
            keys.press(tab);
            type("s3cret");
            keys.pressHolding(shift, tab);
            keys.press(backSpace);
            keys.press(backSpace);
            type("ann");
            break;
        case 4:
            if (!alert || alert->textFields().front()->text() != QStringLiteral("ann"))
                return;
            seen << alert->textFields().back()->text().value_or(QString());
            keys.press(tab);
            keys.press(returnKey);
            break;
        default: return;
        }
        ++step;
        sinceStep.restart();
    });
    hand.start(50);
    const bool answered = platform::runMainLoopUntil([&] { return sent().size() == 3 || gaveUp; }, 600000);
    hand.stop();
    ASSERT_TRUE(answered) << "stopped at step " << step << "; sent " << sent().join(u' ').toStdString();
    EXPECT_EQ(sent(), (QStringList{QString(), basic("bob:nope"), basic("ann:s3cret")}));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("bob"), QStringLiteral("s3cret")}));
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return !navigation->presentedViewController(); }, 20000));
}

// The user signs in, and what shows next (a push message's alert, whose link
// opens another section as it shows) takes the page's screen down at once:
// the server still gets what the user typed, as the user gave it.
TEST_F(SignInFormTest, TheSignInReachesTheServerThoughWhatShowsNextTakesThePageDown)
{
    std::weak_ptr<platform::ViewController> pageScreen = navigation->viewControllers().back();

    int step = 0;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        const bool ready = box() != nullptr;
        if (step == 0 && ready) {
            keys.moveTo(host->mapToGlobal(QPoint(host->width() / 2, 4)));
            host->activateWindow();
            ++step;
        } else if (step == 1 && ready && host->hasFocus()) {
            // Waits its turn behind the box; shown, it opens the root.
            auto next = platform::AlertController::make(QStringLiteral("News"), QStringLiteral("Offers"),
                                                        platform::AlertControllerStyle::alert);
            next->addAction(platform::AlertAction::make(QStringLiteral("OK"), platform::AlertActionStyle::cancel));
            navigation->present(next, false, [&] { navigation->popToRootViewController(false); });
            type("ann");
            keys.press(tab);
            type("s3cret");
            keys.press(returnKey);
            ++step;
        }
    });
    hand.start(50);
    const auto sent = [&] {
        for (const auto& request : server.requests(QStringLiteral("/staff")))
            if (request.headers.value(QStringLiteral("authorization")) == basic("ann:s3cret"))
                return true;
        return false;
    };
    const bool gone = platform::runMainLoopUntil([&] { return step == 2 && pageScreen.expired(); }, 60000);
    EXPECT_TRUE(gone) << "stopped at step " << step;
    EXPECT_TRUE(platform::runMainLoopUntil(sent, 30000)) << "the server never got the sign-in";
    hand.stop();
}

} // namespace
