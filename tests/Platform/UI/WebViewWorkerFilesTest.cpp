/*
 * Checks that a local page loaded with a readable folder lets its workers read files in that
 * folder and nothing outside it. The test writes a temporary tree with the page, two worker
 * scripts and three target files, loads the page and waits for the finish callback. It then drives
 * the page's own script through evaluated(). Each worker is asked for each address, window.answers
 * is polled until every pair has arrived, and the view's log is checked for one refusal line per
 * outside file. The reader text is shared by all workers: it is prepended to the dedicated and
 * shared worker files and embedded, JSON-quoted, into the blob worker's source.
 */
#include "Platform/UI/WebView.h"

#include "Platform/Foundation/RunLoop.h"
#include "WebViewTestPages.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;
using webviewtest::evaluated;

namespace {

// Its only job is to set a flag on the first finished load, which runMainLoopUntil then polls.
class LoadDelegate : public WebViewDelegate {
public:
    void webViewDidFinishLoad(WebView&) override { finished = true; }
    bool finished = false;
};

// ASSERT_TRUE in a void helper returns from this helper only, so a failed open leaves the file
// missing while the test goes on.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// What a worker answers when asked for an address: [address, "<sync XHR>|<fetch>"],
// each the text read or "refused".
const QByteArray reader = R"(function read(u) {
  var sync;
  try { var x = new XMLHttpRequest(); x.open('GET', u, false); x.send(); sync = x.responseText; } catch (e) { sync = 'refused'; }
  return fetch(u).then(function (r) { return r.text(); }).catch(function () { return 'refused'; })
    .then(function (f) { return [u, sync + '|' + f]; });
}
)";

} // namespace

// The workers a local page starts (dedicated, from a blob, shared if there
// were any) read the files of its folder and no other local file, by either
// way of asking, and each refusal leaves its log line.
TEST(WebViewWorkerTest, APagesWorkersReadOnlyItsFolder)
{
    testsupport::LogCapture log;
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("bundle"));
    ASSERT_TRUE(QDir().mkpath(bundle));
    write(bundle + QStringLiteral("/own.txt"), "own");
    write(dir.filePath(QStringLiteral("user.txt")), "user");
    // One message with an address gets one [address, answer] pair posted back.
    write(bundle + QStringLiteral("/dx.js"), reader + "onmessage = function (m) { read(m.data).then(postMessage); };");
    // The shared worker answers on the port of each connection. The page also tries to register
    // this same file as a service worker.
    write(bundle + QStringLiteral("/sx.js"),
          reader + "onconnect = function (c) { var port = c.ports[0];"
                   " port.onmessage = function (m) { read(m.data).then(function (r) { port.postMessage(r); }); }; };");
    // Answers are keyed "<worker> <address>". The blob worker's source is the reader text as a
    // one-element JSON array, indexed with [0], so its quotes and newlines survive as a string
    // literal. A missing SharedWorker constructor leaves s null, which makes ask.shared null as
    // well.
    write(bundle + QStringLiteral("/index.html"),
          "<html><body><script>window.answers = {};"
          "function asker(name, post, listen) {"
          "  listen(function (e) { answers[name + ' ' + e.data[0]] = e.data[1]; });"
          "  return post; }"
          "var d = new Worker('dx.js'), s = null;"
          "try { s = new SharedWorker('sx.js'); } catch (e) {}"
          "window.serviceWorker = 'none';"
          "if (navigator.serviceWorker) navigator.serviceWorker.register('sx.js').then("
          "  function () { serviceWorker = 'registered'; }, function () { serviceWorker = 'refused'; });"
          "var b = new Worker(URL.createObjectURL(new Blob([" + QJsonDocument(QJsonArray{QString::fromUtf8(reader)}).toJson(QJsonDocument::Compact)
          + "[0] + 'onmessage = function (m) { read(m.data).then(postMessage); };'], {type: 'text/javascript'})));"
          "var ask = {dedicated: asker('dedicated', function (u) { d.postMessage(u); }, function (f) { d.onmessage = f; }),"
          "  shared: s && asker('shared', function (u) { s.port.postMessage(u); }, function (f) { s.port.onmessage = f; }),"
          "  blob: asker('blob', function (u) { b.postMessage(u); }, function (f) { b.onmessage = f; })};"
          "</script><iframe id='blank'></iframe></body></html>");

    LoadDelegate delegate;
    auto view = std::make_shared<WebView>();
    view->setDelegate(&delegate);
    // The readable folder is bundle, not dir, so user.txt one level up lies outside it.
    view->setReadableFolder(bundle);
    view->load(QUrl::fromLocalFile(bundle + QStringLiteral("/index.html")));
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finished; }));

    // There are three addresses: one inside the folder, one in its parent, and a system file.
    const QString own = QUrl::fromLocalFile(bundle + QStringLiteral("/own.txt")).toString();
    const QString user = QUrl::fromLocalFile(dir.filePath(QStringLiteral("user.txt"))).toString();
    const QString system = QStringLiteral("file:///etc/passwd");
    // The engine asks nothing about a shared worker's requests: there are none,
    // also in a frame the page makes; a local page may register no service worker.
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
            return evaluated(*view, QStringLiteral("!navigator.serviceWorker || window.serviceWorker === 'refused'")).toBool();
        },
        60000));
    QStringList workers = {QStringLiteral("dedicated"), QStringLiteral("blob")};
    // The shared worker is only asked if its constructor existed, so the expected count is 6
    // without it and 9 with it.
    if (evaluated(*view, QStringLiteral("!!ask.shared")).toBool())
        workers << QStringLiteral("shared");
    EXPECT_EQ(evaluated(*view, QStringLiteral("typeof document.getElementById('blank').contentWindow.SharedWorker")),
              QStringLiteral("undefined"));
    // Each call only posts a message; replies land in window.answers later, so the value returned
    // here is ignored.
    for (const QString& worker : workers)
        for (const QString& address : {own, user, system})
            evaluated(*view, QStringLiteral("ask['%1']('%2')").arg(worker, address));
    QVariantMap answers;
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            answers = evaluated(*view, QStringLiteral("window.answers")).toMap();
            return answers.size() == workers.size() * 3;
        },
        60000))
        << QJsonDocument::fromVariant(answers).toJson().toStdString();
    const std::string all = QJsonDocument::fromVariant(answers).toJson().toStdString();
    for (const QString& worker : workers) {
        SCOPED_TRACE(worker.toStdString() + " of " + all);
        // Each answer is written as sync XHR text, then "|", then fetch text.
        EXPECT_EQ(answers.value(worker + u' ' + own).toString(), QStringLiteral("own|own"));
        EXPECT_EQ(answers.value(worker + u' ' + user).toString(), QStringLiteral("refused|refused"));
        EXPECT_EQ(answers.value(worker + u' ' + system).toString(), QStringLiteral("refused|refused"));
    }
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
            // Refusal lines name the local path, not the file URL.
            return log.contains(QStringLiteral("it was refused: ") + dir.filePath(QStringLiteral("user.txt")))
                && log.contains(QStringLiteral("it was refused: /etc/passwd"));
        },
        60000))
        << log.messages().join(u'\n').toStdString();
    // Detaching here means a view kept alive elsewhere holds no pointer to this stack-owned
    // delegate.
    view->setDelegate(nullptr);
}
