/*
 * Tests the feed parser on RSS 0.91, 1.0 and 2.0, Atom and JSON Feed documents, checking which
 * FeedResult alternative comes back and what each item holds. The helpers reduce any result to
 * Rows of title, date, link and body, so one table can compare every format. Dates are printed in
 * UTC to the minute, so times given with different offsets compare by their instant. Later tests
 * cover empty feeds and failures, entities, relative addresses resolved against xml:base or the
 * feed's own URL, and titles made of escaped markup. The last tests cover fetching over HTTP or
 * from a file, where a shared Answer collects the single reply under a mutex.
 */
#include "Utils/Feed/FeedParser.h"

#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/RunLoop.h"
#include "support/LocalHttpServer.h"

#include <QFile>
#include <array>
#include <gtest/gtest.h>
#include <mutex>

using namespace player;

namespace {

QString fixturePath(const QString& name)
{
    // The macro must expand to a string literal, because it is joined to the directory literal by
    // adjacent-literal concatenation before QStringLiteral wraps it.
    return QStringLiteral(PLAYER_TESTS_DIR "/Utils/Feed/fixtures/") + name;
}

QByteArray fixture(const QString& name)
{
    QFile file(fixturePath(name));
    // A missing fixture fails the test but still returns, with readAll giving an empty array, so
    // the parse that follows sees an empty document instead of stopping the run.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

QString text(const std::optional<QString>& value)
{
    // An absent field prints as "-" so that absence and content fit in one string. An empty string
    // stays empty, so it can still be told apart from absent.
    return value.value_or(QStringLiteral("-"));
}

QString minutes(const std::optional<QDateTime>& date)
{
    // The formatter is built once, on the first call, by an immediately invoked lambda; C++ makes
    // this function-local static initialisation thread-safe. Every later date reuses it, and the
    // pattern drops seconds.
    static const auto formatter = [] {
        auto f = std::make_unique<platform::DateFormatter>();
        f->setPattern(QStringLiteral("yyyy-MM-dd HH:mm"));
        f->setTimeZone(QStringLiteral("UTC"));
        return f;
    }();
    return date ? formatter->string(*date) : QStringLiteral("-");
}

// One item in the four fields a reader sees, "-" for absent, whatever the format.
struct Row {
    QString title;
    QString date;
    QString link;
    QString body;
    // Defaulted equality compares the four strings member by member, which EXPECT_EQ on vectors of
    // Rows needs.
    bool operator==(const Row&) const = default;
};

// gtest finds PrintTo by argument-dependent lookup next to Row, so a failed comparison prints the
// four fields instead of raw bytes.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << "{" << row.title.toStdString() << " | " << row.date.toStdString() << " | " << row.link.toStdString()
        << " | " << row.body.toStdString() << "}";
}

// kind casts the variant index straight to this enum, so the order here must follow FeedResult's
// alternatives: index 0 reads as error, 1 as rss, 2 as atom and 3 as json.
enum class Kind { error, rss, atom, json };

Kind kind(const FeedResult& result)
{
    return static_cast<Kind>(result.index());
}

std::vector<Row> rows(const FeedResult& result)
{
    std::vector<Row> out;
    // get_if yields null for every other alternative, so at most one of the three loops runs. A
    // feed whose item list is absent gives no rows, the same as an empty one.
    if (const auto* rss = std::get_if<RSSFeed>(&result); rss && rss->items)
        for (const auto& i : *rss->items)
            out.push_back({text(i.title), minutes(i.pubDate), text(i.link), text(i.description)});
    if (const auto* atom = std::get_if<AtomFeed>(&result); atom && atom->entries)
        for (const auto& e : *atom->entries)
            out.push_back({text(e.title), minutes(e.published), e.links.empty() ? QStringLiteral("-") : text(e.links[0].href),
                           text(e.content)});
    if (const auto* json = std::get_if<JSONFeed>(&result); json && json->items)
        for (const auto& i : *json->items)
            out.push_back({text(i.title), minutes(i.datePublished), text(i.url), text(i.contentText)});
    return out;
}

TEST(FeedParserTest, ReadsTheFieldsOfEachFormatFromRealWorldShapedFeeds)
{
    const struct {
        const char* file;
        Kind kind;
        std::vector<Row> rows;
    } cases[] = {
        {"rss2.xml",
         Kind::rss,
         {
             // Character references, HTML's own entities and CDATA.
             {QStringLiteral("Market & fair open Saturday\u00A0\u2014 don\u2019t miss it"), "2024-03-05 09:30",
              "https://crier.example.test/2024/03/market-fair/",
              "<p>The market returns with <b>forty</b> stalls &amp; a fair.</p>"},
             // A title's escaped markup reads as its text; the link loses the white space around it; no seconds, +0100.
             {"Bridge works: week two", "2024-03-06 17:05", "https://crier.example.test/2024/03/bridge?id=7&ref=feed",
              "<p>Lane closures on <a href=\"/roads\">Mill Road</a>.</p>"},
             // Two-digit year and a named zone; no link; an empty description is none.
             {"Late council notice", "2024-03-08 01:15", "-", "-"},
             // A pubDate that doesn't read gives way to the Dublin Core date.
             {"-", "2024-03-08 07:00", "https://crier.example.test/2024/03/untitled", "-"},
         }},
        {"rss1.xml",
         Kind::rss,
         {
             {"River temperature, March", "2024-03-04 07:15", "https://science.example.test/notes/1", "Readings from the weir."},
             {"Moss survey", "2024-03-02 16:40", "https://science.example.test/notes/2", "-"},
         }},
        {"rss091.xml",
         Kind::rss,
         {{QStringLiteral("Caf\u00E9 reopens"), "-", "http://mill.example.test/cafe.html",
           QStringLiteral("Fresh paint, same caf\u00E9 cr\u00E8me.")}}},
        {"atom.xml",
         Kind::atom,
         {
             // The first of several links, whatever its rel.
             {"New wing opens", "2024-03-05 09:30", "https://museum.example.test/journal/new-wing",
              "<p>The east wing opens to visitors <em>today</em>.</p>"},
             // An HTML title reads as text; only published counts as the date, not updated.
             {"Lost & found: a Roman coin", "-", "https://museum.example.test/journal/coin",
              "<div><p>Found by a <a href=\"https://museum.example.test/people/kim\">volunteer</a>.<br>Now on show.</p></div>"},
             {"Opening hours", "2024-03-01 17:00", "-", "Open 10 < 18 daily; closed Mondays."},
         }},
        {"jsonfeed.json",
         Kind::json,
         {
             // content_text, not content_html.
             {"Spring planting", "2024-03-05 08:30", "https://park.example.test/notes/spring", "Tulips go in this week."},
             {"-", "-", "https://park.example.test/notes/2", "-"},
         }},
    };
    for (const auto& c : cases) {
        // Tags every failure inside this iteration with the fixture name, because all the cases
        // share the same assertions.
        SCOPED_TRACE(c.file);
        const FeedResult result = FeedParser::parse(fixture(QString::fromLatin1(c.file)));
        // ASSERT returns from the whole test, so a wrong variant in one fixture also skips the
        // fixtures after it.
        ASSERT_EQ(kind(result), c.kind);
        EXPECT_EQ(rows(result), c.rows);
    }
}

TEST(FeedParserTest, AtomContentIsMarkupOnlyWhenItsTypeSaysSo)
{
    const auto atom = std::get<AtomFeed>(FeedParser::parse(fixture(QStringLiteral("atom.xml"))));
    // The size check guards the three index reads below, which follow the fixture's entry order.
    ASSERT_EQ(atom.entries->size(), 3u);
    EXPECT_TRUE((*atom.entries)[0].contentIsHtml);  // type="html"
    EXPECT_TRUE((*atom.entries)[1].contentIsHtml);  // type="xhtml"
    EXPECT_FALSE((*atom.entries)[2].contentIsHtml); // no type: text
}

TEST(FeedParserTest, FeedsWithoutItemsAreEmptyAndOtherDocumentsFail)
{
    // Five entity levels each repeat the one below ten times, so &e; stands for 100,000 characters
    // and the title's ten of them for a million. The parser must refuse this with a described
    // error instead of expanding it.
    const QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                              "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
                              "<rss><channel><item><title>&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;</title></item></channel></rss>";
    const struct {
        const char* name;
        QByteArray document;
        Kind kind;
        // For failures: whether the failure says why.
        bool described;
    } cases[] = {
        {"RSS channel without items", fixture(QStringLiteral("no-items.xml")), Kind::rss, false},
        {"Atom feed without entries", "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>t</title></feed>", Kind::atom, false},
        {"JSON Feed without items", R"({"version": "https://jsonfeed.org/version/1", "title": "t"})", Kind::json, false},
        {"malformed XML", fixture(QStringLiteral("malformed.xml")), Kind::error, true},
        {"an HTML page", fixture(QStringLiteral("html-page.html")), Kind::error, false},
        {"JSON that is no feed", R"({"title": "t", "items": []})", Kind::error, false},
        {"broken JSON", R"({"version": "https://jsonfeed.org/version/1", "items": [)", Kind::error, true},
        {"nothing", "", Kind::error, true},
        {"nested entities past the engine's limit", laughs, Kind::error, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FeedResult result = FeedParser::parse(c.document);
        ASSERT_EQ(kind(result), c.kind);
        // Empty feeds and failures alike must give no rows.
        EXPECT_TRUE(rows(result).empty());
        // Only failures check the description. An HTML page and JSON without a version fail
        // silently, while malformed XML, broken JSON, empty input and the nested entities each
        // carry a message.
        if (const auto* error = std::get_if<FeedError>(&result)) {
            EXPECT_EQ(error->description.has_value(), c.described);
        }
    }
    const auto malformed = std::get<FeedError>(FeedParser::parse(fixture(QStringLiteral("malformed.xml"))));
    // The message must name the line where reading stopped, so the fault in malformed.xml has to
    // stay on its tenth line.
    EXPECT_TRUE(malformed.description->contains(QStringLiteral("line 10"))) << malformed.description->toStdString();
}

TEST(FeedParserTest, EntitiesHtmlDoesNotKnowStayAsWritten)
{
    const auto rss = std::get<RSSFeed>(
        FeedParser::parse("<rss><channel><item><title>R&amp;D &bogus; &hellip;</title></item></channel></rss>"));
    // XML decodes &amp; and &hellip; becomes U+2026 as an HTML entity. The unknown &bogus; passes
    // through with its ampersand instead of failing the parse.
    EXPECT_EQ(rss.items->at(0).title, QStringLiteral("R&D &bogus; \u2026"));
}

TEST(FeedParserTest, TitlesReadAsTextAndRelativeAddressesResolveAgainstXmlBaseOrTheFeed)
{
    // Passed as the feed's own address, it is the base wherever the document sets no xml:base.
    const QUrl feed(QStringLiteral("https://news.example.test/feeds/main.xml"));
    const QByteArray rss = R"(<rss version="2.0"><channel xml:base="https://cdn.example.test/site/">
        <item><title>Tom &amp;amp; Jerry &lt;b&gt;live&lt;/b&gt;</title><link>stories/1</link>
          <description>&lt;img src="a.png"&gt;</description></item>
        <item xml:base="/other/"><title>1 &lt; 2</title><link xml:base="deep/">2.html</link>
          <description xml:base="https://img.example.test/">x</description></item>
        <item><title>Absolute</title><link>https://elsewhere.example.test/a?p=a%2Fb</link></item>
      </channel></rss>)";
    const QByteArray plainRss = "<rss><channel><item><link>../up.html</link><description>x</description></item></channel></rss>";
    // The second entry's /archive/ keeps the museum host, and the link's 2024/ extends it, so href
    // two becomes /archive/2024/two.
    const QByteArray atom = R"(<feed xmlns="http://www.w3.org/2005/Atom" xml:base="https://museum.example.test/journal/">
        <entry><title>One</title><link href="one"/><content type="html">x</content></entry>
        <entry xml:base="/archive/"><title>Two</title><link href="two" xml:base="2024/"/>
          <content type="xhtml" xml:base="https://img.example.test/x/"><div>y</div></content></entry>
      </feed>)";
    const QByteArray json = R"({"version": "https://jsonfeed.org/version/1.1", "items": [{"url": "notes/1", "content_text": "t"}]})";
    const struct {
        const char* name;
        QByteArray document;
        // Title, link and the base of the item's text, in that order, for each item.
        std::vector<std::array<QString, 3>> items;
    } cases[] = {
        {"RSS",
         rss,
         {{"Tom & Jerry live", "https://cdn.example.test/site/stories/1", "https://cdn.example.test/site/"},
          {"1 < 2", "https://cdn.example.test/other/deep/2.html", "https://img.example.test/"},
          {"Absolute", "https://elsewhere.example.test/a?p=a%2Fb", "https://cdn.example.test/site/"}}},
        {"RSS without xml:base", plainRss, {{"-", "https://news.example.test/up.html", feed.toString()}}},
        {"Atom",
         atom,
         {{"One", "https://museum.example.test/journal/one", "https://museum.example.test/journal/"},
          {"Two", "https://museum.example.test/archive/2024/two", "https://img.example.test/x/"}}},
        {"JSON Feed", json, {{"-", "https://news.example.test/feeds/notes/1", feed.toString()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FeedResult result = FeedParser::parse(c.document, feed);
        std::vector<std::array<QString, 3>> items;
        if (const auto* r = std::get_if<RSSFeed>(&result); r && r->items)
            for (const auto& i : *r->items)
                items.push_back({text(i.title), text(i.link), i.base.toString()});
        if (const auto* a = std::get_if<AtomFeed>(&result); a && a->entries)
            for (const auto& e : *a->entries)
                items.push_back({text(e.title), text(e.links.at(0).href), e.base.toString()});
        if (const auto* j = std::get_if<JSONFeed>(&result); j && j->items)
            for (const auto& i : *j->items)
                items.push_back({text(i.title), text(i.url), i.base.toString()});
        EXPECT_EQ(items, c.items);
    }
    // Without an address of its own, a relative link stays as written.
    const auto alone = std::get<RSSFeed>(FeedParser::parse(plainRss));
    EXPECT_EQ(alone.items->at(0).link, QStringLiteral("../up.html"));
}

// Escaped text stays text: a title is markup when a reference or a closing tag
// stands in it or all its tags format text; one naming a tag, or holding one
// whose element would hide the rest, keeps its words.
TEST(FeedParserTest, ATitleOfEscapedTextIsText)
{
    // Each helper wraps a title in a minimal document of one format and returns the parsed title
    // as text, with "-" when it is absent.
    const auto rss = [](const char* title) {
        const auto feed = std::get<RSSFeed>(FeedParser::parse(
            QByteArray("<rss version=\"2.0\"><channel><item><title>") + title + "</title></item></channel></rss>"));
        return text(feed.items->at(0).title);
    };
    const auto atom = [](const char* title) {
        const auto feed = std::get<AtomFeed>(FeedParser::parse(
            QByteArray("<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry>") + title + "</entry></feed>"));
        return text(feed.entries->at(0).title);
    };
    const auto json = [](const char* title) {
        const auto feed = std::get<JSONFeed>(FeedParser::parse(
            QByteArray(R"({"version": "https://jsonfeed.org/version/1.1", "items": [{"title": )") + title + "}]}"));
        return text(feed.items->at(0).title);
    };
    // Worked cases of the rule above: "&lt;b&gt;Map&lt;/b&gt; of &lt;Key&gt;" stays as written
    // because Key is no HTML tag. "&lt;b&gt;Bold&lt;/b&gt; news" holds only formatting tags, so it
    // becomes "Bold news". A lone br turns into a space, and an img vanishes. An Atom title
    // without a type, and any JSON title, is never read as markup.
    const struct {
        const char* name;
        QString got;
        QString shown;
    } cases[] = {
        {"RSS, a type in angle brackets", rss("vector&lt;int&gt; explained"), "vector<int> explained"},
        {"RSS, a lone line break", rss("Line one&lt;br&gt;line two"), "Line one line two"},
        {"RSS, a tag never closed", rss("&lt;b&gt;Open bold never closed"), "Open bold never closed"},
        {"RSS, a lone tag with attributes", rss("&lt;img src='x.png' alt=''/&gt;Pictured"), "Pictured"},
        {"RSS, a less-than that opens no tag", rss("if a&lt;b  then"), "if a<b then"},
        {"RSS, one tag HTML lacks", rss("&lt;b&gt;Map&lt;/b&gt; of &lt;Key&gt;"), "<b>Map</b> of <Key>"},
        {"RSS, escaped markup", rss("&lt;b&gt;Bold&lt;/b&gt; news"), "Bold news"},
        {"RSS, naming a raw-text element", rss("Why &lt;script&gt; tags block rendering"),
         "Why <script> tags block rendering"},
        {"RSS, naming an element", rss("The &lt;dialog&gt; element is here"), "The <dialog> element is here"},
        {"RSS, naming two elements", rss("Use &lt;a&gt; vs &lt;button&gt; for links"), "Use <a> vs <button> for links"},
        {"RSS, comparisons", rss("Is x&lt;b and y&gt;z?"), "Is x<b and y>z?"},
        {"RSS, a styled span", rss("&lt;span style=\"color:red\"&gt;Hot&lt;/span&gt; deals"), "Hot deals"},
        {"RSS, a picture beside words", rss("Launch day &lt;img src=\"rocket.png\" alt=\"\"&gt;"), "Launch day"},
        {"RSS, a closed raw-text element", rss("&lt;b&gt;Tip:&lt;/b&gt; &lt;code&gt;&amp;lt;style&amp;gt;&lt;/code&gt; goes first"),
         "Tip: <style> goes first"},
        {"RSS, an open raw-text element beside markup", rss("&lt;i&gt;New&lt;/i&gt; &lt;textarea&gt; sizing"),
         "<i>New</i> <textarea> sizing"},
        {"RSS, markup around escaped text", rss("&lt;code&gt;vector&amp;lt;int&amp;gt;&lt;/code&gt; now"),
         "vector<int> now"},
        {"RSS, a reference makes it HTML", rss("Caf&amp;eacute; &amp;amp; bar"), QString::fromUtf8("Caf\u00e9 & bar")},
        {"RSS, markup in CDATA", rss("<![CDATA[<i>Dune</i> review]]>"), "Dune review"},
        {"Atom text", atom("<title>a &lt;b&gt; c</title>"), "a <b> c"},
        {"Atom HTML, escaped twice", atom("<title type='html'>vector&amp;lt;int&amp;gt; explained</title>"),
         "vector<int> explained"},
        {"Atom HTML, escaped once", atom("<title type='html'>vector&lt;int&gt; explained</title>"),
         "vector<int> explained"},
        {"Atom HTML, markup", atom("<title type='html'>&lt;em&gt;Big&lt;/em&gt; day</title>"), "Big day"},
        {"Atom XHTML", atom("<title type='xhtml'><div xmlns='http://www.w3.org/1999/xhtml'>vector&lt;int&gt; "
                            "<em>now</em></div></title>"),
         "vector<int> now"},
        {"JSON Feed text", json(R"("vector<int> explained")"), "vector<int> explained"},
        {"JSON Feed text that looks like markup", json(R"("<b>not</b> markup")"), "<b>not</b> markup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.shown);
    }
}

// Collects the one answer of an asynchronous parse; an answer that comes
// after its wait gave up still lands here, never on a gone frame.
struct Answer : std::enable_shared_from_this<Answer> {
    std::mutex mutex;
    int calls = 0;
    // It starts true, so seeing it false proves the completion actually ran off the main thread.
    bool onMainThread = true;
    std::optional<FeedResult> result;

    FeedParser::Completion completion()
    {
        // The closure holds a shared_ptr to this Answer, so an answer arriving after the test
        // stopped waiting still writes to live memory. shared_from_this needs the Answer to
        // already be owned by a shared_ptr, as make_shared gives in the tests.
        return [self = shared_from_this()](const FeedResult& r) {
            std::lock_guard lock(self->mutex);
            ++self->calls;
            self->onMainThread = platform::isMainThread();
            self->result = r;
        };
    }
    bool arrived()
    {
        // Polled from the main loop while the completion may be writing on a queue thread, hence
        // the lock.
        std::lock_guard lock(mutex);
        return calls > 0;
    }
};

TEST(FeedParserTest, FetchesOverHttpOrFromAFileAndAnswersOnceOnTheGivenQueue)
{
    testsupport::LocalHttpServer server;
    server.reply(QStringLiteral("/feed.xml"), 200, fixture(QStringLiteral("rss2.xml")),
                 {{"Content-Type", "application/rss+xml"}});
    server.reply(QStringLiteral("/gone.xml"), 404, "not here");
    // This response never ends, and the case expects an error, so the fetch must give up instead
    // of waiting forever.
    server.serveEndless(QStringLiteral("/endless.xml"));
    // A long-running podcast: 9,000 episodes with a kilobyte of notes each, past 8 MB.
    QByteArray podcast = "<rss version=\"2.0\"><channel><title>p</title>";
    const QByteArray notes(1000, 'n');
    for (int i = 0; i < 9000; ++i)
        podcast += "<item><title>Episode</title><description>" + notes + "</description></item>";
    podcast += "</channel></rss>";
    server.reply(QStringLiteral("/podcast.xml"), 200, podcast, {{"Content-Type", "application/rss+xml"}});

    const struct {
        const char* name;
        QUrl url;
        Kind kind;
        size_t rows;
    } cases[] = {
        {"http", server.url(QStringLiteral("/feed.xml")), Kind::rss, 4},
        {"file", QUrl::fromLocalFile(fixturePath(QStringLiteral("atom.xml"))), Kind::atom, 3},
        {"status 404", server.url(QStringLiteral("/gone.xml")), Kind::error, 0},
        {"endless", server.url(QStringLiteral("/endless.xml")), Kind::error, 0},
        {"a long podcast", server.url(QStringLiteral("/podcast.xml")), Kind::rss, 9000},
        {"missing file", QUrl::fromLocalFile(fixturePath(QStringLiteral("absent.xml"))), Kind::error, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // make returns null for addresses it won't fetch, so ASSERT_NE stops here instead of
        // dereferencing null.
        auto parser = FeedParser::make(c.url);
        ASSERT_NE(parser, nullptr);
        auto answer = std::make_shared<Answer>();
        parser->parseAsync(platform::DispatchQueue::global(), answer->completion());
        parser.reset(); // the parse keeps what it needs
        // ASSERT_TRUE fails the test if the loop returns before an answer arrives.
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return answer->arrived(); }));
        // The lock is held for the rest of the iteration, so a late write from the completion
        // can't race these reads.
        std::lock_guard lock(answer->mutex);
        // The completion was given a global queue, not the main one, so it must run on another
        // thread.
        EXPECT_FALSE(answer->onMainThread);
        ASSERT_EQ(kind(*answer->result), c.kind);
        EXPECT_EQ(rows(*answer->result).size(), c.rows);
        if (c.kind == Kind::error) {
            // Unlike some parse failures above, every fetch failure here must say why.
            EXPECT_TRUE(std::get<FeedError>(*answer->result).description.has_value());
        }
    }
    // One request per parse.
    EXPECT_EQ(server.requestCount(QStringLiteral("/feed.xml")), 1);
}

// The shared client's own idle time-out is a minute until the media cache
// starts; a feed's is the same short one wherever it is read.
TEST(FeedParserTest, AFeedThatTricklesTimesOut)
{
    // The reset returns the shared client to its default one-minute idle time-out, so the result
    // doesn't depend on state left by another test.
    platform::HttpClient::shared().resetForTesting();
    testsupport::LocalHttpServer server;
    testsupport::LocalHttpServer::Reply trickle;
    // Chunk 0 sends <rss> and every later chunk a single space, 500 ms apart. The body never
    // completes, so only a time-out can end the request.
    trickle.chunks = [](int index) { return std::optional<QByteArray>(index == 0 ? "<rss>" : " "); };
    trickle.chunkIntervalMs = 500;
    trickle.contentType = "application/rss+xml";
    server.on(QStringLiteral("/slow.xml"), [trickle](const testsupport::LocalHttpServer::Request&) { return trickle; });
    auto parser = FeedParser::make(server.url(QStringLiteral("/slow.xml")));
    ASSERT_NE(parser, nullptr);
    auto answer = std::make_shared<Answer>();
    parser->parseAsync(platform::DispatchQueue::global(), answer->completion());
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return answer->arrived(); }));
    std::lock_guard lock(answer->mutex);
    ASSERT_EQ(kind(*answer->result), Kind::error);
    // The description is compared verbatim with the time-out message.
    EXPECT_EQ(std::get<FeedError>(*answer->result).description, QStringLiteral("The request timed out."));
}

TEST(FeedParserTest, MakesNoParserForAddressesItCannotFetch)
{
    // A relative path, an ftp address, a javascript URL, an empty string and a URL that strict
    // mode rejects for the spaces in its host each get no parser.
    for (const char* address : {"feed.xml", "ftp://host/feed.xml", "javascript:alert(1)", "", "http://exa mple/ x"})
        EXPECT_EQ(FeedParser::make(QUrl(QString::fromLatin1(address), QUrl::StrictMode)), nullptr) << address;
    // An upper-case scheme is still accepted.
    EXPECT_NE(FeedParser::make(QUrl(QStringLiteral("HTTPS://news.example.test/rss"))), nullptr);
}

} // namespace
