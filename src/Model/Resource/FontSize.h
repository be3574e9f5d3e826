#pragma once

#include <QString>
#include <optional>

namespace player {

// The size classes of a font resource, by their names in the app file.
enum class FontSize { tiny, small, medium, big, gigant };

// Exact, case-sensitive match of "tiny", "small", "medium", "big", "gigant".
std::optional<FontSize> fontSizeFromRawValue(const QString& raw);
QString rawValue(FontSize size);
// The fraction of the screen diagonal the class takes as point size.
float diagonalFraction(FontSize size);

} // namespace player
