#include "Platform/Foundation/RunLoop.h"
#include "support/AppWriter.h"
#include "support/LocalHttpServer.h"
#include "support/RealWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

using namespace testsupport;

namespace {

// The shown top-level window of a process; 0 while it has none.
WId shownWindowOf(qint64 pid)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    if (!xdotool.waitForFinished(5000))
        return 0;
    return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).toULongLong();
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return value;
}

// Asks the window to close, as its close button does through the window manager.
void closeWindow(WId window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* connection = x11->connection();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = atom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, xcb_window_t(window), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

} // namespace

// A page's cookie and stored entry are there at the next launch when the
// player was ended right after the page wrote them, by a quit signal or by
// closing its window: "sign in, then close the app" keeps the user signed in.
// The engine leaves nothing where other apps' players write.
TEST(WebDataOnQuitTest, WhatAPageKeepsOutlivesThePlayersQuit)
{
    LocalHttpServer server;
    QStringList seen;
    // Reports what it found from the last launch, once it has written this launch's.
    server.on(QStringLiteral("/keep"), [](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{
            .body = "<html><body><script>var found = document.cookie + ' ' + localStorage.getItem('kept');"
                    "document.cookie = 'login=1; max-age=31536000'; localStorage.setItem('kept', 'yes');"
                    "fetch('/seen?found=' + encodeURIComponent(found));</script></body></html>",
            .contentType = "text/html"};
    });
    server.on(QStringLiteral("/seen"), [&seen](const LocalHttpServer::Request& request) {
        seen << request.query.value(QStringLiteral("found"));
        return LocalHttpServer::Reply{.body = "", .contentType = "text/plain"};
    });

    enum class Way { signal, closedWindow };
    for (const Way way : {Way::signal, Way::closedWindow}) {
        SCOPED_TRACE(way == Way::signal ? "SIGTERM" : "window closed");
        QTemporaryDir folder;
        const QString data = folder.filePath(QStringLiteral("bundle/PlovantaData"));
        ASSERT_TRUE(QDir().mkpath(data));
        AppFixture app = minimalApp();
        WebSectionFixture web;
        web.url = server.url(QStringLiteral("/keep")).toString();
        web.javascript = 1;
        app.sections.records = {record(web), app.sections.records.front()};
        AppFileWriter writer;
        writeApp(writer, app);
        QFile file(data + QStringLiteral("/app.dat"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(writer.data());
        file.close();
        seen.clear();

        for (int launch = 1; launch <= 2; ++launch) {
            SCOPED_TRACE(launch);
            QProcess player;
            const auto stop = qScopeGuard([&] { stopProcess(player); });
            player.setProcessChannelMode(QProcess::MergedChannels);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("user")));
            player.setProcessEnvironment(env);
            player.start(QStringLiteral(PLAYER_EXECUTABLE),
                         {QStringLiteral("--bundle"), folder.filePath(QStringLiteral("bundle")), QStringLiteral("--home"),
                          folder.filePath(QStringLiteral("home"))});
            ASSERT_TRUE(platform::runMainLoopUntil([&] { return seen.size() == launch; }, 60000))
                << "the page never loaded";
            if (way == Way::signal) {
                ::kill(pid_t(player.processId()), SIGTERM);
            } else {
                WId window = 0;
                ASSERT_TRUE(platform::runMainLoopUntil([&] { return (window = shownWindowOf(player.processId())) != 0; }, 30000));
                closeWindow(window);
            }
            ASSERT_TRUE(platform::runMainLoopUntil([&] { return player.state() == QProcess::NotRunning; }, 60000))
                << "the player did not end";
            const std::string output = player.readAll().toStdString();
            EXPECT_EQ(player.exitStatus(), QProcess::NormalExit) << output;
            EXPECT_EQ(player.exitCode(), 0) << output;
        }
        EXPECT_EQ(seen.join(u'|').toStdString(), " null|login=1 yes");
        // Nothing of the engine's in the player's folder that every app's default home shares.
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("user/player/QtWebEngine"))));
    }
}
