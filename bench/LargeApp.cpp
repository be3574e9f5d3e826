#include "LargeApp.h"

#include "support/AppWriter.h"
#include "support/TextStoreWriter.h"

#include <QDir>
#include <algorithm>
#include <QFile>

using namespace testsupport;

namespace bench {

namespace {

constexpr int shadingCount = 256;
constexpr int textCount = 2000;
constexpr int imageCount = 500;
constexpr int barCount = 40;
constexpr int bodyCount = 100;
constexpr int sectionsPerMegabyte = 1440;
// Section ids the elements' actions name, whatever the size.
constexpr int actionTargets = 7200;

ElementHeaderFixture elementHeader(int i)
{
    ElementHeaderFixture h;
    h.name = QStringLiteral("element-%1").arg(i);
    h.perWidth = 50 + i % 50;
    h.backgroundShading = i % shadingCount;
    h.action = {1, QString::number(i % actionTargets)};
    return h;
}

// A column of a title, a row of an image beside two texts, and a line.
ColumnFixture body(int i)
{
    ColumnFixture column;
    column.header = elementHeader(i);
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

AppFixture largeApp(int sectionCount)
{
    AppFixture app;
    for (int i = 0; i < shadingCount; ++i)
        app.shadings.push_back(i % 3 ? ShadingFixture::solid(QColor::fromHsv(i, 200, 200))
                                     : ShadingFixture::gradient(2 + i % 4, QColor(i, 0, 0), QColor(0, i, 0)));
    for (int i = 0; i < textCount; ++i)
        app.resources.push_back(ResourceFixture::text(QStringLiteral("text%1").arg(i)));
    for (int i = 0; i < imageCount; ++i)
        app.resources.push_back(ResourceFixture::image(QStringLiteral("image%1").arg(i), QStringLiteral("image%1.png").arg(i)));
    for (int i = 0; i < barCount; ++i)
        app.bars.push_back({body(i), QStringLiteral("bar%1").arg(i)});
    for (int i = 0; i < bodyCount; ++i)
        app.globalBodies.push_back(body(i));
    for (int i = 0; i < sectionCount; ++i) {
        InfoSectionFixture info;
        info.section.header = HeaderFixture{.titleType = 2, .title = QStringLiteral("Section %1").arg(i)};
        info.section.bars = {{QStringLiteral("bar%1").arg(i % barCount), 0}};
        info.body = body(i);
        info.body.children.push_back(child(body(i + 1)));
        app.sections.records.push_back(record(info));
    }
    return app;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

QByteArray writeLargeBundle(const QString& bundle, double megabytes, qint64* sectionTable)
{
    const QString data = bundle + QStringLiteral("/PlovantaData");
    QDir().mkpath(data);
    const int sectionCount = std::max(1, int(megabytes * sectionsPerMegabyte + 0.5));
    AppFileWriter w;
    const AppFileLayout layout = writeApp(w, largeApp(sectionCount));
    // The section table follows the global bodies, the tenth report.
    if (sectionTable)
        *sectionTable = layout.reportOffsets.at(9);
    QStringList names;
    for (int i = 0; i < sectionCount; ++i)
        names << QStringLiteral("Section %1").arg(i);
    std::vector<std::pair<QString, QString>> texts;
    for (int i = 0; i < textCount; ++i)
        texts.emplace_back(QStringLiteral("text%1").arg(i), QStringLiteral("Text number %1").arg(i));
    writeTextStore(data, textStore(texts));
    if (!writeFile(data + QStringLiteral("/app.dat"), w.data())
        || !writeFile(data + QStringLiteral("/section.title"), names.join(u'\n').toUtf8()))
        return {};
    return w.data();
}

} // namespace bench
