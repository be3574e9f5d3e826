#pragma once

#include <QString>
#include <optional>

namespace player {

// The kind code of a record of the section table.
enum class SectionType {
    splash = 1,
    menu = 2,
    info = 3,
    mapBitmap = 4,
    table = 5,
    calendar = 6,
    mapInnerVector = 7,
    rssReader = 9,
    mapOnline = 10,
    dataView = 11,
    web = 12,
    arCamera = 13,
    video = 14,
    shop = 15,
    custom = 50,
};

std::optional<SectionType> sectionTypeFromRawValue(int raw);
QString caseName(SectionType type);

// `automatic` is the file's "auto" (2), a keyword here.
enum class SectionOrientation { portrait = 0, landscape = 1, automatic = 2 };

std::optional<SectionOrientation> sectionOrientationFromRawValue(int raw);

} // namespace player
