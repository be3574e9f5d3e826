/*
 * Checks Header::make, which reads a section header's image resource and title type. Then,
 * depending on the type, it reads a title resource, a title string or nothing, and for positive
 * types the font size, x axis, title colour and alignment. Each case is followed by a 0x7F byte,
 * so the offset check and the final read show that the header consumed exactly its own bytes.
 */
#include "Model/Header/Header.h"
#include "Utils/BinaryReader.h"
#include "support/SectionWriter.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

TEST(HeaderTest, TitleKinds)
{
    struct Case {
        const char* name;
        AppFileWriter bytes;
        int image;
        int titleType;
        std::optional<QString> title;
        int titleResource;
        HorizontalAlignment alignment;
        int fontSize;
        qint64 consumed;
    };
    // Writes a header from the fixture, followed by a marker byte that Header::make must leave
    // unread.
    auto bytesOf = [](const HeaderFixture& f) {
        AppFileWriter w;
        writeSectionHeader(w, f);
        w.u8(0x7F); // the next record
        return w;
    };
    // Builds raw bytes from hex text, for headers written without the fixture writer.
    auto hex = [](const char* h) {
        AppFileWriter w;
        w.hex(h);
        return w;
    };
    // A title type of 0 or below stops after 3 bytes. Other types add the styling, consuming 7
    // bytes for type 3, 9 with a title resource, 8 with an empty string and 10 with Hi. An empty
    // title string reads as absent, and an alignment of 9 reads as left.
    const Case cases[] = {
        {"no title", hex("00 02 00 7F"), 2, 0, {}, -1, HorizontalAlignment::left, 0, 3},
        {"text resource", bytesOf({1, 1, 5, {}, 12, 3, 4, 2}), 1, 1, {}, 5, HorizontalAlignment::right, 12, 9},
        {"text", bytesOf({-1, 2, 0, QStringLiteral("Hi"), 9, 0, 0, 1}), -1, 2, QStringLiteral("Hi"), -1,
         HorizontalAlignment::center, 9, 7 + 3},
        {"empty text", bytesOf({-1, 2, 0, QString(), 9, 0, 0, 9}), -1, 2, {}, -1, HorizontalAlignment::left, 9, 8},
        {"other kind", bytesOf({-1, 3, 0, {}, 8, 0, 0, 2}), -1, 3, {}, -1, HorizontalAlignment::right, 8, 7},
        {"negative kind", hex("FF FF FF 7F"), -1, -1, {}, -1, HorizontalAlignment::left, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryReader reader(c.bytes.data());
        auto header = Header::make(reader);
        EXPECT_EQ(header->imageResource, c.image);
        EXPECT_EQ(header->titleType, c.titleType);
        EXPECT_EQ(header->title, c.title);
        EXPECT_EQ(header->titleResource, c.titleResource);
        EXPECT_EQ(header->horizontalAlignment, c.alignment);
        EXPECT_EQ(header->fontSize, c.fontSize);
        EXPECT_EQ(reader.currentOffset(), c.consumed);
        EXPECT_EQ(reader.readUnsignedByte(), 0x7F);
    }
}

TEST(HeaderTest, FontSizeComesBeforeXAxis)
{
    AppFileWriter w;
    // Distinct values for fontSize, xAxis and titleColor show the order in which the three are
    // read.
    writeSectionHeader(w, {0, 3, 0, {}, 11, 22, 33, 0});
    BinaryReader reader(w.data());
    auto header = Header::make(reader);
    EXPECT_EQ(header->fontSize, 11);
    EXPECT_EQ(header->xAxis, 22);
    EXPECT_EQ(header->titleColor, 33);
}
