#pragma once

#include "Model/Resource/FeedResource.h"
#include "Model/Section/Section.h"

#include <memory>
#include <optional>

namespace player {

// What a tap on a feed item shows.
enum class FeedContentType { description = 0, link = 1 };

// Unknown raw values read as description.
FeedContentType feedContentTypeFromRawValue(int raw);

// The fonts and colours of a feed list: fonts are resource positions kept only
// when they name a font, shadings positions in the shading table (-1: none).
struct RSSFeedSectionStyle {
    int titleFontResource = -1;
    int titleFontShading = -1;
    int contentFontResource = -1;
    int contentFontShading = -1;
    int activeButtonFontShading = -1;
    int activeFontShading = -1;

    bool operator==(const RSSFeedSectionStyle&) const = default;

    static constexpr int entryCount = 6;
    // Reads the six entries, 255 taking the field of `defaults`.
    static RSSFeedSectionStyle read(BinaryReader& reader, const RSSFeedSectionStyle& defaults);
};

// A section that lists the items of one news feed.
class RSSFeedSection : public Section {
public:
    // Starts from a copy of the current default style.
    explicit RSSFeedSection(int sectionId);

    // The common record, then address, preload flag, content type and two
    // texts. False when the common record fails.
    bool decode(BinaryReader& reader) override;

    static RSSFeedSectionStyle rssFeedDefaultStyle();
    static void setRssFeedDefaultStyle(const RSSFeedSectionStyle& style);

    RSSFeedSectionStyle rssFeedOverridenStyle;
    // None when the record gives no address.
    std::shared_ptr<FeedResource> feedResource;
    bool preload = false;
    FeedContentType contentType = FeedContentType::description;
    std::optional<QString> placeholderText;
    std::optional<QString> loadingText;

protected:
    bool decodeStyleEntries(BinaryReader& reader, int count) override;
};

} // namespace player
