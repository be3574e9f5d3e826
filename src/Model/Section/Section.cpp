/*
 * Decodes the common record that opens every section and holds the app-wide default section style.
 * decode reads the fields in a fixed order, and subclasses call it first and then read their own
 * fields. The style entries go through the virtual decodeStyleEntries, so a subclass with a style
 * reads them in place while the base only skips them.
 */
#include "Model/Section/Section.h"

#include "Managers/BarManager.h"
#include "Model/Element/ImageElement.h"
#include "Model/Config/Config.h"
#include "Model/Header/Header.h"
#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"
#include "Utils/ModelArena.h"

#include <mutex>

namespace player {

namespace {
std::mutex defaultStyleMutex;
std::optional<SectionStyle> defaultStyleValue;
} // namespace

Section::Section(int sectionId)
    : sectionId(sectionId)
{
}

std::optional<SectionStyle> Section::defaultStyle()
{
    std::lock_guard lock(defaultStyleMutex);
    return defaultStyleValue;
}

void Section::setDefaultStyle(const std::optional<SectionStyle>& style)
{
    std::lock_guard lock(defaultStyleMutex);
    defaultStyleValue = style;
}

bool Section::decode(BinaryReader& reader)
{
    // Any byte but 1 sets the anchor.
    anchor = reader.readUnsignedByte() != 1;
    orientation = sectionOrientationFromRawValue(reader.readUnsignedByte()).value_or(SectionOrientation::portrait);

    SectionActions buttons;
    const bool buttonsRead = buttons.decode(reader);
    // Sections without buttons share the single none record; the result is stored even when
    // decoding failed, before the failure is reported.
    sectionActions = buttons.leftActions.empty() && buttons.rightActions.empty()
        ? SectionActions::none()
        : makeRecord<SectionActions>(std::move(buttons));
    if (!buttonsRead) {
        LOG_ERROR(QStringLiteral("Invalid section button position."));
        return false;
    }

    const int timerHigh = reader.readUnsignedByte();
    // A high byte of 255 means no timer, and nothing more is read. Otherwise the two bytes are
    // milliseconds, so 3 and 232 give 1000, stored as 1.0 second.
    if (timerHigh != 255) {
        const int timerLow = reader.readUnsignedByte();
        timerTime = float(timerHigh * 256 + timerLow) / 1000.0f;
        timerAction = Action::make(reader);
    }

    const int background = reader.readUnsignedByte();
    if (background == 255) {
        auto style = defaultStyle();
        // 255 takes the default style's background, or -1 when no default has been read yet.
        backgroundShading = style ? style->backgroundShading : -1;
    } else {
        backgroundShading = background;
    }

    const int styleCount = reader.readUnsignedByte();
    if (styleCount > 0 && !decodeStyleEntries(reader, styleCount))
        return false;

    if (reader.readUnsignedByte() > 0)
        header = Header::make(reader);

    const int barCount = reader.readByte();
    for (int i = 0; i < barCount; ++i) {
        auto name = reader.readString();
        auto alignment = verticalAlignmentFromRawValue(reader.readByte());
        // A bad alignment drops only this bar; its name is already read, so the next bar stays in
        // step.
        if (!alignment) {
            LOG_ERROR(QStringLiteral("Invalid bar alignment."));
            continue;
        }
        auto bar = name ? BarManager::sharedInstance().bar(*name) : nullptr;
        // An unknown or missing bar name fails the whole record.
        if (!bar) {
            LOG_ERROR(QStringLiteral("Unknown bar: ") + name.value_or(QString()));
            return false;
        }
        (*alignment == VerticalAlignment::top ? topBars : bottomBars).push_back(bar);
    }

    const int imageCount = reader.readByte();
    imageElements.reserve(reader.reservable(imageCount));
    for (int i = 0; i < imageCount; ++i)
        imageElements.push_back(Element::make<ImageElement>(reader));

    // Ads show only when the byte is 1 and the app config allows them.
    showAds = reader.readByte() == 1 && Config::hasAds();
    return true;
}

bool Section::decodeStyleEntries(BinaryReader& reader, int count)
{
    return skipStyleEntries(reader, count);
}

bool Section::skipStyleEntries(BinaryReader& reader, int count)
{
    try {
        // skipBytes reports failure by throwing, so its error is caught here and turned into
        // false.
        reader.skipBytes(count);
    } catch (BinaryReaderError error) {
        LOG_ERROR(QStringLiteral("Could not skip the section's style entries: ") + describe(error));
        return false;
    }
    return true;
}

bool Section::skipMismatchedStyleEntries(BinaryReader& reader, int count, const QString& kind)
{
    LOG_ERROR(QStringLiteral("Unexpected number of style entries for %1: %2.").arg(kind).arg(count));
    return skipStyleEntries(reader, count);
}

std::shared_ptr<Section> Section::copy() const
{
    // The copy starts with id -1 and takes no subclass fields; its shared pointers and lists point
    // at the same objects.
    auto section = std::make_shared<Section>();
    section->sectionType = sectionType;
    section->sectionName = sectionName;
    section->anchor = anchor;
    section->orientation = orientation;
    section->timerTime = timerTime;
    section->timerAction = timerAction;
    section->backgroundShading = backgroundShading;
    section->showAds = showAds;
    section->header = header;
    section->imageElements = imageElements;
    section->sectionActions = sectionActions;
    section->topBars = topBars;
    section->bottomBars = bottomBars;
    return section;
}

bool Section::isSplash() const
{
    // A timer counts as a splash only with a positive time and an action that opens a section.
    return timerAction && timerAction->actionType == ActionType::section && timerTime > 0;
}

} // namespace player
