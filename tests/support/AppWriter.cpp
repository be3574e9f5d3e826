/*
 * Lays out a whole app file block by block and notes the output size after each block, so tests
 * can check where the loader should report progress. minimalApp supplies a small fixture that
 * loads.
 */
#include "support/AppWriter.h"

#include "support/AdWriter.h"
#include "support/NotificationWriter.h"

namespace testsupport {

AppFileLayout writeApp(AppFileWriter& w, const AppFixture& app)
{
    AppFileLayout layout;
    // Offsets are the writer's total size, so any bytes already in w before the call count too.
    auto report = [&] { layout.reportOffsets.push_back(w.size()); };

    writeHeader(w, app.header);
    report();
    writeShadingTable(w, app.shadings);
    report();
    writeResourceTable(w, app.resources);
    report();
    writeDefaultStyles(w, app.defaultStyles);
    report();
    writeActionLabels(w, app.actionLabels);
    report();
    writeAdBlock(w, app.adServer, app.adId);
    report();
    // The flag bytes get no offset of their own; they count toward the bars' offset.
    w.i8(app.flag);
    // Only a flag of exactly 1 adds the two strings; any other value goes straight on to the
    // trailing byte.
    if (app.flag == 1)
        w.string(app.flagFirst).string(app.flagSecond);
    w.u8(app.trailingByte);
    writeBars(w, app.bars);
    report();
    writeExternalTriggers(w, app.triggers);
    report();
    writeNotificationBlock(w, app.notificationKey, app.notificationExtra);
    report();
    writeGlobalBodies(w, app.globalBodies);
    report();
    writeSectionTable(w, app.sections);
    report();
    return layout;
}

AppFixture minimalApp()
{
    AppFixture app;
    app.header.name = QStringLiteral("Minimal");
    app.shadings = {ShadingFixture::solid(QColor(20, 40, 60))};
    app.resources = {ResourceFixture::text(QStringLiteral("welcome"))};
    BarFixture bar;
    bar.name = QStringLiteral("bottom");
    bar.column.children = {child(TextElementFixture{.ref = QStringLiteral("welcome")})};
    app.bars = {bar};
    InfoSectionFixture info;
    // The section refers to the bar by name, which must match the bar's name set above.
    info.section.bars = {{QStringLiteral("bottom"), 2}};
    info.body.children = {child(TextElementFixture{.ref = QStringLiteral("welcome")})};
    WebSectionFixture web;
    web.url = QStringLiteral("https://www.example.test/");
    app.sections.records = {record(info), record(web)};
    return app;
}

} // namespace testsupport
