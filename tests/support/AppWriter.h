#pragma once

#include "support/ActionWriter.h"
#include "support/AppFileWriter.h"
#include "support/ElementWriter.h"
#include "support/HeaderWriter.h"
#include "support/ResourceWriter.h"
#include "support/SectionWriter.h"
#include "support/ShadingWriter.h"
#include "support/TriggerWriter.h"

#include <QString>
#include <optional>
#include <vector>

namespace testsupport {

// A whole app file: every block in the order the loader reads them.
struct AppFixture {
    HeaderFields header = {};
    std::vector<ShadingFixture> shadings = {};
    std::vector<ResourceFixture> resources = {};
    DefaultStylesFixture defaultStyles = {};
    ActionLabelsFixture actionLabels = {};
    std::optional<QString> adServer = {};
    std::optional<QString> adId = {};
    // The bytes between the advertising block and the bars: the flag, the two
    // strings that follow a flag of 1, then one unsigned byte.
    int flag = 0;
    std::optional<QString> flagFirst = {};
    std::optional<QString> flagSecond = {};
    int trailingByte = 0;
    std::vector<BarFixture> bars = {};
    std::vector<TriggerRecordFixture> triggers = {};
    std::optional<QString> notificationKey = {};
    std::optional<QString> notificationExtra = {};
    std::vector<ColumnFixture> globalBodies = {};
    SectionTableFixture sections = {};
};

// Where the loader reports progress: the offset after the header and after
// each of the ten blocks from the shadings to the sections.
struct AppFileLayout {
    std::vector<qint64> reportOffsets;
};

AppFileLayout writeApp(AppFileWriter& w, const AppFixture& app);

// A small app that loads: a header, a shading, a text, a bar, an info
// section and a web section.
AppFixture minimalApp();

} // namespace testsupport
