/*
 * Tests FontResource's point sizes, its record decoding and its family registration. The static
 * pointSize maps a size class name and a screen size to a point size that grows with the screen,
 * ignores orientation and falls back to medium for an absent or unknown class. make reads records
 * one after another from a shared BinaryReader, so the reader's final offset must equal the
 * writer's size. The record and registration tests each set up a TestHome, and the record test
 * also switches the device kind to tablet and restores it at its end.
 */
#include "Model/Resource/FontResource.h"
#include "Platform/Foundation/Device.h"
#include "Utils/BinaryReader.h"
#include "support/LogCapture.h"
#include "support/ResourceWriter.h"
#include "support/TestHome.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace player;
using testsupport::AppFileWriter;

TEST(FontResourceTest, SizesFollowTheScreenDiagonal)
{
    // Each case pairs a screen size with the expected sizes, listed in the same order as names
    // below.
    struct Case {
        QSizeF screen;
        float sizes[5];
    };
    const Case cases[] = {
        {{375, 667}, {15, 19, 27, 34, 42}},
        {{768, 1024}, {26, 32, 45, 58, 70}},
        {{320, 568}, {13, 16, 23, 29, 36}},
    };
    const char* names[] = {"tiny", "small", "medium", "big", "gigant"};
    for (const auto& c : cases) {
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(c.screen.width()).arg(c.screen.height()).arg(QLatin1String(names[i])).toStdString());
            // Sizes are compared exactly, so pointSize must return whole values for these screens.
            EXPECT_EQ(FontResource::pointSize(QString::fromLatin1(names[i]), c.screen), c.sizes[i]);
            // Turning the screen changes nothing.
            EXPECT_EQ(FontResource::pointSize(QString::fromLatin1(names[i]), c.screen.transposed()), c.sizes[i]);
        }
    }
}

TEST(FontResourceTest, UnknownOrAbsentSizeClassIsMedium)
{
    const QSizeF phone(375, 667);
    // "Big" differs from "big" only in case and still gets medium (27 rather than 34), so class
    // names match case-sensitively.
    for (const auto& size : {std::optional<QString>(), std::optional<QString>(QStringLiteral("Big")),
                             std::optional<QString>(QStringLiteral("huge"))})
        EXPECT_EQ(FontResource::pointSize(size, phone), 27);
}

TEST(FontResourceTest, RecordReadsFamilyAndSizeClass)
{
    testsupport::TestHome home;
    // With the device set to tablet, the sizes expected below (58, 45, 32) are those of the
    // 768x1024 row above.
    platform::Device::current().setKind(platform::DeviceKind::tablet);
    AppFileWriter w;
    // Each record is the shared resource prefix followed by a family string and a size string; the
    // second record's empty size string is read back as no size at all.
    testsupport::writeResourcePrefix(w, testsupport::ResourceFixture::font(QStringLiteral("f"), QString(), QString()));
    w.string(QStringLiteral("Lato")).string(QStringLiteral("big"));
    testsupport::writeResourcePrefix(w, testsupport::ResourceFixture::font(QStringLiteral("g"), QString(), QString()));
    w.string(QStringLiteral("Lato")).string(QString());
    BinaryReader reader(w.data());

    auto big = FontResource::make(reader);
    EXPECT_EQ(big->fontFamily(), QStringLiteral("Lato"));
    EXPECT_EQ(big->fontSize(), QStringLiteral("big"));
    EXPECT_EQ(big->systemFontSize(), 58);
    EXPECT_EQ(big->systemFont(), platform::Font::systemFont(58));

    auto unsized = FontResource::make(reader);
    EXPECT_FALSE(unsized->fontSize().has_value());
    EXPECT_EQ(unsized->systemFontSize(), 45);
    // Both records were read from one reader, so together they must use up exactly the bytes
    // written.
    EXPECT_EQ(reader.currentOffset(), w.size());

    // Built without a record, the resource is not online and has no name.
    auto label = FontResource::fromFamily(QStringLiteral("system"), QStringLiteral("small"));
    EXPECT_FALSE(label->online());
    EXPECT_FALSE(label->name().has_value());
    EXPECT_EQ(label->systemFontSize(), 32);
    // Restores the device so later tests don't inherit the tablet kind.
    platform::Device::current().resetForTesting();
}

TEST(FontResourceTest, RegisteringAFamilyNeedsAReadableFontInTheDataFolder)
{
    testsupport::TestHome home;
    // No file for this family exists in the data folder.
    auto missing = FontResource::fromFamily(QStringLiteral("Nothing"), QStringLiteral("small"));
    EXPECT_FALSE(missing->registerFamilyFont());

    QFile junk(home.dataPath() + QStringLiteral("/Junk.ttf"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a font");
    junk.close();
    // The file exists but is not a font, so registration still fails.
    EXPECT_FALSE(FontResource::fromFamily(QStringLiteral("Junk"), QStringLiteral("small"))->registerFamilyFont());

    // Uses a real font only if this system has one; otherwise this step is skipped.
    QFile real(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    if (real.exists()) {
        ASSERT_TRUE(real.copy(home.dataPath() + QStringLiteral("/Deja.ttf")));
        EXPECT_TRUE(FontResource::fromFamily(QStringLiteral("Deja"), QStringLiteral("small"))->registerFamilyFont());
    }
    // A family name that steps out of the data folder is expected to fail.
    EXPECT_FALSE(FontResource::fromFamily(QStringLiteral("../Deja"), QStringLiteral("small"))->registerFamilyFont());
}
