#pragma once

#include "support/ActionWriter.h"
#include "support/AppFileWriter.h"
#include "support/SectionWriter.h"

#include <QString>
#include <optional>
#include <vector>

namespace testsupport {

// The two caller parameters follow any caller byte but 0 and 1.
struct ImageMapNodeFixture {
    int x = 0;
    int y = 0;
    int caller = 0;
    int callerP1 = 0;
    int callerP2 = 0;
};
void writeImageMapNode(AppFileWriter& w, const ImageMapNodeFixture& node);

// An area entry: the node index, then the area record.
struct ImageMapAreaFixture {
    int node = 0;
    int width = 100;
    int height = 100;
    int style = 1;
    int show = 1;
    std::optional<QString> text = {};
    int image = -1;
    ActionFixture action = {};
};
void writeImageMapArea(AppFileWriter& w, const ImageMapAreaFixture& area);

// A step entry: the node index, then the step record.
struct ImageMapStepFixture {
    int node = 0;
    int stop = 0;
    int style = 1;
    int shading = 0;
};

struct ImageMapRouteFixture {
    int style = 0;
    int shading = 0;
    std::vector<ImageMapStepFixture> steps = {};
    std::optional<int> stepCount = {};
};
void writeImageMapRoute(AppFileWriter& w, const ImageMapRouteFixture& route);

// An image-map record after its kind code.
struct ImageMapSectionFixture {
    SectionFixture section = {};
    int image = -1;
    int width = 100; // hundredths of a screen width
    int navigation = 0;
    std::vector<ImageMapNodeFixture> nodes = {};
    std::optional<int> nodeCount = {};
    std::vector<ImageMapAreaFixture> areas = {};
    std::optional<int> areaCount = {};
    std::vector<ImageMapRouteFixture> routes = {};
    std::optional<int> routeCount = {};
};
void writeImageMapSection(AppFileWriter& w, const ImageMapSectionFixture& map);

SectionRecord record(const ImageMapSectionFixture& f);

} // namespace testsupport
