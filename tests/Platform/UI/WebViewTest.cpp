#include "Platform/UI/WebView.h"
#include "WebViewTestPages.h"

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
using namespace webviewtest;

namespace {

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
        if (url != a) {
            EXPECT_EQ(type, WebNavigationType::linkClicked);
        }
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
        if (entry.message.startsWith(QStringLiteral("js: "))) {
            EXPECT_EQ(entry.level, LogLevel::debug);
        }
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
        EXPECT_TRUE(runMainLoopUntil([&] { return child.state() == QProcess::NotRunning; }));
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
TEST_F(WebViewTest, PdfsShowInThePageAndAScriptsDownloadStaysIn)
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

    // A script's click is no tap of the user's.
    view->load(links);
    ASSERT_TRUE(shows(links));
    evaluated(*view, QStringLiteral("document.getElementById('zip').click()"));
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            return log.contains(QStringLiteral("A page's download that no tap of the user asked for was not kept: ")
                                + zip.toString());
        },
        60000));
    EXPECT_TRUE(UrlOpener::shared().openedUrls().empty());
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
