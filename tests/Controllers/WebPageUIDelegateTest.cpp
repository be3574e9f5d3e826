#include "Controllers/WebPageUIDelegate.h"

#include "Controllers/SectionNavigationController.h"
#include "Generated/L10n.h"
#include "Managers/SectionManager.h"
#include "Platform/Services/UrlOpener.h"

#include "Platform/UI/AlertController.h"
#include "Platform/UI/Controls/TextField.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/WebViewTestPages.h"

#include <QApplication>
#include <QJsonDocument>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform;
using namespace webviewtest;
using player::WebPageUIDelegate;

namespace {

// A shown window with a screen for pages; with the app's alert, that alert
// ("First") is up before any page asks.
struct WindowWithAlert {
    explicit WindowWithAlert(bool withAppAlert)
    {
        window.setRootViewController(root);
        window.makeKeyAndVisible();
        if (!withAppAlert)
            return;
        appAlert = AlertController::make(QStringLiteral("App"), QStringLiteral("First"), AlertControllerStyle::alert);
        appAlert->addAction(AlertAction::make(QStringLiteral("OK"), AlertActionStyle::cancel));
        root->present(appAlert, false);
    }
    // A page on the screen whose script's dialogs are the app's alerts.
    std::shared_ptr<WebView> addPage(WebViewDelegate& delegate)
    {
        auto view = std::make_shared<WebView>();
        view->setDelegate(&delegate);
        view->setUIDelegate(&WebPageUIDelegate::sharedInstance());
        root->view()->addSubview(view);
        return view;
    }

    Window window{Rect(0, 0, 375, 667)};
    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    std::shared_ptr<AlertController> appAlert;
};

// A script's alert(), confirm() and prompt() show as the app's own alerts,
// titled with the page's host, and the script gets the answer tapped; the
// app goes on meanwhile. A page out of any window gets its answer at once.
TEST(WebPageUIDelegateTest, AScriptsDialogsAreTheAppsAlertsAndGetTheirAnswers)
{
    testsupport::LocalHttpServer server;
    servePage(server, QStringLiteral("/asks"),
              "<script>window.answers = [];"
              "answers.push(confirm('Sure?'));"
              "answers.push(prompt('Name?', 'Ann'));"
              "answers.push(prompt('Again?', 'Bob'));"
              "alert('Done');"
              "answers.push('after');</script>");
    struct Case {
        bool inWindow;
        QString answers;
    };
    for (const Case& c : {Case{true, QStringLiteral("[false,\"Zoë\",null,\"after\"]")},
                          Case{false, QStringLiteral("[false,null,null,\"after\"]")}}) {
        SCOPED_TRACE(c.inWindow ? "in a window" : "out of any window");
        Window window(Rect(0, 0, 375, 667));
        auto root = std::make_shared<ViewController>();
        window.setRootViewController(root);
        window.makeKeyAndVisible();
        RecordingDelegate delegate;
        auto view = std::make_shared<WebView>();
        view->setDelegate(&delegate);
        view->setUIDelegate(&WebPageUIDelegate::sharedInstance());
        view->setFrame(Rect(0, 0, 375, 667));
        if (c.inWindow)
            root->view()->addSubview(view);
        // Cancel; a name typed over the offered one and Return; Cancel; OK.
        // The engine waits inside its own call, so the taps come from a timer,
        // which runs all the same.
        QStringList seen;
        const QStringList taps = {QStringLiteral("Cancel"), QStringLiteral("Return"), QStringLiteral("Cancel"),
                                  QStringLiteral("OK")};
        QTimer tapper;
        QObject::connect(&tapper, &QTimer::timeout, [&] {
            // A desktop dialog would wait for ever.
            if (QWidget* dialog = QApplication::activeModalWidget())
                dialog->close();
            auto* alert = dynamic_cast<AlertController*>(root->presentedViewController());
            if (!alert || seen.size() >= taps.size() || !alert->isVisible())
                return;
            QStringList buttons;
            for (const auto& action : alert->actions())
                buttons << action->title();
            QStringList fields;
            for (const auto& field : alert->textFields())
                fields << field->text().value_or(QString()) + (field->isFirstResponder() ? QStringLiteral(" (keys)") : QString());
            seen << alert->alertTitle().value_or(QString()) + u'|' + alert->message().value_or(QString()) + u'|'
                        + fields.join(u',') + u'|' + buttons.join(u',');
            const QString tap = taps[seen.size() - 1];
            if (tap == QStringLiteral("Return") && !alert->textFields().empty()) {
                TextField& field = *alert->textFields().front();
                field.insertText(QStringLiteral("Zoë"));
                field.keyPressed(Qt::Key_Return, Qt::NoModifier);
                return;
            }
            // Selecting takes the alert and its actions down.
            const auto actions = alert->actions();
            for (const auto& action : actions)
                if (action->title() == tap) {
                    alert->select(action);
                    break;
                }
        });
        tapper.start(20);
        view->load(server.url(QStringLiteral("/asks")));
        QString answers;
        ASSERT_TRUE(runMainLoopUntil(
            [&] {
                answers = QString::fromUtf8(
                    QJsonDocument::fromVariant(evaluated(*view, QStringLiteral("window.answers"))).toJson(
                        QJsonDocument::Compact));
                return answers.contains(QStringLiteral("after"));
            },
            20000))
            << answers.toStdString();
        EXPECT_EQ(answers, c.answers);
        const QString host = server.url(QStringLiteral("/")).host();
        if (c.inWindow)
            EXPECT_EQ(seen, QStringList({host + QStringLiteral("|Sure?||Cancel,OK"),
                                         host + QStringLiteral("|Name?|Ann (keys)|Cancel,OK"),
                                         host + QStringLiteral("|Again?|Bob (keys)|Cancel,OK"),
                                         host + QStringLiteral("|Done||OK")}));
        else
            EXPECT_TRUE(seen.isEmpty());
        EXPECT_EQ(root->presentedViewController(), nullptr);
        view->setDelegate(nullptr);
    }
}

// The screen of a page whose script waits for its alert may go: the alert
// goes with it, and the engine's wait ends without taking anything down.
TEST(WebPageUIDelegateTest, AViewThatGoesWhileItsScriptWaitsTakesItsAlertAlong)
{
    testsupport::LocalHttpServer server;
    servePage(server, QStringLiteral("/asks"), "<script>confirm('Sure?');</script>");
    WindowWithAlert screen(false);
    const auto& root = screen.root;
    RecordingDelegate delegate;
    auto view = screen.addPage(delegate);
    bool shown = false;
    QTimer goer;
    QObject::connect(&goer, &QTimer::timeout, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget())
            dialog->close();
        if (!view || !dynamic_cast<AlertController*>(root->presentedViewController()))
            return;
        shown = true;
        view->setDelegate(nullptr);
        view->removeFromSuperview();
        view.reset();
    });
    goer.start(20);
    view->load(server.url(QStringLiteral("/asks")));
    ASSERT_TRUE(runMainLoopUntil([&] { return !view; }));
    // Checked only once the engine's wait, which the timer ran in, has ended.
    EXPECT_TRUE(shown);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// A page's dialog waits its turn behind every alert of the window, the app's
// and another page's: each shows once the one before it has gone, and its
// script gets the answer tapped, not one given unseen. (The engine itself
// holds a second page's dialog until the first is answered.)
TEST(WebPageUIDelegateTest, APagesDialogWaitsItsTurnBehindEveryAlert)
{
    testsupport::LocalHttpServer server;
    servePage(server, QStringLiteral("/a"), "<script>window.answer = confirm('A?');</script>");
    servePage(server, QStringLiteral("/b"), "<script>window.answer = prompt('B?', 'Bea');</script>");
    WindowWithAlert screen(true);
    auto& [window, root, appAlert] = screen;
    RecordingDelegate delegate;
    std::vector<std::shared_ptr<WebView>> views;
    // Of two sites: pages of one site may share the engine's process, which a dialog holds.
    QUrl b = server.url(QStringLiteral("/b"));
    b.setHost(QStringLiteral("localhost"));
    for (const QUrl& page : {server.url(QStringLiteral("/a")), b}) {
        auto view = screen.addPage(delegate);
        view->setFrame(Rect(0, views.size() * 300.0, 375, 300));
        view->load(page);
        views.push_back(view);
    }
    // The engine waits inside its own calls: the taps come from a timer, which runs all the same.
    QStringList shown;
    QTimer tapper;
    QObject::connect(&tapper, &QTimer::timeout, [&] {
        auto* alert = dynamic_cast<AlertController*>(root->presentedViewController());
        if (!alert || !alert->isVisible())
            return;
        // A page has asked, and waits behind the app's alert.
        if (alert == appAlert.get() && window.pendingAlertCount() == 0)
            return;
        shown << alert->message().value_or(QString());
        alert->select(alert->actions().back());
    });
    tapper.start(20);
    ASSERT_TRUE(runMainLoopUntil([&] { return shown.size() == 3; })) << shown.join(u',').toStdString();
    QStringList answers;
    for (const auto& view : views)
        answers << evaluated(*view, QStringLiteral("String(window.answer)")).toString();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], QStringLiteral("First"));
    EXPECT_EQ(QStringList({shown[1], shown[2]}).count(QStringLiteral("A?")), 1);
    EXPECT_EQ(QStringList({shown[1], shown[2]}).count(QStringLiteral("B?")), 1);
    EXPECT_EQ(answers, QStringList({QStringLiteral("true"), QStringLiteral("Bea")}));
    for (const auto& view : views)
        view->setDelegate(nullptr);
}

// A page that goes while its dialog waits for its turn leaves nothing to show.
TEST(WebPageUIDelegateTest, APageThatGoesWhileItsDialogWaitsLeavesNothingBehind)
{
    testsupport::LocalHttpServer server;
    servePage(server, QStringLiteral("/asks"), "<script>confirm('Sure?');</script>");
    WindowWithAlert screen(true);
    auto& [window, root, appAlert] = screen;
    RecordingDelegate delegate;
    auto view = screen.addPage(delegate);
    QTimer goer;
    QObject::connect(&goer, &QTimer::timeout, [&] {
        if (!view || window.pendingAlertCount() != 1)
            return;
        view->setDelegate(nullptr);
        view->removeFromSuperview();
        view.reset();
        appAlert->select(appAlert->actions().front());
    });
    goer.start(20);
    view->load(server.url(QStringLiteral("/asks")));
    ASSERT_TRUE(runMainLoopUntil([&] { return !view && !appAlert->presentingViewController(); }));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(window.pendingAlertCount(), 0u);
}

// A page's address for another program goes the app's one way: without the
// files a mail would attach, and, when no program takes it, with the app's
// own alert that says so.
TEST(WebPageUIDelegateTest, APagesHandOffTakesTheAppsWayWithItsAlert)
{
    auto window = std::make_shared<Window>(Rect(0, 0, 375, 667));
    auto top = std::make_shared<ViewController>();
    auto navigation = std::make_shared<player::SectionNavigationController>(std::make_shared<ViewController>());
    navigation->pushViewController(top, false);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    player::SectionManager::sharedInstance().setNavigationController(navigation);
    auto view = std::make_shared<WebView>();
    top->view()->addSubview(view);
    auto& opener = UrlOpener::shared();
    opener.recordForTesting({QStringLiteral("mailto")});
    WebPageUIDelegate::sharedInstance().webViewOpenExternally(*view, QUrl(QStringLiteral("mailto:a@b.test?attach=/etc/passwd")));
    EXPECT_EQ(opener.openedUrls(), std::vector<QUrl>{QUrl(QStringLiteral("mailto:a@b.test"))});
    EXPECT_EQ(top->presentedViewController(), nullptr);
    for (const char* address : {"tel:+15551234", "sms:+15551234"}) {
        WebPageUIDelegate::sharedInstance().webViewOpenExternally(*view, QUrl(QString::fromLatin1(address)));
        auto* alert = dynamic_cast<AlertController*>(top->presentedViewController());
        ASSERT_NE(alert, nullptr) << address;
        EXPECT_EQ(alert->message(), player::L10n::cannotOpenAddress());
        EXPECT_EQ(alert->message(), QStringLiteral("No program on this computer can open this address."));
        alert->dismiss(false);
    }
    EXPECT_EQ(opener.openedUrls().size(), 1u);
    opener.recordForTesting({});
    player::SectionManager::sharedInstance().setNavigationController(nullptr);
}

} // namespace
