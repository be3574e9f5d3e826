/*
 * Runs the RSS feed screen against a local HTTP server and checks what it shows and does. Each
 * test builds a section with a feed address, pushes its screen onto a navigation stack made by
 * SectionStack, then runs the main loop until rows, status text or web view state settle. SetUp
 * registers every fixture and fixed reply before any screen fetches, and TearDown clears the
 * shared ActionManager and UrlOpener so nothing carries into the next test. The helpers are meant
 * to be used in order: show, then rowsArrive, then rowTexts or tapRow, then back.
 */
#include "Controllers/RSSFeedSectionViewController.h"

#include "Factories/SectionFactory.h"
#include "Generated/L10n.h"
#include "Managers/ActionManager.h"
#include "Model/Resource/FontResource.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Services/UrlOpener.h"
#include "Platform/Shell/Application.h"
#include "Platform/UI/NativeViewHost.h"
#include "Utils/Feed/FeedArticle.h"
#include "Utils/MultilineTableViewCell.h"
#include "Views/Shading/ShadingView.h"
#include "support/ElementViewHost.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"
#include "support/TouchDriver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWidget>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
using platform::IndexPath;

namespace {

// Reads a fixture file whole. A file that cannot be opened fails the current test with its name,
// and the function still returns the empty array readAll gives, so the route serves an empty body.
QByteArray fixture(const QString& name)
{
    // The literal is joined to PLAYER_TESTS_DIR by the preprocessor, so that macro must expand to
    // a string literal.
    QFile file(QStringLiteral(PLAYER_TESTS_DIR "/Utils/Feed/fixtures/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// A date as a row shows it, in the process's own region.
QString rowDate(const char* iso)
{
    // The pattern has to match the one the screen formats rows with. Because the time is local,
    // 2024-03-05T09:30:00Z in a UTC+1 process becomes 2024-03-05 10:30.
    platform::DateFormatter formatter;
    formatter.setPattern(QStringLiteral("yyyy-MM-dd HH:mm"));
    return formatter.string(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate));
}

class RSSFeedSectionViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every fixture is served as application/xml, including the JSON feed and the HTML page.
        // The JSON feed still lists its items, so recognising its format cannot rest on this
        // header.
        for (const char* name : {"rss2.xml", "atom.xml", "jsonfeed.json", "malformed.xml", "html-page.html"})
            server.reply(u'/' + QString::fromLatin1(name), 200, fixture(QString::fromLatin1(name)),
                         {{"Content-Type", "application/xml"}});
        // FeedsThatCannotBeReadSaySo expects the 404 from this route to appear in the logged
        // error.
        server.reply(QStringLiteral("/gone"), 404, "gone");
        server.reply(QStringLiteral("/story"), 200, "<html><body>Story</body></html>", {{"Content-Type", "text/html"}});
        // Turns on recording for these schemes, so URLs handed to the desktop show up in
        // openedUrls(). The link-mode test reads that list.
        platform::UrlOpener::shared().recordForTesting({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")});
    }
    void TearDown() override
    {
        // Drops back subscribers left behind by an open article, so the subscriber counts in the
        // next test start from empty.
        ActionManager::sharedInstance().resetForTesting();
        platform::UrlOpener::shared().recordForTesting({});
    }

    // The server chooses its own port, so tests build every address through this helper instead of
    // hard-coding one.
    QString address(const QString& path) const { return server.url(path).toString(); }

    // An empty address leaves feedResource unset, which gives the "no address" error case. With
    // description the tap opens the item as an article with scripts off; with link the tap loads
    // the item's link.
    static std::shared_ptr<RSSFeedSection> feed(int id, std::optional<QString> address,
                                                FeedContentType type = FeedContentType::description)
    {
        auto section = std::make_shared<RSSFeedSection>(id);
        if (address)
            section->feedResource = FeedResource::fromUrlString(*address);
        section->contentType = type;
        return section;
    }
    // An RSS feed of the given items, served at `path`.
    void serveItems(const QString& path, const QString& items)
    {
        // Items are pasted in raw, so callers must escape their own text. An empty string gives a
        // channel with no items.
        server.reply(path, 200, (QStringLiteral("<rss version=\"2.0\"><channel><title>t</title>") + items
                                 + QStringLiteral("</channel></rss>"))
                                    .toUtf8(),
                     {{"Content-Type", "application/rss+xml"}});
    }
    // Builds the screen through the same factory the app uses, so the test fails if the section
    // does not map to RSSFeedSectionViewController. The push is not animated and one layout pass
    // follows, so the view is in the window before any assertion runs.
    std::shared_ptr<RSSFeedSectionViewController> show(const std::shared_ptr<Section>& section)
    {
        auto screen = std::dynamic_pointer_cast<RSSFeedSectionViewController>(SectionFactory::sectionViewController(section));
        EXPECT_NE(screen, nullptr);
        if (!screen)
            return nullptr;
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        return screen;
    }
    bool rowsArrive(RSSFeedSectionViewController& screen, int rows)
    {
        // The fetch's reply arrives on the main loop, so the loop runs until the row count
        // matches. The layout pass afterwards creates the cells that rowTexts and tapRow look up.
        const bool arrived = platform::runMainLoopUntil([&] { return screen.tableView()->numberOfRows(0) == rows; });
        stack.window->layoutIfNeeded();
        return arrived;
    }
    static std::pair<QString, QString> rowTexts(RSSFeedSectionViewController& screen, int row)
    {
        // When the cell is missing, the title "no cell" makes the EXPECT_EQ failure readable
        // instead of dereferencing null.
        platform::TableViewCell* cell = screen.tableView()->cellForRow(IndexPath(row, 0));
        if (!cell)
            return {QStringLiteral("no cell"), {}};
        return {cell->textLabel()->text(), cell->detailTextLabel()->text()};
    }
    void tapRow(RSSFeedSectionViewController& screen, int row)
    {
        platform::TableViewCell* cell = screen.tableView()->cellForRow(IndexPath(row, 0));
        ASSERT_NE(cell, nullptr);
        // Taps at the cell's centre through the window's touch path, so the row is selected the
        // same way a finger would select it.
        touches.tap(TouchDriver::centerOf(*cell));
    }
    // Sends a back action with no payload to the shared ActionManager. These tests show that it
    // closes an open article first and otherwise pops the feed screen.
    static void back() { ActionManager::sharedInstance().handle(std::make_shared<Action>(ActionType::back, std::nullopt)); }
    static bool shows(RSSFeedSectionViewController& screen, const QUrl& url)
    {
        // Returns true only when the web view is at url and has stopped loading, so later checks
        // see the finished page.
        return platform::runMainLoopUntil([&] { return screen.webView()->url() == url && !screen.webView()->isLoading(); });
    }

    // Members are initialised in declaration order, and touches needs stack.window to exist, so
    // stack must come first.
    SectionStack stack;
    LocalHttpServer server;
    TouchDriver touches{*stack.window};
};

TEST_F(RSSFeedSectionViewControllerTest, ListsEachFormatsItemsByTitleAndDate)
{
    const struct {
        const char* path;
        std::vector<std::pair<QString, QString>> rows;
    } cases[] = {
        {"/rss2.xml",
         {{QStringLiteral("Market & fair open Saturday\u00A0\u2014 don\u2019t miss it"), rowDate("2024-03-05T09:30:00Z")},
          {QStringLiteral("Bridge works: week two"), rowDate("2024-03-06T17:05:00Z")},
          {QStringLiteral("Late council notice"), rowDate("2024-03-08T01:15:00Z")},
          {QString(), rowDate("2024-03-08T07:00:00Z")}}},
        // The second entry has only an updated date: no second line.
        {"/atom.xml",
         {{QStringLiteral("New wing opens"), rowDate("2024-03-05T09:30:00Z")},
          {QStringLiteral("Lost & found: a Roman coin"), QString()},
          {QStringLiteral("Opening hours"), rowDate("2024-03-01T17:00:00Z")}}},
        {"/jsonfeed.json", {{QStringLiteral("Spring planting"), rowDate("2024-03-05T08:30:00Z")}, {QString(), QString()}}},
    };
    // Each case gets its own id, so each pushed screen has its own section. Earlier screens stay
    // pushed, and each case reads only its own screen.
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto screen = show(feed(id++, address(QString::fromLatin1(c.path))));
        ASSERT_TRUE(rowsArrive(*screen, int(c.rows.size())));
        for (size_t row = 0; row < c.rows.size(); ++row) {
            // A missing title or a missing date shows up as an empty string in that position of
            // the pair.
            EXPECT_EQ(rowTexts(*screen, int(row)), c.rows[row]) << "row " << row;
            // A row ends at its last line: no empty band below a date.
            platform::TableViewCell* cell = screen->tableView()->cellForRow(IndexPath(int(row), 0));
            ASSERT_NE(cell, nullptr);
            const double width = cell->bounds().width();
            const double lines = cell->textLabel()->heightForWidth(width) + cell->detailTextLabel()->heightForWidth(width);
            // The row's height must equal the sum of the two labels' heights at the cell's width,
            // within 0.01. That leaves no room for any padding of the cell's own.
            EXPECT_NEAR(screen->tableView()->rectForRow(IndexPath(int(row), 0)).height(), lines, 0.01) << "row " << row;
        }
        // Until a row is tapped the web view stays hidden, and once rows have arrived the status
        // label is hidden too.
        EXPECT_TRUE(screen->webView()->isHidden());
        EXPECT_TRUE(screen->statusLabel()->isHidden());
        // Table and web view cover the content area, the web view on top.
        EXPECT_EQ(screen->tableView()->frame(), screen->contentScrollView->frame());
        EXPECT_EQ(screen->webView()->frame(), screen->tableView()->frame());
        const auto& subviews = screen->view()->subviews();
        // A view later in subviews is drawn above earlier ones, so the web view's iterator must
        // come after the table's.
        EXPECT_GT(std::find(subviews.begin(), subviews.end(), screen->webView()),
                  std::find(subviews.begin(), subviews.end(), screen->tableView()));
    }
}

TEST_F(RSSFeedSectionViewControllerTest, RowsWearTheSectionsStyleAndGrowWithTheirText)
{
    // 0 red, 1 blue, 2 green.
    ElementViewHost::loadShadings({ShadingFixture::solid(Qt::red), ShadingFixture::solid(Qt::blue),
                                   ShadingFixture::solid(Qt::green)});
    // Resource indexes follow the list order: 0 is the text resource and 1 is the headline font at
    // 24.
    ASSERT_TRUE(loadResourceTable({ResourceFixture::text(QStringLiteral("words")),
                                   ResourceFixture::font(QStringLiteral("headline"), QStringLiteral("DejaVu Sans"),
                                                         QStringLiteral("24"))}));
    const QString longTitle = QStringLiteral("A title long enough to need several lines in a phone-sized row, "
                                             "and then a few more words to be sure of it");
    serveItems(QStringLiteral("/styled"), QStringLiteral("<item><title>Short</title></item><item><title>") + longTitle
                                              + QStringLiteral("</title></item>"));
    auto section = feed(0, address(QStringLiteral("/styled")));
    // In index terms: the title uses font 1 in red, the content uses resource 0 (a text, not a
    // font) in blue, and the highlighted title is blue from activeFontShading 1.
    section->rssFeedOverridenStyle = {.titleFontResource = 1, .titleFontShading = 0, .contentFontResource = 0,
                                      .contentFontShading = 1, .activeButtonFontShading = 2, .activeFontShading = 1};
    auto screen = show(section);
    ASSERT_TRUE(rowsArrive(*screen, 2));

    platform::TableViewCell* cell = screen->tableView()->cellForRow(IndexPath(0, 0));
    ASSERT_NE(dynamic_cast<MultilineTableViewCell*>(cell), nullptr);
    // Every row is a MultilineTableViewCell of subtitle style with reuse id FeedCell. Its layout
    // margins are zero and are not taken from the table.
    EXPECT_EQ(cell->reuseIdentifier(), QStringLiteral("FeedCell"));
    EXPECT_EQ(cell->style(), platform::TableViewCellStyle::subtitle);
    EXPECT_FALSE(cell->preservesSuperviewLayoutMargins());
    EXPECT_EQ(cell->layoutMargins(), platform::EdgeInsets{});
    platform::Label* title = cell->textLabel();
    platform::Label* detail = cell->detailTextLabel();
    const auto headline = std::dynamic_pointer_cast<FontResource>(ResourceManager::sharedInstance().resource(1));
    ASSERT_NE(headline, nullptr);
    // The title font comes from the headline resource; red comes from shading 0 and the
    // highlighted blue from activeFontShading 1.
    EXPECT_EQ(title->font(), headline->systemFont());
    EXPECT_EQ(title->textColor(), platform::Color::fromQt(Qt::red));
    EXPECT_EQ(title->highlightedTextColor(), platform::Color::fromQt(Qt::blue));
    // numberOfLines 0 with word wrapping lets the title take as many lines as its text needs.
    EXPECT_EQ(title->numberOfLines(), 0);
    EXPECT_EQ(title->lineBreakMode(), platform::LineBreakMode::byWordWrapping);
    // The content font entry names a text resource: the label keeps its own font.
    EXPECT_EQ(detail->font(), platform::TableViewCell(platform::TableViewCellStyle::subtitle).detailTextLabel()->font());
    EXPECT_EQ(detail->textColor(), platform::Color::fromQt(Qt::blue));
    EXPECT_EQ(detail->numberOfLines(), 0);
    // The selected background is a ShadingView; only its type is checked here.
    auto* selected = dynamic_cast<ShadingView*>(cell->selectedBackgroundView().get());
    ASSERT_NE(selected, nullptr);

    const double shortRow = screen->tableView()->rectForRow(IndexPath(0, 0)).height();
    const double longRow = screen->tableView()->rectForRow(IndexPath(1, 0)).height();
    // With a 24-point wrapped title, the long row must be more than 1.8 times the one-line row, so
    // the title spans at least two lines. The next check shows the label still holds the full
    // text.
    EXPECT_GT(longRow, shortRow * 1.8);
    EXPECT_EQ(rowTexts(*screen, 1).first, longTitle);
}

TEST_F(RSSFeedSectionViewControllerTest, ArticleOpensOnATapAndTwoBacksCloseItThenLeave)
{
    // Section 0 sits below the feed screen, so the stack does not empty when the feed leaves and
    // stackIds can show the pop.
    stack.navigation->pushViewController(SectionStack::screen(SectionStack::section(0, true)), false);
    serveItems(QStringLiteral("/news"),
               QStringLiteral("<item><title>One</title><link>%1</link><description>&lt;p&gt;Body&lt;/p&gt;</description></item>")
                   .arg(address(QStringLiteral("/story"))));
    auto screen = show(feed(1, address(QStringLiteral("/news"))));
    ASSERT_TRUE(rowsArrive(*screen, 1));
    auto& actions = ActionManager::sharedInstance();
    // While only the list shows, the screen does not subscribe to back, so a back goes straight to
    // navigation.
    EXPECT_TRUE(actions.subscribers({ActionType::back}).empty());

    // The tap opens the article with scripts off. The screen subscribes to back exactly once, and
    // the row selection is cleared.
    tapRow(*screen, 0);
    EXPECT_FALSE(screen->webView()->isHidden());
    EXPECT_FALSE(screen->webView()->javaScriptEnabled());
    EXPECT_EQ(actions.subscribers({ActionType::back}).size(), 1u);
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow().has_value());

    // Another section over the article and back again: back still closes the article first.
    stack.navigation->pushViewController(SectionStack::screen(SectionStack::section(2, true)), false);
    EXPECT_TRUE(actions.subscribers({ActionType::back}).empty());
    stack.navigation->popViewController(false);

    // The first back hides the article and keeps the feed screen, so the ids are 0 and 1. The
    // second back pops the feed screen and leaves no subscriber.
    back();
    EXPECT_TRUE(screen->webView()->isHidden());
    EXPECT_EQ(stack.stackIds(), (std::vector<int>{0, 1}));
    back();
    EXPECT_EQ(stack.stackIds(), std::vector<int>{0});
    EXPECT_TRUE(actions.subscribers({ActionType::back}).empty());
}

TEST_F(RSSFeedSectionViewControllerTest, LinkModeLoadsWebLinksAsWrittenAndHandsOnlyWebDocumentsToTheDesktop)
{
    // An escape and a fragment that a second encoding would break.
    const QString story = address(QStringLiteral("/story")) + QStringLiteral("?path=a%2Fb#part");
    // Nothing is served at /guide.pdf; a link ending in lower-case .pdf goes to the desktop
    // opener.
    const QString pdf = address(QStringLiteral("/guide.pdf"));
    const QString upperPdf = address(QStringLiteral("/story")) + QStringLiteral("?f=GUIDE.PDF");
    // Rows 0 to 5 follow this array, and row 6 is the item without a link.
    const QString items[] = {story, pdf, upperPdf, QStringLiteral("file:///etc/hosts.pdf"),
                             QStringLiteral("javascript:document.title='x'"), QStringLiteral("file:///etc/hosts")};
    QString xml;
    for (const QString& link : items)
        xml += QStringLiteral("<item><title>t</title><link>%1</link></item>").arg(link.toHtmlEscaped());
    xml += QStringLiteral("<item><title>no link</title></item>");
    serveItems(QStringLiteral("/links"), xml);
    auto screen = show(feed(0, address(QStringLiteral("/links")), FeedContentType::link));
    ASSERT_TRUE(rowsArrive(*screen, 7));
    auto& opener = platform::UrlOpener::shared();

    tapRow(*screen, 0);
    EXPECT_FALSE(screen->webView()->isHidden());
    EXPECT_TRUE(screen->webView()->javaScriptEnabled());
    // Parsing in StrictMode gives the URL exactly as written, so any rewrite by the screen would
    // fail the comparison.
    ASSERT_TRUE(shows(*screen, QUrl(story, QUrl::StrictMode)));
    // back() is the latest request to /story.
    EXPECT_EQ(server.requests(QStringLiteral("/story")).back().query.value(QStringLiteral("path")), QStringLiteral("a/b"));
    back();

    tapRow(*screen, 1);
    // The pdf link goes to the opener exactly once, and the web view stays hidden.
    EXPECT_EQ(opener.openedUrls(), std::vector<QUrl>{QUrl(pdf)});
    EXPECT_TRUE(screen->webView()->isHidden());

    // Only the exact lower-case suffix goes to the desktop.
    tapRow(*screen, 2);
    EXPECT_FALSE(screen->webView()->isHidden());
    // Here .PDF sits in the query in upper case, so the page loads in the web view instead.
    ASSERT_TRUE(shows(*screen, QUrl(upperPdf)));
    back();

    // A local file, a script and an item without a link open nothing at all.
    for (int row : {3, 4, 5, 6}) {
        tapRow(*screen, row);
        EXPECT_TRUE(screen->webView()->isHidden()) << "row " << row;
    }
    EXPECT_EQ(opener.openedUrls().size(), 1u);
    // The last page went with its back.
    EXPECT_EQ(screen->webView()->url(), QUrl());
}

TEST_F(RSSFeedSectionViewControllerTest, AHostileFeedRunsNothingAndLeadsNowhereButTheWeb)
{
    QWidget host;
    // Attaching the window to a real QWidget creates the engine's page widget among host's
    // children, where the search below finds it.
    platform::NativeViewHost::attach(stack.window.get(), &host, 1.0);
    const QString ran = address(QStringLiteral("/ran"));
    // Each way this description could run code would request /ran: the inline script, the img
    // onerror and the javascript: link.
    const QString description =
        QStringLiteral("<p id='body'>Hello</p><script>document.title='pwned';location.href='%1'</script>"
                       "<img src='%2' onerror=\"location.href='%1'\"><a id='js' href=\"javascript:location.href='%1'\">js</a>"
                       "<a href='faldimore://action/back'>app</a><iframe src='file:///etc/hosts'></iframe>")
            .arg(ran, address(QStringLiteral("/missing.png")));
    const QString link = address(QStringLiteral("/story")) + QStringLiteral("\" onmouseover=\"location.href='%1'").arg(ran);
    serveItems(QStringLiteral("/hostile"), QStringLiteral("<item><title>Hi</title><link>%1</link><description>%2</description></item>")
                                               .arg(link.toHtmlEscaped(), description.toHtmlEscaped()));
    auto screen = show(feed(0, address(QStringLiteral("/hostile"))));
    ASSERT_TRUE(rowsArrive(*screen, 1));
    tapRow(*screen, 0);
    ASSERT_FALSE(screen->webView()->isHidden());

    // The engine's page widget, shown in the host in a window of its own; the engine itself is not linked here.
    QObject* page = nullptr;
    // Waits until the page has the title "RSS Content", has finished loading and has asked for
    // /missing.png. Only then is the markup fully read, so a zero count for /ran means something.
    ASSERT_TRUE(platform::runMainLoopUntil(
        [&] {
            page = nullptr;
            for (QWidget* child : host.findChildren<QWidget*>())
                if (auto* shown = child->property("nativePage").value<QObject*>(); shown && shown->inherits("QWebEngineView"))
                    page = shown;
            // The broken picture is asked for once the page's markup has been read.
            return page && page->property("title").toString() == QStringLiteral("RSS Content") && !screen->webView()->isLoading()
                && server.requestCount(QStringLiteral("/missing.png")) > 0;
        }));
    EXPECT_EQ(page->property("title").toString(), QStringLiteral("RSS Content"));
    // No request to /ran means the script, the onerror handler and the javascript: link all stayed
    // inert.
    EXPECT_EQ(server.requestCount(QStringLiteral("/ran")), 0);
    // The article's markup as the engine reads it. The article's page runs no
    // scripts, so the engine of another page parses it, without running it.
    auto reader = std::make_shared<platform::WebView>();
    // The reader loads a blank document so that evaluateJavaScript has a page to run in.
    reader->loadHtmlString(QStringLiteral("<html></html>"));
    // feedArticlePage builds the article for the link with no description. Wrapping it in a JSON
    // array and reading [0] turns it into a valid JavaScript string with its quotes escaped.
    const QString markup = QString::fromUtf8(QJsonDocument(QJsonArray{feedArticlePage(std::nullopt, false, link)}).toJson());
    QString html;
    reader->evaluateJavaScript(
        QStringLiteral("new DOMParser().parseFromString(%1[0], 'text/html').documentElement.outerHTML").arg(markup),
        [&](const QVariant& h) { html = h.toString(); });
    // The callback arrives later on the main loop, so the test waits for a non-empty result.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !html.isEmpty(); }));
    // The quote stays inside the link's address.
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"%1\">www</a>").arg(link.toHtmlEscaped()))) << html.toStdString();

    // What the page may still ask to open.
    platform::WebViewDelegate* decider = screen->webView()->delegate();
    ASSERT_NE(decider, nullptr);
    const struct {
        const char* url;
        bool followed;
    } links[] = {
        {"https://crier.example.test/story", true},
        {"http://crier.example.test/story", true},
        {"javascript:alert(1)", false},
        {"file:///etc/hosts", false},
        {"faldimore://action/back", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"about:blank", false},
    };
    // The page's frames keep to the same rule; a web link of the page itself
    // leaves the feed's text for the site, which opens as a site of its own.
    // An app link is refused in words, as every page not the app's own is.
    testsupport::LogCapture log;
    // Web links are allowed only in frames. In the main frame every entry is refused: per the
    // comment above, the web link opens as a site of its own.
    for (const bool mainFrame : {false, true})
        for (const auto& l : links)
            EXPECT_EQ(decider->webViewShouldStartLoad(*screen->webView(), QUrl(QString::fromLatin1(l.url)),
                                                      platform::WebNavigationType::linkClicked, mainFrame, std::nullopt),
                      l.followed && !mainFrame)
                << l.url << (mainFrame ? " in the page" : " in a frame");
    // The app link is refused once in each of the two passes, so the warning appears exactly
    // twice.
    EXPECT_EQ(log.count(QStringLiteral("A page that is not the app's own asked for an app link; it was ignored.")), 2);
    // Detaches before host leaves scope at the end of the test.
    platform::NativeViewHost::detach(stack.window.get());
}

TEST_F(RSSFeedSectionViewControllerTest, FeedsThatCannotBeReadSaySo)
{
    const struct {
        const char* name;
        std::optional<QString> address;
        // Null: nothing is logged.
        const char* logged;
    } cases[] = {
        {"no address", std::nullopt, nullptr},
        {"an address that is not a URL", QStringLiteral("http://exa mple/feed"), nullptr},
        {"a bare file name", QStringLiteral("feed.xml"), nullptr},
        {"not found", address(QStringLiteral("/gone")), "404"},
        {"malformed XML", address(QStringLiteral("/malformed.xml")), "not well-formed XML"},
        {"a web page", address(QStringLiteral("/html-page.html")), "Could not get rss feed."},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto screen = show(feed(id++, c.address));
        // Only error-level entries count, so other logging during a fetch does not disturb the
        // checks.
        const auto errors = [&] {
            QStringList out;
            for (const auto& e : log.entries())
                if (e.level == platform::LogLevel::error)
                    out << e.message;
            return out;
        };
        if (c.logged) {
            EXPECT_TRUE(platform::runMainLoopUntil([&] { return errors().size() == 1; }));
            EXPECT_TRUE(errors().value(0).contains(QString::fromLatin1(c.logged))) << errors().value(0).toStdString();
        } else {
            // Nothing started: nothing holds the app busy.
            EXPECT_EQ(platform::Application::busyCount(), 0);
            EXPECT_TRUE(errors().isEmpty());
        }
        // Whatever the cause, the table stays empty and the status label ends on L10n::feedError
        // and stays visible.
        EXPECT_EQ(screen->tableView()->numberOfRows(0), 0);
        EXPECT_TRUE(platform::runMainLoopUntil([&] { return screen->statusLabel()->text() == L10n::feedError(); }))
            << screen->statusLabel()->text().toStdString();
        EXPECT_FALSE(screen->statusLabel()->isHidden());
    }
}

TEST_F(RSSFeedSectionViewControllerTest, AnEmptyListSaysItLoadsThenThatTheFeedHasNoItems)
{
    // A channel with no items.
    serveItems(QStringLiteral("/quiet"), QString());
    const struct {
        const char* name;
        std::optional<QString> loading;
        std::optional<QString> placeholder;
        QString loadingShown;
        QString emptyShown;
    } cases[] = {
        {"the section's texts", QStringLiteral("Fetching the news"), QStringLiteral("Nothing today"),
         QStringLiteral("Fetching the news"), QStringLiteral("Nothing today")},
        {"none of its own", std::nullopt, std::nullopt, L10n::loading(), L10n::feedEmpty()},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto section = feed(id++, address(QStringLiteral("/quiet")));
        // A section's own texts take the place of L10n::loading and L10n::feedEmpty, as the second
        // case shows.
        section->loadingText = c.loading;
        section->placeholderText = c.placeholder;
        auto screen = show(section);
        platform::Label& status = *screen->statusLabel();
        // The answer can't have come: the main loop has not run since the fetch began.
        EXPECT_EQ(status.text(), c.loadingShown);
        EXPECT_FALSE(status.isHidden());
        // In the middle of the content area, inside its width.
        EXPECT_NEAR(status.frame().center().y, screen->tableView()->frame().center().y, 1);
        EXPECT_GT(status.frame().width(), 0);
        EXPECT_LE(status.frame().maxX(), screen->tableView()->frame().maxX());
        // After the empty feed arrives, the same label switches to the empty text and stays
        // visible.
        EXPECT_TRUE(platform::runMainLoopUntil([&] { return status.text() == c.emptyShown; }))
            << status.text().toStdString();
        EXPECT_FALSE(status.isHidden());
    }
}

TEST_F(RSSFeedSectionViewControllerTest, ShowingTheScreenAgainFetchesAgainAndAFailureKeepsTheListShown)
{
    stack.navigation->pushViewController(SectionStack::screen(SectionStack::section(0, true)), false);
    // The first fetch gets 503 and ends on the error text.
    server.reply(QStringLiteral("/flaky"), 503, "down");
    auto screen = show(feed(1, address(QStringLiteral("/flaky"))));
    platform::Label& status = *screen->statusLabel();
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return status.text() == L10n::feedError(); }));
    // Pushing and popping another screen makes the feed screen appear again, which starts a new
    // fetch.
    const auto comeBack = [&] {
        stack.navigation->pushViewController(SectionStack::screen(SectionStack::section(2, true)), false);
        stack.navigation->popViewController(false);
        stack.window->layoutIfNeeded();
    };

    // Online again: coming back to the screen fetches the feed.
    serveItems(QStringLiteral("/flaky"), QStringLiteral("<item><title>Back online</title></item>"));
    comeBack();
    // Right after it reappears, before any reply, the loading text replaces the error.
    EXPECT_EQ(status.text(), L10n::loading());
    ASSERT_TRUE(rowsArrive(*screen, 1));
    EXPECT_TRUE(status.isHidden());
    // Two requests so far: the first failed fetch and this one.
    EXPECT_EQ(server.requestCount(QStringLiteral("/flaky")), 2);

    // Offline once more: the news already shown stays.
    server.reply(QStringLiteral("/flaky"), 503, "down");
    comeBack();
    // Waits for the third request and then for that fetch to end before reading its outcome.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/flaky")) == 3; }));
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !screen->isFetching(); }));
    // The fetch failed, but the rows from the earlier success remain, and the status label stays
    // hidden over them.
    EXPECT_TRUE(screen->lastFetchFailed());
    stack.window->layoutIfNeeded();
    EXPECT_EQ(rowTexts(*screen, 0).first, QStringLiteral("Back online"));
    EXPECT_TRUE(status.isHidden());
}

} // namespace

namespace {

TEST_F(RSSFeedSectionViewControllerTest, BackDropsThePageAndTheArticlesLinksOpenSitesWithTheirScripts)
{
    stack.navigation->pushViewController(SectionStack::screen(SectionStack::section(0, true)), false);
    // The site's script requests /ran, which shows whether scripts run once the site itself is
    // loaded.
    server.on(QStringLiteral("/site"), [](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{.body = "<html><body><script>new Image().src = '/ran';</script>Site</body></html>",
                                      .contentType = "text/html"};
    });
    // Relative addresses of the text resolve against the feed's place.
    serveItems(QStringLiteral("/news/feed"),
               QStringLiteral("<item><title>One</title><link>../site</link>"
                              "<description>&lt;img src='pic.png'&gt;&lt;a href='../site'&gt;more&lt;/a&gt;</description></item>"));
    auto screen = show(feed(1, address(QStringLiteral("/news/feed"))));
    ASSERT_TRUE(rowsArrive(*screen, 1));
    tapRow(*screen, 0);
    EXPECT_FALSE(screen->webView()->javaScriptEnabled());
    // Scripts are off, but images still load. One request for /news/pic.png shows the relative
    // address resolved against the feed's URL.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/news/pic.png")) == 1; }));

    // A link of the article ("www" or one in the text) opens the site as the site made it.
    const QUrl site = server.url(QStringLiteral("/site"));
    platform::WebViewDelegate* decider = screen->webView()->delegate();
    ASSERT_NE(decider, nullptr);
    // In a frame the site loads inside the article. In the main frame the delegate refuses, and
    // the screen then loads the site itself with scripts on.
    EXPECT_TRUE(decider->webViewShouldStartLoad(*screen->webView(), site, platform::WebNavigationType::linkClicked,
                                                false, std::nullopt))
        << "a frame of the article stays inside it";
    EXPECT_FALSE(decider->webViewShouldStartLoad(*screen->webView(), site, platform::WebNavigationType::linkClicked,
                                                 true, std::nullopt));
    ASSERT_TRUE(shows(*screen, site));
    EXPECT_TRUE(screen->webView()->javaScriptEnabled());
    // The site's own script ran once.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/ran")) == 1; }));

    // Back takes the page away, whatever it still plays; the next back leaves.
    const std::weak_ptr<platform::WebView> page = screen->webView();
    back();
    // Back replaces the web view with a new one: hidden, a child of the screen's view and covering
    // the table's frame.
    EXPECT_NE(screen->webView(), page.lock());
    stack.window->layoutIfNeeded();
    EXPECT_TRUE(screen->webView()->isHidden());
    EXPECT_EQ(screen->webView()->superview(), screen->view().get());
    EXPECT_EQ(screen->webView()->frame(), screen->tableView()->frame());
    // The old view is released later on the main loop.
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return page.expired(); }));
    EXPECT_EQ(stack.stackIds(), (std::vector<int>{0, 1}));

    // The next article still opens in the new view, without scripts.
    tapRow(*screen, 0);
    EXPECT_FALSE(screen->webView()->isHidden());
    EXPECT_FALSE(screen->webView()->javaScriptEnabled());
    back();
    back();
    EXPECT_EQ(stack.stackIds(), std::vector<int>{0});
}

} // namespace
