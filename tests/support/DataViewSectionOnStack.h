#pragma once

#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Managers/ActionManager.h"
#include "Managers/CollectionManager.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Element/TextElement.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Section/DataView/DataViewSection.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/ElementViewHost.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace testsupport {

// A data-view section (id 8) on the collection "products", resource 0, whose
// records the test writes, pushed on the app's root stack in a shown window.
class DataViewSectionOnStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        player::CollectionServices::shared().resetForTesting();
        player::CollectionManager::resetForTesting();
    }
    void TearDown() override
    {
        player::CollectionServices::shared().resetForTesting();
        player::CollectionManager::resetForTesting();
        // Before what a test's own fixture keeps (the server its pages come from).
        screen.reset();
        section.reset();
        stack.reset();
    }

    // The products' file in the home's data folder, and the resource naming it.
    void writeProducts(const CollectionDatabaseBuilder& db)
    {
        ASSERT_TRUE(db.write(stack->home.dataPath() + QStringLiteral("/products.db")));
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("products")}}));
    }
    // Pushes a section of `views` on the products, opening on the first.
    void showSection(std::vector<std::shared_ptr<player::DataView>> views,
                     std::vector<std::shared_ptr<player::CollectionFilter>> filters = {})
    {
        section = std::make_shared<player::DataViewSection>(8);
        section->collectionResource = 0;
        section->filters = std::move(filters);
        section->startDataView = views.front();
        section->dataViews = std::move(views);
        screen = std::make_shared<player::DataViewSectionViewController>(section);
        stack->navigation->pushViewController(screen, false);
        stack->window->layoutIfNeeded();
    }

    // A text showing a field of the current record.
    static std::shared_ptr<player::TextElement> fieldText(const QString& field = QStringLiteral("name"))
    {
        auto text = element<player::TextElement>();
        text->sourceType = player::SourceType::db;
        text->ref = field;
        return text;
    }
    static void act(player::ActionType kind, const std::optional<QString>& parameter = std::nullopt)
    {
        player::ActionManager::sharedInstance().handle(std::make_shared<player::Action>(kind, parameter));
    }
    // The data view shown on top of the section.
    platform::ViewController* top() const { return screen->dataViewNavigationController->topViewController(); }
    std::shared_ptr<player::CollectionResource> collection() const { return section->collection(); }

    std::optional<SectionStack> stack{std::in_place};
    std::shared_ptr<player::DataViewSection> section;
    std::shared_ptr<player::DataViewSectionViewController> screen;
};

} // namespace testsupport
