/*
 * Serves an RSS feed from a local HTTP server whose titles carry entity-escaped angle brackets,
 * opens it as a feed section in the app's real window, and checks each row's label text and
 * height. The fixture's showFeed loads a white shading and a 17-point font, starts the app with
 * the test home, pushes the section's controller onto the navigation and shows the window. The
 * test registers the feed reply first, then opens the feed, waits for every row, settles the
 * window and reads each cell.
 */
#include "Controllers/RSSFeedSectionViewController.h"
#include "Model/Section/RSSFeedSection.h"
#include "Platform/Foundation/RunLoop.h"
#include "support/DataViewSectionInWindow.h"
#include "support/ElementViewHost.h"
#include "support/LocalHttpServer.h"
#include "support/ResourceTableLoader.h"
#include "support/ShadingWriter.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class FeedTitlesOnScreenTest : public DataViewSectionInWindow {
protected:
    // Shows a feed section on `address` in the app's window.
    void showFeed(const QString& address)
    {
        auto section = std::make_shared<RSSFeedSection>(0);
        section->feedResource = FeedResource::fromUrlString(address);
        section->contentType = FeedContentType::description;
        // White titles and dates on the window's black.
        ElementViewHost::loadShadings({ShadingFixture::solid(Qt::white)});
        ASSERT_TRUE(loadResourceTable({ResourceFixture::font(QStringLiteral("body"), QStringLiteral("DejaVu Sans"),
                                                             QStringLiteral("17"))}));
        // Every style index is 0, the first and only shading and font loaded above, so titles and
        // content share one white font.
        section->rssFeedOverridenStyle = {.titleFontResource = 0, .titleFontShading = 0, .contentFontResource = 0,
                                          .contentFontShading = 0, .activeButtonFontShading = 0, .activeFontShading = 0};
        app = std::make_unique<platform::Application>(std::make_shared<platform::ApplicationDelegate>());
        // A failed ASSERT here only returns from showFeed, so the caller wraps it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(app->configure({"player", "--home", home.homePath()}));
        app->launch();
        app->window()->setRootViewController(navigation);
        SectionManager::sharedInstance().setNavigationController(navigation);
        navigation->pushViewController(SectionFactory::sectionViewController(section), false);
        host = showAppWindow(*app);
        ASSERT_TRUE(host);
    }
    LocalHttpServer server;
};

} // namespace

// A web-development blog's titles name elements: each row shows the title's
// every word, the element names among them.
TEST_F(FeedTitlesOnScreenTest, TitlesThatNameElementsShowEveryWord)
{
    // The titles as the feed's XML carries them, with angle brackets escaped as entities.
    const QStringList written = {"Why &lt;script&gt; tags block rendering", "The &lt;dialog&gt; element is here",
                                 "Use &lt;a&gt; vs &lt;button&gt; for links", "Is x&lt;b and y&gt;z?",
                                 "&lt;b&gt;Bold&lt;/b&gt; news"};
    // Expected labels: decoded entities stay as literal text, so "x&lt;b" reads "x<b", but the
    // last title's decoded <b> tags are treated as markup and dropped, leaving "Bold news".
    const QStringList shown = {"Why <script> tags block rendering", "The <dialog> element is here",
                               "Use <a> vs <button> for links", "Is x<b and y>z?", "Bold news"};
    QString items;
    for (const QString& title : written)
        items += QStringLiteral("<item><title>%1</title><pubDate>Tue, 05 Mar 2024 09:30:00 GMT</pubDate></item>").arg(title);
    server.reply(QStringLiteral("/feed"), 200,
                 (QStringLiteral("<rss version=\"2.0\"><channel><title>Web dev</title>") + items
                  + QStringLiteral("</channel></rss>"))
                     .toUtf8(),
                 {{"Content-Type", "application/rss+xml"}});
    ASSERT_NO_FATAL_FAILURE(showFeed(server.url(QStringLiteral("/feed")).toString()));
    auto* screen = dynamic_cast<RSSFeedSectionViewController*>(navigation->topViewController());
    ASSERT_TRUE(screen);
    // A row count equal to the five titles shows the feed was fetched and parsed.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return screen->tableView()->numberOfRows(0) == int(shown.size()); }));
    settle();
    for (int row = 0; row < shown.size(); ++row) {
        auto* cell = screen->tableView()->cellForRow(platform::IndexPath(row, 0));
        ASSERT_TRUE(cell) << row;
        EXPECT_EQ(cell->textLabel()->text(), shown[row]) << row;
        EXPECT_FALSE(cell->isHidden());
        // A label shorter than the height its text needs at its width would clip the title.
        EXPECT_GE(cell->textLabel()->bounds().height(), cell->textLabel()->heightForWidth(cell->textLabel()->bounds().width()))
            << "the title is cut: " << row;
    }
    // A screenshot is saved only when PLAYER_SCREENSHOT_DIR is set and non-empty.
    if (const QByteArray dir = qgetenv("PLAYER_SCREENSHOT_DIR"); !dir.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(
            QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("feed-titles.png")));
}
