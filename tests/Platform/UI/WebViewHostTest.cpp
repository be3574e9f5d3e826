#include "Platform/UI/WebView.h"
#include "WebViewTestPages.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Where the host shows the engine's pages, each in a window of its own; the engine itself is not linked here.
QList<QWidget*> nativePages(const QWidget& host)
{
    QList<QWidget*> places;
    for (QWidget* child : host.findChildren<QWidget*>())
        if (child->property("nativePage").isValid())
            places.append(child);
    return places;
}

QObject* pageAt(const QWidget& place)
{
    return place.property("nativePage").value<QObject*>();
}

TEST(WebViewHostTest, PageSitsOverItsViewInTheHostAtTheHostsScale)
{
    Window window(Rect(0, 0, 375, 667));
    QWidget host;
    NativeViewHost::attach(&window, &host, 2.0);
    auto holder = std::make_shared<View>(Rect(10, 20, 200, 300));
    auto view = std::make_shared<WebView>();
    view->setFrame(Rect(5, 5, 100, 50));
    holder->addSubview(view);
    view->load(QUrl(QStringLiteral("about:blank")));
    const auto pages = [&] { return nativePages(host); };
    // Not in the window yet: the page waits outside the host.
    EXPECT_TRUE(pages().isEmpty());

    window.addSubview(holder);
    // Embedded once the engine has made the widget it draws into.
    ASSERT_TRUE(runMainLoopUntil([&] { return pages().size() == 1; }));
    ASSERT_TRUE(pageAt(*pages()[0])->inherits("QWebEngineView"));
    // A phone's web view shows no browser menu on a long press or right click.
    EXPECT_EQ(static_cast<QWidget*>(pageAt(*pages()[0]))->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_FALSE(pages()[0]->isHidden());
    // Out of the host's sight until the engine has drawn the page, then over its view.
    EXPECT_TRUE(pages()[0]->geometry() == QRect(30, 50, 200, 100) || pages()[0]->x() >= host.width());
    ASSERT_TRUE(runMainLoopUntil([&] { return pages()[0]->geometry() == QRect(30, 50, 200, 100); }));

    NativeViewHost::setScale(&window, 1.0);
    EXPECT_EQ(pages()[0]->geometry(), QRect(15, 25, 100, 50));

    holder->removeFromSuperview();
    EXPECT_TRUE(pages().isEmpty() || pages()[0]->isHidden());
    NativeViewHost::detach(&window);
}

} // namespace

namespace {

// The page's title, read from the native page: a page without scripts can't be asked.
TEST(WebViewScriptsTest, ScriptsRunOrNotPerViewFromTheNextLoadOn)
{
    Window window(Rect(0, 0, 375, 667));
    QWidget host;
    NativeViewHost::attach(&window, &host, 1.0);
    auto quiet = std::make_shared<WebView>();
    auto lively = std::make_shared<WebView>();
    quiet->setFrame(Rect(0, 0, 100, 100));
    lively->setFrame(Rect(0, 200, 100, 100));
    window.addSubview(quiet);
    window.addSubview(lively);
    quiet->setJavaScriptEnabled(false);
    EXPECT_FALSE(quiet->javaScriptEnabled());
    EXPECT_TRUE(lively->javaScriptEnabled());
    const auto title = [&](const std::shared_ptr<WebView>& view) {
        for (QWidget* page : nativePages(host))
            if (page->geometry().y() == int(view->frame().y()))
                return pageAt(*page)->property("title").toString();
        return QString();
    };
    const QString html = QStringLiteral("<html><head><title>static</title></head><body onload=\"document.title+='!'\">"
                                        "<script>document.title='ran'</script></body></html>");
    quiet->loadHtmlString(html);
    lively->loadHtmlString(html);
    ASSERT_TRUE(runMainLoopUntil([&] { return title(lively) == QStringLiteral("ran!"); }));
    ASSERT_TRUE(runMainLoopUntil([&] { return !quiet->isLoading() && title(quiet) == QStringLiteral("static"); }));

    quiet->setJavaScriptEnabled(true);
    quiet->loadHtmlString(html);
    ASSERT_TRUE(runMainLoopUntil([&] { return title(quiet) == QStringLiteral("ran!"); }));
    NativeViewHost::detach(&window);
}

TEST(WebViewHostTest, HidingTheViewHidesItsPage)
{
    Window window(Rect(0, 0, 375, 667));
    QWidget host;
    NativeViewHost::attach(&window, &host, 1.0);
    auto view = std::make_shared<WebView>();
    view->setFrame(Rect(0, 0, 100, 100));
    window.addSubview(view);
    view->load(QUrl(QStringLiteral("about:blank")));
    const auto pages = [&] { return nativePages(host); };
    ASSERT_TRUE(runMainLoopUntil([&] { return pages().size() == 1; }));
    EXPECT_FALSE(pages()[0]->isHidden());
    view->setHidden(true);
    EXPECT_TRUE(pages()[0]->isHidden());
    view->setHidden(false);
    EXPECT_FALSE(pages()[0]->isHidden());
    NativeViewHost::detach(&window);
}

} // namespace
