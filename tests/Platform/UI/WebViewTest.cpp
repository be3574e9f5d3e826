#include "Platform/UI/WebView.h"

#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UrlComponents.h"
#include "Platform/Services/UrlOpener.h"
#include "Platform/UI/WebEngineLoader.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// A page that the server answers at the path, as HTML.
QUrl servePage(testsupport::LocalHttpServer& server, const QString& path, const QByteArray& body)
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

class WebViewTest : public ::testing::Test {
protected:
    QUrl page(const QString& name, const QByteArray& html)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html);
        return QUrl::fromLocalFile(file.fileName());
    }
    bool finished(const QString& name) { return delegate.events.contains(QStringLiteral("finish ") + name); }

    QTemporaryDir dir;
    RecordingDelegate delegate;
    std::shared_ptr<WebView> view = std::make_shared<WebView>();
    void SetUp() override
    {
        view->setDelegate(&delegate);
        view->setReadableFolder(dir.path());
    }
    void TearDown() override { view->setDelegate(nullptr); }
};

TEST_F(WebViewTest, LoadsReportProgressAndKeepAHistory)
{
    EXPECT_FALSE(view->canGoBack());
    const QUrl a = page(QStringLiteral("a.html"), "<html><body>A</body></html>");
    const QUrl b = page(QStringLiteral("b.html"), "<html><body>B</body></html>");
    view->load(a);
    ASSERT_TRUE(runMainLoopUntil([&] { return finished(QStringLiteral("a.html")); }));
    EXPECT_EQ(delegate.events.first(), QStringLiteral("start"));
    ASSERT_FALSE(delegate.progress.empty());
    EXPECT_DOUBLE_EQ(delegate.progress.back(), 1.0);
    // The first load is asked about too.
    ASSERT_FALSE(delegate.asked.empty());
    EXPECT_EQ(delegate.asked.front().first, a);
    EXPECT_FALSE(view->canGoBack());

    view->load(b);
    ASSERT_TRUE(runMainLoopUntil([&] { return finished(QStringLiteral("b.html")); }));
    EXPECT_TRUE(view->canGoBack());
    view->goBack();
    ASSERT_TRUE(runMainLoopUntil([&] { return view->url() == a && !view->isLoading(); }));
    EXPECT_EQ(delegate.asked.back().second, WebNavigationType::backForward);
}

TEST_F(WebViewTest, RefusedNavigationsLeaveThePageAsItIs)
{
    // The page sends itself to an address of the test's own scheme, then to a refused file.
    const QUrl a = page(QStringLiteral("a.html"),
                        "<html><body><a id='app' href='myapp://action/open?x=1'>app</a><a id='c' href='c.html'>c</a>"
                        "<script>setTimeout(function () { document.getElementById('app').click(); }, 20);"
                        "setTimeout(function () { document.getElementById('c').click(); }, 80);</script></body></html>");
    page(QStringLiteral("c.html"), "<html><body>C</body></html>");
    delegate.refused = {QStringLiteral("myapp"), QStringLiteral("c.html")};
    view->load(a);
    auto askedFor = [&](const QString& text) {
        for (const auto& [url, type] : delegate.asked)
            if (url.toString().contains(text))
                return true;
        return false;
    };
    ASSERT_TRUE(runMainLoopUntil([&] { return askedFor(QStringLiteral("myapp://action")) && askedFor(QStringLiteral("c.html")); }));
    EXPECT_EQ(view->url(), a);
    for (const auto& [url, type] : delegate.asked)
        if (url != a)
            EXPECT_EQ(type, WebNavigationType::linkClicked);
    EXPECT_FALSE(finished(QStringLiteral("c.html")));
    // Refusing is the delegate's own decision, not a failed load.
    EXPECT_FALSE(delegate.events.contains(QStringLiteral("fail")));
}

TEST_F(WebViewTest, ConsoleLinesGoToTheDebugLogWithoutQueries)
{
    testsupport::LogCapture log;
    const QUrl a = page(QStringLiteral("a.html"),
                        "<html><body><script>console.log('paying at https://pay.example.test/go?token=secret-1#x');"
                        "</script></body></html>");
    QUrl withQuery = a;
    withQuery.setQuery(QStringLiteral("token=secret-2"));
    view->load(withQuery);
    ASSERT_TRUE(runMainLoopUntil([&] { return log.contains(QStringLiteral("js: paying at")); }));
    for (const auto& entry : log.entries()) {
        EXPECT_FALSE(entry.message.contains(QStringLiteral("secret"))) << entry.message.toStdString();
        if (entry.message.startsWith(QStringLiteral("js: ")))
            EXPECT_EQ(entry.level, LogLevel::debug);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("js: paying at https://pay.example.test/go (") + a.toString() + u':'));
}

TEST_F(WebViewTest, LoadsARequestWithItsMethodHeadersAndBody)
{
    testsupport::LocalHttpServer server;
    server.reply(QStringLiteral("/form"), 200, "<html><body>Thanks</body></html>", {{"Content-Type", "text/html"}});
    HttpRequest request;
    request.url = server.url(QStringLiteral("/form?step=1"));
    request.method = QStringLiteral("POST");
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"X-Cart", "7"}};
    request.body = "data=%7B%22a%22%3A%221%262%22%7D";
    view->load(request);
    ASSERT_TRUE(runMainLoopUntil([&] { return finished(QStringLiteral("form")); }));
    const auto received = server.requests(QStringLiteral("/form"));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, QStringLiteral("POST"));
    EXPECT_EQ(received[0].query.value(QStringLiteral("step")), QStringLiteral("1"));
    EXPECT_EQ(received[0].headers.value(QStringLiteral("content-type")), QStringLiteral("application/x-www-form-urlencoded"));
    EXPECT_EQ(received[0].headers.value(QStringLiteral("x-cart")), QStringLiteral("7"));
    EXPECT_EQ(received[0].body, request.body);
    EXPECT_EQ(received[0].form.value(QStringLiteral("data")), QStringLiteral("{\"a\":\"1&2\"}"));
}

// What the page shows, read from the page itself.
QVariant evaluated(WebView& view, const QString& script)
{
    std::optional<QVariant> result;
    view.evaluateJavaScript(script, [&](const QVariant& value) { result = value; });
    EXPECT_TRUE(runMainLoopUntil([&] { return result.has_value(); }));
    return result.value_or(QVariant());
}

// What a page keeps (a cookie of a year, an entry of its local storage) is
// there again at the next launch on the same home, in the pages of either
// cookie setting, and on no other home. Each launch is a process of its own.
TEST(WebViewStorageTest, APagesCookiesAndStorageOutliveTheProcessOnItsHome)
{
    if (const QByteArray port = qgetenv("PLAYER_TEST_WEB_PORT"); !port.isEmpty()) {
        AppEnvironment::setHomePath(qEnvironmentVariable("PLAYER_TEST_WEB_HOME"));
        testsupport::LocalHttpServer server(port.toInt());
        ASSERT_GT(server.port(), 0);
        servePage(server, QStringLiteral("/keep"),
                  "<html><body><script>document.title = '[' + document.cookie + '] ' + localStorage.getItem('kept');"
                  "document.cookie = 'login=1; max-age=31536000'; localStorage.setItem('kept', 'yes');"
                  "</script></body></html>");
        QStringList seen;
        for (const bool acceptsAll : {false, true}) {
            RecordingDelegate delegate;
            auto view = std::make_shared<WebView>();
            view->setDelegate(&delegate);
            view->setAcceptsAllCookies(acceptsAll);
            view->load(server.url(QStringLiteral("/keep")));
            EXPECT_TRUE(runMainLoopUntil([&] { return delegate.events.contains(QStringLiteral("finish keep")); }));
            seen << evaluated(*view, QStringLiteral("document.title")).toString();
            view->setDelegate(nullptr);
        }
        std::printf("SEEN %s\n", qPrintable(seen.join(u'|')));
        return;
    }
    QTemporaryDir homes;
    const int port = testsupport::LocalHttpServer().port();
    const auto launch = [&](const QString& home) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PLAYER_TEST_WEB_PORT"), QString::number(port));
        env.insert(QStringLiteral("PLAYER_TEST_WEB_HOME"), homes.filePath(home));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=WebViewStorageTest.APagesCookiesAndStorageOutliveTheProcessOnItsHome")});
        EXPECT_TRUE(runMainLoopUntil([&] { return child.state() == QProcess::NotRunning; }, 90000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
        const qsizetype at = output.indexOf(QStringLiteral("SEEN "));
        return at < 0 ? output : output.mid(at + 5, output.indexOf(u'\n', at) - at - 5);
    };
    EXPECT_EQ(launch(QStringLiteral("a")), QStringLiteral("[] null|[] null"));
    EXPECT_EQ(launch(QStringLiteral("a")), QStringLiteral("[login=1] yes|[login=1] yes"));
    EXPECT_EQ(launch(QStringLiteral("b")), QStringLiteral("[] null|[] null"));
}

// A page's every request for a permission is answered at once: the position
// only when the delegate lets the page have it, notifications, the camera and
// the microphone never; the page's own error paths run.
TEST(WebViewPermissionTest, EveryRequestIsAnsweredAndOnlyThePositionMayBeGranted)
{
    testsupport::LocalHttpServer server;
    servePage(server, QStringLiteral("/asks"),
              "<html><body><script>window.answers = {};"
              "var said = function (e) { return ['', 'denied', 'unavailable', 'timeout'][e.code]; };"
              "navigator.geolocation.getCurrentPosition(function (p) { answers.position = p.coords.latitude + ','"
              " + p.coords.longitude; }, function (e) { answers.position = said(e); }, {timeout: 1500});"
              "navigator.geolocation.watchPosition(function (p) { answers.watched = p.coords.latitude; },"
              " function (e) { answers.watched = said(e); }, {timeout: 1500});"
              "Notification.requestPermission().then(function (p) { answers.notifications = p; });"
              "navigator.mediaDevices.getUserMedia({video: true, audio: true})"
              ".then(function () { answers.camera = 'given'; }, function (e) { answers.camera = e.name; });"
              "</script><iframe src='/frame'></iframe></body></html>");
    // A frame inside the page never learns the position.
    servePage(server, QStringLiteral("/frame"),
              "<script>navigator.geolocation.getCurrentPosition(function () { top.answers.frame = 'given'; },"
              " function (e) { top.answers.frame = e.code === e.PERMISSION_DENIED ? 'denied' : 'unavailable'; });"
              "</script>");
    // What the app answers each time the page asks.
    enum class App { refuses, gives, hasNone, neverAnswers };
    class PositionDelegate : public RecordingDelegate {
    public:
        void webViewRequestPosition(WebView&, PositionAnswer answer) override
        {
            ++asked;
            switch (app) {
            case App::refuses: answer(std::nullopt, true); break;
            case App::hasNone: answer(std::nullopt, false); break;
            case App::neverAnswers: held.push_back(answer); break;
            case App::gives: {
                Location location;
                location.latitude = latitude;
                location.longitude = 16.5;
                location.horizontalAccuracy = 10;
                answer(location, false);
                break;
            }
            }
        }
        App app = App::refuses;
        double latitude = 48.25;
        int asked = 0;
        std::vector<PositionAnswer> held;
    };
    struct Case {
        const char* name;
        App app;
        const char* position;
    };
    for (const Case& c : {Case{"refused", App::refuses, "denied"}, Case{"given", App::gives, "48.25,16.5"},
                          Case{"none to be had", App::hasNone, "unavailable"},
                          Case{"no answer in time", App::neverAnswers, "timeout"}}) {
        SCOPED_TRACE(c.name);
        PositionDelegate delegate;
        delegate.app = c.app;
        auto view = std::make_shared<WebView>();
        view->setDelegate(&delegate);
        view->load(server.url(QStringLiteral("/asks")));
        QVariantMap answers;
        const QStringList keys = {"position", "watched", "notifications", "camera", "frame"};
        ASSERT_TRUE(runMainLoopUntil(
            [&] {
                answers = evaluated(*view, QStringLiteral("window.answers")).toMap();
                return std::all_of(keys.begin(), keys.end(), [&](const QString& k) { return answers.contains(k); });
            }))
            << QJsonDocument::fromVariant(answers).toJson().toStdString();
        EXPECT_EQ(answers.value(QStringLiteral("notifications")).toString(), QStringLiteral("denied"));
        // Without a camera the engine need not ask.
        EXPECT_NE(answers.value(QStringLiteral("camera")).toString(), QStringLiteral("given"));
        EXPECT_EQ(answers.value(QStringLiteral("position")).toString(), QString::fromLatin1(c.position));
        EXPECT_EQ(answers.value(QStringLiteral("frame")).toString(), QStringLiteral("denied"));
        if (c.app == App::gives) {
            // A watch goes on asking and learns where the device went.
            delegate.latitude = 48.5;
            EXPECT_TRUE(runMainLoopUntil(
                [&] { return evaluated(*view, QStringLiteral("window.answers.watched")).toDouble() == 48.5; }));
        } else if (c.app == App::refuses) {
            // A refused watch asks no more.
            const int asked = delegate.asked;
            runMainLoopUntil([] { return false; }, 2500);
            EXPECT_EQ(delegate.asked, asked);
        }
        view->setDelegate(nullptr);
    }
}

// A PDF shows in the page, whether the app loads it or a link leads to it;
// any other download goes to the desktop, with a line in the log.
TEST_F(WebViewTest, PdfsShowInThePageAndOtherDownloadsGoToTheDesktop)
{
    testsupport::LogCapture log;
    UrlOpener::shared().recordForTesting({QStringLiteral("http")});
    testsupport::LocalHttpServer server;
    const auto serve = [&](const QString& path, const QByteArray& type, const QByteArray& body,
                           const QByteArray& disposition = {}) {
        server.on(path, [=](const testsupport::LocalHttpServer::Request&) {
            testsupport::LocalHttpServer::Reply reply;
            reply.contentType = type;
            reply.body = body;
            if (!disposition.isEmpty())
                reply.headers = {{"Content-Disposition", disposition}};
            return reply;
        });
        return server.url(path);
    };
    const QByteArray pdf = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                           "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                           "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
                           "trailer<</Root 1 0 R>>\n%%EOF\n";
    const QUrl doc = serve(QStringLiteral("/doc.pdf"), "application/pdf", pdf);
    const QUrl zip = serve(QStringLiteral("/pack.zip"), "application/zip", "PK", "attachment; filename=pack.zip");
    const QUrl links = serve(QStringLiteral("/links"), "text/html",
                             "<html><body><a id='pdf' href='/doc.pdf'>pdf</a><a id='zip' href='/pack.zip'>zip</a>"
                             "</body></html>");
    const auto shows = [&](const QUrl& url) {
        return runMainLoopUntil([&] { return view->url() == url && finished(url.fileName()); });
    };
    view->load(doc);
    EXPECT_TRUE(shows(doc)) << "the app's own load of a PDF";
    view->load(links);
    ASSERT_TRUE(shows(links));
    delegate.events.clear();
    evaluated(*view, QStringLiteral("document.getElementById('pdf').click()"));
    EXPECT_TRUE(shows(doc)) << "a link to a PDF";
    EXPECT_TRUE(UrlOpener::shared().openedUrls().empty());

    view->load(links);
    ASSERT_TRUE(shows(links));
    evaluated(*view, QStringLiteral("document.getElementById('zip').click()"));
    ASSERT_TRUE(runMainLoopUntil([&] { return !UrlOpener::shared().openedUrls().empty(); }));
    EXPECT_EQ(UrlOpener::shared().openedUrls(), std::vector<QUrl>{zip});
    EXPECT_TRUE(log.contains(QStringLiteral("A page's download was handed to the desktop: ") + zip.toString()));
    EXPECT_EQ(view->url(), links);
    UrlOpener::shared().resetForTesting();
}

// A site whose certificate the engine refuses is told of in the log.
TEST_F(WebViewTest, ARefusedCertificateIsLogged)
{
    testsupport::LogCapture log;
    // A certificate nobody vouches for, made for this test's own server only.
    static const char certificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDCzCCAfOgAwIBAgIUFn0xfr/U8kwrozRa69Vi+VOoyLUwDQYJKoZIhvcNAQEL\n"
    "BQAwFDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNjAzNDgxNloYDzIxMjYx\n"
    "MTIyMDM0ODE2WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwggEiMA0GCSqGSIb3DQEB\n"
    "AQUAA4IBDwAwggEKAoIBAQCxRMqtVyc+Lq1UgEdviUOY0k9ic91qqMKkdO193NYL\n"
    "1fWmVF2vAFZW0MwFkq+Cwvd084tL4OdyWo5tNKt/l30EzeNB2aRBTAUK2ET7uIpA\n"
    "z2c8lKMzyLe3keKWgU6dPdIqZpwX/f7yR4Savgx2wGk1DknHpG2j8Qq2bge5ZaQk\n"
    "g3QAg9TcATs0slmYaJ1cgka26uS7F3O9Hhx6f+vqq4KofqrJklBSSkX3F/IN4atZ\n"
    "I6S50aMP/HyfmYgsGYj7p4SzMt4JrY8tqT8D+SAW02qjd6k6jOHXTOem+lGIOcLh\n"
    "HkWgBSuBzYlgPAG16F9P6/4fnP1IiANOTpDrFTilRzx5AgMBAAGjUzBRMB0GA1Ud\n"
    "DgQWBBSvdPtSQH8CITxdTqYPra0/6LGROTAfBgNVHSMEGDAWgBSvdPtSQH8CITxd\n"
    "TqYPra0/6LGROTAPBgNVHRMBAf8EBTADAQH/MA0GCSqGSIb3DQEBCwUAA4IBAQAE\n"
    "V1iDmTd2Ufihvh5KWWSft5REjT9S5c8y6EE+jST3AKpAd80N9O5u7+uzjtONtUka\n"
    "5lj9FtxvgDeXDzc/B9oLkpKODnveQ/ow5XE8rk6Kobs2D3SeXECaNJHJNfk3Nhqw\n"
    "PpQ4yzJKgVJRjaXPQdWPyJXGKSxjLywbvyf9TvwqCAbpY61Ns2ZTurtm2AI99DC2\n"
    "24UL3vxyuLwwqi6WQ729OrJk2Z7a19invJ33ycwCdfOxNyC0kIQ16ge06pB9sL/w\n"
    "yw8CDStq1p2F7tmnBIbPjepefZCTs7vp1QXxTBTYjMO1J3niZBAG4TiU40pycTcp\n"
    "TWuSCK/788ApdZeesDS4\n"
    "-----END CERTIFICATE-----\n";
    static const char key[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQCxRMqtVyc+Lq1U\n"
    "gEdviUOY0k9ic91qqMKkdO193NYL1fWmVF2vAFZW0MwFkq+Cwvd084tL4OdyWo5t\n"
    "NKt/l30EzeNB2aRBTAUK2ET7uIpAz2c8lKMzyLe3keKWgU6dPdIqZpwX/f7yR4Sa\n"
    "vgx2wGk1DknHpG2j8Qq2bge5ZaQkg3QAg9TcATs0slmYaJ1cgka26uS7F3O9Hhx6\n"
    "f+vqq4KofqrJklBSSkX3F/IN4atZI6S50aMP/HyfmYgsGYj7p4SzMt4JrY8tqT8D\n"
    "+SAW02qjd6k6jOHXTOem+lGIOcLhHkWgBSuBzYlgPAG16F9P6/4fnP1IiANOTpDr\n"
    "FTilRzx5AgMBAAECggEAD/DtPwBO5Z8h9C7i/as82nHTNLnRqAVMF6jyMHbbAs53\n"
    "XEFK+XFQ0lbNehTSVrJ8uVYraSPs/FIba8OoRn2TfwqazLGrPTn+XBbNwUs7l49v\n"
    "K7n8ISyEJOxoEXvIW4iTLT/z+o5bTmNTD+1WRpmP/Hbv+JWXTH5hJb2oUSpMRAIt\n"
    "i1aOdvPgs5272i1pJLS43hUKBsr3pIxu5g4jB7IzPqxrAmcymvNPJ3sXi3pDmYPi\n"
    "se5Ij1meoZGqDqlbpaDvXN/qL+y7JsygbMohOgYhjM/1qgpLz50xtwM/5gFTM0OZ\n"
    "KTEtSXVoXZvzFdxjNTfZojyPhK6LmCJGC3lbENlMgQKBgQD1L17XXeQ/m0UvFGt1\n"
    "5MEs8zskUBqhYMNNxd7Zr0oRU930ONfu1781fR24sy0LtDnRIf340S+oZRcc17k5\n"
    "2z6ZvEeLltsCS2Twj/bRxzdvGrnehU8LhVOyXss8MkuiEi3jNgItkyDb7R6I6ggb\n"
    "IFB0IUFCVlKs7VoodWFV9FkZWQKBgQC5FoKV1AShGOAagz0waS/R8t0pN/hk1PpV\n"
    "qr7dotxlSDghBGTDxZBWZgdicX82r8YAxrf+4Lpeate/Qj6hqKYI922tBefwqK2W\n"
    "9EzB5FibhIF6yFsZU6VFsULfgVuw2Aa28/SBoSbJ23BSH5TmI4eFTG3au2MhZhB7\n"
    "lVRi0su4IQKBgEPiLq8QRt65fakwTSRiBn4MheZi60yc/tXsn+vDVY2Am+Y/SsHN\n"
    "KBqGHpGBwkoIRy247JlUSY6lFoYc0CLNqgJkl6Z1SQPUngjgwySHtLhlPOr4G8+D\n"
    "xY2QI1LyVfB0ehH7ZRT7NFDP0PF1YnMoOj486tWUEuXf/WNQRHfI5FZZAoGBALfR\n"
    "Kkmg8iQIL3FFS7zLiomJGKo6AwApIKF53OsDNr2D1vK7iVOA31NfKxBSxdPLB+t3\n"
    "b/66s3zXwYMaSFeGxbb7/LmstugkrZnQ8HZT0MhK9ci6OPdTQj2PyWlt8GEWeryy\n"
    "Ve9z27D3tXpqERfqy0nQWP21wsLFubLy4Ibw8Q/hAoGAcW0FeDGzLNX5OfZ51pTI\n"
    "PqZXF67pJpOW88niKiobYTavCR3YWctW9ZaczCUV30Z56Z+EWVO7Uex8CfEUeVjq\n"
    "zfbfcZAPiszk4YcrPq4J6mCWsKTEMjKvCF3uowjQkb0ixYtnv0I0RbaZSpxeY7B1\n"
    "jYAe04F6c/RvRC188lkMCsI=\n"
    "-----END PRIVATE KEY-----\n";
    QSslServer server;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(QByteArray(certificate)));
    configuration.setPrivateKey(QSslKey(QByteArray(key), QSsl::Rsa));
    server.setSslConfiguration(configuration);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    view->load(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort())));
    ASSERT_TRUE(runMainLoopUntil([&] { return log.contains(QStringLiteral("certificate was refused")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("A page's certificate was refused for 127.0.0.1: ")));
    EXPECT_TRUE(runMainLoopUntil([&] { return delegate.events.contains(QStringLiteral("fail")); }));
}

// A local page reads the files of its folder and no other, whichever way it
// asks, and loads the web's pictures, scripts and frames as on a phone.
TEST_F(WebViewTest, ALocalPageReadsOnlyItsFolderAndLoadsTheWeb)
{
    testsupport::LogCapture log;
    testsupport::LocalHttpServer server;
    server.reply(QStringLiteral("/remote.js"), 200, "window.remoteScript = true;",
                 {{"Content-Type", "application/javascript"}});
    // A local page's origin is no site's: the web's data reaches it as it would another site.
    server.reply(QStringLiteral("/data"), 200, "remote data",
                 {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}});
    server.reply(QStringLiteral("/frame"), 200, "<html><body>frame</body></html>", {{"Content-Type", "text/html"}});
    server.reply(QStringLiteral("/picture.png"), 404, "");
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("bundle/sub")));
    const QString bundle = dir.filePath(QStringLiteral("bundle"));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(bundle + QStringLiteral("/own.txt"), "own");
    write(bundle + QStringLiteral("/sub/deep.txt"), "deep");
    write(dir.filePath(QStringLiteral("secret.txt")), "secret");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("secret.txt")), bundle + QStringLiteral("/link.txt")));
    const QString secret = QUrl::fromLocalFile(dir.filePath(QStringLiteral("secret.txt"))).toString();
    const QByteArray remote = server.url(QStringLiteral("/")).toString().toUtf8();
    write(bundle + QStringLiteral("/index.html"),
          "<html><body><a id='out' href='" + secret.toUtf8() + "'>out</a>"
          "<img src='" + remote + "picture.png'><script src='" + remote + "remote.js'></script>"
          "<iframe id='web' src='" + remote + "frame'></iframe><iframe id='file' src='" + secret.toUtf8() + "'></iframe>"
          "<script>function read(u) { try { var x = new XMLHttpRequest(); x.open('GET', u, false); x.send();"
          " return x.responseText; } catch (e) { return 'refused'; } }</script></body></html>");
    const QUrl index = QUrl::fromLocalFile(bundle + QStringLiteral("/index.html"));
    view->setReadableFolder(bundle);
    view->load(index);
    ASSERT_TRUE(runMainLoopUntil([&] { return finished(QStringLiteral("index.html")); }));

    struct Case {
        const char* name;
        QString address;
        QString read;
    };
    const Case cases[] = {
        {"its own file", QStringLiteral("own.txt"), QStringLiteral("own")},
        {"a file of a folder inside", QStringLiteral("sub/deep.txt"), QStringLiteral("deep")},
        {"the way back in", QStringLiteral("sub/../own.txt"), QStringLiteral("own")},
        {"a file beside its folder", secret, QStringLiteral("refused")},
        {"the same up the tree", QStringLiteral("../secret.txt"), QStringLiteral("refused")},
        {"a link inside that leads out", QStringLiteral("link.txt"), QStringLiteral("refused")},
        {"a folder outside", QUrl::fromLocalFile(dir.path()).toString() + u'/', QStringLiteral("refused")},
        {"a system file", QStringLiteral("file:///etc/hostname"), QStringLiteral("refused")},
        {"a file of another host", QStringLiteral("file://elsewhere/etc/hostname"), QStringLiteral("refused")},
        {"the web", QString::fromUtf8(remote) + QStringLiteral("data"), QStringLiteral("remote data")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(evaluated(*view, QStringLiteral("read('%1')").arg(c.address)).toString(), c.read);
    }
    EXPECT_TRUE(evaluated(*view, QStringLiteral("window.remoteScript === true")).toBool());
    EXPECT_EQ(server.requestCount(QStringLiteral("/picture.png")), 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("/frame")), 1);
    // A link out of the folder leaves the page as it is; a frame of it shows nothing.
    evaluated(*view, QStringLiteral("document.getElementById('out').click()"));
    ASSERT_TRUE(runMainLoopUntil([&] { return log.count(QStringLiteral("outside its folder")) >= 8; }))
        << log.messages().join(u'\n').toStdString();
    EXPECT_EQ(view->url(), index);
    EXPECT_TRUE(log.contains(QStringLiteral("it was refused: ") + dir.filePath(QStringLiteral("secret.txt"))));
    for (const auto& [url, type] : delegate.asked)
        EXPECT_NE(url.toString(), secret);
}

TEST_F(WebViewTest, AFailedLoadLeavesThePageBlankWithoutTheEnginesErrorPage)
{
    int closedPort = 0;
    {
        testsupport::LocalHttpServer gone;
        closedPort = gone.port();
    }
    view->load(QUrl(QStringLiteral("http://127.0.0.1:%1/pay").arg(closedPort)));
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate.events.contains(QStringLiteral("fail")); }));
    EXPECT_EQ(evaluated(*view, QStringLiteral("document.body ? document.body.innerText : ''")).toString(), QString());
}

TEST_F(WebViewTest, PagesShowNoDesktopScrollBars)
{
    view->loadHtmlString(QStringLiteral("<html><body><div id='d' style='overflow:scroll;width:200px;height:200px'>"
                                        "<div style='width:900px;height:900px'></div></div></body></html>"));
    ASSERT_TRUE(runMainLoopUntil([&] { return !view->isLoading() && delegate.events.size() > 1; }));
    // A desktop scroll bar takes its room from the box's content.
    EXPECT_EQ(evaluated(*view, QStringLiteral("d.offsetWidth - d.clientWidth")).toInt(), 0);
    EXPECT_EQ(evaluated(*view, QStringLiteral("d.offsetHeight - d.clientHeight")).toInt(), 0);
}

TEST_F(WebViewTest, TellsRedirectsAndFramesAndReportsFailedLoadsWithTheirReason)
{
    testsupport::LocalHttpServer server;
    auto html = [&](const QString& path, const QByteArray& body) {
        server.on(path, [body](const testsupport::LocalHttpServer::Request&) {
            return testsupport::LocalHttpServer::Reply{.body = body, .contentType = "text/html"};
        });
    };
    html(QStringLiteral("/landing"), "<html><body><iframe src='/inner'></iframe></body></html>");
    html(QStringLiteral("/inner"), "<html><body>inner</body></html>");
    server.reply(QStringLiteral("/jump"), 302, "", {{"Location", server.url(QStringLiteral("/landing")).toString().toUtf8()}});
    view->load(server.url(QStringLiteral("/jump")));
    ASSERT_TRUE(runMainLoopUntil([&] { return finished(QStringLiteral("landing")) && !delegate.askedForFrames.empty(); }));
    bool redirected = false;
    for (const auto& [url, type] : delegate.asked)
        redirected = redirected || (url.path() == QStringLiteral("/landing") && type == WebNavigationType::redirect);
    EXPECT_TRUE(redirected);
    EXPECT_EQ(delegate.askedForFrames, std::vector<QUrl>{server.url(QStringLiteral("/inner"))});
    EXPECT_TRUE(delegate.failures.isEmpty());

    // Nothing listens on port 1.
    view->load(QUrl(QStringLiteral("http://127.0.0.1:1/nothing-here")));
    ASSERT_TRUE(runMainLoopUntil([&] { return !delegate.failures.isEmpty(); }));
    EXPECT_FALSE(delegate.failures.first().isEmpty());
    EXPECT_FALSE(view->isLoading());
}

// Tells who started each navigation of the page to "/watched" or to the
// registered scheme, and refuses it.
class InitiatorDelegate : public WebViewDelegate {
public:
    bool webViewNeedsInitiator(WebView&, const QUrl& url) override { return url.path() == QStringLiteral("/watched"); }
    bool webViewShouldStartLoad(WebView&, const QUrl& url, WebNavigationType, bool,
                                const std::optional<QUrl>& initiator) override
    {
        if (url.path() != QStringLiteral("/watched") && url.scheme() != QStringLiteral("myapp"))
            return true;
        told.push_back(initiator);
        return false;
    }
    std::vector<std::optional<QUrl>> told;
};

TEST(WebViewInitiatorTest, TellsTheAppsOwnLoadsAPagesOriginAndAFrameWithoutOneApart)
{
    testsupport::LocalHttpServer server;
    auto html = [&](const QString& path, const QByteArray& body) {
        server.on(path, [body](const testsupport::LocalHttpServer::Request&) {
            return testsupport::LocalHttpServer::Reply{.body = body, .contentType = "text/html"};
        });
    };
    const QByteArray watched = server.url(QStringLiteral("/watched")).toString().toUtf8();
    const QByteArray toWatched = "<script>top.location.href = '" + watched + "';</script>";
    html(QStringLiteral("/page"), toWatched);
    html(QStringLiteral("/leader"), toWatched);
    // Sandboxed without allow-same-origin: a frame without an origin that may lead the page.
    html(QStringLiteral("/sandboxed"), "<iframe sandbox='allow-top-navigation allow-scripts' src='/leader'></iframe>");
    html(QStringLiteral("/appLeader"), "<script>top.location.href = 'myapp://action/x';</script>");
    html(QStringLiteral("/sandboxedApp"), "<iframe sandbox='allow-top-navigation allow-scripts' src='/appLeader'></iframe>");

    InitiatorDelegate delegate;
    auto view = std::make_shared<WebView>();
    view->setDelegate(&delegate);
    view->load(server.url(QStringLiteral("/watched")));
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate.told.size() == 1; }));
    EXPECT_EQ(delegate.told[0], std::nullopt);

    view->load(server.url(QStringLiteral("/page")));
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate.told.size() == 2; }));
    ASSERT_TRUE(delegate.told[1]);
    EXPECT_TRUE(isSameOrigin(*delegate.told[1], server.url(QStringLiteral("/"))));

    view->load(server.url(QStringLiteral("/sandboxed")));
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate.told.size() == 3; }));
    EXPECT_EQ(delegate.told[2], std::optional<QUrl>(opaqueOrigin()));

    // The registered scheme's requests tell it the same way.
    view->load(server.url(QStringLiteral("/sandboxedApp")));
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate.told.size() == 4; }));
    EXPECT_EQ(delegate.told[3], std::optional<QUrl>(opaqueOrigin()));
    view->setDelegate(nullptr);
}

// A player whose engine library is missing shows its screens without pages.
TEST_F(WebViewTest, WithoutItsEngineEveryLoadFailsAndOneLineSaysWhy)
{
    testsupport::LogCapture log;
    WebEngineLoader::resetForTesting(dir.filePath(QStringLiteral("missing-engine.so")));
    view->loadHtmlString(QStringLiteral("<html></html>"));
    EXPECT_FALSE(view->isLoading());
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate.events.size() == 1; }));
    EXPECT_EQ(delegate.events, QStringList{QStringLiteral("fail")});
    view->load(QUrl(QStringLiteral("https://example.test/")));
    HttpRequest post;
    post.url = QUrl(QStringLiteral("https://example.test/form"));
    post.method = QStringLiteral("POST");
    view->load(post);
    bool scriptAnswered = false;
    view->evaluateJavaScript(QStringLiteral("1"), [&](const QVariant& result) { scriptAnswered = !result.isValid(); });
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate.events.size() == 3 && scriptAnswered; }));
    EXPECT_EQ(delegate.events.count(QStringLiteral("fail")), 3);
    EXPECT_TRUE(view->url().isEmpty());
    EXPECT_FALSE(view->canGoBack());
    view->goBack();
    int lines = 0;
    for (const QString& m : log.messages())
        lines += m.contains(QStringLiteral("Could not load the web engine")) && m.contains(QStringLiteral("missing-engine.so"));
    EXPECT_EQ(lines, 1);

    // Found again, the engine serves the same view.
    WebEngineLoader::resetForTesting();
    view->loadHtmlString(QStringLiteral("<html><title>back</title></html>"));
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate.events.last().startsWith(QStringLiteral("finish")); }));
}

TEST_F(WebViewTest, HtmlStringsResolveTheirLinksAgainstTheBaseAddress)
{
    const QUrl base = QUrl::fromLocalFile(dir.path() + QStringLiteral("/"));
    page(QStringLiteral("b.html"), "<html><body>B</body></html>");
    view->loadHtmlString(QStringLiteral("<html><body><a id='b' href='b.html'>b</a></body></html>"), base);
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate.events.contains(QStringLiteral("finish ")) && !view->isLoading(); }));
    EXPECT_EQ(view->url(), base);
    // The markup itself is asked about as a load of its own.
    ASSERT_EQ(delegate.asked.size(), 1u);
    EXPECT_EQ(delegate.asked[0].first.scheme(), QStringLiteral("data"));

    view->evaluateJavaScript(QStringLiteral("document.getElementById('b').click()"));
    ASSERT_TRUE(runMainLoopUntil([&] { return finished(QStringLiteral("b.html")); }));
    EXPECT_EQ(delegate.asked.back().first, base.resolved(QUrl(QStringLiteral("b.html"))));
    EXPECT_EQ(delegate.asked.back().second, WebNavigationType::linkClicked);
}

} // namespace

#include "Platform/UI/NativeViewHost.h"
#include "Platform/UI/Window.h"

#include <QWidget>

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

namespace {

// A page written into the folder.
QUrl writePage(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
    return QUrl::fromLocalFile(file.fileName());
}

// Owns its view, and lets it go while it decides about the address it waits
// for, as a screen that a link of its page takes down.
class ReleasingDelegate : public WebViewDelegate {
public:
    bool webViewNeedsInitiator(WebView&, const QUrl& url) override { return url == target; }
    bool webViewShouldStartLoad(WebView&, const QUrl& url, WebNavigationType, bool, const std::optional<QUrl>&) override
    {
        if (url != target)
            return true;
        owner->removeFromSuperview();
        owner.reset();
        asked = true;
        // Runs once whatever the release left for later has run.
        DispatchQueue::main().async([this] { settled = true; });
        return accept;
    }

    std::shared_ptr<WebView> owner = std::make_shared<WebView>();
    QUrl target;
    bool accept = false;
    bool asked = false;
    bool settled = false;
};

} // namespace

// A page's link may take its own view down through the delegate's answer
// (a link into the app that opens another screen): whichever way the engine
// asks (a local page, an address of the app's scheme on a web page, or an
// address decided with its initiator), nothing is touched once it has gone,
// and the engine serves the next view as before.
TEST(WebViewLifetimeTest, ADelegateThatLetsTheViewGoWhileItDecidesTakesNothingDown)
{
    QTemporaryDir dir;
    testsupport::LocalHttpServer server;
    const auto linkTo = [](const QUrl& target) {
        return "<html><body><a id='go' href='" + target.toString().toUtf8()
               + "'>go</a><script>setTimeout(function () { document.getElementById('go').click(); }, 20);</script>"
                 "</body></html>";
    };
    const auto serve = [&](const QString& path, const QByteArray& body) { return servePage(server, path, body); };
    const auto local = [&](const QString& name, const QByteArray& body) { return writePage(dir, name, body); };
    const QUrl appLink(QStringLiteral("myapp://action/section/Next"));
    const QUrl localNext = local(QStringLiteral("next.html"), "<html><body>next</body></html>");
    const QUrl watched = serve(QStringLiteral("/watched"), "<html><body>watched</body></html>");
    struct Case {
        const char* name;
        QUrl page;
        QUrl target;
        bool accept;
    };
    const Case cases[] = {
        {"a local page's link into the app, refused", local(QStringLiteral("a.html"), linkTo(appLink)), appLink, false},
        {"a local page's link to a local page, taken", local(QStringLiteral("b.html"), linkTo(localNext)), localNext, true},
        {"a web page's link into the app, refused", serve(QStringLiteral("/app"), linkTo(appLink)), appLink, false},
        {"a web page's link decided with its initiator", serve(QStringLiteral("/web"), linkTo(watched)), watched, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleasingDelegate delegate;
        delegate.target = c.target;
        delegate.accept = c.accept;
        std::weak_ptr<WebView> view = delegate.owner;
        delegate.owner->setDelegate(&delegate);
        delegate.owner->setReadableFolder(dir.path());
        delegate.owner->load(c.page);
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate.asked && delegate.settled; }))
            << "the page's link never reached the delegate";
        EXPECT_TRUE(view.expired());
    }

    // The engine goes on serving pages.
    RecordingDelegate next;
    auto view = std::make_shared<WebView>();
    view->setDelegate(&next);
    view->setReadableFolder(dir.path());
    view->load(localNext);
    EXPECT_TRUE(runMainLoopUntil([&] { return next.events.contains(QStringLiteral("finish next.html")); }));
    view->setDelegate(nullptr);
}

#include "support/FramedPages.h"
#include "support/RealWindow.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QTest>

namespace {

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
QByteArray newWindowLink(const QUrl& target, const QByteArray& script = {})
{
    return "<html><body style='margin:0'><a target='_blank' href='" + target.toString().toUtf8()
           + "' style='display:block;height:200px;background:#08f'>go</a>"
             "<div onclick='window.tapped = true' style='height:200px'></div>"
           + script + "</body></html>";
}

const QRgb otherColour = qRgb(0, 160, 0);

// Web views over the whole of a desktop window, clicked as a mouse does.
struct PagesInWindow {
    PagesInWindow()
    {
        host.resize(375, 667);
        NativeViewHost::attach(&window, &host, 1.0);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host, 60000));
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
            });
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

} // namespace

// A phone's web view opens no windows: a tapped link that asks for one is
// followed in the page, asked about once as a tap on a link of the page (with
// the page as its initiator where an ordinary tap tells one), and what it
// leads to loads in place, history and all.
TEST(WebViewNewWindowTest, ATappedLinkToANewWindowIsDecidedAsATapAndLoadsInThePage)
{
    testsupport::runInRealWindow([] {
        QTemporaryDir dir;
        testsupport::LocalHttpServer server;
        const QByteArray other = "<html><body style='margin:0;background:#00a000'>other</body></html>";
        const auto serve = [&](const QString& path, const QByteArray& body) { return servePage(server, path, body); };
        const auto local = [&](const QString& name, const QByteArray& body) { return writePage(dir, name, body); };
        const QUrl appLink(QStringLiteral("faldimore://action/section/Catalog"));
        const QUrl webOther = serve(QStringLiteral("/other"), other);
        const QUrl watched = serve(QStringLiteral("/watched"), other);
        const QUrl localOther = local(QStringLiteral("other.html"), other);
        const QUrl pageOrigin = server.url(QStringLiteral("/"));
        struct Case {
            const char* name;
            QUrl page;
            QUrl target;
            // Whether the page's origin is told, as for an ordinary tap on the link.
            bool toldTheOrigin;
            bool loads;
        };
        const Case cases[] = {
            {"a web page's link to a web page", serve(QStringLiteral("/a"), newWindowLink(webOther)), webOther, false, true},
            {"a web page's link decided with its initiator", serve(QStringLiteral("/b"), newWindowLink(watched)), watched,
             true, true},
            {"a web page's link into the app", serve(QStringLiteral("/c"), newWindowLink(appLink)), appLink, true, false},
            {"a local page's link to a local page", local(QStringLiteral("d.html"), newWindowLink(localOther)), localOther,
             false, true},
            {"a local page's link into the app", local(QStringLiteral("e.html"), newWindowLink(appLink)), appLink, false,
             false},
        };
        PagesInWindow pages;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            QuestionsDelegate delegate;
            auto view = std::make_shared<WebView>();
            view->setDelegate(&delegate);
            view->setReadableFolder(dir.path());
            pages.show(view);
            view->load(c.page);
            ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(c.page); }));
            ASSERT_TRUE(pages.tapLink(*view)) << "the page never took a tap";
            ASSERT_TRUE(runMainLoopUntil(
                [&] { return !delegate.about(c.target).empty() && (!c.loads || pages.shown() == otherColour); }))
                << "the link did nothing";
            // A round trip to the page gives a second question about the tap, were there one, time to come.
            evaluated(*view, QStringLiteral("1"));
            const auto questions = delegate.about(c.target);
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0].type, WebNavigationType::linkClicked);
            EXPECT_TRUE(questions[0].isMainFrame);
            if (c.toldTheOrigin) {
                EXPECT_TRUE(questions[0].initiator && isSameOrigin(*questions[0].initiator, pageOrigin));
            } else {
                EXPECT_EQ(questions[0].initiator, std::nullopt);
            }
            EXPECT_EQ(view->url(), c.loads ? c.target : c.page);
            EXPECT_EQ(view->canGoBack(), c.loads);
            if (c.loads) {
                EXPECT_EQ(evaluated(*view, QStringLiteral("document.body.innerText")).toString(), QStringLiteral("other"));
            }
            view->setDelegate(nullptr);
            view->removeFromSuperview();
        }
    });
}

// A window a script opens without a tap stays closed: nobody is asked about
// it and nothing loads, while a tap on the page's link is followed.
TEST(WebViewNewWindowTest, AWindowAScriptOpensWithoutATapStaysClosed)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        const auto serve = [&](const QString& path, const QByteArray& body) { return servePage(server, path, body); };
        const QUrl scripted = serve(QStringLiteral("/scripted"), "<html><body>scripted</body></html>");
        const QUrl other = serve(QStringLiteral("/other"), "<html><body style='background:#00a000'>other</body></html>");
        const QUrl page = serve(QStringLiteral("/page"),
                                newWindowLink(other, "<script>setTimeout(function () { window.open('/scripted'); "
                                                     "window.open('faldimore://action/section/Catalog'); "
                                                     "window.opened = true; }, 0);</script>"));
        PagesInWindow pages;
        QuestionsDelegate delegate;
        auto view = std::make_shared<WebView>();
        view->setDelegate(&delegate);
        pages.show(view);
        view->load(page);
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(page); }));
        ASSERT_TRUE(PagesInWindow::answers(*view, QStringLiteral("window.opened === true")));
        ASSERT_TRUE(pages.tapLink(*view)) << "the page never took a tap";
        const QUrl appLink(QStringLiteral("faldimore://action/section/Catalog"));
        const auto scriptsWindows = [&] { return delegate.about(scripted).size() + delegate.about(appLink).size(); };
        runMainLoopUntil([&] { return delegate.finishedAt(other) || scriptsWindows() > 0; });
        EXPECT_EQ(scriptsWindows(), 0u) << "asked about the script's windows";
        EXPECT_TRUE(server.requests(QStringLiteral("/scripted")).empty());
        EXPECT_TRUE(delegate.finishedAt(other)) << "the tapped link did nothing";
        view->setDelegate(nullptr);
    });
}

// A delegate may let the view go while it decides about a link's new window
// (a link into the app that opens another screen): whichever way the engine
// asks, nothing is touched once it has gone.
TEST(WebViewLifetimeTest, ADelegateThatLetsTheViewGoWhileItDecidesALinksNewWindowTakesNothingDown)
{
    testsupport::runInRealWindow([] {
        QTemporaryDir dir;
        testsupport::LocalHttpServer server;
        const auto serve = [&](const QString& path, const QByteArray& body) { return servePage(server, path, body); };
        const auto local = [&](const QString& name, const QByteArray& body) { return writePage(dir, name, body); };
        const QUrl appLink(QStringLiteral("faldimore://action/section/Next"));
        const QUrl localNext = local(QStringLiteral("next.html"), "<html><body>next</body></html>");
        const QUrl watched = serve(QStringLiteral("/watched"), "<html><body>watched</body></html>");
        struct Case {
            const char* name;
            QUrl page;
            QUrl target;
            bool accept;
        };
        const Case cases[] = {
            {"a local page's link into the app", local(QStringLiteral("a.html"), newWindowLink(appLink)), appLink, false},
            {"a local page's link to a local page, taken", local(QStringLiteral("b.html"), newWindowLink(localNext)),
             localNext, true},
            {"a web page's link into the app", serve(QStringLiteral("/app"), newWindowLink(appLink)), appLink, false},
            {"a web page's link decided with its initiator, taken", serve(QStringLiteral("/web"), newWindowLink(watched)),
             watched, true},
        };
        PagesInWindow pages;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ReleasingDelegate delegate;
            delegate.target = c.target;
            delegate.accept = c.accept;
            std::weak_ptr<WebView> view = delegate.owner;
            delegate.owner->setDelegate(&delegate);
        delegate.owner->setReadableFolder(dir.path());
            pages.show(delegate.owner);
            delegate.owner->load(c.page);
            ASSERT_TRUE(pages.tapLink(*delegate.owner)) << "the page never took a tap";
            ASSERT_TRUE(runMainLoopUntil([&] { return delegate.asked && delegate.settled; }))
                << "the page's link never reached the delegate";
            EXPECT_TRUE(view.expired());
        }

        // The engine goes on serving pages.
        RecordingDelegate next;
        auto view = std::make_shared<WebView>();
        view->setDelegate(&next);
        view->setReadableFolder(dir.path());
        view->load(localNext);
        EXPECT_TRUE(runMainLoopUntil([&] { return next.events.contains(QStringLiteral("finish next.html")); }));
        view->setDelegate(nullptr);
    });
}

namespace {

// What the desktop was handed, in place of its programs.
class DesktopHandOffs : public QObject {
    Q_OBJECT
public:
    explicit DesktopHandOffs(const QStringList& schemes) : schemes_(schemes)
    {
        for (const QString& scheme : schemes_)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~DesktopHandOffs() override
    {
        for (const QString& scheme : schemes_)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    std::vector<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url); }

private:
    QStringList schemes_;
};

// The link of newWindowLink(), without its target.
QByteArray plainLink(const QUrl& target)
{
    return newWindowLink(target).replace(" target='_blank'", "");
}

} // namespace

// Whatever the address, a tapped link that asks for a window of its own does
// what the same link does without it: mail, calls, messages and other
// programs' addresses go to the desktop once, a data page stays refused, and a
// web page loads as the page's own navigation, its Referer and all.
TEST(WebViewNewWindowTest, ALinkToANewWindowGoesWhereTheSameLinkWithoutItGoes)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        testsupport::LogCapture log;
        DesktopHandOffs desktop({QStringLiteral("mailto"), QStringLiteral("tel"), QStringLiteral("sms"),
                                 QStringLiteral("zoommtg")});
        // What a tap gives, and what the desktop is handed: a mail address never names files to attach.
        const std::pair<QUrl, QUrl> handedOff[] = {
            {QUrl(QStringLiteral("mailto:ann@example.test?subject=Hi")), QUrl(QStringLiteral("mailto:ann@example.test?subject=Hi"))},
            {QUrl(QStringLiteral("mailto:ann@example.test?attach=/etc/passwd&subject=Hi&Attachment=%2Fetc%2Fhostname")),
             QUrl(QStringLiteral("mailto:ann@example.test?subject=Hi"))},
            {QUrl(QStringLiteral("tel:+15551234")), QUrl(QStringLiteral("tel:+15551234"))},
            {QUrl(QStringLiteral("sms:+15551234")), QUrl(QStringLiteral("sms:+15551234"))},
            {QUrl(QStringLiteral("zoommtg://join?confno=1")), QUrl(QStringLiteral("zoommtg://join?confno=1"))}};
        const QUrl dataPage(QStringLiteral("data:text/html,<body>data</body>"));
        PagesInWindow pages;
        int pageNumber = 0;
        const auto tapOn = [&](const QByteArray& html, const QUrl& target) {
            QuestionsDelegate delegate;
            auto view = std::make_shared<WebView>();
            view->setDelegate(&delegate);
            pages.show(view);
            const QUrl page = servePage(server, QStringLiteral("/p%1").arg(++pageNumber), html);
            view->load(page);
            EXPECT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(page); }));
            EXPECT_TRUE(pages.tapLink(*view)) << "the page never took a tap";
            EXPECT_TRUE(runMainLoopUntil([&] { return !delegate.about(target).empty(); })) << "the link did nothing";
            // A round trip to the page gives what the tap leads to time to come.
            evaluated(*view, QStringLiteral("1"));
            EXPECT_EQ(view->url(), page);
            view->setDelegate(nullptr);
            view->removeFromSuperview();
        };
        for (const auto& [target, given] : handedOff) {
            SCOPED_TRACE(target.toString().toStdString());
            const QString told = QStringLiteral("A page handed a %1: address to the desktop").arg(target.scheme());
            const int toldBefore = log.count(told);
            for (const bool newWindow : {false, true}) {
                desktop.opened.clear();
                tapOn(newWindow ? newWindowLink(target) : plainLink(target), target);
                ASSERT_TRUE(runMainLoopUntil([&] { return !desktop.opened.empty(); }))
                    << (newWindow ? "in a new window" : "in place");
                EXPECT_EQ(desktop.opened, std::vector<QUrl>{given});
            }
            EXPECT_EQ(log.count(told) - toldBefore, 2);
        }
        // A frame of another site that sends a tap to a call is told of too.
        const QUrl call(QStringLiteral("tel:+15557654"));
        QUrl frame = servePage(server, QStringLiteral("/frame"),
                               "<html><body style='margin:0'><a href='tel:+15557654' target='_self' "
                               "style='display:block;height:200px;background:#08f'>call</a></body></html>");
        frame.setHost(QStringLiteral("localhost"));
        desktop.opened.clear();
        tapOn("<html><body style='margin:0'><iframe src='" + frame.toEncoded() + "' style='border:0;width:375px;height:200px'>"
              "</iframe><div onclick='window.tapped = true' style='height:200px'></div></body></html>",
              call);
        ASSERT_TRUE(runMainLoopUntil([&] { return !desktop.opened.empty(); }));
        EXPECT_TRUE(log.contains(QStringLiteral("A frame inside a page handed a tel: address to the desktop")));
        EXPECT_FALSE(log.contains(QStringLiteral("7654")));
        desktop.opened.clear();
        tapOn(newWindowLink(dataPage), dataPage);
        EXPECT_TRUE(desktop.opened.empty());

        const QUrl target = server.url(QStringLiteral("/target"));
        server.reply(QStringLiteral("/target"), 200, "<html><body style='margin:0;background:#00a000'>t</body></html>",
                     {{"Content-Type", "text/html"}});
        QuestionsDelegate delegate;
        auto view = std::make_shared<WebView>();
        view->setDelegate(&delegate);
        pages.show(view);
        const QUrl page = servePage(server, QStringLiteral("/referring"), newWindowLink(target));
        view->load(page);
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(page); }));
        ASSERT_TRUE(pages.tapLink(*view));
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(target); }));
        const auto requests = server.requests(QStringLiteral("/target"));
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].headers.value(QStringLiteral("referer")), page.toString());
        view->setDelegate(nullptr);
    });
}

// A tapped form that asks for a window of its own is sent as the same form
// without its target: in place when it asks with GET, decided as a sent form
// of the page; one that sends a body is not sent (the page would lose it).
TEST(WebViewNewWindowTest, AFormToANewWindowIsSentInPlaceBodyAndAll)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        server.reply(QStringLiteral("/found"), 200, "<html><body>found</body></html>", {{"Content-Type", "text/html"}});
        PagesInWindow pages;
        struct Case {
            QByteArray method;
            // Where the new window is asked for: the form's target, or its button's;
            // or the button's script sends the form.
            QByteArray formTarget, buttonTarget;
        };
        int pageNumber = 0;
        for (const Case& c : {Case{"get", " target='_blank'", ""}, Case{"post", " target='_blank'", ""},
                              Case{"post", " target='_self'", " formtarget='results'"},
                              Case{"post", " target='_blank'", " type='button' onclick='this.form.submit()'"}}) {
            const QByteArray& method = c.method;
            SCOPED_TRACE(method.toStdString() + c.buttonTarget.toStdString());
            QuestionsDelegate delegate;
            auto view = std::make_shared<WebView>();
            view->setDelegate(&delegate);
            pages.show(view);
            const QUrl page = servePage(
                server, QStringLiteral("/form-%1").arg(++pageNumber),
                "<html><body style='margin:0'><form" + c.formTarget + " action='/found' method='" + method
                    + "'><input type='hidden' name='q' value='ann b'><button" + c.buttonTarget
                    + " style='display:block;width:375px;height:200px;border:0;background:#08f'>go</button>"
                      "</form><div onclick='window.tapped = true' style='height:200px'></div></body></html>");
            view->load(page);
            ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(page); }));
            const size_t sentBefore = server.requests(QStringLiteral("/found")).size();
            ASSERT_TRUE(pages.tapLink(*view));
            QUrl found = server.url(QStringLiteral("/found"));
            if (method == "get")
                found.setQuery(QStringLiteral("q=ann+b"));
            ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(found); }));
            const auto asked = delegate.about(found);
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].type, WebNavigationType::formSubmitted);
            const auto requests = server.requests(QStringLiteral("/found"));
            ASSERT_EQ(requests.size(), sentBefore + 1);
            EXPECT_EQ(requests.back().method, QString::fromLatin1(method.toUpper()));
            EXPECT_EQ(requests.back().body, method == "post" ? QByteArray("q=ann+b") : QByteArray());
            EXPECT_EQ(requests.back().headers.value(QStringLiteral("referer")), page.toString());
            EXPECT_EQ(view->url(), found);
            view->setDelegate(nullptr);
            view->removeFromSuperview();
        }
    });
}

// Each tap on a button that opens a window without an address leaves at most
// one such window waiting for its address, however often it is tapped.
TEST(WebViewNewWindowTest, WindowsOpenedWithoutAnAddressDoNotPileUp)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        QuestionsDelegate delegate;
        auto view = std::make_shared<WebView>();
        view->setDelegate(&delegate);
        PagesInWindow pages;
        pages.show(view);
        const QUrl page = servePage(server, QStringLiteral("/opens"),
                                    "<html><body style='margin:0'><div onclick='window.open(); window.opened = "
                                    "(window.opened || 0) + 1' style='height:200px'></div>"
                                    "<div onclick='window.tapped = true' style='height:200px'></div></body></html>");
        view->load(page);
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(page); }));
        ASSERT_TRUE(pages.tapLink(*view));
        for (int i = 1; i < 6; ++i)
            QTest::mouseClick(testsupport::nativePage(pages.host), Qt::LeftButton, {}, QPoint(40, 40));
        ASSERT_TRUE(PagesInWindow::answers(*view, QStringLiteral("window.opened === 6")));
        const auto windows = [&] {
            int count = 0;
            for (QObject* object : testsupport::nativePage(pages.host)->parentWidget()->findChildren<QObject*>())
                count += object->inherits("QWebEnginePage") ? 1 : 0;
            return count;
        };
        // The page itself and the window of the last tap.
        EXPECT_TRUE(runMainLoopUntil([&] { return windows() <= 2; })) << windows();
        view->setDelegate(nullptr);
    });
}

#include "Platform/UI/FileChooser.h"

// A page's file input asks through the user's own picker, not the engine's
// desktop dialog: the page gets the file chosen, or none when the user cancels,
// and the picker shows the kinds of file the input takes.
TEST(WebViewFilePickerTest, AFileInputGetsWhatTheUsersPickerGives)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("photo.png"));
        QImage(4, 4, QImage::Format_RGB32).save(photo);
        PagesInWindow pages;
        struct Case {
            const char* name;
            std::optional<QString> chosen;
            QString files;
        };
        for (const Case& c : {Case{"chosen", photo, QStringLiteral("photo.png")}, Case{"cancelled", std::nullopt, QString()}}) {
            SCOPED_TRACE(c.name);
            FileChooser::answerForTesting(std::optional<std::optional<QString>>(c.chosen));
            QuestionsDelegate delegate;
            auto view = std::make_shared<WebView>();
            view->setDelegate(&delegate);
            pages.show(view);
            const QUrl page = servePage(server, QStringLiteral("/input-%1").arg(QString::fromLatin1(c.name)),
                                        "<html><body style='margin:0'><input id=f type=file accept='image/*,.pdf' "
                                        "onchange='window.changed = true' style='display:block;width:375px;height:100px'>"
                                        "<div onclick='window.tapped = true' style='height:400px'></div></body></html>");
            view->load(page);
            ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(page); }));
            ASSERT_TRUE(pages.tapLink(*view)) << "the page never took a tap";
            ASSERT_TRUE(runMainLoopUntil([] { return FileChooser::requestCount() == 1; })) << "no picker was asked";
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a desktop dialog opened as well";
            const QString names = QStringLiteral("Array.from(document.getElementById('f').files).map(f => f.name).join()");
            if (c.chosen) {
                EXPECT_TRUE(PagesInWindow::answers(*view, QStringLiteral("window.changed === true")));
            } else {
                // A round trip to the page gives a change, were there one, time to come.
                evaluated(*view, QStringLiteral("1"));
            }
            EXPECT_EQ(evaluated(*view, names).toString(), c.files);
            const FileChooser::Request asked = FileChooser::lastRequest();
            EXPECT_EQ(asked.title, QStringLiteral("Choose a Document"));
            ASSERT_FALSE(asked.nameFilters.isEmpty());
            EXPECT_TRUE(asked.nameFilters.front().contains(QStringLiteral("*.png")) && asked.nameFilters.front().contains(QStringLiteral("*.pdf")))
                << asked.nameFilters.front().toStdString();
            view->setDelegate(nullptr);
            view->removeFromSuperview();
        }
        FileChooser::answerForTesting(std::nullopt);
    });
}

#include "Platform/UI/AlertController.h"
#include "Platform/UI/Controls/TextField.h"
#include "Platform/UI/ViewController.h"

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
            }))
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
    ASSERT_TRUE(runMainLoopUntil([&] { return !view; }));
    // Checked only once the engine's wait, which the timer ran in, has ended.
    EXPECT_TRUE(shown);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

} // namespace

#include "WebViewTest.moc"
