#include "Platform/UI/ColorChooser.h"
#include "Platform/UI/WebView.h"
#include "WebViewTestPages.h"

#include <QApplication>
#include <QColorDialog>
#include <QWindow>
#include <gtest/gtest.h>

using namespace platform;
using namespace webviewtest;

// A page's colour input asks through the user's own picker, over the app's
// window, not the engine's desktop dialog: the page gets the colour chosen, or
// keeps its own when the user cancels.
TEST(WebViewColourPickerTest, AColourInputGetsWhatTheUsersPickerGives)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        PagesInWindow pages;
        struct Case {
            const char* name;
            std::optional<QColor> chosen;
            QString value;
        };
        for (const Case& c : {Case{"chosen", QColor(0x10, 0x20, 0x30), QStringLiteral("#102030")},
                              Case{"cancelled", std::nullopt, QStringLiteral("#ff8000")}}) {
            SCOPED_TRACE(c.name);
            ColorChooser::answerForTesting(std::optional<std::optional<QColor>>(c.chosen));
            QuestionsDelegate delegate;
            auto view = std::make_shared<WebView>();
            view->setDelegate(&delegate);
            pages.show(view);
            const QUrl page = servePage(server, QStringLiteral("/colour-%1").arg(QString::fromLatin1(c.name)),
                                        "<html><body style='margin:0'><input id=c type=color value='#ff8000' "
                                        "onchange='window.changed = true' style='display:block;width:375px;height:100px'>"
                                        "<div onclick='window.tapped = true' style='height:400px'></div></body></html>");
            view->load(page);
            ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(page); }));
            ASSERT_TRUE(pages.tapLink(*view)) << "the page never took a tap";
            ASSERT_TRUE(runMainLoopUntil([] { return ColorChooser::requestCount() == 1; })) << "no picker was asked";
            if (c.chosen)
                EXPECT_TRUE(PagesInWindow::answers(*view, QStringLiteral("window.changed === true")));
            else
                // A round trip to the page gives a change, were there one, time to come.
                evaluated(*view, QStringLiteral("1"));
            EXPECT_EQ(evaluated(*view, QStringLiteral("document.getElementById('c').value")).toString(), c.value);
            // The engine's own dialog never reached the screen.
            for (QWidget* widget : QApplication::allWidgets())
                if (qobject_cast<QColorDialog*>(widget)) {
                    EXPECT_FALSE(widget->windowHandle() && widget->windowHandle()->isExposed());
                }
            view->setDelegate(nullptr);
            view->removeFromSuperview();
        }
        ColorChooser::answerForTesting(std::nullopt);
    });
}
