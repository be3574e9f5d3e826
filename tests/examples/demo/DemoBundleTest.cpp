/*
 * Checks the demo bundle the build produced, as the player loads it. Each test starts from a fresh
 * model decoded from the bundle's app.dat, with a throwaway home folder, then inspects the
 * resources and start section that result. SetUp must finish before either test body runs, since
 * both read the shared managers it fills.
 */
#include "Managers/ResourceManager.h"
#include "Managers/SectionManager.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/TextElement.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Resource/ImageResource.h"
#include "Model/Section/InfoSection.h"
#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Utils/BinaryReader.h"
#include "support/LoadedModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace player;

namespace {

// The demo bundle that `make run` opens, as the build wrote it.
class DemoBundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The paths are set before the defaults reload, so the reloaded settings come from this
        // test's empty home rather than from an earlier test's.
        platform::AppEnvironment::setBundlePath(QStringLiteral(DEMO_BUNDLE_DIR));
        platform::AppEnvironment::setHomePath(home.path());
        platform::UserDefaults::standard().reload();
        testsupport::resetLoadedModel();
        QFile file(QStringLiteral(DEMO_BUNDLE_DIR "/PlovantaData/app.dat"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        BinaryReader reader(file.readAll());
        // A failed decode is a fatal failure in SetUp, so the test body is skipped instead of
        // reading a half-filled model.
        ASSERT_TRUE(App::decodeBlocks(reader, nullptr, nullptr));
    }
    void TearDown() override
    {
        // Clearing the model and the home override, then reloading again, keeps this test's
        // settings out of later tests.
        testsupport::resetLoadedModel();
        platform::AppEnvironment::setHomePath(std::nullopt);
        platform::UserDefaults::standard().reload();
    }

    QTemporaryDir home;
};

TEST_F(DemoBundleTest, EveryCataloguePictureNamesAPictureOfTheBundle)
{
    auto products = std::dynamic_pointer_cast<CollectionResource>(
        ResourceManager::sharedInstance().resource(QStringLiteral("products")));
    ASSERT_TRUE(products);
    products->prepare();
    // Requiring at least one row stops the loop below from passing on an empty collection.
    ASSERT_GT(products->count(), 0);
    for (int row = 0; row < products->count(); ++row) {
        const auto photo = products->string(QStringLiteral("photo"), row);
        ASSERT_TRUE(photo) << row;
        // The photo value must name a resource that casts to ImageResource; a missing resource or
        // one of another kind fails, and the name is shown.
        EXPECT_TRUE(std::dynamic_pointer_cast<ImageResource>(ResourceManager::sharedInstance().resource(*photo)))
            << photo->toStdString();
    }
}

TEST_F(DemoBundleTest, TheWelcomeLogoIsCentredOverItsCentredCaption)
{
    auto& sections = SectionManager::sharedInstance();
    auto welcome = std::dynamic_pointer_cast<InfoSection>(sections.sectionById(sections.startSectionId()));
    ASSERT_TRUE(welcome && welcome->mainContainer);
    const auto& children = welcome->mainContainer->childs;
    // The logo is expected first among the start section's children and its caption second.
    ASSERT_GE(children.size(), 2u);
    auto logo = std::dynamic_pointer_cast<ImageElement>(children[0]);
    auto caption = std::dynamic_pointer_cast<TextElement>(children[1]);
    ASSERT_TRUE(logo && caption);
    EXPECT_EQ(caption->contentAlignment.horizontal, HorizontalAlignment::center);
    EXPECT_EQ(logo->parentAlignment.horizontal, HorizontalAlignment::center);
}

} // namespace
