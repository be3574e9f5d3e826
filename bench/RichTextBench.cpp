#include "Platform/UI/Font.h"
#include "Platform/UI/HtmlText.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QTextDocument>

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

// The reader itself, on a text Qt is not given at all.
void BM_RichTextReaderOnHiddenTables(benchmark::State& state)
{
    const QString html = "<b a'>" + QString("<table><tr><td>").repeated(4000) + "x'>";
    for (auto _ : state)
        benchmark::DoNotOptimize(htmlForLayout(html).tooDeep);
}
BENCHMARK(BM_RichTextReaderOnHiddenTables)->Unit(benchmark::kMicrosecond);

} // namespace
