#pragma once

#include "Model/Shading/ShadingType.h"
#include "Platform/UI/Color.h"
#include "Protocols/Decodable.h"

#include <QString>
#include <memory>
#include <optional>

namespace player {

// A fill, referred to everywhere by its position in the shading table.
// Shadings don't change once read and are shared between threads.
class Shading : public Decodable {
public:
    // The fill's representative colour (text and border colours are taken from it).
    virtual std::optional<platform::Color> color() const { return std::nullopt; }
    // "#RRGGBBAA", or empty without a colour.
    QString colorHexString() const;
    // A plain shading has no payload.
    bool decode(BinaryReader& reader) override { return true; }
};

// Every fill but an image: nothing, one colour or a two-colour linear gradient.
class GradientShading : public Shading {
public:
    GradientShading(ShadingType type, std::optional<platform::Color> startColor,
                    std::optional<platform::Color> endColor);
    // Reads the colours that the type carries; kept whatever decode said.
    static std::shared_ptr<GradientShading> make(BinaryReader& reader, ShadingType type);

    std::optional<platform::Color> color() const override { return startColor; }
    bool decode(BinaryReader& reader) override;

    ShadingType shadingType = ShadingType::fillTransparent;
    std::optional<platform::Color> startColor;
    std::optional<platform::Color> endColor;
};

// An image fill: no payload in the file, paints nothing.
class ImageShading : public Shading {
public:
    static std::shared_ptr<ImageShading> make(BinaryReader& reader);
};

// A colour stored as A, R, G, B bytes.
platform::Color readColor(BinaryReader& reader);

} // namespace player
