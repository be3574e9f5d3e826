#pragma once

#include "support/AppFileWriter.h"

#include <QColor>
#include <vector>

namespace testsupport {

// One record of the shading table. The colours written follow the type byte:
// none for 0, 7 and unknown types, the start colour for 1, both for 2 to 6.
struct ShadingFixture {
    int type = 0;
    QColor start = QColor(0, 0, 0, 0);
    QColor end = QColor(0, 0, 0, 0);

    static ShadingFixture solid(const QColor& color) { return {1, color, {}}; }
    static ShadingFixture gradient(int type, const QColor& start, const QColor& end) { return {type, start, end}; }
};

void writeShading(AppFileWriter& w, const ShadingFixture& shading);
// The shading block: signed 16-bit count, then the records.
void writeShadingTable(AppFileWriter& w, const std::vector<ShadingFixture>& shadings);

} // namespace testsupport
