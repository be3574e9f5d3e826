#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/HtmlText.h"
#include "support/MainLoopStall.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QTimer>

using namespace platform;

namespace {

// The texts the bounds of a rich text's layout were measured on.
QString nestedTables(int levels)
{
    return QString("<table border=1><tr><td>Tea</td><td>").repeated(levels) + "Green"
        + QString("</td></tr><tr><td>was <s>12.00</s></td><td>now 9.99</td></tr></table>").repeated(levels);
}

QString article(int kib)
{
    QString html;
    for (int i = 0; html.size() < kib * 1024; ++i)
        html += QStringLiteral("<h2>Heading %1</h2><p>Lorem ipsum dolor sit amet, <a href='https://news.invalid/%1'>"
                               "consectetur</a> adipiscing elit, sed do <b>eiusmod</b> tempor incididunt ut labore "
                               "et dolore magna aliqua.</p><ul><li>a point</li><li>another</li></ul>"
                               "<ol><li>one</li><li>two</li></ol><p><img src='p%1.png' alt='Photo' width=300 height=200></p>")
                    .arg(i);
    return html;
}

QString tableRows(int rows)
{
    return "<table>" + QString("<tr><td>a</td><td>b b b</td><td>c</td><td>d</td></tr>").repeated(rows) + "</table>";
}

QString nestedDivs(int levels)
{
    return QString("<div>").repeated(levels) + "x" + QString("</div>").repeated(levels);
}

// Qt's import and layout at 320 points, as Qt is given the text.
void layOut(benchmark::State& state, const QString& html)
{
    const QString given = htmlForLayout(html).html;
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    Font::setPointDensity(device);
    for (auto _ : state) {
        QTextDocument doc;
        doc.documentLayout()->setPaintDevice(&device);
        doc.setDocumentMargin(0);
        doc.setHtml(given);
        doc.setTextWidth(320);
        benchmark::DoNotOptimize(doc.size());
    }
    state.counters["cost"] = double(htmlForLayout(html).cost);
}

void BM_RichTextNestedTables(benchmark::State& state)
{
    layOut(state, nestedTables(int(state.range(0))));
}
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
QString numberedList(int items)
{
    QString html = "<ol>";
    for (int i = 1; i <= items; ++i)
        html += QStringLiteral("<li>item %1</li>").arg(i);
    return html + "</ol>";
}

QString styleSheetRecord(int rules, int kib)
{
    QString html = "<html><head><style>";
    for (int i = 0; i < rules; ++i)
        html += QStringLiteral(".c%1 p { color: red }\n").arg(i);
    html += "</style></head><body>";
    while (html.size() < kib * 1024)
        html += "<p>x</p>";
    return html + "</body></html>";
}

QString runsInOneParagraph(int kib)
{
    QString html = "<p>";
    for (int i = 0; html.size() < kib * 1024; ++i)
        html += i % 2 ? "<b>ab</b>" : "<i>cd</i>";
    return html + "</p>";
}

const struct {
    const char* name;
    QString html;
} stallTexts[] = {
    {"article 300 KiB", article(300)},
    {"style sheet 3000 rules 111 KB", styleSheetRecord(3000, 111)},
    {"style sheet 1000 rules 40 KB", styleSheetRecord(1000, 40)},
    {"list of 20000 items in 100 KB", "<ul>" + QString("<li>a").repeated(20000) + "</ul>"},
    {"runs in one paragraph 224 KB", runsInOneParagraph(224)},
    {"numbered list of 5000 items", numberedList(5000)},
    {"price sheet in 8 tables", nestedTables(8)},
    {"cellpadding 100000000", "<table cellpadding=\"100000000\"><tr><td>a</td></tr></table>"},
    {"line-height 100000000%", "<p style=\"line-height:100000000%\">a</p>"},
    {"img 2000000000 px", "<img width=2000000000 height=2000000000>"},
};

// The main thread's longest stall while a text is shown: read, drawn at
// 320 points as it stands, then again once its layout is done. A text is
// new at each iteration (a space more), as a record never shown before.
void BM_RichTextMainThreadStall(benchmark::State& state)
{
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
        QTimer::singleShot(0, [&] {
            shown = AttributedString::fromHtml(html);
            draw();
        });
        bool done = false;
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
        if (!done)
            state.SkipWithError("the text never took its form");
    }
    state.counters["longest_stall_ms"] = double(longest);
    state.counters["main_thread_busy_ms"] = double(busiest);
}
BENCHMARK(BM_RichTextMainThreadStall)->DenseRange(0, 9)->Iterations(4)->Unit(benchmark::kMillisecond);

// The reader itself, on a text Qt is not given at all.
void BM_RichTextReaderOnHiddenTables(benchmark::State& state)
{
    const QString html = "<b a'>" + QString("<table><tr><td>").repeated(4000) + "x'>";
    for (auto _ : state)
        benchmark::DoNotOptimize(htmlForLayout(html).tooDeep);
}
BENCHMARK(BM_RichTextReaderOnHiddenTables)->Unit(benchmark::kMicrosecond);

} // namespace
