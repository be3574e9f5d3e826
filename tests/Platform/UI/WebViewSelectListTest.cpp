#include "Platform/UI/WebView.h"
#include "support/XTestInput.h"
#include "WebViewTestPages.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace platform;
using namespace webviewtest;

// A <select>'s list opens inside the app's window, as a phone's does, not
// down the desktop's screen past the window's bottom.
TEST(WebViewSelectListTest, ASelectsListStaysInsideTheWindow)
{
    testsupport::runInRealWindow([] {
        testsupport::XTestInput finger;
        ASSERT_TRUE(finger.usable());
        testsupport::LocalHttpServer server;
        QByteArray options;
        for (int i = 0; i < 8; ++i)
            options += "<option>Choice " + QByteArray::number(i) + "</option>";
        const QUrl page = servePage(server, QStringLiteral("/select"),
                                    "<html><body style='margin:0;background:#08f'>"
                                    "<select style='position:absolute;top:420px;left:20px;width:300px;height:40px'>"
                                        + options + "</select></body></html>");
        PagesInWindow pages;
        QuestionsDelegate delegate;
        auto view = std::make_shared<WebView>();
        view->setDelegate(&delegate);
        pages.show(view);
        view->load(page);
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(page); }));
        ASSERT_TRUE(testsupport::screenShows(pages.host, QPoint(40, 40), [](QRgb c) { return c == qRgb(0, 136, 255); }));
        const auto list = []() -> QWidget* {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->windowType() == Qt::Popup && widget->isVisible() && widget->height() > 100)
                    return widget;
            return nullptr;
        };
        QElapsedTimer pace;
        ASSERT_TRUE(runMainLoopUntil([&] {
            if (list())
                return true;
            if (!pace.isValid() || pace.elapsed() > 2000) {
                finger.click(pages.host.mapToGlobal(QPoint(100, 440)));
                pace.start();
            }
            return false;
        })) << "the list never opened";
        const QRect window(pages.host.mapToGlobal(QPoint(0, 0)), pages.host.size());
        // Placed once it shows; the engine may place it again as it lays it out.
        EXPECT_TRUE(runMainLoopUntil([&] { return list() && window.contains(list()->geometry()); }))
            << "the list ends at " << (list() ? list()->geometry().bottom() : -1) << ", the window at " << window.bottom();
        // Where it shows is where it takes the tap: its last choice is at its bottom.
        ASSERT_TRUE(list());
        finger.click(list()->geometry().bottomLeft() + QPoint(30, -8));
        EXPECT_TRUE(PagesInWindow::answers(*view, QStringLiteral("document.querySelector('select').selectedIndex === 7")));
        view->setDelegate(nullptr);
    });
}
