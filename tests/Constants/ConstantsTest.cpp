/*
 * Checks that the size constants follow the device kind set on the process-wide device profile,
 * and that the landscape status-bar height is read live rather than fixed at first use. It also
 * checks that the service addresses have the expected schemes, hosts and paths.
 */
#include "Constants/Constants.h"

#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace Sizes = player::Constants::Sizes;
using platform::Device;
using platform::DeviceKind;
using platform::Screen;

namespace {
// The device profile is process-wide: put the phone back for the tests that follow.
class ConstantsTest : public ::testing::Test {
protected:
    void TearDown() override { Device::current().resetForTesting(); }
    testsupport::TestHome home;
};
} // namespace

TEST_F(ConstantsTest, DeviceSizesFollowTheDeviceKind)
{
    // Each row lists the expected landscape status-bar, menu-option and banner heights for one
    // kind; the kind's number is printed when a check fails.
    const struct {
        DeviceKind kind;
        double statusBarLandscape;
        double menuOption;
        double banner;
    } cases[] = {
        {DeviceKind::phone, 0, 50, 50},
        {DeviceKind::notchPhone, 0, 50, 50},
        {DeviceKind::tablet, 20, 100, 90},
    };
    for (const auto& c : cases) {
        Device::current().setKind(c.kind);
        EXPECT_EQ(Sizes::statusBarLandscapeHeight(), c.statusBarLandscape) << int(c.kind);
        EXPECT_EQ(Sizes::menuOptionHeight(), c.menuOption) << int(c.kind);
        EXPECT_EQ(Sizes::bannerHeight(), c.banner) << int(c.kind);
    }
}

TEST_F(ConstantsTest, LandscapeStatusBarHeightDoesNotDependOnTheScreenAtFirstRead)
{
    Device::current().setKind(DeviceKind::phone);
    // First read while the phone is held upright: a snapshot would stay 20.
    Screen::main().setLandscape(false);
    // A phone reports 0 in both orientations, and switching to a tablet gives 20 without reading
    // the screen again.
    EXPECT_EQ(Sizes::statusBarLandscapeHeight(), 0);
    Screen::main().setLandscape(true);
    EXPECT_EQ(Sizes::statusBarLandscapeHeight(), 0);
    Device::current().setKind(DeviceKind::tablet);
    EXPECT_EQ(Sizes::statusBarLandscapeHeight(), 20);
}

TEST_F(ConstantsTest, ServiceAddressesAreBuiltFromTheConfiguredHosts)
{
    using namespace player::Constants::Faldimore;
    // The drive source holds no slash.
    EXPECT_FALSE(driveURLSource.contains(u'/'));
    EXPECT_EQ(notificationRegistrationURL, "https://" PLAYER_PUSH_REGISTRATION_HOST "/api/registrations");
    EXPECT_TRUE(bannerURL.startsWith("http://") && bannerURL.endsWith("/banner-apps.php/"));
    EXPECT_TRUE(statisticsServerURL.startsWith("https://") && statisticsServerURL.endsWith("/installations/"));
}
