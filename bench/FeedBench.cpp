/*
 * Measures FeedParser on one RSS document of about 5 MB, which bigFeed builds on first use and
 * keeps both in memory and in a file in a temporary folder. Four benchmarks stack their costs:
 * reading the file, tokenizing the memory copy with QXmlStreamReader, parsing the memory copy with
 * FeedParser, and reading then parsing, so each step's share shows as the difference between two
 * of them. Every benchmark reports bytes processed from the in-memory size, so their throughputs
 * compare directly.
 */
#include "Utils/Feed/FeedParser.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

using namespace player;

namespace {

// 5 MiB, or 5,242,880 bytes: items are added until the document reaches it, so it ends past it by
// less than one item plus the closing tags.
constexpr qsizetype feedBytes = 5 * 1024 * 1024;

// An RSS 2.0 document of 5 MB with items as news sites write them: CDATA and
// escaped HTML descriptions, entities, RFC 822 dates and extension elements.
// Kept in a file too, for the plain read that the parse is set against.
struct BigFeed {
    BigFeed()
    {
        document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                   " xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n<channel>\n"
                   "<title>Town Crier</title><link>https://crier.example.test/</link>"
                   "<description>News from the river bend</description>\n";
        // Each item differs in its number, day and minute, so no two items are the same text.
        for (int i = 0; document.size() < feedBytes; ++i) {
            const QByteArray n = QByteArray::number(i);
            document += "<item>\n<title>Story " + n + " &amp; more: council&#8217;s plans&nbsp;for the bridge</title>\n"
                        "<link>https://crier.example.test/2024/03/story-" + n + "/?ref=rss&amp;utm=feed</link>\n"
                        "<dc:creator><![CDATA[Ann Editor]]></dc:creator>\n"
                        "<pubDate>Tue, 0" + QByteArray::number(1 + i % 9) + " Mar 2024 09:" + QByteArray::number(10 + i % 50)
                      + ":00 +0100</pubDate>\n"
                        "<guid isPermaLink=\"false\">https://crier.example.test/?p=" + n + "</guid>\n"
                        "<description><![CDATA[<p>The market returns with <b>forty</b> stalls, music and a fair on the "
                        "green. Roads around the square close from seven.</p><p><a href=\"https://crier.example.test/\">"
                        "Read more</a></p>]]></description>\n"
                        "<content:encoded>&lt;p&gt;Long version of story " + n + ", with &lt;em&gt;escaped&lt;/em&gt; "
                        "markup as many feeds send it.&lt;/p&gt;</content:encoded>\n</item>\n";
        }
        document += "</channel>\n</rss>\n";
        // QTemporaryDir removes the folder and the file when the feed is destroyed at exit.
        path = dir.filePath(QStringLiteral("feed.xml"));
        QFile file(path);
        // A failed open leaves no file, which the read benchmarks report as an error.
        if (file.open(QIODevice::WriteOnly))
            file.write(document);
    }

    QByteArray document;
    QTemporaryDir dir;
    QString path;
};

BigFeed& bigFeed()
{
    static BigFeed feed;
    return feed;
}

// What reading the bytes costs with no parsing at all.
void BM_FeedPlainRead(benchmark::State& state)
{
    const BigFeed& feed = bigFeed();
    for (auto _ : state) {
        QFile file(feed.path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read the feed file");
            return;
        }
        QByteArray bytes = file.readAll();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * feed.document.size());
}
BENCHMARK(BM_FeedPlainRead)->Unit(benchmark::kMillisecond);

// HTML's entities, which the document uses undeclared, read as a space.
class SpaceResolver : public QXmlStreamEntityResolver {
public:
    // Without a resolver, QXmlStreamReader stops at an undeclared entity such as &nbsp; with an
    // error; this one lets the whole document read.
    QString resolveUndeclaredEntity(const QString&) override { return QStringLiteral(" "); }
};

// The XML reader alone, every token read and nothing kept: the floor under the feed parser.
void BM_FeedXmlTokens(benchmark::State& state)
{
    const BigFeed& feed = bigFeed();
    SpaceResolver resolver;
    for (auto _ : state) {
        // A new reader each turn over the same bytes, with the resolver set before the first read.
        QXmlStreamReader reader(feed.document);
        reader.setEntityResolver(&resolver);
        int tokens = 0;
        while (!reader.atEnd()) {
            reader.readNext();
            // Every token is counted and the count is kept from the optimizer, so no read is
            // dropped.
            ++tokens;
        }
        if (reader.hasError()) {
            state.SkipWithError("the document did not read");
            return;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(state.iterations() * feed.document.size());
}
BENCHMARK(BM_FeedXmlTokens)->Unit(benchmark::kMillisecond);

void BM_FeedParseRss(benchmark::State& state)
{
    const BigFeed& feed = bigFeed();
    std::size_t items = 0;
    for (auto _ : state) {
        const FeedResult result = FeedParser::parse(feed.document);
        // Anything but an RSSFeed with items counts as a failed parse.
        const auto* rss = std::get_if<RSSFeed>(&result);
        if (!rss || !rss->items) {
            state.SkipWithError("the feed did not read");
            return;
        }
        items = rss->items->size();
        benchmark::DoNotOptimize(items);
    }
    state.SetBytesProcessed(state.iterations() * feed.document.size());
    // The item count of the last parse.
    state.counters["items"] = double(items);
}
BENCHMARK(BM_FeedParseRss)->Unit(benchmark::kMillisecond);

// Read from the file and parsed, as the screen gets a feed that ships with the app.
void BM_FeedReadAndParseRss(benchmark::State& state)
{
    const BigFeed& feed = bigFeed();
    for (auto _ : state) {
        QFile file(feed.path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read the feed file");
            return;
        }
        // Only the variant's index is kept, so the result is not checked here as it is in
        // BM_FeedParseRss.
        const FeedResult result = FeedParser::parse(file.readAll());
        benchmark::DoNotOptimize(result.index());
    }
    state.SetBytesProcessed(state.iterations() * feed.document.size());
}
BENCHMARK(BM_FeedReadAndParseRss)->Unit(benchmark::kMillisecond);

} // namespace
