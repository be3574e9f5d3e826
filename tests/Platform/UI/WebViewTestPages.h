#pragma once

// What the web view's tests share: pages served or written, delegates that
// record what they are told, and web views in a real desktop window.

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/NativeViewHost.h"
#include "Platform/UI/WebView.h"
#include "Platform/UI/Window.h"
#include "support/FramedPages.h"
#include "support/LocalHttpServer.h"
#include "support/RealWindow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace webviewtest {

using namespace platform;

// A page that the server answers at the path, as HTML.
inline QUrl servePage(testsupport::LocalHttpServer& server, const QString& path, const QByteArray& body)
{
    server.on(path, [body](const testsupport::LocalHttpServer::Request&) {
        return testsupport::LocalHttpServer::Reply{.body = body, .contentType = "text/html"};
    });
    return server.url(path);
}

// Records what the web view tells, and refuses the addresses it is told to.
class RecordingDelegate : public WebViewDelegate {
public:
    bool webViewShouldStartLoad(WebView&, const QUrl& url, WebNavigationType type, bool isMainFrame,
                                const std::optional<QUrl>&) override
    {
        asked.push_back({url, type});
        if (!isMainFrame)
            askedForFrames.push_back(url);
        return !refused.contains(url.scheme()) && !refused.contains(url.fileName());
    }
    void webViewDidStartLoad(WebView&) override { events.append(QStringLiteral("start")); }
    void webViewDidProgress(WebView&, double fraction) override { progress.push_back(fraction); }
    void webViewDidFinishLoad(WebView& view) override { events.append(QStringLiteral("finish ") + view.url().fileName()); }
    void webViewDidFailLoad(WebView&, const QString& description) override
    {
        events.append(QStringLiteral("fail"));
        failures.append(description);
    }

    QStringList refused;
    std::vector<std::pair<QUrl, WebNavigationType>> asked;
    std::vector<QUrl> askedForFrames;
    QStringList events;
    QStringList failures;
    std::vector<double> progress;
};

// What the page shows, read from the page itself.
// An answer that comes after the wait gave up lands in its own result, not
// on a gone frame.
inline QVariant evaluated(WebView& view, const QString& script)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    view.evaluateJavaScript(script, [result](const QVariant& value) { *result = value; });
    EXPECT_TRUE(runMainLoopUntil([&] { return result->has_value(); }));
    return result->value_or(QVariant());
}

// A page written into the folder.
inline QUrl writePage(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
    return QUrl::fromLocalFile(file.fileName());
}

// Tells each question about the addresses it is asked about, with who started
// the navigation; needs that for "/watched" and carries no address of the
// app's scheme out.
class QuestionsDelegate : public WebViewDelegate {
public:
    struct Question {
        QUrl url;
        WebNavigationType type;
        bool isMainFrame;
        std::optional<QUrl> initiator;
    };
    bool webViewNeedsInitiator(WebView&, const QUrl& url) override { return url.path() == QStringLiteral("/watched"); }
    bool webViewShouldStartLoad(WebView&, const QUrl& url, WebNavigationType type, bool isMainFrame,
                                const std::optional<QUrl>& initiator) override
    {
        asked.push_back({url, type, isMainFrame, initiator});
        return url.scheme() != QStringLiteral("faldimore");
    }
    void webViewDidFinishLoad(WebView& view) override { finished.push_back(view.url()); }

    std::vector<Question> about(const QUrl& url) const
    {
        std::vector<Question> found;
        for (const Question& q : asked)
            if (q.url == url)
                found.push_back(q);
        return found;
    }
    bool finishedAt(const QUrl& url) const { return std::find(finished.begin(), finished.end(), url) != finished.end(); }

    std::vector<Question> asked;
    std::vector<QUrl> finished;
};

// A link that asks for a window of its own over the page's top, for a real
// click: "go" leads to TARGET; below it, a place that tells a tap reached the page.
inline QByteArray newWindowLink(const QUrl& target, const QByteArray& script = {})
{
    return "<html><body style='margin:0'><a target='_blank' href='" + target.toString().toHtmlEscaped().toUtf8()
           + "' style='display:block;height:200px;background:#08f'>go</a>"
             "<div onclick='window.tapped = true' style='height:200px'></div>"
           + script + "</body></html>";
}

inline const QRgb otherColour = qRgb(0, 160, 0);

// Web views over the whole of a desktop window, clicked as a mouse does.
struct PagesInWindow {
    PagesInWindow()
    {
        host.resize(375, 667);
        NativeViewHost::attach(&window, &host, 1.0);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    ~PagesInWindow() { NativeViewHost::detach(&window); }

    void show(const std::shared_ptr<WebView>& view)
    {
        view->setFrame(Rect(0, 0, 375, 667));
        window.addSubview(view);
    }
    // Whether the page's script gives true, asked until it does or a fault keeps it from it.
    static bool answers(WebView& view, const QString& script, const std::function<void()>& meanwhile = {})
    {
        auto answer = std::make_shared<QVariant>();
        auto asking = std::make_shared<bool>(false);
        QElapsedTimer pace;
        return runMainLoopUntil(
            [&] {
                if (answer->toBool())
                    return true;
                if (!*asking && (!pace.isValid() || pace.elapsed() > 300)) {
                    pace.start();
                    if (meanwhile)
                        meanwhile();
                    *asking = true;
                    view.evaluateJavaScript(script, [answer, asking](const QVariant& v) {
                        *answer = v;
                        *asking = false;
                    });
                }
                return false;
            },
            30000);
    }
    // Taps below the link until one reaches the page, then taps the link once.
    bool tapLink(WebView& view)
    {
        const bool taken = answers(view, QStringLiteral("window.tapped === true"), [this] {
            if (QWidget* page = testsupport::nativePage(host))
                QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(40, 300));
        });
        if (taken)
            QTest::mouseClick(testsupport::nativePage(host), Qt::LeftButton, {}, QPoint(40, 40));
        return taken;
    }
    QRgb shown() const { return testsupport::screenPixel(testsupport::grabScreen(), host, QPoint(40, 40)); }

    Window window{Rect(0, 0, 375, 667)};
    QWidget host;
};

} // namespace webviewtest
