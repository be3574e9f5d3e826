/*
 * Maps each font size class to its name in the app file and back, and to the fraction of the
 * screen diagonal it takes as point size. fontSizeFromRawValue compares against rawValue, so each
 * name is written only once.
 */
#include "Model/Resource/FontSize.h"

#include "Constants/Constants.h"

namespace player {

std::optional<FontSize> fontSizeFromRawValue(const QString& raw)
{
    for (FontSize size : {FontSize::tiny, FontSize::small, FontSize::medium, FontSize::big, FontSize::gigant})
        if (raw == rawValue(size))
            return size;
    return std::nullopt;
}

QString rawValue(FontSize size)
{
    switch (size) {
    case FontSize::tiny: return QStringLiteral("tiny");
    case FontSize::small: return QStringLiteral("small");
    case FontSize::medium: return QStringLiteral("medium");
    case FontSize::big: return QStringLiteral("big");
    case FontSize::gigant: return QStringLiteral("gigant");
    }
    // Reached only for a value outside the five cases. Such a value is named "medium", and
    // diagonalFraction below also falls back to medium.
    return QStringLiteral("medium");
}

float diagonalFraction(FontSize size)
{
    switch (size) {
    case FontSize::tiny: return Constants::FontSizes::tiny;
    case FontSize::small: return Constants::FontSizes::small;
    case FontSize::medium: return Constants::FontSizes::medium;
    case FontSize::big: return Constants::FontSizes::big;
    case FontSize::gigant: return Constants::FontSizes::gigant;
    }
    return Constants::FontSizes::medium;
}

} // namespace player
