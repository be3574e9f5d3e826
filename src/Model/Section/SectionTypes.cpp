/*
 * Turns the raw section kind and orientation codes of the file into enums, and turns a kind back
 * into a readable name. Codes outside the known sets give no value instead of being cast blindly.
 */
#include "Model/Section/SectionTypes.h"

namespace player {

std::optional<SectionType> sectionTypeFromRawValue(int raw)
{
    // The kind codes leave gaps. For example, raw 8 or raw 20 gives none, while raw 50 gives
    // `custom`.
    if ((raw >= 1 && raw <= 7) || (raw >= 9 && raw <= 15) || raw == 50)
        return static_cast<SectionType>(raw);
    return std::nullopt;
}

QString caseName(SectionType type)
{
    switch (type) {
    case SectionType::splash: return QStringLiteral("splash");
    case SectionType::menu: return QStringLiteral("menu");
    case SectionType::info: return QStringLiteral("info");
    case SectionType::mapBitmap: return QStringLiteral("mapBitmap");
    case SectionType::table: return QStringLiteral("table");
    case SectionType::calendar: return QStringLiteral("calendar");
    case SectionType::mapInnerVector: return QStringLiteral("mapInnerVector");
    case SectionType::rssReader: return QStringLiteral("rssReader");
    case SectionType::mapOnline: return QStringLiteral("mapOnline");
    case SectionType::dataView: return QStringLiteral("dataView");
    case SectionType::web: return QStringLiteral("web");
    case SectionType::arCamera: return QStringLiteral("arCamera");
    case SectionType::video: return QStringLiteral("video");
    case SectionType::shop: return QStringLiteral("shop");
    case SectionType::custom: return QStringLiteral("custom");
    }
    // Reached only by a value that no case names, such as a cast of 8, which prints as "8".
    return QString::number(static_cast<int>(type));
}

std::optional<SectionOrientation> sectionOrientationFromRawValue(int raw)
{
    // Only 0, 1 and 2 are orientations. For example, raw 3 or raw -1 gives none.
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<SectionOrientation>(raw);
}

} // namespace player
