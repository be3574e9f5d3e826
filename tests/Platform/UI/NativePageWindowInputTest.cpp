#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/Controls/TextField.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/WebView.h"
#include "support/LocalHttpServer.h"
#include "support/RealWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QWindow>
#include <gtest/gtest.h>

using namespace platform;
using testsupport::grabScreen;
using testsupport::screenPixel;

namespace {

const QRgb pageBlue = qRgb(0xc0, 0xe0, 0xff);

class Finished : public WebViewDelegate {
public:
    void webViewDidFinishLoad(WebView&) override { done = true; }
    bool done = false;
};

// A page shown by a web view at (0, 100, 375, 500) of the host's window, in a real X window.
struct PageOnScreen {
    explicit PageOnScreen(const QByteArray& html)
    {
        Device::current().resetForTesting();
        app = std::make_unique<Application>(std::make_shared<ApplicationDelegate>());
        EXPECT_TRUE(app->configure({"player"}));
        app->launch();
        app->window()->setRootViewController(screen);
        host = std::make_unique<WindowHost>(*app);
        app->window()->setUpdateRequestHandler([this] { host->scheduleRepaint(); });
        host->show();
        EXPECT_TRUE(runMainLoopUntil([&] { return host->windowHandle()->isExposed(); }, 60000));
        web->setFrame(Rect(0, 100, 375, 500));
        screen->view()->addSubview(web);
        web->setDelegate(&finished);
        server.on(QStringLiteral("/page"), [html](const auto&) {
            return testsupport::LocalHttpServer::Reply{200, html, "text/html"};
        });
        web->load(server.url(QStringLiteral("/page")));
        EXPECT_TRUE(runMainLoopUntil([&] { return finished.done; }, 60000));
        // Taps count once the page has drawn.
        const QPoint inPage = host->mapFromGlobal(screenPoint(*web, Point(360, 490)));
        EXPECT_TRUE(runMainLoopUntil([&] { return screenPixel(grabScreen(), *host, inPage) == pageBlue; }, 60000))
            << "the page never showed";
    }
    ~PageOnScreen()
    {
        web->setDelegate(nullptr);
        Device::current().resetForTesting();
    }

    // A point of a view on the screen, where the X server takes it.
    QPoint screenPoint(const View& view, const Point& inView) const
    {
        const Point p = view.convertPointTo(inView, view.window());
        return host->mapToGlobal(QPoint(qRound(p.x * host->displayScale()), qRound(p.y * host->displayScale())));
    }

    // What the page's script gives, once it gives `expected` or after a minute, as text.
    std::string pageAnswer(const QString& script, const QVariant& expected)
    {
        auto last = std::make_shared<QVariant>();
        auto asking = std::make_shared<bool>(false);
        runMainLoopUntil(
            [&] {
                if (*last == expected)
                    return true;
                if (!*asking) {
                    *asking = true;
                    web->evaluateJavaScript(script, [last, asking](const QVariant& v) {
                        *last = v;
                        *asking = false;
                    });
                }
                return false;
            },
            60000);
        return last->toString().toStdString();
    }

    testsupport::LocalHttpServer server;
    std::unique_ptr<Application> app;
    std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
    std::unique_ptr<WindowHost> host;
    std::shared_ptr<WebView> web = std::make_shared<WebView>();
    Finished finished;
};

void runTool(const QString& program, const QStringList& args)
{
    QProcess tool;
    tool.start(program, args);
    ASSERT_TRUE(tool.waitForStarted(5000)) << qPrintable(program) << " is not installed (scripts/install-deps installs it)";
    ASSERT_TRUE(runMainLoopUntil([&] { return tool.state() == QProcess::NotRunning; }));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
}

// The finger and the keyboard of these tests: xdotool's input comes through the
// X server as a person's does, to whichever window X gives it.
void xdotool(const QStringList& args)
{
    runTool(QStringLiteral("xdotool"), args);
}

void tap(const QPoint& at)
{
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

// A finger's drag from `from` to `to`, in steps a frame apart.
void drag(const QPoint& from, const QPoint& to)
{
    QStringList args{"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"};
    const int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        const QPoint p = from + (to - from) * i / steps;
        args << "sleep" << "0.016" << "mousemove" << QString::number(p.x()) << QString::number(p.y());
    }
    args << "mouseup" << "1";
    xdotool(args);
}

const QString boxValue = QStringLiteral("document.getElementById('box').value");

} // namespace

// A tap into the page's text box gives the page the keys: typed text, a dead
// key's composition and the clipboard's keys reach the box, and our own field
// loses the focus; a tap on our own field takes the keys back.
TEST(NativePageWindowInputTest, ATapIntoAPageGivesItTheKeysAndATapOnOurTreeTakesThemBack)
{
    testsupport::runInRealWindow([] {
        PageOnScreen page("<html><body style='margin:0;background:#c0e0ff'>"
                          "<input id=box style='margin:20px;width:300px;height:40px;font-size:20px'></body></html>");
        auto field = std::make_shared<TextField>();
        field->setFrame(Rect(20, 30, 300, 40));
        page.screen->view()->addSubview(field);
        const QPoint fieldPoint = page.screenPoint(*field, Point(150, 20));
        const QPoint boxPoint = page.screenPoint(*page.web, Point(150, 40));

        // A layout with dead keys of its own: xdotool would otherwise lend a key one for a moment.
        runTool(QStringLiteral("setxkbmap"), {"-layout", "us", "-variant", "intl"});

        tap(fieldPoint);
        ASSERT_TRUE(runMainLoopUntil([&] { return field->isFirstResponder(); }, 60000));
        tap(boxPoint);
        ASSERT_EQ(page.pageAnswer(QStringLiteral("document.activeElement.id"), QStringLiteral("box")), "box");
        EXPECT_FALSE(field->isFirstResponder()) << "our field kept the focus beside the page's box";

        xdotool({"type", "--delay", "20", "page"});
        xdotool({"key", "dead_grave", "a"});
        EXPECT_EQ(page.pageAnswer(boxValue, QStringLiteral("pageà")), "pageà") << "the keys never reached the page";
        xdotool({"key", "ctrl+a", "ctrl+c"});
        EXPECT_TRUE(runMainLoopUntil([] { return QGuiApplication::clipboard()->text() == QStringLiteral("pageà"); }, 60000))
            << "Ctrl+C did not copy the page's selection";
        xdotool({"key", "End", "ctrl+v"});
        EXPECT_EQ(page.pageAnswer(boxValue, QStringLiteral("pageàpageà")), "pageàpageà");

        tap(fieldPoint);
        ASSERT_TRUE(runMainLoopUntil([&] { return field->isFirstResponder(); }, 60000));
        xdotool({"type", "--delay", "20", "tree"});
        EXPECT_TRUE(runMainLoopUntil([&] { return field->text() == QStringLiteral("tree"); }, 60000))
            << "our field did not get the keys back: " << qPrintable(field->text().value_or(QString()));
        EXPECT_EQ(page.pageAnswer(boxValue, QStringLiteral("pageàpageà")), "pageàpageà");
    });
}

// The mouse is a finger on a page: a tap clicks, and a drag scrolls the page
// and selects nothing, also when it starts on a link, which it does not follow.
TEST(NativePageWindowInputTest, AFingerDragScrollsThePageAndATapStaysAClick)
{
    testsupport::runInRealWindow([] {
        QByteArray html = "<html><body style='margin:0;background:#c0e0ff;font-size:20px'><div style='height:200px'></div>"
                          "<a id=link href='#' onclick='window.taps=(window.taps||0)+1;return false' "
                          "style='display:block;height:150px;background:#08f'>link</a>";
        for (int i = 0; i < 60; ++i)
            html += "<p>Words of the page to select by a mouse's drag, line " + QByteArray::number(i) + ".</p>";
        html += "</body></html>";
        PageOnScreen page(html);
        const QString scrolled = QStringLiteral("window.scrollY > 100");
        const QString selected = QStringLiteral("window.getSelection().toString()");
        const QString taps = QStringLiteral("window.taps || 0");

        tap(page.screenPoint(*page.web, Point(150, 275)));
        EXPECT_EQ(page.pageAnswer(taps, 1), "1") << "the tap did not click the link";

        drag(page.screenPoint(*page.web, Point(150, 450)), page.screenPoint(*page.web, Point(150, 150)));
        EXPECT_EQ(page.pageAnswer(scrolled, true), "true") << "the drag did not scroll the page";
        EXPECT_EQ(page.pageAnswer(selected, QString()), "") << "the drag selected text";

        page.pageAnswer(QStringLiteral("window.scrollTo(0, 0), window.scrollY"), 0);
        drag(page.screenPoint(*page.web, Point(150, 275)), page.screenPoint(*page.web, Point(150, 35)));
        EXPECT_EQ(page.pageAnswer(scrolled, true), "true") << "a drag that starts on a link did not scroll the page";
        EXPECT_EQ(page.pageAnswer(selected, QString()), "");
        EXPECT_EQ(page.pageAnswer(taps, 1), "1") << "the drag followed the link";
    });
}

// A page's own pop-ups (a list of choices, a date picker) open under their
// control: where the page first showed, after the window moved, and after the
// page moved in it.
TEST(NativePageWindowInputTest, APagesPopUpsOpenUnderTheirControl)
{
    testsupport::runInRealWindow([] {
        // Each control at (20, 20) of the page, 200 by 40, and where a finger opens it.
        struct Control {
            const char* name;
            QByteArray html;
            Point tap;
        };
        const Control controls[] = {
            {"a list", "<select style='margin:20px;width:200px;height:40px'><option>one</option><option>two</option></select>",
             Point(120, 40)},
            {"a date", "<input type=date style='margin:20px;width:200px;height:40px;box-sizing:border-box'>", Point(205, 40)},
        };
        for (const Control& c : controls) {
            SCOPED_TRACE(c.name);
            PageOnScreen page("<html><body style='margin:0;background:#c0e0ff'>" + c.html + "</body></html>");
            const auto popUp = []() -> QWidget* {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (widget->isVisible() && widget->windowType() == Qt::Popup)
                        return widget;
                return nullptr;
            };
            const QPoint movedTo = page.host->mapToGlobal(QPoint()) + QPoint(180, 70);
            struct Step {
                const char* name;
                std::function<void()> before;
            };
            const Step steps[] = {
                {"where the page first showed", [] {}},
                {"after the window moved",
                 [&] {
                     xdotool({"windowmove", QString::number(page.host->winId()), QString::number(movedTo.x()),
                              QString::number(movedTo.y())});
                     ASSERT_TRUE(runMainLoopUntil([&] { return page.host->mapToGlobal(QPoint()) == movedTo; }, 60000))
                         << "X never moved the window";
                 }},
                {"after the page moved in its window",
                 [&] {
                     page.web->setFrame(Rect(0, 150, 375, 500));
                     const QPoint left = page.host->mapFromGlobal(page.screenPoint(*page.screen->view(), Point(360, 120)));
                     ASSERT_TRUE(testsupport::screenShows(*page.host, left, [](QRgb c) { return c != pageBlue; }))
                         << "the page never moved";
                 }},
            };
            for (const Step& step : steps) {
                SCOPED_TRACE(step.name);
                step.before();
                // The control's bottom left on the screen: the page is drawn at one CSS pixel a point.
                const QPoint control = page.screenPoint(*page.web, Point(20, 60));
                tap(page.screenPoint(*page.web, c.tap));
                ASSERT_TRUE(runMainLoopUntil([&] { return popUp() != nullptr; }, 60000)) << "the pop-up never opened";
                const QRect shown = popUp()->geometry();
                EXPECT_LE(std::abs(shown.left() - control.x()), 4) << shown.left() << " for a control at " << control.x();
                EXPECT_LE(std::abs(shown.top() - control.y()), 6) << shown.top() << " for a control ending at " << control.y();
                xdotool({"key", "Escape"});
                ASSERT_TRUE(runMainLoopUntil([&] { return popUp() == nullptr; }, 60000)) << "the pop-up never closed";
            }
        }
    });
}
