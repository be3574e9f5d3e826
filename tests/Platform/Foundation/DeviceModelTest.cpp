/*
 * Checks the static per-kind model name and screen diagonal of DeviceModel. It also checks that
 * the calls without an argument follow the kind set on Device::current().
 */
#include "Platform/Foundation/DeviceModel.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace platform;

TEST(DeviceModelTest, ProfilesHaveDistinctModelsAndTheirPanelsDiagonal)
{
    struct Case {
        DeviceKind kind;
        double inches;
    };
    const Case cases[] = {{DeviceKind::phone, 4.69}, {DeviceKind::tablet, 9.70}, {DeviceKind::notchPhone, 5.86}};
    QStringList models;
    for (const Case& c : cases) {
        EXPECT_NEAR(DeviceModel::screenDiagonalInches(c.kind), c.inches, 0.01);
        models << DeviceModel::model(c.kind);
    }
    // Only three distinct strings after de-duplication proves that no two kinds share a model
    // name.
    models.removeDuplicates();
    EXPECT_EQ(models.size(), 3);
}

TEST(DeviceModelTest, FollowsTheCurrentProfile)
{
    Device::current().setKind(DeviceKind::tablet);
    EXPECT_EQ(DeviceModel::model(), DeviceModel::model(DeviceKind::tablet));
    EXPECT_TRUE(DeviceModel::description().startsWith(DeviceModel::model(DeviceKind::tablet)));
    // Device::current() is shared across tests, so it is reset, which makes phone the kind again.
    Device::current().resetForTesting();
    EXPECT_EQ(DeviceModel::model(), DeviceModel::model(DeviceKind::phone));
}
