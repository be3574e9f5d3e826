#include "Platform/UI/WebView.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/Controls/TextField.h"
#include "Platform/UI/ViewController.h"
#include "WebViewTestPages.h"

#include <QApplication>
#include <QJsonDocument>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform;
using namespace webviewtest;

namespace {

// A script's alert(), confirm() and prompt() show as the app's own alerts,
// titled with the page's host, and the script gets the answer tapped; the
// app goes on meanwhile. A page out of any window gets its answer at once.
TEST(WebViewDialogTest, AScriptsDialogsAreTheAppsAlertsAndGetTheirAnswers)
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
TEST(WebViewDialogTest, AViewThatGoesWhileItsScriptWaitsTakesItsAlertAlong)
{
    testsupport::LocalHttpServer server;
    servePage(server, QStringLiteral("/asks"), "<script>confirm('Sure?');</script>");
    Window window(Rect(0, 0, 375, 667));
    auto root = std::make_shared<ViewController>();
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    RecordingDelegate delegate;
    auto view = std::make_shared<WebView>();
    view->setDelegate(&delegate);
    root->view()->addSubview(view);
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
    ASSERT_TRUE(runMainLoopUntil([&] { return !view; }, 20000));
    // Checked only once the engine's wait, which the timer ran in, has ended.
    EXPECT_TRUE(shown);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

} // namespace
