/*
 * Checks how ShadingManager decodes the shading table into its shared instance and hands out
 * shadings by record number. Each record is a type byte: a solid fill follows it with one ARGB
 * colour, a gradient with two, and image or transparent records with nothing. The decode helper
 * appends a marker byte and checks that it is read next, so the decoder must consume exactly the
 * block. Lookups outside the table, unknown types and failed decodes all give transparent fills;
 * each test starts and ends with a reset.
 */
#include "Managers/ShadingManager.h"
#include "Utils/BinaryReader.h"
#include "support/LogCapture.h"
#include "support/ShadingWriter.h"

#include <gtest/gtest.h>

using namespace player;
using platform::Color;
using testsupport::AppFileWriter;
using testsupport::ShadingFixture;

namespace {

class ShadingManagerTest : public ::testing::Test {
protected:
    void SetUp() override { table().resetForTesting(); }
    void TearDown() override { table().resetForTesting(); }
    static ShadingManager& table() { return ShadingManager::sharedInstance(); }

    // Decodes the block from raw bytes and checks that exactly those were read.
    static bool decode(const AppFileWriter& w)
    {
        // The marker is written after the block; reading it back shows the decoder stopped at the
        // block's end, whether or not it succeeded.
        AppFileWriter withMarker = w;
        withMarker.u8(0x7E);
        BinaryReader reader(withMarker.data());
        bool ok = table().decode(reader);
        EXPECT_EQ(reader.readUnsignedByte(), 0x7E);
        return ok;
    }
    static std::shared_ptr<GradientShading> gradientAt(int i)
    {
        // Null when the shading at i is not a gradient.
        return std::dynamic_pointer_cast<GradientShading>(table().shading(i));
    }
};

void expectTransparent(const std::shared_ptr<Shading>& shading)
{
    auto g = std::dynamic_pointer_cast<GradientShading>(shading);
    ASSERT_NE(g, nullptr);
    // A transparent fill is a gradient shading of type fillTransparent with no colours.
    EXPECT_EQ(g->shadingType, ShadingType::fillTransparent);
    EXPECT_FALSE(g->startColor.has_value());
    EXPECT_FALSE(g->endColor.has_value());
}

} // namespace

TEST_F(ShadingManagerTest, EveryRecordKindDecodes)
{
    AppFileWriter w;
    w.i16(6);
    // Colours are alpha, red, green, blue: 01 then FF 00 00 FF is fully opaque blue, Color(0, 0,
    // 1, 1).
    w.hex("01 FF 00 00 FF");                         // opaque blue
    // The end colour 80 00 FF 00 is green with alpha 128/255.
    w.hex("02 FF FF 00 00 80 00 FF 00");             // red to half-transparent green
    w.hex("06 FF 00 00 00 FF FF FF FF");             // button highlight, read as up-down
    w.hex("07");                                     // image
    w.hex("00");                                     // transparent
    w.hex("05 FF FF FF FF FF 00 00 00");             // right-left white to black
    ASSERT_TRUE(decode(w));

    auto solid = gradientAt(0);
    EXPECT_EQ(solid->shadingType, ShadingType::fillSolid);
    EXPECT_EQ(solid->startColor, Color(0, 0, 1, 1));
    EXPECT_FALSE(solid->endColor.has_value());
    EXPECT_EQ(solid->color(), solid->startColor);
    // The hex string runs red, green, blue, alpha, so the same blue prints as #0000FFFF.
    EXPECT_EQ(solid->colorHexString(), QStringLiteral("#0000FFFF"));

    auto down = gradientAt(1);
    EXPECT_EQ(down->shadingType, ShadingType::fillDegreeUpDown);
    EXPECT_EQ(down->startColor, Color(1, 0, 0, 1));
    EXPECT_EQ(down->endColor, Color(0, 1, 0, 128 / 255.0));

    auto highlight = gradientAt(2);
    EXPECT_EQ(highlight->shadingType, ShadingType::fillDegreeUpDown);
    EXPECT_EQ(highlight->endColor, Color(1, 1, 1, 1));

    auto image = std::dynamic_pointer_cast<ImageShading>(table().shading(3));
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->color().has_value());
    // Image shadings and transparent fills have no colour and an empty hex string.
    EXPECT_EQ(image->colorHexString(), QString());

    expectTransparent(table().shading(4));
    EXPECT_EQ(table().shading(4)->colorHexString(), QString());
    EXPECT_EQ(gradientAt(5)->shadingType, ShadingType::fillDegreeRightLeft);
}

TEST_F(ShadingManagerTest, UnknownTypeKeepsLaterShadingsAtTheirRecordNumbers)
{
    testsupport::LogCapture log;
    AppFileWriter w;
    // Type 9 is no known kind: record 1 becomes a transparent fill with one log line, and the blue
    // record stays at 2.
    testsupport::writeShadingTable(w, {ShadingFixture::solid(Qt::red), ShadingFixture{9}, ShadingFixture::solid(Qt::blue)});
    ASSERT_TRUE(decode(w));
    EXPECT_EQ(gradientAt(0)->startColor, Color(1, 0, 0, 1));
    expectTransparent(table().shading(1));
    EXPECT_EQ(gradientAt(2)->startColor, Color(0, 0, 1, 1));
    EXPECT_EQ(log.count(QStringLiteral("Unknown shading type 9")), 1);
}

TEST_F(ShadingManagerTest, PositionsOutsideTheTableAreFreshTransparentFills)
{
    AppFileWriter w;
    testsupport::writeShadingTable(w, {ShadingFixture::solid(Qt::red)});
    ASSERT_TRUE(decode(w));
    // A position inside the table returns the same stored object each time; positions outside it
    // get a new object on every call.
    EXPECT_EQ(table().shading(0), table().shading(0));
    for (int index : {-1, 1, 1000}) {
        SCOPED_TRACE(index);
        expectTransparent(table().shading(index));
        EXPECT_NE(table().shading(index), table().shading(index));
    }
}

TEST_F(ShadingManagerTest, EmptyAndNegativeBlocks)
{
    {
        AppFileWriter empty;
        // A count of zero decodes and leaves every position transparent.
        empty.i16(0);
        ASSERT_TRUE(decode(empty));
        expectTransparent(table().shading(0));
    }
    table().resetForTesting();
    {
        AppFileWriter negative;
        // A negative count fails with exactly one log entry.
        negative.i16(-2);
        BinaryReader reader(negative.data());
        testsupport::LogCapture log;
        EXPECT_FALSE(table().decode(reader));
        EXPECT_EQ(log.entries().size(), 1u);
    }
}

TEST_F(ShadingManagerTest, BlockCutShortFails)
{
    // Missing bytes read as 0, which is a valid type: the decoder must not
    // count them out as transparent fills. Cut after a whole record, inside
    // a gradient's start colour, and inside its end colour.
    const char* bodies[] = {"01 FF 00 FF 00", "01 FF 00 FF 00 02 FF 00", "02 FF 00 00 FF"};
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        table().resetForTesting();
        AppFileWriter w;
        // The count claims 32767 records but the bytes stop early; decoding must fail and leave
        // record 0 transparent, keeping nothing of the part that was read.
        w.i16(32767).hex(body);
        BinaryReader reader(w.data());
        testsupport::LogCapture log;
        EXPECT_FALSE(table().decode(reader));
        EXPECT_TRUE(log.contains(QStringLiteral("The shading table ends inside record")));
        expectTransparent(table().shading(0));
    }
}
