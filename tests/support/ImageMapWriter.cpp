/*
 * Writes image-map section records: the shared section part, then image, width and navigation,
 * then counted lists of nodes, areas and routes.
 */
#include "support/ImageMapWriter.h"

namespace testsupport {

void writeImageMapNode(AppFileWriter& w, const ImageMapNodeFixture& f)
{
    w.i16(f.x).i16(f.y).i8(f.caller);
    // Callers 0 and 1 end the node record; any other value adds a 16-bit and an 8-bit parameter.
    if (f.caller != 0 && f.caller != 1)
        w.i16(f.callerP1).i8(f.callerP2);
}

void writeImageMapArea(AppFileWriter& w, const ImageMapAreaFixture& f)
{
    w.i16(f.node).i16(f.width).i16(f.height).i8(f.style).i8(f.show).string(f.text).i16(f.image);
    writeAction(w, f.action);
}

void writeImageMapRoute(AppFileWriter& w, const ImageMapRouteFixture& f)
{
    w.i8(f.style).i8(f.shading).i8(f.stepCount.value_or(int(f.steps.size())));
    for (const auto& step : f.steps)
        w.i16(step.node).i8(step.stop).i8(step.style).i16(step.shading);
}

void writeImageMapSection(AppFileWriter& w, const ImageMapSectionFixture& f)
{
    writeSection(w, f.section);
    w.i16(f.image).i16(f.width).i8(f.navigation);
    // A set count replaces the list's size, here and for areas, routes and steps. That lets a test
    // write a count that disagrees with the entries that follow.
    w.i16(f.nodeCount.value_or(int(f.nodes.size())));
    for (const auto& node : f.nodes)
        writeImageMapNode(w, node);
    w.i16(f.areaCount.value_or(int(f.areas.size())));
    for (const auto& area : f.areas)
        writeImageMapArea(w, area);
    w.i8(f.routeCount.value_or(int(f.routes.size())));
    for (const auto& route : f.routes)
        writeImageMapRoute(w, route);
}

SectionRecord record(const ImageMapSectionFixture& f)
{
    // Kind code 4 is paired with a copy of the fixture.
    return {4, [f](AppFileWriter& w) { writeImageMapSection(w, f); }};
}

} // namespace testsupport
