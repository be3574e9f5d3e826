#include "Platform/Foundation/RunLoop.h"
#include "support/AppWriter.h"
#include "support/LocalHttpServer.h"
#include "support/RealWindow.h"
#include "support/XTestInput.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

const QColor pageColour(0, 192, 0), otherColour(250, 140, 0);
constexpr unsigned long returnKey = 0xff0d;

// The area of the screen that shows the colour, give or take a little.
QRect areaOf(const QImage& screen, const QColor& colour)
{
    QRect area;
    for (int y = 0; y < screen.height(); y += 2)
        for (int x = 0; x < screen.width(); x += 2) {
            const QColor c = QColor::fromRgb(screen.pixel(x, y));
            if (std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12
                && std::abs(c.blue() - colour.blue()) < 12)
                area |= QRect(x, y, 2, 2);
        }
    return area;
}

bool fills(const QRect& area)
{
    return area.width() > 150 && area.height() > 150;
}

// A start web section whose page asks to be sure when tapped, and an info
// section "Other" in its own colour; unless they are anchors, opening Other
// takes the page's screen, and its page, down.
bool writeBundle(const QString& data, const QUrl& page, bool anchors = true)
{
    AppFixture app;
    app.header.name = QStringLiteral("Asks");
    app.shadings = {ShadingFixture::solid(QColor(255, 255, 255)), ShadingFixture::solid(otherColour)};
    WebSectionFixture web;
    web.url = page.toString();
    web.javascript = 1;
    InfoSectionFixture info;
    info.section.background = 1;
    for (SectionFixture* section : {&web.section, &info.section})
        section->anchor = anchors ? 1 : 0;
    app.sections.startId = 0;
    app.sections.records = {record(web), record(info)};
    AppFileWriter w;
    writeApp(w, app);
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(data + u'/' + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    return QDir().mkpath(data + QStringLiteral("/config")) && write(QStringLiteral("app.dat"), w.data())
           && write(QStringLiteral("section.title"), "Page\nOther")
           && write(QStringLiteral("config/config.cfg"),
                    R"({"general": {"idUser": 1, "preloadOnlineResources": false},)"
                    R"( "adConfig": {"adSupported": {"ios": false}}})");
}

// The player as a user runs it: a page's dialog is up when a push message
// with a link into another section arrives; its alert waits behind the
// page's. Answering the page's dialog with OK shows the push's alert, whose
// link opens the other section while the engine is still inside the dialog
// call, and, when the sections are no anchors, takes the page's screen down,
// the page having had the OK it was given: the player lives on and shows the
// section.
TEST(PageDialogPushTest, AnsweringAPagesDialogWhileAPushLinksElsewhereReachesThePageAndLeavesThePlayerRunning)
{
    XTestInput finger;
    ASSERT_TRUE(finger.usable());
    for (const bool anchors : {true, false}) {
        SCOPED_TRACE(anchors ? "anchors" : "no anchors");
        LocalHttpServer server;
        server.on(QStringLiteral("/ask"), [](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{
                .body = "<html><body style='margin:0;height:100vh;background:#00c000' "
                        "onclick=\"navigator.sendBeacon('/answer?ok=' + confirm('Sure?'))\"></body></html>",
                .contentType = "text/html"};
        });
        QTemporaryDir dir;
        const QString bundle = dir.filePath(QStringLiteral("bundle")), home = dir.filePath(QStringLiteral("home"));
        ASSERT_TRUE(writeBundle(bundle + QStringLiteral("/PlovantaData"), server.url(QStringLiteral("/ask")), anchors));
        const QString push = dir.filePath(QStringLiteral("push.json"));
        {
            QFile file(push);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(R"({"aps": {"alert": "News"}, "wzrk_dl": "clevertap://open/Other"})");
        }
        QProcess manager, player;
        if (const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox")); !openbox.isEmpty()) {
            manager.start(openbox, {});
            manager.waitForStarted();
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PLAYER_LOG_LEVEL"), QStringLiteral("debug"));
        player.setProcessEnvironment(environment);
        player.start(QStringLiteral(PLAYER_EXECUTABLE), {QStringLiteral("--bundle"), bundle, QStringLiteral("--home"), home});
        ASSERT_TRUE(player.waitForStarted());
        QByteArray log;
        const auto ended = [&] {
            log += player.readAllStandardError();
            return player.state() == QProcess::NotRunning;
        };
        const auto said = [&] {
            return "the player " + std::string(player.exitStatus() == QProcess::CrashExit ? "crashed" : "ran")
                   + "; it said:\n" + (log + player.readAllStandardError()).toStdString();
        };

        // The page shows; taps on it, paced, until its dialog dims it.
        QRect page;
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return fills(page = areaOf(grabScreen(), pageColour)) || ended(); },
                                               60000));
        ASSERT_TRUE(fills(page)) << "the page never showed; " << said();
        QElapsedTimer pace;
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] {
                if (ended() || areaOf(grabScreen(), pageColour).isEmpty())
                    return true;
                if (!pace.isValid() || pace.elapsed() > 1500) {
                    pace.start();
                    finger.click(page.center());
                }
                return false;
            },
            60000));
        ASSERT_EQ(player.state(), QProcess::Running) << said();

        // The push arrives while the dialog is up; its alert waits its turn.
        QProcess sender;
        sender.start(QStringLiteral(PLAYER_EXECUTABLE),
                     {QStringLiteral("--bundle"), bundle, QStringLiteral("--home"), home, QStringLiteral("--push"), push});
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return sender.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(sender.exitCode(), 0) << sender.readAll().toStdString();
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] { return ended() || log.contains("Engagement service: no account yet, notification kept."); }, 60000))
            << said();

        // OK by Return: the push's alert shows, and its link opens the Other section.
        finger.press(returnKey);
        const bool opened = platform::runMainLoopUntil([&] { return ended() || log.contains("Current section: Other"); }, 60000);
        ASSERT_EQ(player.state(), QProcess::Running) << said();
        ASSERT_TRUE(opened) << "the Other section never opened; " << said();
        // A page taken down had its answer before it went. (An anchored one
        // stays hidden under the section, its script waiting till it shows.)
        if (!anchors) {
            ASSERT_TRUE(platform::runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/answer")) > 0; },
                                                   30000))
                << said();
            EXPECT_EQ(server.requests(QStringLiteral("/answer")).front().query.value(QStringLiteral("ok")),
                      QStringLiteral("true"));
        }
        // The push's alert goes by Return too, and the player ends as a user's close ends it.
        finger.press(returnKey);
        EXPECT_TRUE(platform::runMainLoopUntil([&] { return ended() || fills(areaOf(grabScreen(), otherColour)); }, 60000))
            << said();
        ASSERT_EQ(player.state(), QProcess::Running) << said();
        player.terminate();
        ASSERT_TRUE(player.waitForFinished(60000));
        EXPECT_EQ(player.exitStatus(), QProcess::NormalExit) << said();
        EXPECT_EQ(player.exitCode(), 0);
        stopProcess(manager);
    }
}

} // namespace
