/*
 * Decodes AR camera section records against a resource table loaded in SetUp, which holds a
 * collection, a font and an image at positions 0 to 2. The tests check the permission flags, the
 * image position and the image-only fields. decode appends a marker byte after each record and
 * requires it to be the next byte read. A decoder that reads too little or too much therefore
 * fails the check.
 */
#include "Managers/ResourceManager.h"
#include "Model/Section/ARCameraSection.h"
#include "Utils/BinaryReader.h"
#include "support/MapWriter.h"
#include "support/ResourceTableLoader.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class ARCameraSectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 0: a collection, 1: a font, 2: an image.
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("a")},
                                       ResourceFixture::font("f", "DejaVu Sans", "small"),
                                       ResourceFixture::image("i", "i.png")}));
    }
    void TearDown() override { ResourceManager::sharedInstance().resetForTesting(); }

    static std::shared_ptr<ARCameraSection> decode(const ARCameraSectionFixture& f)
    {
        AppFileWriter w;
        writeARCameraSection(w, f);
        w.u8(0x7E);
        BinaryReader reader(w.data());
        auto section = std::make_shared<ARCameraSection>(2);
        EXPECT_TRUE(section->decode(reader));
        EXPECT_EQ(reader.readUnsignedByte(), 0x7E) << "the record did not end where it should";
        return section;
    }

    TestHome home;
};

} // namespace

TEST_F(ARCameraSectionTest, ImageFieldsFollowOnlyAnImage)
{
    // Flag byte 1 reads as allowed, while 2 and -1 read as not allowed. Horizontal 2 maps to right
    // and vertical 1 to middle. perWidth keeps its sign.
    auto withImage = decode(ARCameraSectionFixture{.rotation = 1, .zooming = 2, .movement = -1,
                                                                    .photo = 1, .image = 2, .withImageFields = true,
                                                                    .horizontal = 2, .vertical = 1, .perWidth = -40});
    EXPECT_EQ(withImage->sectionType, SectionType::arCamera);
    EXPECT_TRUE(withImage->allowRotation);
    EXPECT_FALSE(withImage->allowZooming);
    EXPECT_FALSE(withImage->allowMovement);
    EXPECT_TRUE(withImage->allowPhoto);
    EXPECT_EQ(withImage->imageResource, 2);
    EXPECT_EQ(withImage->imageAlignment, (Alignment{HorizontalAlignment::right, VerticalAlignment::middle}));
    EXPECT_EQ(withImage->perWidth, -40);

    auto oddAlignment = decode(
        ARCameraSectionFixture{.image = 2, .withImageFields = true, .horizontal = 7, .vertical = 9});
    EXPECT_EQ(oddAlignment->imageAlignment, Alignment{});

    // A font, a collection or no resource: the record ends after the image position.
    for (int image : {1, 0, -1, 40}) {
        auto none = decode(ARCameraSectionFixture{.image = image});
        EXPECT_EQ(none->imageResource, -1);
        EXPECT_EQ(none->perWidth, 0);
    }
}
