/*
 * Checks that the table view drops an endUpdates with no matching beginUpdates, so nothing reaches
 * the platform table and row heights stay, while a balanced pair measures the rows again. The data
 * source gives three rows, each one block pinned to the cell's edges with a kept height
 * constraint, so the test can change a row's height without the table knowing.
 */
#include "Utils/PlovTableView.h"

#include "Platform/UI/Layout/Constraint.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace player;
using namespace platform;

namespace {

// Rows of one block each, whose height the test changes behind the table's back.
class Blocks : public TableViewDataSource {
public:
    int numberOfRowsInSection(TableView&, int) override { return 3; }
    std::shared_ptr<TableViewCell> cellForRowAt(TableView&, const IndexPath&) override
    {
        auto cell = std::make_shared<TableViewCell>();
        auto block = std::make_shared<View>();
        cell->contentView()->addSubview(block);
        block->makeConstraints([&](ConstraintMaker& make) {
            make.edges().equalToSuperview();
            // Keeps each cell's height constraint so the test can change it after layout.
            heights.push_back(make.height().equalTo(20.0).constraint());
        });
        return cell;
    }
    std::vector<std::shared_ptr<Constraint>> heights;
};

} // namespace

TEST(PlovTableViewTest, AnEndWithoutABeginningIsIgnoredAndThePairMeasuresAgain)
{
    testsupport::LogCapture log;
    auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
    auto table = std::make_shared<PlovTableView>(Rect(0, 0, 320, 480));
    root->addSubview(table);
    Blocks blocks;
    table->setDataSource(&blocks);
    root->layoutIfNeeded();
    ASSERT_EQ(blocks.heights.size(), 3u);
    // The first row's block now wants 50, but the table has not measured again.
    blocks.heights[0]->updateOffset(50);

    table->endUpdates();
    EXPECT_FALSE(table->isUpdating);
    EXPECT_EQ(table->rectForRow(IndexPath(0, 0)).height(), 20);
    // Nothing reaches the platform table, which would complain of the unbalanced end.
    EXPECT_TRUE(log.messages().isEmpty());

    table->beginUpdates();
    EXPECT_TRUE(table->isUpdating);
    table->endUpdates();
    EXPECT_FALSE(table->isUpdating);
    EXPECT_EQ(table->rectForRow(IndexPath(0, 0)).height(), 50);
    EXPECT_EQ(table->rectForRow(IndexPath(1, 0)).y(), 50);
    // Detaches the data source, which the table was given as a raw pointer to a local.
    table->setDataSource(nullptr);
}
