/*
 * Writes shading records: a type byte followed by zero, one or two colours chosen by the type, and
 * a table of them preceded by a signed 16-bit count.
 */
#include "support/ShadingWriter.h"

namespace testsupport {

void writeShading(AppFileWriter& w, const ShadingFixture& shading)
{
    w.u8(shading.type);
    if (shading.type == 1)
        w.color(shading.start);
    else if (shading.type >= 2 && shading.type <= 6)
        w.color(shading.start).color(shading.end);
}

void writeShadingTable(AppFileWriter& w, const std::vector<ShadingFixture>& shadings)
{
    w.i16(int(shadings.size()));
    for (const auto& s : shadings)
        writeShading(w, s);
}

} // namespace testsupport
