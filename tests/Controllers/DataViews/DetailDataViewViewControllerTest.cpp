#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Controllers/DataViews/DetailDataViewViewController.h"
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Managers/ActionManager.h"
#include "Managers/CollectionManager.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Element/TextElement.h"
#include "Model/Resource/CollectionResource.h"
#include "Views/Element/TextElementView.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/ElementTexts.h"
#include "support/ElementViewHost.h"
#include "support/ResourceTableLoader.h"
#include "support/ListRows.h"
#include "support/SectionStack.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

std::shared_ptr<TextElement> nameText()
{
    auto text = element<TextElement>();
    text->sourceType = SourceType::db;
    text->ref = QStringLiteral("name");
    return text;
}

class DetailDataViewViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string);
        for (int i = 1; i <= 4; ++i)
            db.record(i, {{QStringLiteral("name"), QStringLiteral("P%1").arg(i)}});
        ASSERT_TRUE(db.write(stack.home.dataPath() + QStringLiteral("/products.db")));
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("products")}}));

        auto list = std::make_shared<ListDataView>();
        list->dataViewId = QStringLiteral("L");
        list->mainContainer = container({nameText()});
        auto detail = std::make_shared<DetailDataView>();
        detail->dataViewId = QStringLiteral("D");
        detail->mainContainer = container({nameText()});
        auto bar = element<BarElement>();
        bar->childs = {nameText()};
        detail->topBars = {bar};
        section = std::make_shared<DataViewSection>(8);
        section->collectionResource = 0;
        section->dataViews = {list, detail};
        section->startDataView = list;
        screen = std::make_shared<DataViewSectionViewController>(section);
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
    }
    void TearDown() override
    {
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
    }
    DetailDataViewViewController* detailScreen() const
    {
        return dynamic_cast<DetailDataViewViewController*>(screen->dataViewNavigationController->topViewController());
    }

    SectionStack stack;
    std::shared_ptr<DataViewSection> section;
    std::shared_ptr<DataViewSectionViewController> screen;
};

TEST_F(DetailDataViewViewControllerTest, ListRowsShowTheirRecordsAndATapOpensTheDetailOnThatRow)
{
    auto* list = dynamic_cast<ListDataViewViewController*>(screen->dataViewNavigationController->topViewController());
    ASSERT_TRUE(list);
    const auto rows = testsupport::listRowViews(*list);
    ASSERT_EQ(rows.size(), 4u);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(firstText(*rows[r]), QStringLiteral("P%1").arg(r + 1));

    // What a row's element does on a tap: the cursor to its row, then its action.
    auto* row = rows[1];
    row->containerElement()->childs.at(0)->action =
        std::make_shared<Action>(ActionType::view, QStringLiteral("D"));
    row->childViews().at(0)->handleTap();
    auto* detail = detailScreen();
    ASSERT_TRUE(detail);
    stack.window->layoutIfNeeded();
    EXPECT_EQ(section->dataView(QStringLiteral("D"))->actualRowId, 1);
    ASSERT_TRUE(detail->mainContainerView);
    EXPECT_EQ(firstText(*detail->mainContainerView), QStringLiteral("P2"));
    EXPECT_EQ(detail->mainContainerView->frame().width(), detail->view()->frame().width());
}

TEST_F(DetailDataViewViewControllerTest, NextAndPrevShowTheNewRecordInTheBodyAndTheBars)
{
    ActionManager::sharedInstance().handle(std::make_shared<Action>(ActionType::view, QStringLiteral("D 3")));
    auto* detail = detailScreen();
    ASSERT_TRUE(detail && detail->mainContainerView);
    stack.window->layoutIfNeeded();
    EXPECT_EQ(firstText(*detail->mainContainerView), QStringLiteral("P4"));

    struct Step {
        ActionType kind;
        QString shown;
    };
    // Around the end and back.
    for (const Step& step : {Step{ActionType::next, "P1"}, Step{ActionType::prev, "P4"}, Step{ActionType::prev, "P3"}}) {
        ActionManager::sharedInstance().handle(std::make_shared<Action>(step.kind, std::nullopt));
        EXPECT_EQ(firstText(*detail->mainContainerView), step.shown);
        EXPECT_EQ(firstText(*detail->topBarsContainerView), step.shown);
    }
    // The template itself is shown, unbound to any row.
    EXPECT_EQ(detail->mainContainerView->containerElement(),
              std::static_pointer_cast<DetailDataView>(section->dataView(QStringLiteral("D")))->mainContainer);
    EXPECT_EQ(detail->mainContainerView->containerElement()->associatedRowPosition(), -1);
}

} // namespace
