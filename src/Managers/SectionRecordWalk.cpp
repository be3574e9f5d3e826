/*
 * Checks section records of the walked kinds by stepping over their bytes instead of building
 * sections, so loading allocates no section for them. walk() dispatches on the kind and returns
 * whether the kind builds a section and whether its bytes were well formed. It returns nullopt for
 * the other kinds, which the caller checks by building instead. Values are read and thrown away,
 * but two load-time effects are kept: location use is reported through LocationUsage, and bar
 * names are confirmed with BarManager. knownBars carries the confirmed bar names from one record
 * to the next.
 */
#include "Managers/SectionRecordWalk.h"

#include "Managers/BarManager.h"
#include "Model/Action/ActionType.h"
#include "Model/Element/ContainerElement.h"
#include "Model/Element/ElementTypes.h"
#include "Model/Element/HtmlElement.h"
#include "Model/Section/Section.h"
#include "Platform/Foundation/Logger.h"
#include "Utils/BinaryReader.h"
#include "Utils/LocationUsage.h"

#include <string_view>

namespace player::SectionKinds {

namespace {

// Each function below mirrors a decoder field by field; a change to a
// record's layout must be made in both, and the walk tests compare the two.

// Whether a string the decoder would read names the device position: only a
// string that decodes does.
bool mentionsLocation(QByteArrayView bytes)
{
    // The byte search runs first, and the UTF-8 decode runs only when the token is present. Bytes
    // containing "{location}" that are not valid UTF-8 count as no mention.
    return std::string_view(bytes.data(), size_t(bytes.size())).find("{location}") != std::string_view::npos
           && decodeUtf8(bytes.data(), bytes.size());
}

void walkAction(BinaryReader& reader)
{
    // An unknown code maps to undefined and, like undefined itself, ends the action with no
    // further bytes.
    const auto type = ActionTypes::fromRawValue(reader.readUnsignedByte()).value_or(ActionType::undefined);
    if (type == ActionType::undefined)
        return;
    bool usesLocation = type == ActionType::myLocation || type == ActionType::route;
    // hasParameter is tested first, so the parameter string is consumed only for action types that
    // have one.
    if (ActionTypes::hasParameter(type) && mentionsLocation(reader.skipStringBytes()))
        usesLocation = true;
    if (usesLocation)
        LocationUsage::post(QStringLiteral("action parameter"));
}

// The header is a string, an action, two bytes, two more bytes only when contentAlignment is set,
// then two shorts.
void walkElementHeader(BinaryReader& reader, bool contentAlignment)
{
    reader.skipString();
    walkAction(reader);
    reader.readUnsignedByte();
    reader.readUnsignedByte();
    if (contentAlignment) {
        reader.readUnsignedByte();
        reader.readUnsignedByte();
    }
    reader.readShort();
    reader.readShort();
}

void walkImage(BinaryReader& reader)
{
    walkElementHeader(reader, false);
    reader.readUnsignedByte();
    reader.skipString();
    reader.readInt();
}

void walkText(BinaryReader& reader)
{
    walkElementHeader(reader, true);
    reader.readByte();
    reader.skipString();
    reader.readInt();
    reader.readByte();
    reader.readShort();
    reader.skipString();
    reader.readByte();
    reader.readByte();
}

bool walkHtml(BinaryReader& reader)
{
    walkElementHeader(reader, false);
    const int raw = reader.readByte();
    // A resource source is a short; any other source byte is followed by a string.
    // HtmlElement::skipTail reads the rest and decides the result.
    if (raw == int(HTMLSourceType::resource))
        reader.readShort();
    else
        reader.skipString();
    return HtmlElement::skipTail(reader);
}

bool walkElement(BinaryReader& reader, ElementType type, int depth);

// `columns`: a row, whose children are columns without a kind byte.
bool walkContainer(BinaryReader& reader, int depth, bool columns)
{
    // depth is 1 for an info section's root container and grows by one per level. Past
    // ContainerElement::maxTreeDepth the record fails instead of recursing further.
    if (depth > ContainerElement::maxTreeDepth) {
        LOG_ERROR(QStringLiteral("Element tree nested too deeply."));
        return false;
    }
    walkElementHeader(reader, true);
    const int count = reader.readUnsignedByte();
    for (int i = 0; i < count; ++i) {
        // Children of a row have no kind byte and are read as containers; a button child fails the
        // record.
        const std::optional<ElementType> type =
            columns ? ElementType::container : elementTypeFromRawValue(reader.readUnsignedByte());
        if (!type || *type == ElementType::button) {
            LOG_ERROR(QStringLiteral("Element type not recognized."));
            return false;
        }
        // Overrun is checked after every child, so a truncated tree stops at the first child that
        // ran past the end.
        if (!walkElement(reader, *type, depth + 1) || reader.overran())
            return false;
    }
    return true;
}

bool walkElement(BinaryReader& reader, ElementType type, int depth)
{
    switch (type) {
    case ElementType::image:
        walkImage(reader);
        return true;
    case ElementType::text:
        walkText(reader);
        return true;
    case ElementType::calculator:
        walkText(reader);
        reader.readByte();
        reader.skipString();
        return true;
    case ElementType::textfield:
        walkElementHeader(reader, true);
        reader.readByte();
        reader.skipString();
        reader.readInt();
        reader.skipString();
        for (int i = 0; i < 7; ++i)
            reader.readByte();
        return true;
    case ElementType::line:
        walkElementHeader(reader, false);
        reader.readShort();
        reader.readByte();
        return true;
    case ElementType::container:
        return walkContainer(reader, depth, false);
    case ElementType::row:
        return walkContainer(reader, depth, true);
    case ElementType::html:
        return walkHtml(reader);
    case ElementType::switcher:
        if (!walkContainer(reader, depth, false))
            return false;
        reader.skipString();
        reader.skipString();
        reader.readByte();
        return true;
    case ElementType::paypalCheckout:
        walkElementHeader(reader, false);
        return true;
    case ElementType::video:
        walkElementHeader(reader, false);
        reader.readByte();
        reader.skipString();
        reader.readInt();
        reader.readByte();
        reader.skipString();
        reader.readByte();
        reader.readByte();
        reader.readByte();
        return true;
    case ElementType::none:
    case ElementType::hr:
    case ElementType::combobox:
    case ElementType::infobutton:
    case ElementType::button:
    case ElementType::table:
    case ElementType::popup:
    case ElementType::bar:
        break;
    }
    // Kinds in the last group have no walked layout, so reaching one fails the record.
    LOG_ERROR(QStringLiteral("Element type ") + caseName(type) + QStringLiteral(" not implemented yet."));
    return false;
}

// The fields every kind reads first, for a kind that keeps no style of its own.
bool walkCommonFields(BinaryReader& reader, KnownBars& knownBars)
{
    reader.readUnsignedByte();
    reader.readUnsignedByte();

    // Signed byte, so a negative count reads no actions. Each action is a position that must be 0
    // or 1, a byte, then the action itself.
    const int actionCount = reader.readByte();
    for (int i = 0; i < actionCount; ++i) {
        const int position = reader.readByte();
        if (position != 0 && position != 1) {
            LOG_ERROR(QStringLiteral("Invalid section button position."));
            return false;
        }
        reader.readUnsignedByte();
        walkAction(reader);
    }

    // A first byte of 255 means there is no optional action; any other value is followed by one
    // more byte and an action.
    if (reader.readUnsignedByte() != 255) {
        reader.readUnsignedByte();
        walkAction(reader);
    }
    reader.readUnsignedByte();

    const int styleCount = reader.readUnsignedByte();
    if (styleCount > 0 && !Section::skipStyleEntries(reader, styleCount))
        return false;

    if (reader.readUnsignedByte() > 0) {
        reader.readShort();
        const int titleType = reader.readByte();
        // Title type 1 carries a short and 2 a string. Any positive type, including others, is
        // followed by four bytes.
        if (titleType > 0) {
            if (titleType == 1)
                reader.readShort();
            else if (titleType == 2)
                reader.skipString();
            for (int i = 0; i < 4; ++i)
                reader.readByte();
        }
    }

    const int barCount = reader.readByte();
    for (int i = 0; i < barCount; ++i) {
        const QByteArrayView bytes = reader.skipStringBytes();
        // A bar with an invalid alignment is logged and skipped, but the record goes on.
        if (!verticalAlignmentFromRawValue(reader.readByte())) {
            LOG_ERROR(QStringLiteral("Invalid bar alignment."));
            continue;
        }
        // knownBars is keyed by the raw name bytes, so a repeated name skips both decoding and the
        // BarManager lookup.
        if (knownBars.contains(bytes))
            continue;
        // No bytes: an absent name, as readString() reads it.
        const auto name = bytes.isEmpty() ? std::nullopt : decodeUtf8(bytes.data(), bytes.size());
        // A name that does not decode, or that BarManager doesn't know, fails the record.
        if (!name || !BarManager::sharedInstance().bar(*name)) {
            LOG_ERROR(QStringLiteral("Unknown bar: ") + name.value_or(QString()));
            return false;
        }
        knownBars.add(bytes);
    }

    const int imageCount = reader.readByte();
    for (int i = 0; i < imageCount; ++i)
        walkImage(reader);

    reader.readByte();
    return true;
}

bool walkWeb(BinaryReader& reader, KnownBars& knownBars)
{
    if (!walkCommonFields(reader, knownBars))
        return false;
    // Location use counts only when the first string after the common fields mentions it.
    if (mentionsLocation(reader.skipStringBytes()))
        LocationUsage::post(QStringLiteral("web section"));
    reader.skipString();
    reader.readByte();
    reader.readByte();
    reader.readByte();
    return true;
}

bool walkVideo(BinaryReader& reader, KnownBars& knownBars)
{
    if (!walkCommonFields(reader, knownBars))
        return false;
    walkAction(reader);
    reader.readByte();
    reader.readByte();
    reader.readShort();
    reader.readByte();
    return true;
}

} // namespace

// Kinds that build nothing read no bytes and succeed. Info is the common fields followed by a root
// container at depth 1, and the second walk runs only if the first succeeds.
std::optional<WalkedRecord> walk(BinaryReader& reader, SectionType type, KnownBars& knownBars)
{
    switch (type) {
    case SectionType::splash:
    case SectionType::table:
    case SectionType::mapInnerVector:
    case SectionType::custom:
        return WalkedRecord{false, true};
    case SectionType::info:
        return WalkedRecord{true, walkCommonFields(reader, knownBars) && walkContainer(reader, 1, false)};
    case SectionType::web:
        return WalkedRecord{true, walkWeb(reader, knownBars)};
    case SectionType::video:
        return WalkedRecord{true, walkVideo(reader, knownBars)};
    default:
        return std::nullopt;
    }
}

} // namespace player::SectionKinds
