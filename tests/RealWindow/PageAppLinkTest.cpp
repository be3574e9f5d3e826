#include "Platform/Foundation/RunLoop.h"
#include "support/AppWriter.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/DataViewWriter.h"
#include "support/LocalHttpServer.h"
#include "support/MenuWriter.h"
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

// What the sections the page leads to fill their screen with.
const QColor infoColour(250, 140, 0), webColour(0, 160, 160);
const QColor linkColours[] = {QColor(0xc0, 0, 0), QColor(0, 0, 0xc0), QColor(0xc0, 0xc0, 0)};

// A start web section whose page comes from a local server, as an app's own
// site: one coloured block a link into the app, to an info, a list and a web
// section. None of the sections is an anchor, so opening another one takes the
// page's screen, and its page, down while the page's tap is still being decided.
QByteArray linksPage()
{
    return "<html><body style='margin:0;background:#fff'>"
           "<a href='faldimore://action/section/Info' style='display:block;height:140px;background:#c00000'></a>"
           "<a href='faldimore://action/section/Catalog' style='display:block;height:140px;background:#0000c0'></a>"
           "<a href='faldimore://action/section/Web2' style='display:block;height:140px;background:#c0c000'></a>"
           "</body></html>";
}

// The start page comes from `links`, or from the bundle's archive "pages" when
// there is none; with `inDataView`, from `links` as a catalogue's record names
// it in a web data view.
bool writeBundle(const QString& data, const std::optional<QUrl>& links, const QUrl& other, bool inDataView = false)
{
    AppFixture app;
    app.header.name = QStringLiteral("Links");
    app.shadings = {ShadingFixture::solid(QColor(255, 255, 255)), ShadingFixture::solid(infoColour)};
    WebSectionFixture page;
    if (links) {
        page.url = links->toString();
    } else {
        app.resources.push_back(ResourceFixture::addressed(11, QStringLiteral("pages"), QStringLiteral("Pages.zip")));
        page.resourceName = QStringLiteral("@pages");
    }
    page.javascript = 1;
    DataViewSectionFixture catalogue;
    if (inDataView) {
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("url"), player::FieldType::string).record(1, {{QStringLiteral("url"), links->toString()}});
        if (!QDir().mkpath(data) || !db.write(data + QStringLiteral("/records.db")))
            return false;
        catalogue.collection = int(app.resources.size());
        app.resources.push_back(ResourceFixture{.type = 7, .name = QStringLiteral("records")});
        catalogue.dataViews = {DataViewFixture{.type = 8, .id = QStringLiteral("page"), .field = QStringLiteral("url")}};
    }
    InfoSectionFixture info;
    info.section.background = 1;
    MenuSectionFixture list;
    list.menuType = 1;
    WebSectionFixture web;
    web.url = other.toString();
    // A byte of 1: not an anchor.
    for (SectionFixture* section : {&page.section, &catalogue.section, &info.section, &list.section, &web.section})
        section->anchor = 1;
    app.sections.startId = 0;
    app.sections.records = {inDataView ? record(catalogue) : record(page), record(info), record(list), record(web)};
    AppFileWriter w;
    writeApp(w, app);
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(data + u'/' + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    return QDir().mkpath(data + QStringLiteral("/config")) && write(QStringLiteral("app.dat"), w.data())
           && write(QStringLiteral("section.title"), "Page\nInfo\nCatalog\nWeb2")
           && write(QStringLiteral("config/config.cfg"),
                    R"({"general": {"idUser": 1, "preloadOnlineResources": false},)"
                    R"( "adConfig": {"adSupported": {"ios": false}}})");
}

// A start page whose links ask for a window of their own: into the app, to the
// Info section, and to a page beside it.
QByteArray newWindowLinksPage(const QByteArray& sibling)
{
    return "<html><body style='margin:0;background:#fff'>"
           "<a target='_blank' href='faldimore://action/section/Info' "
           "style='display:block;height:140px;background:#c00000'></a>"
           "<a target='_blank' href='" + sibling + "' style='display:block;height:140px;background:#0000c0'></a>"
           "</body></html>";
}
const QColor siblingColour(0, 160, 0);
const QByteArray siblingPage = "<html><body style='margin:0;background:#00a000'></body></html>";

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

// Waits until the page's link of that colour shows, big enough to tap, at
// `link`, or until the player has ended.
bool waitForLink(const QProcess& player, const QColor& colour, QRect* link)
{
    return platform::runMainLoopUntil(
        [&] {
            *link = areaOf(grabScreen(), colour);
            return (link->width() > 100 && link->height() > 100) || player.state() == QProcess::NotRunning;
        },
        60000);
}

// The player program in its own process, as a user runs it: a tap on a link of
// its page into the app opens that section, and the player lives on.
class PageAppLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto html = [](QByteArray body) {
            return [body](const LocalHttpServer::Request&) {
                return LocalHttpServer::Reply{.body = body, .contentType = "text/html"};
            };
        };
        server.on(QStringLiteral("/links"), html(linksPage()));
        server.on(QStringLiteral("/other"), html("<html><body style='margin:0;background:#00a0a0'></body></html>"));
        ASSERT_TRUE(writeBundle(dir.filePath(QStringLiteral("bundle/PlovantaData")), server.url(QStringLiteral("/links")),
                                server.url(QStringLiteral("/other"))));
        if (const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox")); !openbox.isEmpty()) {
            manager.start(openbox, {});
            manager.waitForStarted();
        }
    }
    void TearDown() override
    {
        for (QProcess* process : {&player, &manager})
            stopProcess(*process);
    }

    LocalHttpServer server;
    QTemporaryDir dir;
    QProcess manager, player;
};

TEST_F(PageAppLinkTest, ATapOnALinkIntoTheAppOpensItsSectionAndThePlayerLivesOn)
{
    XTestInput finger;
    ASSERT_TRUE(finger.usable());
    struct Case {
        QString section;
        QColor link;
        // What the section fills its screen with, if it is its own colour.
        std::optional<QColor> shows;
    };
    const Case cases[] = {{QStringLiteral("Info"), linkColours[0], infoColour},
                          {QStringLiteral("Catalog"), linkColours[1], std::nullopt},
                          {QStringLiteral("Web2"), linkColours[2], webColour}};
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section.toStdString());
        const QString home = dir.filePath(QStringLiteral("home%1").arg(run++));
        // The log names the section shown.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PLAYER_LOG_LEVEL"), QStringLiteral("debug"));
        player.setProcessEnvironment(environment);
        QByteArray log;
        player.start(QStringLiteral(PLAYER_EXECUTABLE),
                     {QStringLiteral("--bundle"), dir.filePath(QStringLiteral("bundle")), QStringLiteral("--home"), home});
        ASSERT_TRUE(player.waitForStarted());

        QRect link;
        ASSERT_TRUE(waitForLink(player, c.link, &link))
            << "the page's link never showed";
        ASSERT_EQ(player.state(), QProcess::Running);

        // Taps, paced, until the section shows: the first may come before the page takes taps.
        QElapsedTimer pace;
        const QByteArray current = "Current section: " + c.section.toUtf8() + '\n';
        const auto shown = [&](const QImage& screen) {
            for (const QColor& link : linkColours)
                if (!areaOf(screen, link).isEmpty())
                    return false;
            const QRect area = c.shows ? areaOf(screen, *c.shows) : QRect();
            return !c.shows || (area.width() > 150 && area.height() > 150);
        };
        const bool opened = platform::runMainLoopUntil(
            [&] {
                log += player.readAllStandardError();
                if (player.state() == QProcess::NotRunning)
                    return true;
                if (log.contains(current) && shown(grabScreen()))
                    return true;
                if (!pace.isValid() || pace.elapsed() > 1500) {
                    pace.start();
                    finger.click(link.center());
                }
                return false;
            },
            60000);
        ASSERT_EQ(player.state(), QProcess::Running)
            << "the player ended (" << (player.exitStatus() == QProcess::CrashExit ? "crashed" : "exited") << ", status "
            << player.exitCode() << "); it said:\n" << (log + player.readAllStandardError()).toStdString();
        ASSERT_TRUE(opened) << "the section never showed; the player said:\n" << log.toStdString();
        // The page that took the tap went with its screen while the tap was
        // still being decided: the player goes on with the section and ends
        // as a user's close ends it.
        player.terminate();
        ASSERT_TRUE(player.waitForFinished(60000));
        EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(player.exitCode(), 0);
    }
}

// A page with a block for each kind of app link: one that sets a variable, a
// script link whose script asks the server for what the page holds (the
// variable too), a toast, the browser and a section. The page tells the server
// of each tap it takes.
QByteArray eachKindPage()
{
    const auto block = [](const char* href, const char* colour) {
        return QByteArray("<a href='") + href + "' style='display:block;height:106px;background:" + colour + "'></a>";
    };
    return "<html><body style='margin:0;background:#fff'>"
           + block("faldimore://action/set/%7Bvar.k%7D%3D7", "#0000c0")
           + block("faldimore://javascript/new%20Image().src%3D%27%2Facted%3Fk%3D%7Bvar.k%7D%27", "#c00000")
           + block("faldimore://action/toast/Saved", "#c0c000")
           + block("faldimore://action/browser/http%3A%2F%2Fexample.test%2Fnews", "#c000c0")
           + block("faldimore://action/section/Info", "#00a000")
           + "<script>addEventListener('click', function (e) {"
             " if (e.isTrusted) navigator.sendBeacon('/tapped'); }, true);</script></body></html>";
}

// Starts the player on the bundle, whose first screen shows eachKindPage(),
// and taps each of its links once: each acts on that one tap.
void tapEachKindOnce(QProcess& player, LocalHttpServer& server, const QString& bundle, const QString& home,
                     const QString& empty, const QByteArray& engineFlags = {})
{
    XTestInput finger;
    ASSERT_TRUE(finger.usable());
    const QColor setColour(0, 0, 0xc0), scriptColour(0xc0, 0, 0), toastColour(0xc0, 0xc0, 0),
        browserColour(0xc0, 0, 0xc0), sectionColour(0, 0xa0, 0);
    // The toast darkens the page's white below the links.
    const auto toastShows = [](const QImage& screen) {
        const QRect area = areaOf(screen, QColor(51, 51, 51));
        return area.width() > 40 && area.height() > 12;
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PLAYER_LOG_LEVEL"), QStringLiteral("debug"));
    // No program of this desktop takes the browser's address: the player says so, and no browser starts.
    for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        environment.insert(QString::fromLatin1(name), empty);
    if (!engineFlags.isEmpty())
        environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QString::fromUtf8(engineFlags));
    player.setProcessEnvironment(environment);
    QByteArray log;
    player.start(QStringLiteral(PLAYER_EXECUTABLE), {QStringLiteral("--bundle"), bundle, QStringLiteral("--home"), home});
    ASSERT_TRUE(player.waitForStarted());
    QRect set, script, toast, browser, section;
    ASSERT_TRUE(waitForLink(player, setColour, &set))
        << "the page's links never showed; the player said:\n" << player.readAllStandardError().toStdString()
        << server.requestCount(QStringLiteral("/www")) << " " << server.requestCount(QStringLiteral("/kinds"));
    ASSERT_EQ(player.state(), QProcess::Running);
    const QImage shown = grabScreen();
    script = areaOf(shown, scriptColour);
    toast = areaOf(shown, toastColour);
    browser = areaOf(shown, browserColour);
    section = areaOf(shown, sectionColour);
    ASSERT_FALSE(script.isEmpty() || toast.isEmpty() || browser.isEmpty() || section.isEmpty());
    // Below the links, taps reach nothing but the page: tapped until it takes one.
    const int tappedBefore = server.requestCount(QStringLiteral("/tapped"));
    const int actedBefore = server.requestCount(QStringLiteral("/acted"));
    QElapsedTimer pace;
    ASSERT_TRUE(platform::runMainLoopUntil(
        [&] {
            if (server.requestCount(QStringLiteral("/tapped")) > tappedBefore || player.state() == QProcess::NotRunning)
                return true;
            if (!pace.isValid() || pace.elapsed() > 1500) {
                pace.start();
                finger.click(section.center() + QPoint(0, section.height()));
            }
            return false;
        },
        60000))
        << "the page never took a tap";

    // One tap each, and what it does.
    const auto tapOnce = [&](const QRect& link, const char* kind, const std::function<bool()>& acted) {
        SCOPED_TRACE(kind);
        const int taps = server.requestCount(QStringLiteral("/tapped"));
        finger.click(link.center());
        const bool done = platform::runMainLoopUntil(
            [&] {
                log += player.readAllStandardError();
                return player.state() == QProcess::NotRunning
                    || (server.requestCount(QStringLiteral("/tapped")) > taps && acted());
            },
            20000);
        ASSERT_EQ(player.state(), QProcess::Running) << log.toStdString();
        EXPECT_EQ(server.requestCount(QStringLiteral("/tapped")), taps + 1) << "the page took no tap";
        EXPECT_TRUE(done) << "the tap did nothing; the player said:\n" << log.toStdString();
    };
    tapOnce(set, "a link that sets a variable", [] { return true; });
    tapOnce(script, "a script link", [&] { return server.requestCount(QStringLiteral("/acted")) > actedBefore; });
    const auto acted = server.requests(QStringLiteral("/acted"));
    ASSERT_EQ(acted.size(), std::size_t(actedBefore + 1));
    EXPECT_EQ(acted.back().query.value(QStringLiteral("k")), QStringLiteral("7"));
    tapOnce(toast, "a toast link", [&] { return toastShows(grabScreen()); });
    tapOnce(browser, "a browser link", [&] { return log.contains("No program opens URLs of the scheme \"http\""); });
    // The alert that says so goes with Escape, and the page shows undimmed again.
    finger.press(0xff1b);
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        const QRect area = areaOf(grabScreen(), sectionColour);
        return area.width() > 100 && area.height() > 100;
    })) << "the alert over the page never went";
    tapOnce(section, "a section link", [&] {
        const QRect area = areaOf(grabScreen(), infoColour);
        return log.contains("Current section: Info\n") && area.width() > 150 && area.height() > 150;
    });
    EXPECT_FALSE(log.contains("it was ignored")) << log.toStdString();
    player.terminate();
    ASSERT_TRUE(player.waitForFinished(60000));
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
}

// Every kind of app link on a page acts on the user's one tap, in every start,
// in a web section and in a web data view alike (each the first screen of its run).
TEST_F(PageAppLinkTest, EachKindOfAppLinkActsOnOneTap)
{
    const QByteArray page = eachKindPage();
    server.on(QStringLiteral("/kinds"), [page](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{.body = page, .contentType = "text/html"};
    });
    server.on(QStringLiteral("/acted"), [](const LocalHttpServer::Request&) { return LocalHttpServer::Reply{}; });
    // The page of a web section, and the same page as a catalogue's record shows it in a web data view.
    const QString sectionBundle = dir.filePath(QStringLiteral("kinds")), dataViewBundle = dir.filePath(QStringLiteral("record"));
    ASSERT_TRUE(writeBundle(sectionBundle + QStringLiteral("/PlovantaData"), server.url(QStringLiteral("/kinds")),
                            server.url(QStringLiteral("/other"))));
    ASSERT_TRUE(writeBundle(dataViewBundle + QStringLiteral("/PlovantaData"), server.url(QStringLiteral("/kinds")),
                            server.url(QStringLiteral("/other")), true));
    const QString empty = dir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    for (int start = 0; start < 6; ++start) {
        SCOPED_TRACE((start < 3 ? "web section, start " : "web data view, start ") + std::to_string(start % 3));
        tapEachKindOnce(player, server, start < 3 ? sectionBundle : dataViewBundle,
                        dir.filePath(QStringLiteral("kinds-home%1").arg(start)), empty);
        if (HasFatalFailure())
            return;
    }
}

// The app's address answered with a redirect, as a site that moves its bare
// domain to "www." does, or to another host of the server's choosing: the page
// that load ends on is the app's own, and each kind of app link on it acts on
// one tap, in a web section and in a web data view alike.
TEST_F(PageAppLinkTest, ThePageTheAppsAddressIsMovedToRunsEachKindOfAppLink)
{
    const QByteArray page = eachKindPage();
    server.on(QStringLiteral("/kinds"), [page](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{.body = page, .contentType = "text/html"};
    });
    server.on(QStringLiteral("/acted"), [](const LocalHttpServer::Request&) { return LocalHttpServer::Reply{}; });
    const int port = server.port();
    const auto named = [port](const char* host, const char* path) {
        return QUrl(QStringLiteral("http://%1:%2%3").arg(QLatin1String(host)).arg(port).arg(QLatin1String(path)));
    };
    server.on(QStringLiteral("/www"), [named](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{.status = 302, .headers = {{"Location", named("www.a.test", "/kinds").toEncoded()}}};
    });
    server.on(QStringLiteral("/elsewhere"), [named](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{.status = 302, .headers = {{"Location", named("pages.b.test", "/kinds").toEncoded()}}};
    });
    // The engine finds every ".test" host on this machine.
    const QByteArray flags = "\"--host-resolver-rules=MAP *.test 127.0.0.1\"";
    const QString empty = dir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    int run = 0;
    for (const char* moved : {"/www", "/elsewhere"})
        for (const bool inDataView : {false, true}) {
            SCOPED_TRACE(std::string(inDataView ? "web data view, " : "web section, ") + moved);
            const QString bundle = dir.filePath(QStringLiteral("moved%1").arg(run));
            ASSERT_TRUE(writeBundle(bundle + QStringLiteral("/PlovantaData"), named("a.test", moved),
                                    server.url(QStringLiteral("/other")), inDataView));
            tapEachKindOnce(player, server, bundle, dir.filePath(QStringLiteral("moved-home%1").arg(run++)), empty, flags);
            if (HasFatalFailure())
                return;
        }
}

// A tap on a link that asks for a window of its own is followed in the page,
// as a phone's web view does: a link into the app opens its section as any
// tapped link into the app does, and a link to a page loads it in place; on
// the app's site and in its bundled page alike.
TEST_F(PageAppLinkTest, ALinkThatAsksForANewWindowIsFollowedInThePage)
{
    XTestInput finger;
    ASSERT_TRUE(finger.usable());
    server.on(QStringLiteral("/blank"), [&](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{.body = newWindowLinksPage(server.url(QStringLiteral("/sibling")).toString().toUtf8()),
                                      .contentType = "text/html"};
    });
    server.on(QStringLiteral("/sibling"), [](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{.body = siblingPage, .contentType = "text/html"};
    });
    const QString site = dir.filePath(QStringLiteral("site")), local = dir.filePath(QStringLiteral("local"));
    ASSERT_TRUE(writeBundle(site + QStringLiteral("/PlovantaData"), server.url(QStringLiteral("/blank")),
                            server.url(QStringLiteral("/other"))));
    ASSERT_TRUE(writeBundle(local + QStringLiteral("/PlovantaData"), std::nullopt, server.url(QStringLiteral("/other"))));
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(local + QStringLiteral("/PlovantaData/pages/") + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(QDir().mkpath(local + QStringLiteral("/PlovantaData/pages")));
    ASSERT_TRUE(write(QStringLiteral("index.html"), newWindowLinksPage("sibling.html")));
    ASSERT_TRUE(write(QStringLiteral("sibling.html"), siblingPage));

    struct Case {
        const char* name;
        QString bundle;
        QColor link;
        QColor shows;
        // What the log says once the tap is followed.
        QByteArray logged;
    };
    const Case cases[] = {
        {"the site's link into the app", site, linkColours[0], infoColour, "Current section: Info\n"},
        {"the site's link to a page", site, linkColours[1], siblingColour, {}},
        {"the bundled page's link into the app", local, linkColours[0], infoColour, "Current section: Info\n"},
        {"the bundled page's link to a page", local, linkColours[1], siblingColour, {}},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PLAYER_LOG_LEVEL"), QStringLiteral("debug"));
        player.setProcessEnvironment(environment);
        QByteArray log;
        player.start(QStringLiteral(PLAYER_EXECUTABLE),
                     {QStringLiteral("--bundle"), c.bundle, QStringLiteral("--home"),
                      dir.filePath(QStringLiteral("blank-home%1").arg(run++))});
        ASSERT_TRUE(player.waitForStarted());

        QRect link;
        ASSERT_TRUE(waitForLink(player, c.link, &link))
            << "the page's link never showed";
        ASSERT_EQ(player.state(), QProcess::Running);

        // Taps, paced, until the link is followed: the first may come before the page takes taps.
        QElapsedTimer pace;
        const bool followed = platform::runMainLoopUntil(
            [&] {
                log += player.readAllStandardError();
                if (player.state() == QProcess::NotRunning)
                    return true;
                const QImage screen = grabScreen();
                const QRect area = areaOf(screen, c.shows);
                if (log.contains(c.logged) && areaOf(screen, c.link).isEmpty() && area.width() > 150 && area.height() > 150)
                    return true;
                if (!pace.isValid() || pace.elapsed() > 1500) {
                    pace.start();
                    finger.click(link.center());
                }
                return false;
            },
            60000);
        ASSERT_EQ(player.state(), QProcess::Running)
            << "the player ended (" << (player.exitStatus() == QProcess::CrashExit ? "crashed" : "exited") << ", status "
            << player.exitCode() << "); it said:\n" << (log + player.readAllStandardError()).toStdString();
        ASSERT_TRUE(followed) << "the link was never followed; the player said:\n" << log.toStdString();
        EXPECT_FALSE(log.contains("asked for an app link; it was ignored")) << log.toStdString();
        player.terminate();
        ASSERT_TRUE(player.waitForFinished(60000));
        EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(player.exitCode(), 0);
    }
}

// The app's page moves itself, by its script as it loads, to another site
// whose script then asks for an app link on its own: that site is not the
// app's, however the page changed its address on the way.
TEST_F(PageAppLinkTest, APageItsScriptMovesToAnotherSiteAsItLoadsRunsNoAppLink)
{
    const int port = server.port();
    const auto named = [port](const char* host, const char* path) {
        return QUrl(QStringLiteral("http://%1:%2%3").arg(QLatin1String(host)).arg(port).arg(QLatin1String(path)));
    };
    const QByteArray away = named("away.test", "/away").toEncoded();
    const auto html = [](QByteArray body) {
        return [body](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{.body = body, .contentType = "text/html"};
        };
    };
    // Its own address first, then away while it still loads.
    server.on(QStringLiteral("/plain"), html("<html><body><script>location.replace('" + away + "')</script></body></html>"));
    server.on(QStringLiteral("/pushed"),
              html("<html><body><script>history.pushState(null, '', '/elsewhere');"
                   "location.replace('" + away + "')</script></body></html>"));
    server.on(QStringLiteral("/www"), [named](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{.status = 302, .headers = {{"Location", named("www.a.test", "/pushed").toEncoded()}}};
    });
    server.on(QStringLiteral("/away"),
              html("<html><body style='margin:0;background:#00a0a0'><script>onload = function () {"
                   " setTimeout(function () { location = 'faldimore://action/section/Info'; }, 100); }"
                   "</script></body></html>"));
    const QByteArray flags = "\"--host-resolver-rules=MAP *.test 127.0.0.1\"";
    struct Case {
        const char* name;
        QUrl app;
    };
    const Case cases[] = {
        {"moved as it loads", named("a.test", "/plain")},
        {"moved after a script changed its address", named("a.test", "/pushed")},
        {"moved from an address with a fragment", named("a.test", "/plain#top")},
        {"moved from the page the server moved the app to", named("a.test", "/www")},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bundle = dir.filePath(QStringLiteral("away%1").arg(run));
        ASSERT_TRUE(writeBundle(bundle + QStringLiteral("/PlovantaData"), c.app, server.url(QStringLiteral("/other"))));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PLAYER_LOG_LEVEL"), QStringLiteral("debug"));
        environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QString::fromUtf8(flags));
        player.setProcessEnvironment(environment);
        QByteArray log;
        player.start(QStringLiteral(PLAYER_EXECUTABLE),
                     {QStringLiteral("--bundle"), bundle, QStringLiteral("--home"),
                      dir.filePath(QStringLiteral("away-home%1").arg(run++))});
        ASSERT_TRUE(player.waitForStarted());
        const bool decided = platform::runMainLoopUntil(
            [&] {
                log += player.readAllStandardError();
                return player.state() == QProcess::NotRunning || log.contains("Current section: Info\n")
                    || log.contains("asked for an app link; it was ignored");
            },
            60000);
        ASSERT_TRUE(decided) << "the page away never asked; the player said:\n" << log.toStdString();
        ASSERT_EQ(player.state(), QProcess::Running) << log.toStdString();
        EXPECT_FALSE(log.contains("Current section: Info\n")) << log.toStdString();
        player.terminate();
        ASSERT_TRUE(player.waitForFinished(60000));
    }
}

} // namespace
