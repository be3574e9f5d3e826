#pragma once

#include <QImage>
#include <QString>
#include <optional>
#include <vector>

namespace player {

struct ImageAsset {
    QString name;

    // Stops the program when the catalogue lacks the image.
    QImage image() const;
};

struct ColorAsset {
    QString name;
};

// The image of that name in the program's own catalogue; absent when missing.
std::optional<QImage> imageForAsset(const ImageAsset& asset);

namespace Asset {

inline const ImageAsset buyLogoLarge{QStringLiteral("buy-logo-large")};
inline const ImageAsset interstitialClose{QStringLiteral("interstitial_close")};
inline const ImageAsset targetArea{QStringLiteral("target_area")};

// The catalogue holds no colours.
inline const std::vector<ColorAsset> allColors{};
inline const std::vector<ImageAsset> allImages{buyLogoLarge, interstitialClose, targetArea};
inline const std::vector<ImageAsset>& allValues = allImages;

} // namespace Asset

} // namespace player
