#pragma once

#include "support/ActionWriter.h"
#include "support/AppFileWriter.h"
#include "support/SectionWriter.h"

#include <vector>

namespace testsupport {

// The two caller parameters follow any caller byte but 0 and 1.
struct OnlineMapPlaceFixture {
    int item = 0;
    int caller = 0;
    int callerP1 = 0;
    int callerP2 = 0;
    ActionFixture action = {};
};
void writeOnlineMapPlace(AppFileWriter& w, const OnlineMapPlaceFixture& place);

struct OnlineMapBlockFixture {
    int collection = -1;
    int unused = 0;
    std::vector<OnlineMapPlaceFixture> places = {};
};

struct OnlineMapNodeFixture {
    float latitude = 0;
    float longitude = 0;
    int caller = 0;
    int callerP1 = 0;
    int callerP2 = 0;
};
void writeOnlineMapNode(AppFileWriter& w, const OnlineMapNodeFixture& node);

// A step entry: the node index, then the step record.
struct OnlineMapStepFixture {
    int node = 0;
    int stop = 0;
    int style = 1;
    int shading = 0;
};

struct OnlineMapRouteFixture {
    int style = 1;
    int shading = 0;
    std::vector<OnlineMapStepFixture> steps = {};
    std::optional<int> stepCount = {};
};
void writeOnlineMapRoute(AppFileWriter& w, const OnlineMapRouteFixture& route);

// An online map record after its kind code.
struct OnlineMapSectionFixture {
    SectionFixture section = {};
    int zoomByte = 13; // the zoom plus one
    int mapType = 0;
    float lat0 = 0;
    float long0 = 0;
    int unused = 0;
    std::vector<OnlineMapBlockFixture> blocks = {};
    std::vector<OnlineMapNodeFixture> nodes = {};
    std::optional<int> nodeCount = {};
    std::vector<OnlineMapRouteFixture> routes = {};
    std::optional<int> routeCount = {};
};
void writeOnlineMapSection(AppFileWriter& w, const OnlineMapSectionFixture& map);

// An AR camera record after its kind code. The alignment and width are
// written only when `withImageFields` (the image must name an image resource).
struct ARCameraSectionFixture {
    SectionFixture section = {};
    int rotation = 0;
    int zooming = 0;
    int movement = 0;
    int photo = 0;
    int image = -1;
    bool withImageFields = false;
    int horizontal = 0;
    int vertical = 0;
    int perWidth = 100;
};
void writeARCameraSection(AppFileWriter& w, const ARCameraSectionFixture& camera);

SectionRecord record(const OnlineMapSectionFixture& f);
SectionRecord record(const ARCameraSectionFixture& f);

} // namespace testsupport
