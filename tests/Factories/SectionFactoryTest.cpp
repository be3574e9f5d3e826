#include "Factories/SectionFactory.h"

#include "Controllers/InfoSectionViewController.h"
#include "Controllers/ListMenuSectionViewController.h"
#include "Controllers/WebSectionViewController.h"
#include "Model/Section/ARCameraSection.h"
#include "Model/Section/InfoSection.h"
#include "Model/Section/MenuSection.h"
#include "Model/Section/VideoSection.h"
#include "Model/Section/WebSection.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

TEST(SectionFactoryTest, EachCallBuildsANewScreenOfTheSectionsKind)
{
    auto section = std::make_shared<InfoSection>(3);
    auto first = SectionFactory::sectionViewController(section);
    auto second = SectionFactory::sectionViewController(section);
    ASSERT_TRUE(std::dynamic_pointer_cast<InfoSectionViewController>(first));
    EXPECT_NE(first, second);
    EXPECT_EQ(first->section, section);
    EXPECT_TRUE(std::dynamic_pointer_cast<WebSectionViewController>(
        SectionFactory::sectionViewController(std::make_shared<WebSection>(4))));
    EXPECT_TRUE(std::dynamic_pointer_cast<ListMenuSectionViewController>(
        SectionFactory::sectionViewController(std::make_shared<ListMenuSection>(5))));
}

TEST(SectionFactoryTest, KindsWithoutAScreen)
{
    LogCapture log;
    EXPECT_EQ(SectionFactory::sectionViewController(std::shared_ptr<Section>()), nullptr);
    EXPECT_EQ(SectionFactory::sectionViewController(std::make_shared<Section>(1)), nullptr);
    EXPECT_EQ(SectionFactory::sectionViewController(std::make_shared<VideoSection>(2)), nullptr);
    EXPECT_EQ(SectionFactory::sectionViewController(std::make_shared<ARCameraSection>(3)), nullptr);
    EXPECT_EQ(SectionFactory::sectionViewController(std::make_shared<MenuSection>(4)), nullptr);
    EXPECT_EQ(SectionFactory::sectionViewController(-5), nullptr);
    EXPECT_TRUE(log.messages().filter(QStringLiteral("No screen")).isEmpty());

    // Kinds whose screens are still to come say so.
    auto basic = std::make_shared<BasicMenuSection>(8);
    basic->sectionType = SectionType::menu;
    basic->sectionName = QStringLiteral("Menu");
    EXPECT_EQ(SectionFactory::sectionViewController(basic), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("section 8 (Menu) stays closed")));
}
