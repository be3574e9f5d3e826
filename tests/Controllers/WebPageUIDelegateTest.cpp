#include "Controllers/WebPageUIDelegate.h"

#include "Controllers/SectionNavigationController.h"
#include "Generated/L10n.h"
#include "Managers/SectionManager.h"
#include "Platform/Services/UrlOpener.h"

#include "Platform/UI/AlertController.h"
#include "Platform/UI/Controls/TextField.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/WebViewTestPages.h"
#include "support/PagesOnScreen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform;
using namespace webviewtest;
using player::WebPageUIDelegate;

namespace {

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
        testsupport::PagesOnScreen screen(WebPageUIDelegate::sharedInstance());
        const auto& root = screen.root;
        RecordingDelegate delegate;
        auto view = screen.addPage(delegate, c.inWindow);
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
    testsupport::PagesOnScreen screen(WebPageUIDelegate::sharedInstance());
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
    testsupport::PagesOnScreen screen(WebPageUIDelegate::sharedInstance());
    auto& window = screen.window;
    const auto& root = screen.root;
    const auto appAlert = screen.presentAppAlert();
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
    testsupport::PagesOnScreen screen(WebPageUIDelegate::sharedInstance());
    auto& window = screen.window;
    const auto& root = screen.root;
    const auto appAlert = screen.presentAppAlert();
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

// A page whose dialog waits for its turn while its screen is left (another
// section opened over it) gets the answer of a page out of sight as its turn
// comes, and its alert never shows over the other screen.
TEST(WebPageUIDelegateTest, APageWhoseScreenWasLeftWhileItsDialogWaitedIsAnsweredUnseen)
{
    testsupport::LocalHttpServer server;
    servePage(server, QStringLiteral("/asks"), "<script>window.answer = confirm('Sure?');</script>");
    testsupport::PagesOnScreen screen(WebPageUIDelegate::sharedInstance());
    auto& window = screen.window;
    const auto& root = screen.root;
    const auto appAlert = screen.presentAppAlert();
    RecordingDelegate delegate;
    auto view = screen.addPage(delegate);
    // The engine waits inside its own call: the steps come from a timer, which runs all the same.
    std::vector<std::string> shown;
    QTimer stepper;
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        // Shown over the other screen, the page's alert would be answered OK.
        if (auto* alert = dynamic_cast<AlertController*>(root->presentedViewController());
            alert && alert != appAlert.get() && alert->isVisible()) {
            shown.push_back(alert->message().value_or(QString()).toStdString());
            alert->select(alert->actions().back());
        }
        if (!view->superview() || window.pendingAlertCount() != 1)
            return;
        // The screen is left, the page kept.
        view->removeFromSuperview();
        appAlert->select(appAlert->actions().front());
    });
    stepper.start(20);
    view->load(server.url(QStringLiteral("/asks")));
    QVariant answer;
    ASSERT_TRUE(runMainLoopUntil([&] {
        answer = evaluated(*view, QStringLiteral("window.answer"));
        return answer.isValid();
    }));
    EXPECT_EQ(answer, QVariant(false));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Sure?"), 0);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(window.pendingAlertCount(), 0u);
    view->setDelegate(nullptr);
}

// A page behind a password asks for it with the app's alert: a field for the
// user name and a hidden one for the password. The server gets one request per
// answer, never a burst of empty credentials; Cancel, or a page out of sight,
// shows the server's own answer.
TEST(WebPageUIDelegateTest, APageBehindAPasswordAsksForItOncePerAnswer)
{
    const auto basic = [](const char* credentials) {
        return QStringLiteral("Basic ") + QString::fromLatin1(QByteArray(credentials).toBase64());
    };
    struct Case {
        const char* name;
        bool inWindow;
        // What the user answers, in turn: "user:password", or none for Cancel.
        std::vector<std::optional<QString>> answers;
        QString shows;
        QStringList sent;
    };
    const Case cases[] = {
        {"wrong, then right", true, {QStringLiteral("bob:nope"), QStringLiteral("ann:s3cret")}, QStringLiteral("Welcome"),
         {QString(), basic("bob:nope"), basic("ann:s3cret")}},
        {"cancelled", true, {std::nullopt}, QStringLiteral("Staff only"), {QString()}},
        {"out of sight", false, {}, QStringLiteral("Staff only"), {QString()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server of its own: the engine keeps the credentials a site took.
        testsupport::LocalHttpServer server;
        server.on(QStringLiteral("/staff"), [basic](const testsupport::LocalHttpServer::Request& request) {
            if (request.headers.value(QStringLiteral("authorization")) == basic("ann:s3cret"))
                return testsupport::LocalHttpServer::Reply{.body = "<p>Welcome</p>", .contentType = "text/html"};
            return testsupport::LocalHttpServer::Reply{.status = 401,
                                                       .body = "<p>Staff only</p>",
                                                       .contentType = "text/html",
                                                       .headers = {{"WWW-Authenticate", "Basic realm=\"Staff\""}}};
        });
        testsupport::PagesOnScreen screen(WebPageUIDelegate::sharedInstance());
        const auto& root = screen.root;
        RecordingDelegate delegate;
        auto view = screen.addPage(delegate, c.inWindow);
        QStringList seen;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto* alert = dynamic_cast<AlertController*>(root->presentedViewController());
            if (!alert || !alert->isVisible() || seen.size() >= int(c.answers.size()))
                return;
            QStringList fields;
            for (const auto& field : alert->textFields())
                fields << (field->isSecureTextEntry() ? QStringLiteral("hidden") : QStringLiteral("plain"));
            QStringList buttons;
            for (const auto& action : alert->actions())
                buttons << action->title();
            seen << alert->alertTitle().value_or(QString()) + u'|' + alert->message().value_or(QString()) + u'|'
                        + fields.join(u',') + u'|' + buttons.join(u',');
            const auto& answer = c.answers[seen.size() - 1];
            if (answer && alert->textFields().size() == 2) {
                alert->textFields().front()->setText(answer->section(u':', 0, 0));
                alert->textFields().back()->setText(answer->section(u':', 1));
            }
            const QString tap = answer ? QStringLiteral("OK") : QStringLiteral("Cancel");
            const auto actions = alert->actions();
            for (const auto& action : actions)
                if (action->title() == tap) {
                    alert->select(action);
                    break;
                }
        });
        answerer.start(20);
        view->load(server.url(QStringLiteral("/staff")));
        QString text;
        ASSERT_TRUE(runMainLoopUntil(
            [&] {
                text = evaluated(*view, QStringLiteral("document.body ? document.body.innerText : ''")).toString();
                return text.contains(c.shows);
            },
            20000))
            << text.toStdString();
        QStringList sent;
        for (const auto& request : server.requests(QStringLiteral("/staff")))
            sent << request.headers.value(QStringLiteral("authorization"));
        EXPECT_EQ(sent, c.sent);
        // The realm is the server's word, never the app's; the server's port is named.
        const QUrl address = server.url(QStringLiteral("/"));
        const QString host = address.host() + u':' + QString::number(address.port());
        const QString asked = host + u'|' + player::L10n::signInMessage(host) + QStringLiteral("|plain,hidden|Cancel,OK");
        EXPECT_EQ(seen, QStringList(c.answers.size(), asked));
        EXPECT_EQ(root->presentedViewController(), nullptr);
        view->setDelegate(nullptr);
    }
}

// A page's address for another program goes the app's one way: without the
// files a mail would attach, and, when no program takes it, with the app's
// own alert that says so; a refused download is told in a toast.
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
    // A download the page was refused is told over the page, in the app's words.
    WebPageUIDelegate::sharedInstance().webViewDidRefuseDownload(*view);
    View* toast = Toast::current(view.get());
    ASSERT_NE(toast, nullptr);
    ASSERT_FALSE(toast->subviews().empty());
    const auto text = std::dynamic_pointer_cast<Label>(toast->subviews().front());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), player::L10n::downloadRefused());
    opener.recordForTesting({});
    player::SectionManager::sharedInstance().setNavigationController(nullptr);
}

// A box that asks in the app's name names the site as an address bar does:
// in its own letters when one language writes each label, else in ASCII.
TEST(WebPageUIDelegateTest, TheHostShowsAsAnAddressBarShowsIt)
{
    const struct {
        const char* url;
        std::optional<QString> shown;
    } cases[] = {
        {"https://example.com/x", QStringLiteral("example.com")},
        {"https://xn--80ak6aa92e.com/", QStringLiteral("xn--80ak6aa92e.com")},  // Cyrillic look-alike under .com
        {"https://xn--80ak6aa92e.xn--p1ai/", QStringLiteral("аррӏе.рф")},       // Cyrillic throughout
        {"https://xn--bcher-kva.de/", QStringLiteral("bücher.de")},
        {"https://xn--r8jz45g.jp/", QStringLiteral("例え.jp")},                   // Japanese beside Latin
        {"https://xn--pple-43d.com/", QStringLiteral("xn--pple-43d.com")},      // Cyrillic а inside Latin
        {"https://xn--ypal-43d9g.com/", QStringLiteral("xn--ypal-43d9g.com")},  // Cyrillic р and а, then Latin
        // Each label judged alone: one language's name under a top label of another.
        {"https://xn--e1afmkfd.com/", QStringLiteral("пример.com")},
        {"https://xn--hxajbheg2az3al.com/", QStringLiteral("παράδειγμα.com")},
        {"https://xn--0xaaf.com/", QStringLiteral("xn--0xaaf.com")},             // Greek look-alike under .com
        {"https://xn--e1afmkfd.xn--p1ai/", QStringLiteral("пример.рф")},
        // Every script's whole-label Latin look-alikes, and Latin letters that read as others.
        {"https://xn--vbbala.com/", QStringLiteral("xn--vbbala.com")},            // Armenian ցօօց
        {"https://xn--oogle-qmc.com/", QStringLiteral("xn--oogle-qmc.com")},        // Latin script ɡ
        {"https://xn--stanbul-qfb.com/", QStringLiteral("xn--stanbul-qfb.com")},    // dotless ı
        {"https://xn--caf-dma.de/", QStringLiteral("café.de")},
        {"https://xn--zca.de/", QStringLiteral("ß.de")},
        {"https://mail.xn--e1afmkfd.com/", QStringLiteral("mail.пример.com")},
        {"http://127.0.0.1:8080/", QStringLiteral("127.0.0.1")},
        {"file:///tmp/x.html", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebPageUIDelegate::shownHost(QUrl(QString::fromUtf8(c.url))), c.shown) << c.url;
}

// A site whose host has no name to show, as one of broken punycode, would
// ask in a box that names no one: it gets no box and no password.
TEST(WebPageUIDelegateTest, ASiteWithNoNameToShowGetsNoSignInBox)
{
    testsupport::PagesOnScreen screen(WebPageUIDelegate::sharedInstance());
    RecordingDelegate delegate;
    auto view = screen.addPage(delegate);
    for (const char* url : {"https://xn--paypal-.example.com/", "https://xn--.example.com/"}) {
        SCOPED_TRACE(url);
        std::optional<bool> answered;
        WebPageUIDelegate::sharedInstance().webViewAskCredentials(
            *view, QUrl(QString::fromLatin1(url)), QStringLiteral("Bank"),
            [&](bool ok, const QString&, const QString&) { answered = ok; });
        EXPECT_EQ(screen.root->presentedViewController(), nullptr);
        EXPECT_EQ(answered, std::optional<bool>(false));
    }
    // A plain one still asks, named.
    WebPageUIDelegate::sharedInstance().webViewAskCredentials(*view, QUrl(QStringLiteral("https://xn--bcher-kva.de:8443/")),
                                                              QStringLiteral("Bank"), [](bool, const QString&, const QString&) {});
    auto* alert = dynamic_cast<AlertController*>(screen.root->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), std::optional<QString>(QStringLiteral("bücher.de:8443")));
    alert->dismiss(false);
}

// The user's OK reaches the page although what shows next (a push message's
// alert, whose link opens another section as it shows) takes the page down.
TEST(WebPageUIDelegateTest, AnAnswerReachesAPageThatWhatShowsNextTakesDown)
{
    testsupport::LocalHttpServer server;
    server.on(QStringLiteral("/step"), [](const testsupport::LocalHttpServer::Request&) {
        return testsupport::LocalHttpServer::Reply{.body = "1", .contentType = "text/plain"};
    });
    // What the page does with the answer: a beacon, or a request, and when it
    // has come back a picture, as a page's own script would.
    const std::pair<const char*, QByteArray> pages[] = {
        {"/beacon", "<script>navigator.sendBeacon('/answer?ok=' + confirm('Sure?'));</script>"},
        {"/picture", "<script>var ok = confirm('Sure?');"
                     "fetch('/step').then(function () { new Image().src = '/answer?ok=' + ok; });</script>"},
    };
    for (const auto& [path, html] : pages) {
        SCOPED_TRACE(path);
        servePage(server, QString::fromLatin1(path), html);
        testsupport::PagesOnScreen screen(WebPageUIDelegate::sharedInstance());
        const auto& root = screen.root;
        RecordingDelegate delegate;
        auto view = screen.addPage(delegate);
        bool answered = false;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto* alert = dynamic_cast<AlertController*>(root->presentedViewController());
            if (answered || !alert || !alert->isVisible())
                return;
            answered = true;
            auto next = AlertController::make(QStringLiteral("News"), QStringLiteral("Offers"), AlertControllerStyle::alert);
            next->addAction(AlertAction::make(QStringLiteral("OK"), AlertActionStyle::cancel));
            root->present(next, false, [&] {
                view->removeFromSuperview();
                view->setDelegate(nullptr);
                view.reset();
            });
            for (const auto& action : alert->actions())
                if (action->title() == QStringLiteral("OK"))
                    alert->select(action);
        });
        answerer.start(20);
        const int before = server.requestCount(QStringLiteral("/answer"));
        view->load(server.url(QString::fromLatin1(path)));
        ASSERT_TRUE(runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/answer")) > before; }, 20000));
        EXPECT_EQ(server.requests(QStringLiteral("/answer")).back().query.value(QStringLiteral("ok")), QStringLiteral("true"));
        answerer.stop();
        if (root->presentedViewController())
            root->dismiss(false);
    }
}

// A page answered as its screen goes does what the answer leads to and then
// stops, within a second or two, however long its script goes on asking.
TEST(WebPageUIDelegateTest, APageAnsweredAsItsScreenGoesStopsSoon)
{
    testsupport::LocalHttpServer server;
    server.on(QStringLiteral("/tick"), [](const testsupport::LocalHttpServer::Request&) {
        return testsupport::LocalHttpServer::Reply{.body = "1", .contentType = "text/plain"};
    });
    servePage(server, QStringLiteral("/ticking"),
              "<script>var ok = confirm('Sure?'); new Image().src = '/answer?ok=' + ok;"
              "(function tick() { fetch('/tick').then(tick, tick); })();</script>");
    const auto enginePages = [] {
        QList<QWidget*> pages;
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->inherits("QWebEngineView"))
                pages << widget;
        return pages;
    };
    const QList<QWidget*> pagesBefore = enginePages();
    testsupport::PagesOnScreen screen(WebPageUIDelegate::sharedInstance());
    RecordingDelegate delegate;
    auto view = screen.addPage(delegate);
    // The user's OK as soon as the question shows, and the screen goes with it:
    // answered from inside the page's wait, as a tap would be.
    QElapsedTimer sinceAnswer;
    // The page's own, which goes as the page does.
    QList<QPointer<QWidget>> pages;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* alert = dynamic_cast<AlertController*>(screen.root->presentedViewController());
        if (sinceAnswer.isValid() || !alert || !alert->isVisible())
            return;
        for (QWidget* page : enginePages())
            if (!pagesBefore.contains(page))
                pages << page;
        sinceAnswer.start();
        for (const auto& action : alert->actions())
            if (action->title() == QStringLiteral("OK"))
                alert->select(action);
        view->removeFromSuperview();
        view->setDelegate(nullptr);
        view.reset();
    });
    answerer.start(20);
    view->load(server.url(QStringLiteral("/ticking")));
    ASSERT_TRUE(runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/answer")) > 0; }, 20000));
    answerer.stop();
    EXPECT_EQ(server.requests(QStringLiteral("/answer")).back().query.value(QStringLiteral("ok")), QStringLiteral("true"));
    ASSERT_EQ(pages.size(), 1);
    ASSERT_TRUE(runMainLoopUntil([&] { return pages.front().isNull(); }, 20000));
    EXPECT_LT(sinceAnswer.elapsed(), 5000) << server.requestCount(QStringLiteral("/tick")) << " requests of its script";
    if (screen.root->presentedViewController())
        screen.root->dismiss(false);
}

} // namespace
