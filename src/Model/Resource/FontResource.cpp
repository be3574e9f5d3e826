/*
 * Reads and writes a font's family and size-class texts under mutex_. It turns the size class into
 * a point size proportional to a screen's diagonal, and registers a family's bundled TrueType file
 * with Qt's font database.
 */
#include "Model/Resource/FontResource.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"
#include "Utils/ContainedPath.h"

#include <QFile>
#include <QFontDatabase>
#include <cmath>
#include <cstdio>

namespace player {

std::shared_ptr<FontResource> FontResource::make(BinaryReader& reader)
{
    auto resource = std::make_shared<FontResource>();
    resource->decode(reader);
    return resource;
}

std::shared_ptr<FontResource> FontResource::fromFamily(const QString& fontFamily, const QString& size)
{
    auto resource = std::make_shared<FontResource>();
    resource->setFontFamily(fontFamily);
    resource->setFontSize(size);
    return resource;
}

// Reads the common prefix first, and leaves both fields untouched if that fails. The two strings
// are read before the lock is taken and then stored together, so no reader sees one new field
// beside an old one.
bool FontResource::decode(BinaryReader& reader)
{
    if (!Resource::decode(reader))
        return false;
    auto family = reader.readString();
    auto size = reader.readString();
    std::lock_guard lock(mutex_);
    fontFamily_ = family;
    fontSize_ = size;
    return true;
}

std::optional<QString> FontResource::fontFamily() const
{
    std::lock_guard lock(mutex_);
    return fontFamily_;
}

void FontResource::setFontFamily(const std::optional<QString>& family)
{
    std::lock_guard lock(mutex_);
    fontFamily_ = family;
}

std::optional<QString> FontResource::fontSize() const
{
    std::lock_guard lock(mutex_);
    return fontSize_;
}

void FontResource::setFontSize(const std::optional<QString>& size)
{
    std::lock_guard lock(mutex_);
    fontSize_ = size;
}

// A 300 by 400 screen has a diagonal of 500, giving 500 times diagonalFraction(size), rounded to a
// whole point. An absent or unknown name counts as medium.
float FontResource::pointSize(const std::optional<QString>& fontSize, const QSizeF& bounds)
{
    const float w = float(bounds.width());
    const float h = float(bounds.height());
    const float diagonal = std::sqrt(h * h + w * w);
    const FontSize size = fontSizeFromRawValue(fontSize.value_or(QStringLiteral("medium"))).value_or(FontSize::medium);
    return std::roundf(diagonal * diagonalFraction(size));
}

float FontResource::systemFontSize() const
{
    return pointSize(fontSize(), platform::Screen::main().bounds());
}

platform::Font FontResource::systemFont() const
{
    return platform::Font::systemFont(systemFontSize());
}

// Only a family that passes isContainedName is looked up, as "<family>.ttf" in the PlovantaData
// folder. A missing file fails silently, an unreadable one is logged, and a font the database
// rejects is printed to stdout.
bool FontResource::registerFamilyFont() const
{
    const auto family = fontFamily();
    if (!family || !isContainedName(*family))
        return false;
    auto path = platform::Bundle::main().pathForResource(*family, QStringLiteral("ttf"), QStringLiteral("PlovantaData"));
    if (!path)
        return false;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR(QStringLiteral("Could not load the font: ") + family.value_or(QStringLiteral("-")));
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (QFontDatabase::addApplicationFontFromData(bytes) < 0) {
        std::fprintf(stdout, "%s\n", qPrintable(QStringLiteral("The font could not be registered: ") + *family));
        return false;
    }
    return true;
}

} // namespace player
