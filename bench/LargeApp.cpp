/*
 * Builds a synthetic app whose table sizes scale with a size in megabytes, serializes it with
 * AppFileWriter and writes the result into a bundle's data folder. tablesOf turns the size into
 * counts. body and largeApp build the fixture tree from those counts. writeLargeBundle then writes
 * the text store, the app file and a list of section titles. The same Tables value feeds every
 * step, so references such as "text%1" or "bar%1" always name resources and bars that largeApp
 * actually creates.
 */
#include "LargeApp.h"

#include "support/AppWriter.h"
#include "support/TextStoreWriter.h"

#include <QDir>
#include <algorithm>
#include <QFile>

using namespace testsupport;

namespace bench {

namespace {

// elementHeader takes every shading index modulo this count, so each header names one of the
// shadings largeApp creates.
constexpr int shadingCount = 256;
constexpr int barCount = 40;
// Per MB; every table but the shadings and bars grows with the app.
constexpr int sectionsPerMegabyte = 1440;
constexpr int textsPerMegabyte = 400;
constexpr int imagesPerMegabyte = 100;
constexpr int bodiesPerMegabyte = 20;
// Section ids the elements' actions name, whatever the size.
constexpr int actionTargets = 7200;

ElementHeaderFixture elementHeader(int i)
{
    ElementHeaderFixture h;
    h.name = QStringLiteral("element-%1").arg(i);
    // The width percentage cycles through 50 to 99.
    h.perWidth = 50 + i % 50;
    h.backgroundShading = i % shadingCount;
    h.action = {1, QString::number(i % actionTargets)};
    return h;
}

// A column of a title, a row of an image beside two texts, and a line.
// The section table counts its records in 16 bits: past this many, sections
// hold more bodies instead.
constexpr int mostSections = 30000;

struct Tables {
    int sections;
    int bodiesPerSection;
    int texts;
    int images;
    int bodies;
};

Tables tablesOf(double megabytes)
{
    // Each count is rounded to the nearest whole number and is never below one, so even a tiny
    // size gives at least one text and one image, and the modulos in body never divide by zero.
    auto scaled = [&](int perMegabyte) { return std::max(1, int(megabytes * perMegabyte + 0.5)); };
    const int sections = scaled(sectionsPerMegabyte);
    // The factor is the section count divided by mostSections, rounded up. At 5 MB there are 7200
    // sections, so the factor is 1, giving 7200 sections of 2 bodies. At 50 MB there are 72000, so
    // the factor is 3, giving 24000 sections of 6 bodies.
    const int factor = (sections + mostSections - 1) / mostSections;
    return {sections / factor, 2 * factor, scaled(textsPerMegabyte), scaled(imagesPerMegabyte),
            scaled(bodiesPerMegabyte)};
}

ColumnFixture body(int i, const Tables& t)
{
    const int textCount = t.texts;
    const int imageCount = t.images;
    ColumnFixture column;
    column.header = elementHeader(i);
    // A body uses the nine consecutive header indices i to i+8 and the texts i, i+1 and i+2,
    // wrapped modulo the text count.
    TextElementFixture title{.header = elementHeader(i + 1), .ref = QStringLiteral("text%1").arg(i % textCount)};
    title.fontSize = QStringLiteral("18");
    ImageElementFixture picture{.header = elementHeader(i + 2), .ref = QStringLiteral("image%1").arg(i % imageCount)};
    ColumnFixture left{.header = elementHeader(i + 3), .children = {child(picture)}};
    ColumnFixture right{.header = elementHeader(i + 4),
                        .children = {child(TextElementFixture{.header = elementHeader(i + 5),
                                                              .ref = QStringLiteral("text%1").arg((i + 1) % textCount)}),
                                     child(TextElementFixture{.header = elementHeader(i + 6),
                                                              .ref = QStringLiteral("text%1").arg((i + 2) % textCount)})}};
    column.children = {child(title), child(RowFixture{.header = elementHeader(i + 7), .columns = {left, right}}),
                       child(LineElementFixture{.header = elementHeader(i + 8)})};
    return column;
}

AppFixture largeApp(const Tables& t)
{
    AppFixture app;
    for (int i = 0; i < shadingCount; ++i)
        app.shadings.push_back(i % 3 ? ShadingFixture::solid(QColor::fromHsv(i, 200, 200))
                                     : ShadingFixture::gradient(2 + i % 4, QColor(i, 0, 0), QColor(0, i, 0)));
    for (int i = 0; i < t.texts; ++i)
        app.resources.push_back(ResourceFixture::text(QStringLiteral("text%1").arg(i)));
    for (int i = 0; i < t.images; ++i)
        app.resources.push_back(ResourceFixture::image(QStringLiteral("image%1").arg(i), QStringLiteral("image%1.png").arg(i)));
    for (int i = 0; i < barCount; ++i)
        app.bars.push_back({body(i, t), QStringLiteral("bar%1").arg(i)});
    for (int i = 0; i < t.bodies; ++i)
        app.globalBodies.push_back(body(i, t));
    for (int i = 0; i < t.sections; ++i) {
        InfoSectionFixture info;
        info.section.header = HeaderFixture{.titleType = 2, .title = QStringLiteral("Section %1").arg(i)};
        info.section.bars = {{QStringLiteral("bar%1").arg(i % barCount), 0}};
        info.body = body(i, t);
        // body(i) is the first body, so starting at 1 gives each section exactly bodiesPerSection
        // bodies. With a factor of 1, that is body(i) plus body(i+1).
        for (int b = 1; b < t.bodiesPerSection; ++b)
            info.body.children.push_back(child(body(i + b, t)));
        app.sections.records.push_back(record(info));
    }
    return app;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // This succeeds only when the file opens and every byte is written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

QByteArray writeLargeBundle(const QString& bundle, double megabytes, qint64* sectionTable)
{
    const QString data = bundle + QStringLiteral("/PlovantaData");
    QDir().mkpath(data);
    const Tables tables = tablesOf(megabytes);
    AppFileWriter w;
    const AppFileLayout layout = writeApp(w, largeApp(tables));
    // The section table follows the global bodies, the tenth report.
    if (sectionTable)
        *sectionTable = layout.reportOffsets.at(9);
    QStringList names;
    // One title per section, worded as in the section headers, is joined by newlines with no
    // trailing newline.
    for (int i = 0; i < tables.sections; ++i)
        names << QStringLiteral("Section %1").arg(i);
    std::vector<std::pair<QString, QString>> texts;
    for (int i = 0; i < tables.texts; ++i)
        texts.emplace_back(QStringLiteral("text%1").arg(i), QStringLiteral("Text number %1").arg(i));
    writeTextStore(data, textStore(texts));
    // The text store is written first. A failure on either of the two files below makes the
    // function return an empty array.
    if (!writeFile(data + QStringLiteral("/app.dat"), w.data())
        || !writeFile(data + QStringLiteral("/section.title"), names.join(u'\n').toUtf8()))
        return {};
    return w.data();
}

} // namespace bench
