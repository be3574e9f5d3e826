/*
 * Benchmarks rich text in three ways. layOut times Qt's own import and layout, at 320 points, of
 * the markup that htmlForLayout hands on, over generated texts of growing size.
 * BM_RichTextMainThreadStall builds and draws each costly text through AttributedString from
 * inside the main loop and takes the worst gap or busy span. The last two benchmarks time
 * AttributedString::fromHtml and the reader alone on markup past the limits.
 */
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/HtmlText.h"
#include "support/CostlyHtml.h"
#include "support/MainLoopStall.h"
#include "support/StyledHtml.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QTimer>

using namespace platform;
using namespace testsupport;

namespace {

// Beside the article and the price sheet, the texts the bounds of a rich
// text's layout were measured on.
QString tableRows(int rows)
{
    // tableRows(1000) is one table of 1000 four-cell rows, so the markup grows linearly with the
    // row count.
    return "<table>" + QString("<tr><td>a</td><td>b b b</td><td>c</td><td>d</td></tr>").repeated(rows) + "</table>";
}

QString nestedDivs(int levels)
{
    // nestedDivs(256) gives 256 opening divs, one letter and 256 closing divs, so nesting depth
    // equals `levels`.
    return QString("<div>").repeated(levels) + "x" + QString("</div>").repeated(levels);
}

// Qt's import and layout at 320 points, as Qt is given the text.
void layOut(benchmark::State& state, const QString& html)
{
    // htmlForLayout runs once, outside the timed loop, so only Qt's work is measured. Its cost is
    // read by a second call after the loop.
    const QString given = htmlForLayout(html).html;
    // The layout measures on this 1x1 image, the same device given to Font::setPointDensity, so
    // text metrics match what drawing would use.
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    Font::setPointDensity(device);
    for (auto _ : state) {
        // A fresh document each iteration, so every timing includes the HTML import as well as the
        // layout.
        QTextDocument doc;
        doc.documentLayout()->setPaintDevice(&device);
        doc.setDocumentMargin(0);
        doc.setHtml(given);
        doc.setTextWidth(320);
        // Asking for the size makes Qt lay the text out at the 320 width. DoNotOptimize keeps the
        // result from being discarded.
        benchmark::DoNotOptimize(doc.size());
    }
    state.counters["cost"] = double(htmlForLayout(html).cost);
}

void BM_RichTextNestedTables(benchmark::State& state)
{
    layOut(state, priceSheet(int(state.range(0))));
}
// Price sheets of 5, 6, 7, 8, 9 and 10, one run each.
BENCHMARK(BM_RichTextNestedTables)->DenseRange(5, 10)->Unit(benchmark::kMillisecond);

void BM_RichTextArticle(benchmark::State& state)
{
    layOut(state, article(int(state.range(0))));
}
BENCHMARK(BM_RichTextArticle)->Arg(150)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

void BM_RichTextTableRows(benchmark::State& state)
{
    layOut(state, tableRows(int(state.range(0))));
}
BENCHMARK(BM_RichTextTableRows)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_RichTextNestedDivs(benchmark::State& state)
{
    layOut(state, nestedDivs(int(state.range(0))));
}
BENCHMARK(BM_RichTextNestedDivs)->Arg(256)->Unit(benchmark::kMillisecond);

// Texts whose cost grows with more than their length.
const struct {
    const char* name;
    QString html;
} stallTexts[] = {
    {"article 300 KiB", article(300)},
    {"style sheet 3000 rules 111 KB", styleSheetRecord(3000, 111)},
    {"style sheet 1000 rules 40 KB", styleSheetRecord(1000, 40)},
    {"list of 20000 items in 100 KB", shortItems(20000)},
    {"runs in one paragraph 224 KB", runsInOneParagraph(224, "")},
    {"numbered list of 5000 items", numberedList(5000)},
    {"price sheet in 8 tables", priceSheet(8)},
    {"cellpadding 100000000", "<table cellpadding=\"100000000\"><tr><td>a</td></tr></table>"},
    {"line-height 100000000%", "<p style=\"line-height:100000000%\">a</p>"},
    {"img 2000000000 px", "<img width=2000000000 height=2000000000>"},
    {"pasted photo without alt, then 60 KB", pastedPhoto() + article(60)},
    {"20 KB style block, then 60 KB", longStyleBlock() + article(60)},
    {"24 KB comment, then 60 KB", longComment() + article(60)},
    {"20 descendant rules over 25 spans", nestedSpansRecord(20, 25)},
    {"20 descendant rules over 100 spans", nestedSpansRecord(20, 100)},
    {"20 descendant rules over 250 spans", nestedSpansRecord(20, 250)},
    {"1 descendant rule over 250 spans", nestedSpansRecord(0, 250)},
    {"14000 characters of Thai", prose(Prose::thai, 14000)},
    {"14000 characters of Devanagari", prose(Prose::hindi, 14000)},
    {"one word of 14000 letters at 40 px", unbrokenWord(14000)},
    {"one letter with 14000 combining marks", markedLetter(14000)},
    // Hostile style sheets.
    {"16 KB of [c~=a] tried on 12 KB attributes", triesOnLongAttributes(16, u'~')},
    {"16 KB of [c*=a] tried on 12 KB attributes", triesOnLongAttributes(16, u'*')},
    {"64 KB of [c~=a] tried on 12 KB attributes", triesOnLongAttributes(64, u'~')},
    {"an 8 KB font-family over 1000 paragraphs", longDeclarationOverParagraphs(8, 1000)},
    {"a 60 KB font-family over 8000 paragraphs", longDeclarationOverParagraphs(60, 8000)},
    {".a 4000 times against 3900 classes", manyClasses(4000, 3900)},
};

// The main thread's longest stall while a text is shown: read, drawn at
// 320 points as it stands, then again once its layout is done. A text is
// new at each iteration (a space more), as a record never shown before.
void BM_RichTextMainThreadStall(benchmark::State& state)
{
    // state.range(0) indexes stallTexts. The registration below runs from 0 to the array's last
    // index, so every entry is run.
    const auto& text = stallTexts[state.range(0)];
    state.SetLabel(text.name);
    QImage canvas(320, 640, QImage::Format_ARGB32_Premultiplied);
    qint64 longest = 0;
    qint64 busiest = 0;
    QString html = text.html;
    int round = 0;
    for (auto _ : state) {
        html += u' ';
        std::optional<AttributedString> shown;
        auto draw = [&] {
            QPainter painter(&canvas);
            painter.setClipRect(canvas.rect());
            shown->draw(painter, 0, 0, 320, TextAlignment::left);
        };
        // The parse and first draw are posted to the loop, so they happen inside the span the
        // watcher measures rather than before it starts.
        QTimer::singleShot(0, [&] {
            shown = AttributedString::fromHtml(html);
            draw();
        });
        bool done = false;
        // Returns false until a string exists and awaitsItsForm no longer holds for it. Then it
        // draws a second time, sets done and returns true.
        auto settled = [&] {
            if (!shown || awaitsItsForm(*shown))
                return false;
            draw();
            return done = true;
        };
        // The wall clock's gaps, and the main thread's own work between turns.
        if (round++ % 2 == 0)
            longest = std::max(longest, testsupport::longestStallWhile(settled, 120000));
        else
            busiest = std::max(busiest, testsupport::longestBusyWhile(settled, 120000));
        // done stays false only when the 120000 ms limit ran out before settled returned true.
        if (!done)
            state.SkipWithError("the text never took its form");
    }
    // Both counters are maxima over the iterations that measured them, not averages.
    state.counters["longest_stall_ms"] = double(longest);
    state.counters["main_thread_busy_ms"] = double(busiest);
}
BENCHMARK(BM_RichTextMainThreadStall)
    ->DenseRange(0, int(std::size(stallTexts)) - 1)
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

// Markup past the limits, shown as plain text: reading it on the main thread.
const struct {
    const char* name;
    QString html;
} pastTheLimits[] = {
    {"20 nested tables", QString("<table><tr><td>").repeated(20) + "x" + QString("</td></tr></table>").repeated(20)},
    {"5000 unclosed tables", QString("<table><tr><td>").repeated(5000) + "x"},
    {"50000 nested bold", QString("<b>").repeated(50001) + "x"},
    {"100000 divs", QString("<div>").repeated(100000) + "x"},
    {"4000 tables behind a quote", "<b a'>" + QString("<table><tr><td>").repeated(4000) + "x'>"},
};

void BM_RichTextPastTheLimits(benchmark::State& state)
{
    // The registration's DenseRange(0, 4) covers all five entries of pastTheLimits.
    const auto& text = pastTheLimits[state.range(0)];
    state.SetLabel(text.name);
    for (auto _ : state)
        benchmark::DoNotOptimize(AttributedString::fromHtml(text.html));
}
BENCHMARK(BM_RichTextPastTheLimits)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The reader itself, on a text Qt is not given at all.
void BM_RichTextReaderOnHiddenTables(benchmark::State& state)
{
    // This is the same string as the last entry of pastTheLimits. Here only htmlForLayout runs,
    // and only its tooDeep flag is kept.
    const QString html = "<b a'>" + QString("<table><tr><td>").repeated(4000) + "x'>";
    for (auto _ : state)
        benchmark::DoNotOptimize(htmlForLayout(html).tooDeep);
}
// Microseconds, since the reader alone is expected to be far quicker than the millisecond-scale
// runs above.
BENCHMARK(BM_RichTextReaderOnHiddenTables)->Unit(benchmark::kMicrosecond);

} // namespace
