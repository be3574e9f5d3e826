#include "support/MapWriter.h"

namespace testsupport {

namespace {
void writeCaller(AppFileWriter& w, int caller, int p1, int p2)
{
    w.i8(caller);
    if (caller != 0 && caller != 1)
        w.i16(p1).i8(p2);
}
} // namespace

void writeOnlineMapPlace(AppFileWriter& w, const OnlineMapPlaceFixture& f)
{
    w.i16(f.item);
    writeCaller(w, f.caller, f.callerP1, f.callerP2);
    writeAction(w, f.action);
}

void writeOnlineMapNode(AppFileWriter& w, const OnlineMapNodeFixture& f)
{
    w.f32(f.latitude).f32(f.longitude);
    writeCaller(w, f.caller, f.callerP1, f.callerP2);
}

void writeOnlineMapRoute(AppFileWriter& w, const OnlineMapRouteFixture& f)
{
    w.i8(f.style).i8(f.shading).i16(f.stepCount.value_or(int(f.steps.size())));
    for (const auto& step : f.steps)
        w.i16(step.node).i8(step.stop).i8(step.style).i16(step.shading);
}

void writeOnlineMapSection(AppFileWriter& w, const OnlineMapSectionFixture& f)
{
    writeSection(w, f.section);
    w.i8(f.zoomByte).i8(f.mapType).f32(f.lat0).f32(f.long0).i8(f.unused);
    w.u8(int(f.blocks.size()));
    for (const auto& block : f.blocks) {
        w.i16(block.collection).i16(block.unused).i16(int(block.places.size()));
        for (const auto& place : block.places)
            writeOnlineMapPlace(w, place);
    }
    w.i16(f.nodeCount.value_or(int(f.nodes.size())));
    for (const auto& node : f.nodes)
        writeOnlineMapNode(w, node);
    w.i8(f.routeCount.value_or(int(f.routes.size())));
    for (const auto& route : f.routes)
        writeOnlineMapRoute(w, route);
}

void writeARCameraSection(AppFileWriter& w, const ARCameraSectionFixture& f)
{
    writeSection(w, f.section);
    w.i8(f.rotation).i8(f.zooming).i8(f.movement).i8(f.photo).i16(f.image);
    if (f.withImageFields)
        w.i8(f.horizontal).i8(f.vertical).i16(f.perWidth);
}

SectionRecord record(const OnlineMapSectionFixture& f)
{
    return {10, [f](AppFileWriter& w) { writeOnlineMapSection(w, f); }};
}

SectionRecord record(const ARCameraSectionFixture& f)
{
    return {13, [f](AppFileWriter& w) { writeARCameraSection(w, f); }};
}

} // namespace testsupport
