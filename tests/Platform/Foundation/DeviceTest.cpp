/*
 * Tests how the Device singleton and Screen::main combine. The chosen kind and landscape flag
 * decide the bounds, scale, safe-area insets and phone, tablet and housing predicates. Orientation
 * changes post a notification once per actual change. A separate test covers how Locale splits
 * identifiers into language and region codes. Every test resets the shared state it changed before
 * it ends.
 */
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/DeviceModel.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/NumberFormat.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(DeviceTest, ProfilesGiveScreenSizeScaleAndSafeArea)
{
    testsupport::TestHome home;
    struct Case {
        DeviceKind kind;
        bool landscape;
        QSizeF bounds;
        double scale;
        SafeAreaInsets insets;
        bool phone;
        bool housing;
    };
    // Landscape swaps width and height. The plain phone loses its 20-point inset in landscape and
    // the tablet keeps it. The notch phone's insets move to other sides when rotated.
    const Case cases[] = {
        {DeviceKind::phone, false, {375, 667}, 2, {20, 0, 0, 0}, true, false},
        {DeviceKind::phone, true, {667, 375}, 2, {0, 0, 0, 0}, true, false},
        {DeviceKind::tablet, false, {768, 1024}, 2, {20, 0, 0, 0}, false, false},
        {DeviceKind::tablet, true, {1024, 768}, 2, {20, 0, 0, 0}, false, false},
        {DeviceKind::notchPhone, false, {375, 812}, 3, {44, 0, 34, 0}, true, true},
        {DeviceKind::notchPhone, true, {812, 375}, 3, {0, 44, 21, 44}, true, true},
    };
    for (const Case& c : cases) {
        // The kind is printed as its integer value, since the enum has no stream operator here.
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << (c.landscape ? " landscape" : " portrait"));
        Device::current().setKind(c.kind);
        Screen::main().setLandscape(c.landscape);
        EXPECT_EQ(Screen::main().bounds(), c.bounds);
        EXPECT_EQ(Screen::main().scale(), c.scale);
        EXPECT_EQ(Screen::main().safeAreaInsets(), c.insets);
        EXPECT_EQ(Device::current().isPhone(), c.phone);
        // isTablet is expected to be the exact negation of isPhone for every kind in the table.
        EXPECT_EQ(Device::current().isTablet(), !c.phone);
        EXPECT_EQ(Device::current().hasSensorHousing(), c.housing);
    }
    Device::current().resetForTesting();
    // The reset also returns the screen to portrait.
    EXPECT_FALSE(Screen::main().isLandscape());
}

TEST(DeviceTest, DiagonalDoesNotDependOnOrientation)
{
    testsupport::TestHome home;
    Device::current().setKind(DeviceKind::phone);
    // The phone's diagonal of about 4.69 rounds to "4.7", both before and after the switch to
    // landscape.
    EXPECT_EQ(NumberFormat::fixed(DeviceModel::screenDiagonalInches(), 1), "4.7");
    Screen::main().setLandscape(true);
    EXPECT_EQ(NumberFormat::fixed(DeviceModel::screenDiagonalInches(), 1), "4.7");
    EXPECT_EQ(NumberFormat::fixed(DeviceModel::screenDiagonalInches(DeviceKind::tablet), 1), "9.7");
}

TEST(DeviceTest, OrientationChangesArePostedOnce)
{
    testsupport::TestHome home;
    int posts = 0;
    // The address of posts serves as the observer token. The count is read right after the
    // setOrientation calls, with no loop run, so delivery happens inside the posting call.
    NotificationCenter::defaultCenter().addObserver(&posts, Device::orientationDidChangeNotification,
                                                    ObserverQueue::posting, [&](const Notification&) { ++posts; });
    for (DeviceOrientation o : {DeviceOrientation::faceUp, DeviceOrientation::faceUp, DeviceOrientation::faceDown,
                                DeviceOrientation::unknown, DeviceOrientation::landscapeLeft})
        Device::current().setOrientation(o);
    // There are five calls, but the repeated faceUp is no change, so four posts.
    EXPECT_EQ(posts, 4);
    EXPECT_EQ(Device::current().orientation(), DeviceOrientation::landscapeLeft);
}

TEST(DeviceTest, LocaleCodes)
{
    struct Case {
        const char* identifier;
        std::optional<QString> language;
        std::optional<QString> region;
    };
    // Both the underscore and the hyphen separate the parts, a script part such as Hant is
    // skipped, a bare language has no region, and the empty identifier has neither.
    const Case cases[] = {
        {"es_ES", "es", "ES"},   {"es-MX", "es", "MX"},         {"es", "es", std::nullopt},
        {"zh_Hant_TW", "zh", "TW"}, {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        Locale::setCurrentForTesting(QString::fromLatin1(c.identifier));
        EXPECT_EQ(Locale::current().languageCode(), c.language);
        EXPECT_EQ(Locale::current().regionCode(), c.region);
    }
    // Passing nullopt restores the real current locale, which is expected to name a language.
    Locale::setCurrentForTesting(std::nullopt);
    EXPECT_TRUE(Locale::current().languageCode().has_value());
}
