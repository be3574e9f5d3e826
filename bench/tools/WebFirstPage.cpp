// Opens a web page several times in one run, in a real window, and prints for
// each open the time from the tap to the page's first paint on the screen, the
// longest the main loop stood still meanwhile, whether a black frame showed and
// whether the window kept its native id. Run it through bench/web-first-page.sh.
//
//   web_first_page [--opens N] [--prepare] [--frames DIR]
//
// --prepare readies the engine while idle before the first open, as the player
// does for apps that have web pages. --frames writes every distinct picture of
// the window that the screen showed during each open into DIR, as
// open<N>-<ms>.png, to be looked at.

#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/WebView.h"
#include "support/LocalHttpServer.h"
#include "support/RealWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>
#include <cstdio>

using namespace platform;

namespace {

const QRgb pageColor = qRgb(40, 110, 180);

class PageScreen : public ViewController {
public:
    explicit PageScreen(QUrl url) : url_(std::move(url)) {}
    void viewDidLoad() override
    {
            view()->setBackgroundColor(Color::white(1));
        page_ = std::make_shared<WebView>();
        view()->addSubview(page_);
        page_->load(url_);
    }
    void viewDidLayoutSubviews() override { page_->setFrame(view()->bounds()); }
    WebView& page() const { return *page_; }

private:
    QUrl url_;
    std::shared_ptr<WebView> page_;
};

bool isBlack(QRgb c)
{
    return qRed(c) < 16 && qGreen(c) < 16 && qBlue(c) < 16;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    int opens = 4;
    bool prepare = false;
    QString frames;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--opens") == 0 && i + 1 < argc)
            opens = std::max(2, atoi(argv[++i]));
        else if (qstrcmp(argv[i], "--prepare") == 0)
            prepare = true;
        else if (qstrcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = QString::fromLocal8Bit(argv[++i]);
    }
    if (!frames.isEmpty() && !QDir().mkpath(frames))
        return 2;
    testsupport::LocalHttpServer server;
    server.on(QStringLiteral("/page"), [](const auto&) {
        return testsupport::LocalHttpServer::Reply{
            200, "<html><body style='margin:0;background:rgb(40,110,180)'><p>Page</p></body></html>", "text/html"};
    });

    Application app(std::make_shared<ApplicationDelegate>());
    if (!app.configure({QStringLiteral("web_first_page")}))
        return 2;
    app.launch();
    auto rootScreen = std::make_shared<ViewController>();
    auto navigation = std::make_shared<NavigationController>(rootScreen);
    app.window()->setRootViewController(navigation);
    rootScreen->view()->setBackgroundColor(Color::white(1));
    WindowHost host(app);
    app.window()->setUpdateRequestHandler([&] { host.scheduleRepaint(); });
    host.show();
    if (!runMainLoopUntil([&] { return host.windowHandle()->isExposed(); }, 10000))
        return 3;
    const WId windowId = host.winId();
    if (prepare) {
        QElapsedTimer preparing;
        preparing.start();
        WebView::prepareEngineWhenIdle();
        runMainLoopUntil([] { return WebView::isEngineReady(); }, 20000);
        std::printf("engine readied while idle in %lld ms\n", preparing.elapsed());
        // Whatever the engine started behind it settles before the first tap.
        runMainLoopUntil([] { return false; }, 1000);
    }

    // The main loop's longest stand-still, from a timer that should fire every 5 ms.
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTick.restart());
    });
    ticker.start(5);

    std::printf("%-6s %12s %16s %12s %12s\n", "open", "tap->paint", "longest stall", "black frame", "same window");
    for (int i = 1; i <= opens; ++i) {
        auto screen = std::make_shared<PageScreen>(server.url(QStringLiteral("/page")));
        bool black = false;
        QElapsedTimer timer;
        sinceTick.start();
        longestStall = 0;
        timer.start();
        navigation->pushViewController(screen, false);
        const QPoint center(host.width() / 2, host.height() / 2);
        QImage shown;
        const auto keep = [&](const QImage& screenImage) {
            if (frames.isEmpty())
                return;
            const QRect place(host.mapToGlobal(QPoint()) * host.devicePixelRatioF(), host.size() * host.devicePixelRatioF());
            const QImage picture = screenImage.copy(place);
            if (picture == shown)
                return;
            shown = picture;
            picture.save(QStringLiteral("%1/open%2-%3.png").arg(frames).arg(i).arg(timer.elapsed(), 4, 10, QLatin1Char('0')));
        };
        const bool painted = runMainLoopUntil([&] {
            const QImage screenImage = testsupport::grabScreen();
            keep(screenImage);
            const QRgb c = testsupport::screenPixel(screenImage, host, center);
            black = black || isBlack(c) || isBlack(testsupport::screenPixel(screenImage, host, QPoint(4, 4)));
            return c == pageColor;
        }, 30000);
        const qint64 ms = timer.elapsed();
        std::printf("%-6d %9lld ms %13lld ms %12s %12s\n", i, painted ? ms : -1LL, longestStall, black ? "yes" : "no",
                    host.winId() == windowId ? "yes" : "no");
        std::fflush(stdout);
        navigation->popViewController(false);
        runMainLoopUntil([&] { return screen.use_count() == 1; }, 5000);
        screen.reset();
        runMainLoopUntil([] { return false; }, 300);
    }
    return 0;
}
