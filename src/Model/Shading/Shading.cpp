/*
 * Reads the fill records. A raw type picks the fill kind, and each gradient kind reads as many A,
 * R, G, B colours as it needs. `make` builds a shared shading and decodes its payload into it.
 * `color` supplies the representative colour that `colorHexString` formats.
 */
#include "Model/Shading/Shading.h"

#include "Utils/BinaryReader.h"

namespace player {

namespace ShadingTypes {
std::optional<ShadingType> fromRawValue(int raw)
{
    // Accepts 0 through 7 (`fillImage`). For example, 8 gives none.
    if (raw < 0 || raw > int(ShadingType::fillImage))
        return std::nullopt;
    return static_cast<ShadingType>(raw);
}
} // namespace ShadingTypes

platform::Color readColor(BinaryReader& reader)
{
    // Each byte is scaled to 0–1. For example, 255 gives 1.0 and 128 gives about 0.502, with alpha
    // read first.
    const double a = reader.readUnsignedByte() / 255.0;
    const double r = reader.readUnsignedByte() / 255.0;
    const double g = reader.readUnsignedByte() / 255.0;
    const double b = reader.readUnsignedByte() / 255.0;
    return platform::Color(r, g, b, a);
}

QString Shading::colorHexString() const
{
    auto c = color();
    return c ? c->hexString(true) : QString();
}

GradientShading::GradientShading(ShadingType type, std::optional<platform::Color> start,
                                 std::optional<platform::Color> end)
    : shadingType(type)
    , startColor(start)
    , endColor(end)
{
}

std::shared_ptr<GradientShading> GradientShading::make(BinaryReader& reader, ShadingType type)
{
    // Both colours start empty, so kinds with no payload keep no colour.
    auto shading = std::make_shared<GradientShading>(type, std::nullopt, std::nullopt);
    shading->decode(reader);
    return shading;
}

bool GradientShading::decode(BinaryReader& reader)
{
    if (!Shading::decode(reader))
        return false;
    switch (shadingType) {
    // A solid fill carries one colour, which becomes `startColor` and so the representative
    // colour.
    case ShadingType::fillSolid:
        startColor = readColor(reader);
        break;
    // Each of the four gradient directions carries a start colour followed by an end colour.
    case ShadingType::fillDegreeUpDown:
    case ShadingType::fillDegreeDownUp:
    case ShadingType::fillDegreeLeftRight:
    case ShadingType::fillDegreeRightLeft:
        startColor = readColor(reader);
        endColor = readColor(reader);
        break;
    // These kinds read no bytes, so the reader's offset stays where it was.
    case ShadingType::fillTransparent:
    case ShadingType::fillButtonHighlight:
    case ShadingType::fillImage:
        break;
    }
    return true;
}

std::shared_ptr<ImageShading> ImageShading::make(BinaryReader& reader)
{
    auto shading = std::make_shared<ImageShading>();
    // An image fill decodes through the base, which reads nothing.
    shading->decode(reader);
    return shading;
}

} // namespace player
