/*
 * Checks which screen controller the section factory builds for each kind of section. Every call
 * builds a new controller, and that controller refers back to the section it was given. A shop
 * gets its own controller, and a plain data-view section gets the general data-view controller.
 * Kinds without a screen give null and log one message each. A null pointer and a negative integer
 * also give null but log nothing.
 */
#include "Factories/SectionFactory.h"

#include "Controllers/BasicMenuSectionViewController.h"
#include "Controllers/CalendarMenuSectionViewController.h"
#include "Controllers/HorizontalMenuSectionViewController.h"
#include "Controllers/InfoSectionViewController.h"
#include "Controllers/ListMenuSectionViewController.h"
#include "Controllers/OnlineMapSectionViewController.h"
#include "Controllers/RSSFeedSectionViewController.h"
#include "Controllers/ShopSectionViewController.h"
#include "Controllers/WebSectionViewController.h"
#include "Model/Section/ARCameraSection.h"
#include "Model/Section/DataView/DataViewSection.h"
#include "Model/Section/InfoSection.h"
#include "Model/Section/MenuSection.h"
#include "Model/Section/OnlineMapSection.h"
#include "Model/Section/RSSFeedSection.h"
#include "Model/Section/VideoSection.h"
#include "Model/Section/WebSection.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

TEST(SectionFactoryTest, EachCallBuildsANewScreenOfTheSectionsKind)
{
    // The number given to each section's constructor is the number that log messages use for it,
    // as the video section built with 2 shows in the second test.
    auto section = std::make_shared<InfoSection>(3);
    auto first = SectionFactory::sectionViewController(section);
    auto second = SectionFactory::sectionViewController(section);
    ASSERT_TRUE(std::dynamic_pointer_cast<InfoSectionViewController>(first));
    // Two calls with the same section must return two distinct controllers.
    EXPECT_NE(first, second);
    // The controller keeps the shared pointer it was given, not a copy of the section.
    EXPECT_EQ(first->section, section);
    EXPECT_TRUE(std::dynamic_pointer_cast<WebSectionViewController>(
        SectionFactory::sectionViewController(std::make_shared<WebSection>(4))));
    EXPECT_TRUE(std::dynamic_pointer_cast<ListMenuSectionViewController>(
        SectionFactory::sectionViewController(std::make_shared<ListMenuSection>(5))));
    EXPECT_TRUE(std::dynamic_pointer_cast<BasicMenuSectionViewController>(
        SectionFactory::sectionViewController(std::make_shared<BasicMenuSection>(6))));
    EXPECT_TRUE(std::dynamic_pointer_cast<HorizontalMenuSectionViewController>(
        SectionFactory::sectionViewController(std::make_shared<HorizontalMenuSection>(7))));
    EXPECT_TRUE(std::dynamic_pointer_cast<CalendarMenuSectionViewController>(
        SectionFactory::sectionViewController(std::make_shared<CalendarMenuSection>(8))));
    // A shop is a data-view section with a screen of its own.
    EXPECT_TRUE(std::dynamic_pointer_cast<ShopSectionViewController>(
        SectionFactory::sectionViewController(std::make_shared<ShopSection>(8))));
    // A plain data-view section gets the general data-view controller.
    auto plain = SectionFactory::sectionViewController(std::make_shared<DataViewSection>(9));
    EXPECT_TRUE(std::dynamic_pointer_cast<DataViewSectionViewController>(plain));
    // A plain data-view section must not get the shop controller, so the shop check depends on the
    // exact kind of section.
    EXPECT_FALSE(std::dynamic_pointer_cast<ShopSectionViewController>(plain));
    EXPECT_TRUE(std::dynamic_pointer_cast<OnlineMapSectionViewController>(
        SectionFactory::sectionViewController(std::make_shared<OnlineMapSection>(8))));
    EXPECT_TRUE(std::dynamic_pointer_cast<RSSFeedSectionViewController>(
        SectionFactory::sectionViewController(std::make_shared<RSSFeedSection>(9))));
}

TEST(SectionFactoryTest, KindsWithoutAScreen)
{
    // The capture collects log output for the rest of this test so that messages can be counted.
    LogCapture log;
    // A null section pointer returns null.
    EXPECT_EQ(SectionFactory::sectionViewController(std::shared_ptr<Section>()), nullptr);
    EXPECT_EQ(SectionFactory::sectionViewController(std::make_shared<Section>(1)), nullptr);
    EXPECT_EQ(SectionFactory::sectionViewController(std::make_shared<VideoSection>(2)), nullptr);
    EXPECT_EQ(SectionFactory::sectionViewController(std::make_shared<ARCameraSection>(3)), nullptr);
    EXPECT_EQ(SectionFactory::sectionViewController(std::make_shared<MenuSection>(4)), nullptr);
    // The integer overload returns null for -5.
    EXPECT_EQ(SectionFactory::sectionViewController(-5), nullptr);
    // Each section of a kind without a screen says so, naming it; no section, nothing.
    EXPECT_EQ(log.count(QStringLiteral("No screen exists for sections of kind")), 4);
    // Worked count: the base section, video, AR camera and menu sections each add one message,
    // giving 4, while the null pointer and -5 add none; the video section is named by its number
    // 2.
    EXPECT_TRUE(log.contains(QStringLiteral("section 2 (-) stays closed")));
}
