/*
 * Tests the detail screen of a data view section over four records named P1 to P4, shown through a
 * list view "L" and a detail view "D". The fixture writes the records and builds both views, each
 * with one field text; the detail also has a top bar with a field text. It then shows the section
 * with the list on top. One test gives a row's element a view action, taps it, and expects the
 * detail to be bound to that row. The other opens D on the last record and steps next and prev
 * across the end, checking both the body and the bar.
 */
#include "Controllers/DataViews/DetailDataViewViewController.h"
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Views/Element/TextElementView.h"
#include "support/DataViewSectionOnStack.h"
#include "support/ElementTexts.h"
#include "support/ListRows.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// Four records P1 to P4 listed in a section with a detail view.
class DetailDataViewViewControllerTest : public DataViewSectionOnStack {
protected:
    void SetUp() override
    {
        DataViewSectionOnStack::SetUp();
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string);
        for (int i = 1; i <= 4; ++i)
            db.record(i, {{QStringLiteral("name"), QStringLiteral("P%1").arg(i)}});
        // The wrapper makes SetUp return on a fatal failure while writing, rather than showing a
        // section over no records.
        ASSERT_NO_FATAL_FAILURE(writeProducts(db));

        auto list = std::make_shared<ListDataView>();
        list->dataViewId = QStringLiteral("L");
        list->mainContainer = container({fieldText()});
        auto detail = std::make_shared<DetailDataView>();
        detail->dataViewId = QStringLiteral("D");
        detail->mainContainer = container({fieldText()});
        auto bar = element<BarElement>();
        bar->childs = {fieldText()};
        detail->topBars = {bar};
        // The list comes first, so the first test finds it on top.
        showSection({list, detail});
    }
    // This is null when the top screen is not a detail, so callers assert on it.
    DetailDataViewViewController* detailScreen() const { return dynamic_cast<DetailDataViewViewController*>(top()); }
};

TEST_F(DetailDataViewViewControllerTest, ListRowsShowTheirRecordsAndATapOpensTheDetailOnThatRow)
{
    auto* list = dynamic_cast<ListDataViewViewController*>(top());
    ASSERT_TRUE(list);
    const auto rows = testsupport::listRowViews(*list);
    ASSERT_EQ(rows.size(), 4u);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(firstText(*rows[r]), QStringLiteral("P%1").arg(r + 1));

    // What a row's element does on a tap: the cursor to its row, then its action.
    auto* row = rows[1];
    // rows[1] is the second row (P2), so the tap must leave D's actualRowId at 1.
    row->containerElement()->childs.at(0)->action =
        std::make_shared<Action>(ActionType::view, QStringLiteral("D"));
    row->childViews().at(0)->handleTap();
    auto* detail = detailScreen();
    ASSERT_TRUE(detail);
    // Layout runs first so the container's frame and text are settled before they are compared.
    stack->window->layoutIfNeeded();
    EXPECT_EQ(section->dataView(QStringLiteral("D"))->actualRowId, 1);
    ASSERT_TRUE(detail->mainContainerView);
    EXPECT_EQ(firstText(*detail->mainContainerView), QStringLiteral("P2"));
    EXPECT_EQ(detail->mainContainerView->frame().width(), detail->view()->frame().width());
}

TEST_F(DetailDataViewViewControllerTest, NextAndPrevShowTheNewRecordInTheBodyAndTheBars)
{
    // "D 3" names view D at row 3, which holds P4, the last record.
    act(ActionType::view, QStringLiteral("D 3"));
    auto* detail = detailScreen();
    ASSERT_TRUE(detail && detail->mainContainerView);
    stack->window->layoutIfNeeded();
    EXPECT_EQ(firstText(*detail->mainContainerView), QStringLiteral("P4"));

    struct Step {
        ActionType kind;
        QString shown;
    };
    // Around the end and back.
    for (const Step& step : {Step{ActionType::next, "P1"}, Step{ActionType::prev, "P4"}, Step{ActionType::prev, "P3"}}) {
        act(step.kind);
        EXPECT_EQ(firstText(*detail->mainContainerView), step.shown);
        EXPECT_EQ(firstText(*detail->topBarsContainerView), step.shown);
    }
    // The template itself is shown, unbound to any row.
    EXPECT_EQ(detail->mainContainerView->containerElement(),
              std::static_pointer_cast<DetailDataView>(section->dataView(QStringLiteral("D")))->mainContainer);
    EXPECT_EQ(detail->mainContainerView->containerElement()->associatedRowPosition(), -1);
}

} // namespace
