/*
 * Decodes a news-feed section: the common record, an optional six-entry style override, then the
 * feed address, a preload flag, what a tapped item shows and two texts. The app-wide default style
 * is guarded by a mutex. Each section starts from a copy of it, and override entries of 255 take
 * the default's field.
 */
#include "Model/Section/RSSFeedSection.h"

#include "Model/Section/StyleEntries.h"
#include "Utils/BinaryReader.h"

#include <mutex>

namespace player {

namespace {
std::mutex defaultStyleMutex;
RSSFeedSectionStyle defaultStyleValue;
} // namespace

FeedContentType feedContentTypeFromRawValue(int raw)
{
    // Only 1 means link; 0, 2 or any other value reads as description.
    return raw == 1 ? FeedContentType::link : FeedContentType::description;
}

RSSFeedSectionStyle RSSFeedSectionStyle::read(BinaryReader& reader, const RSSFeedSectionStyle& defaults)
{
    using StyleEntries::entry;
    using StyleEntries::fontEntry;
    RSSFeedSectionStyle style;
    style.titleFontResource = fontEntry(reader, defaults.titleFontResource);
    style.titleFontShading = entry(reader, defaults.titleFontShading);
    style.contentFontResource = fontEntry(reader, defaults.contentFontResource);
    style.contentFontShading = entry(reader, defaults.contentFontShading);
    style.activeButtonFontShading = entry(reader, defaults.activeButtonFontShading);
    style.activeFontShading = entry(reader, defaults.activeFontShading);
    return style;
}

RSSFeedSection::RSSFeedSection(int sectionId)
    : Section(sectionId)
    , rssFeedOverridenStyle(rssFeedDefaultStyle())
{
    sectionType = SectionType::rssReader;
}

RSSFeedSectionStyle RSSFeedSection::rssFeedDefaultStyle()
{
    std::lock_guard lock(defaultStyleMutex);
    return defaultStyleValue;
}

void RSSFeedSection::setRssFeedDefaultStyle(const RSSFeedSectionStyle& style)
{
    std::lock_guard lock(defaultStyleMutex);
    defaultStyleValue = style;
}

bool RSSFeedSection::decodeStyleEntries(BinaryReader& reader, int count)
{
    // Any count but six is logged and its bytes skipped, leaving the section's style at the copied
    // default.
    if (count != RSSFeedSectionStyle::entryCount)
        return skipMismatchedStyleEntries(reader, count, QStringLiteral("feed"));
    // Checked before reading, so a short file leaves the style untouched and the skip reports the
    // failure.
    if (!StyleEntries::available(reader, count))
        return skipStyleEntries(reader, count);
    rssFeedOverridenStyle = RSSFeedSectionStyle::read(reader, rssFeedDefaultStyle());
    return true;
}

bool RSSFeedSection::decode(BinaryReader& reader)
{
    if (!Section::decode(reader))
        return false;
    if (auto url = reader.readString())
        feedResource = FeedResource::fromUrlString(*url);
    // Only byte 1 turns preload on.
    preload = reader.readByte() == 1;
    contentType = feedContentTypeFromRawValue(reader.readByte());
    placeholderText = reader.readString();
    loadingText = reader.readString();
    return true;
}

} // namespace player
