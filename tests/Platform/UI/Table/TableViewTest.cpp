#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Layout/Constraint.h"
#include "Platform/UI/HtmlText.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/Table/TableView.h"
#include "Platform/UI/TapGestureRecognizer.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "support/CostlyHtml.h"
#include "support/GeometryPrinters.h"
#include "support/TouchDriver.h"

#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace platform;
using testsupport::TouchDriver;

namespace {

// A row whose content is one block of a height the test chooses, bound to its row on reuse.
class RowCell : public TableViewCell {
public:
    explicit RowCell(std::optional<QString> reuseIdentifier = QStringLiteral("Row"))
        : TableViewCell(TableViewCellStyle::defaultStyle, std::move(reuseIdentifier))
    {
        block = std::make_shared<View>();
        contentView()->addSubview(block);
        block->makeConstraints([&](ConstraintMaker& make) {
            make.edges().equalToSuperview();
            height = make.height().equalTo(10.0).constraint();
        });
    }
    void bind(int r, double h)
    {
        history.push_back(r);
        row = r;
        shown = h;
        height->updateOffset(h);
    }
    Size systemLayoutSizeFitting(const Size& target, float horizontalPriority, float verticalPriority) override
    {
        ++measures;
        return TableViewCell::systemLayoutSizeFitting(target, horizontalPriority, verticalPriority);
    }
    int row = -1;
    // The rows it was bound to, in turn.
    std::vector<int> history;
    double shown = 10;
    int measures = 0;
    std::shared_ptr<View> block;
    std::shared_ptr<Constraint> height;
};

class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    explicit Rows(int count, double height = 30) : heights(size_t(count), height) {}
    int numberOfRowsInSection(TableView&, int) override { return int(heights.size()); }
    std::shared_ptr<TableViewCell> cellForRowAt(TableView& table, const IndexPath& path) override
    {
        auto cell = reused ? std::static_pointer_cast<RowCell>(table.dequeueReusableCell(QStringLiteral("Row"))) : nullptr;
        if (!cell) {
            cell = reused ? std::make_shared<RowCell>() : std::make_shared<RowCell>(std::nullopt);
            ++made;
        }
        const double before = cell->shown;
        cell->bind(path.row, heights[size_t(path.row)]);
        // As a cell whose content reads what its row shows while it is bound.
        if (reportsOnBind && before != heights[size_t(path.row)])
            cell->invalidateRowHeight();
        asked.push_back(path.row);
        return cell;
    }
    std::optional<QString> titleForHeaderInSection(TableView&, int) override { return title; }
    void didSelectRowAt(TableView& table, const IndexPath& path) override
    {
        selected.push_back(path.row);
        if (deselect)
            table.deselectRow(path, true);
    }

    std::vector<double> heights;
    std::optional<QString> title;
    int made = 0;
    std::vector<int> asked;
    std::vector<int> selected;
    bool deselect = false;
    bool reused = true;
    bool reportsOnBind = false;
};

class TableViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Device::current().resetForTesting();
        window.setRootViewController(controller);
        window.makeKeyAndVisible();
        table = std::make_shared<TableView>(Rect(0, 100, 320, 400));
        controller->view()->addSubview(table);
    }
    void TearDown() override
    {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
    void show(Rows& rows)
    {
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        window.layoutIfNeeded();
    }
    RowCell& cellAt(int row)
    {
        auto* cell = table->cellForRow(IndexPath(row, 0));
        EXPECT_TRUE(cell) << row;
        return static_cast<RowCell&>(*cell);
    }
    std::vector<int> visibleRows()
    {
        std::vector<int> out;
        for (const auto& path : table->indexPathsForVisibleRows())
            out.push_back(path.row);
        return out;
    }

    Window window;
    std::shared_ptr<ViewController> controller = std::make_shared<ViewController>();
    std::shared_ptr<TableView> table;
};

} // namespace

TEST_F(TableViewTest, ATenThousandRowTableBuildsOnlyTheCellsInSightAndReusesThem)
{
    Rows rows(10000, 40);
    table->setEstimatedRowHeight(40);
    show(rows);
    // 400 points of 40-point rows, and a quarter of the height below.
    EXPECT_EQ(visibleRows().front(), 0);
    EXPECT_EQ(visibleRows().back(), 9);
    const int firstScreen = rows.made;
    EXPECT_LE(firstScreen, 13);
    EXPECT_EQ(table->contentSize(), Size(320, 400000));

    // Wheel turns down the whole list and back never need more cells than a screen and its margins.
    const Point inside(160, 300);
    for (int i = 0; i < 60; ++i)
        window.sendWheel(inside, 0, 387);
    table->setContentOffset(Point(0, 300000));
    window.layoutIfNeeded();
    for (int i = 0; i < 20; ++i)
        window.sendWheel(inside, 0, -250);
    EXPECT_LE(rows.made, firstScreen + 6);
    EXPECT_LE(table->subviews().size(), size_t(firstScreen + 8));

    // Every cell shows the row it stands on.
    const auto cells = table->visibleCells();
    ASSERT_FALSE(cells.empty());
    for (const auto& cell : cells) {
        const auto path = table->indexPath(*cell);
        ASSERT_TRUE(path);
        EXPECT_EQ(static_cast<RowCell&>(*cell).row, path->row);
        EXPECT_EQ(cell->frame(), table->rectForRow(*path));
        EXPECT_TRUE(cell->frame().intersects(table->bounds()));
    }
    EXPECT_EQ(table->contentOffset().y, 300000 - 20 * 250);
}

TEST_F(TableViewTest, RowsTakeTheHeightOfTheirContentAndUnmeasuredRowsTheEstimate)
{
    Rows rows(100);
    for (int r = 0; r < 100; ++r)
        rows.heights[size_t(r)] = 20 + r % 3 * 15; // 20, 35, 50
    table->setEstimatedRowHeight(100);
    show(rows);
    double y = 0;
    for (int r = 0; r < 12; ++r) {
        SCOPED_TRACE(r);
        const Rect rect = table->rectForRow(IndexPath(r, 0));
        EXPECT_EQ(rect, Rect(0, y, 320, rows.heights[size_t(r)]));
        EXPECT_EQ(cellAt(r).frame(), rect);
        EXPECT_EQ(cellAt(r).block->frame().height(), rows.heights[size_t(r)]);
        y += rect.height();
    }
    // Rows past the margin are not measured: they count 100 points each.
    const auto shown = visibleRows();
    const int measured = table->indexPathsForVisibleRows().back().row + 1;
    EXPECT_GE(measured, int(shown.size()));
    const double content = table->contentSize().height;
    EXPECT_GT(content, 90 * 100.0);
    EXPECT_LT(content, 100 * 100.0);

    // A fixed row height asks nothing of the cells.
    table->setRowHeight(25);
    window.layoutIfNeeded();
    EXPECT_EQ(table->contentSize().height, 2500);
    EXPECT_EQ(cellAt(3).frame(), Rect(0, 75, 320, 25));
}

TEST_F(TableViewTest, AnEmptyUpdatePassMeasuresTheRowsInSightAgain)
{
    Rows rows(50);
    show(rows);
    RowCell& cell = cellAt(2);
    cell.height->updateOffset(70);
    window.layoutIfNeeded();
    EXPECT_EQ(table->rectForRow(IndexPath(2, 0)).height(), 30);

    table->beginUpdates();
    table->endUpdates();
    window.layoutIfNeeded();
    EXPECT_EQ(table->rectForRow(IndexPath(2, 0)).height(), 70);
    EXPECT_EQ(cellAt(3).frame().y(), 30 + 30 + 70);
    // An end without a beginning changes nothing.
    cell.height->updateOffset(10);
    table->endUpdates();
    EXPECT_EQ(table->rectForRow(IndexPath(2, 0)).height(), 70);
}

TEST_F(TableViewTest, ARowWhoseContentChangedHeightIsMeasuredAgainAndTheRowsInSightStayPut)
{
    Rows rows(100, 30);
    show(rows);
    // Rows 10.5 to 23.8 in sight; the margins reach from row 7 to row 27.
    table->setContentOffset(Point(0, 315));
    window.layoutIfNeeded();
    const double firstWhole = cellAt(11).frame().y() - table->contentOffset().y;
    auto intoRow10 = [&] { return table->contentOffset().y - table->rectForRow(IndexPath(10, 0)).y(); };
    ASSERT_EQ(intoRow10(), 15);

    // In the margin above, partly above the top, wholly in sight, in the margin below.
    for (int r : {8, 10, 12, 24}) {
        cellAt(r).height->updateOffset(60);
        cellAt(r).invalidateRowHeight();
    }
    window.layoutIfNeeded();
    for (int r : {8, 10, 12, 24})
        EXPECT_EQ(table->rectForRow(IndexPath(r, 0)).height(), 60) << r;
    // Row 8 is followed; the reader's point in row 10 stays at the top, and
    // what follows row 10 moves down by what it grew.
    EXPECT_EQ(intoRow10(), 15);
    EXPECT_EQ(cellAt(11).frame().y() - table->contentOffset().y, firstWhole + 30);
    EXPECT_EQ(cellAt(13).frame().y(), table->rectForRow(IndexPath(12, 0)).maxY());

    // Row 10 shrinks past the reader's point: what follows it stays where it was.
    const double row11 = cellAt(11).frame().y() - table->contentOffset().y;
    cellAt(10).height->updateOffset(10);
    cellAt(10).invalidateRowHeight();
    window.layoutIfNeeded();
    EXPECT_EQ(table->rectForRow(IndexPath(10, 0)).height(), 10);
    EXPECT_EQ(cellAt(11).frame().y() - table->contentOffset().y, row11);

    // A row whose last cell waits in the pool when its content changes height.
    table->setContentOffset(Point(0, 600));
    window.layoutIfNeeded();
    RowCell* waiting = nullptr;
    for (const auto& s : table->subviews())
        if (auto* cell = dynamic_cast<RowCell*>(s.get()); cell && cell->isHidden())
            waiting = cell;
    ASSERT_TRUE(waiting);
    const int away = waiting->row;
    ASSERT_LT(away, 15);
    rows.heights[size_t(away)] = 55;
    waiting->height->updateOffset(55);
    waiting->invalidateRowHeight();
    table->scrollToRow(IndexPath(away, 0), TableViewScrollPosition::middle, false);
    window.layoutIfNeeded();
    EXPECT_EQ(table->rectForRow(IndexPath(away, 0)).height(), 55);
    EXPECT_EQ(&cellAt(away), waiting) << "a row gets back the cell that showed it";
    EXPECT_EQ(cellAt(away).frame(), table->rectForRow(IndexPath(away, 0)));

    // A value every row shows changed: rows without a cell are measured again too.
    table->setContentOffset(Point(0, 1500));
    window.layoutIfNeeded();
    ASSERT_EQ(table->cellForRow(IndexPath(0, 0)), nullptr);
    rows.heights[0] = 45;
    cellAt(52).invalidateRowHeights();
    table->setContentOffset(Point(0, 0));
    window.layoutIfNeeded();
    EXPECT_EQ(table->rectForRow(IndexPath(0, 0)), Rect(0, 0, 320, 45));
    EXPECT_EQ(cellAt(0).frame(), Rect(0, 0, 320, 45));
}

TEST_F(TableViewTest, ARowMeasuredBeforeTakesItsKeptHeightWhenACellComesBackToIt)
{
    Rows rows(300);
    for (int r = 0; r < 300; ++r)
        rows.heights[size_t(r)] = 20 + r % 4 * 10;
    show(rows);
    auto measures = [&] {
        int n = 0;
        for (const auto& s : table->subviews())
            if (auto* cell = dynamic_cast<RowCell*>(s.get()))
                n += cell->measures;
        return n;
    };
    // Down and back up through the first rows, which are measured once.
    auto scrollDownAndBack = [&] {
        for (double y = 0; y <= 1600; y += 100)
            table->setContentOffset(Point(0, y)), window.layoutIfNeeded();
        table->setContentOffset(Point(0, 0));
        window.layoutIfNeeded();
    };
    scrollDownAndBack();
    const int first = measures();
    scrollDownAndBack();
    EXPECT_EQ(measures(), first);
    for (int r : {0, 5, 30, 42}) {
        table->scrollToRow(IndexPath(r, 0), TableViewScrollPosition::top, false);
        window.layoutIfNeeded();
        EXPECT_EQ(cellAt(r).frame(), Rect(0, table->rectForRow(IndexPath(r, 0)).y(), 320, rows.heights[size_t(r)])) << r;
    }
    EXPECT_EQ(measures(), first);
    // A new width measures every row again as it comes into sight.
    table->setFrame(Rect(0, 100, 300, 400));
    window.layoutIfNeeded();
    EXPECT_GT(measures(), first);
}

TEST_F(TableViewTest, ARowWhoseContentChangesHeightWhileItsCellIsBoundIsMeasuredWithIt)
{
    enum class Cell { own, another, made };
    struct Case {
        const char* name;
        Cell cell;
        // Row 2's new height comes from its data while it has no cell, or is a
        // state set in its cell while in sight, which no other cell shows.
        bool stateInCell;
    };
    for (const Case& c : {Case{"its own cell back from the pool", Cell::own, false},
                          Case{"a cell that showed other rows meanwhile", Cell::another, false},
                          Case{"a new cell, as cells without a reuse identifier are", Cell::made, false},
                          Case{"another cell than the one a state was set in", Cell::another, true}}) {
        SCOPED_TRACE(c.name);
        table->removeFromSuperview();
        table = std::make_shared<TableView>(Rect(0, 100, 320, 400));
        controller->view()->addSubview(table);
        // Thirty-point rows; for the own cell, then rows so tall that a scroll
        // past the first rows leaves most of their cells in the pool.
        Rows rows(200, 30);
        for (int r = 20; r < 200 && c.cell == Cell::own; ++r)
            rows.heights[size_t(r)] = 200;
        rows.reused = c.cell != Cell::made;
        rows.reportsOnBind = true;
        show(rows);
        if (c.stateInCell) {
            RowCell& cell = cellAt(2);
            cell.bind(2, 55);
            cell.invalidateRowHeight();
            window.layoutIfNeeded();
            ASSERT_EQ(table->rectForRow(IndexPath(2, 0)).height(), 55);
        }
        const int made = rows.made;
        // Just past the first rows at once, or step by step far enough that
        // their cells show other rows.
        for (double y = c.cell == Cell::own ? 600 : 200; y <= 3000; y += c.cell == Cell::own ? 3000 : 200) {
            table->setContentOffset(Point(0, y));
            window.layoutIfNeeded();
        }
        ASSERT_EQ(table->cellForRow(IndexPath(2, 0)), nullptr);

        // Only the cell that row 2 is handed can tell what it shows now.
        const double shown = c.stateInCell ? 30 : 55;
        rows.heights[2] = shown;
        table->setContentOffset(Point(0, 0));
        window.layoutIfNeeded();
        const auto& bound = cellAt(2).history;
        if (c.cell == Cell::made)
            ASSERT_GT(rows.made, made);
        else
            ASSERT_EQ(bound.size() >= 2 && bound[bound.size() - 2] == 2, c.cell == Cell::own) << ::testing::PrintToString(bound);
        EXPECT_EQ(table->rectForRow(IndexPath(2, 0)), Rect(0, 60, 320, shown));
        EXPECT_EQ(cellAt(2).frame(), Rect(0, 60, 320, shown));
        EXPECT_EQ(cellAt(3).frame(), Rect(0, 60 + shown, 320, 30));
        table->setDataSource(nullptr);
    }
}

TEST_F(TableViewTest, ReloadKeepsTheRowsInSightWhereTheyWere)
{
    Rows rows(1000, 30);
    table->setEstimatedRowHeight(100);
    show(rows);
    table->scrollToRow(IndexPath(500, 0), TableViewScrollPosition::top, false);
    window.layoutIfNeeded();
    ASSERT_EQ(table->rectForRow(IndexPath(500, 0)).y(), table->contentOffset().y);
    const Point offset = table->contentOffset();
    const Rect before = table->rectForRow(IndexPath(505, 0));

    rows.asked.clear();
    table->reloadData();
    window.layoutIfNeeded();
    EXPECT_EQ(table->contentOffset(), offset);
    EXPECT_EQ(table->rectForRow(IndexPath(505, 0)), before);
    EXPECT_EQ(visibleRows().front(), 500);
    // The rows in sight were asked for again, and only those and their margins.
    EXPECT_FALSE(rows.asked.empty());
    EXPECT_GE(*std::min_element(rows.asked.begin(), rows.asked.end()), 496);
    EXPECT_LE(*std::max_element(rows.asked.begin(), rows.asked.end()), 517);

    // Scrolling up into rows measured only now leaves what is in sight in place.
    const Rect anchor = cellAt(500).frame();
    const double screenY = anchor.y() - table->contentOffset().y;
    table->setContentOffset(Point(0, table->contentOffset().y - 50));
    window.layoutIfNeeded();
    EXPECT_EQ(cellAt(500).frame().y() - table->contentOffset().y, screenY + 50);

    // Fewer rows than the offset reached: the table ends at its last row.
    rows.heights.resize(20);
    table->reloadData();
    window.layoutIfNeeded();
    EXPECT_EQ(table->contentSize().height, 600);
    EXPECT_EQ(table->contentOffset().y, 200);
    EXPECT_EQ(visibleRows().back(), 19);
}

TEST_F(TableViewTest, IndexPathsAndRectsFollowTheScrolling)
{
    Rows rows(200, 40);
    rows.title = QStringLiteral("\tHeader");
    table->setEstimatedRowHeight(40);
    show(rows);
    // Rows start under the header, which stays at the top of the bounds.
    EXPECT_EQ(table->rectForRow(IndexPath(0, 0)), Rect(0, TableView::headerHeight, 320, 40));
    table->setContentOffset(Point(0, 1000));
    window.layoutIfNeeded();
    auto* header = table->headerView(0);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame(), Rect(0, 1000, 320, TableView::headerHeight));
    EXPECT_EQ(header->title(), QStringLiteral("\tHeader"));
    // The tab indents the title past the table's margin.
    EXPECT_EQ(header->textLabel().text(), QStringLiteral("Header"));
    EXPECT_EQ(header->textLabel().frame().x(), table->layoutMargins().left + TableViewHeaderView::tabStop);
    EXPECT_EQ(table->subviews().back().get(), header);

    const auto cells = table->visibleCells();
    ASSERT_FALSE(cells.empty());
    for (const auto& cell : cells) {
        const auto path = table->indexPath(*cell);
        ASSERT_TRUE(path);
        EXPECT_EQ(table->rectForRow(*path), Rect(0, TableView::headerHeight + 40.0 * path->row, 320, 40));
        EXPECT_EQ(table->indexPathForRow(cell->frame().center()), path);
    }
    EXPECT_EQ(visibleRows().front(), 24); // 1000 - 28 = 972 lies in row 24
    EXPECT_EQ(table->indexPathForRow(Point(10, 10)), std::nullopt);
    EXPECT_EQ(table->indexPathForRow(Point(10, 28 + 8000)), std::nullopt);
    EXPECT_EQ(table->rectForRow(IndexPath(200, 0)), Rect());
    // A cell gone from sight belongs to no row any more.
    auto gone = table->visibleCells().front();
    table->setContentOffset(Point(0, 5000));
    EXPECT_NE(table->indexPath(*gone), std::optional<IndexPath>(IndexPath(24, 0)));

    table->scrollToRow(IndexPath(150, 0), TableViewScrollPosition::bottom, false);
    EXPECT_EQ(table->contentOffset().y, 28 + 151 * 40 - 400);
    table->scrollToRow(IndexPath(10, 0), TableViewScrollPosition::top, false);
    EXPECT_EQ(table->contentOffset().y, 400);
    table->scrollToRow(IndexPath(12, 0), TableViewScrollPosition::none, false);
    EXPECT_EQ(table->contentOffset().y, 400);
}

TEST_F(TableViewTest, ATapHighlightsSelectsAndAnAnimatedDeselectFadesTheSelection)
{
    Rows rows(20, 50);
    rows.deselect = true;
    show(rows);
    TouchDriver finger(window);
    RowCell& cell = cellAt(3);
    const Point middle = TouchDriver::centerOf(cell);

    window.sendTouch(TouchPhase::began, middle, finger.time());
    EXPECT_TRUE(cell.isHighlighted());
    EXPECT_FALSE(cell.selectedBackgroundView()->isHidden());
    window.sendTouch(TouchPhase::ended, middle, finger.time() + 0.05);
    EXPECT_EQ(rows.selected, std::vector<int>{3});
    EXPECT_FALSE(cell.isHighlighted());
    // Deselected at once, the look fading out.
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    EXPECT_FALSE(cell.isSelected());
    EXPECT_FALSE(cell.selectedBackgroundView()->isHidden());
    EXPECT_TRUE(runMainLoopUntil([&] { return cell.selectedBackgroundView()->isHidden(); }));

    // Without a deselect the row stays selected until another is chosen.
    rows.deselect = false;
    finger.advance(1);
    finger.tap(middle);
    EXPECT_TRUE(cell.isSelected());
    EXPECT_EQ(table->indexPathForSelectedRow(), std::optional<IndexPath>(IndexPath(3, 0)));
    finger.advance(1);
    finger.tap(TouchDriver::centerOf(cellAt(5)));
    EXPECT_FALSE(cell.isSelected());
    EXPECT_TRUE(cellAt(5).isSelected());
    EXPECT_EQ(rows.selected, (std::vector<int>{3, 3, 5}));
}

TEST_F(TableViewTest, ADragOrATapTakenByARowsOwnRecogniserSelectsNothing)
{
    Rows rows(50, 50);
    show(rows);
    TouchDriver finger(window);
    RowCell& cell = cellAt(2);
    int tapped = 0;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == GestureRecognizerState::ended)
            ++tapped;
    });
    cell.block->addGestureRecognizer(tap);
    finger.tap(TouchDriver::centerOf(cell));
    EXPECT_EQ(tapped, 1);
    EXPECT_TRUE(rows.selected.empty());
    EXPECT_FALSE(cell.isHighlighted());
    cell.block->removeGestureRecognizer(tap.get());

    finger.drag(TouchDriver::centerOf(cell), TouchDriver::centerOf(cell) - Point(0, 120), 0.3, 6, false);
    EXPECT_GT(table->contentOffset().y, 0);
    EXPECT_FALSE(cell.isHighlighted());
    window.sendTouch(TouchPhase::ended, Point(160, 100), finger.time());
    EXPECT_TRUE(rows.selected.empty());
}

TEST_F(TableViewTest, SeparatorsAndTheBackgroundViewFollowTheTablesSettings)
{
    Rows rows(30, 40);
    show(rows);
    RowCell& cell = cellAt(1);
    View* line = cell.separatorView();
    const double hairline = 1.0 / Screen::main().scale();
    EXPECT_FALSE(line->isHidden());
    EXPECT_EQ(line->frame(), Rect(15, 40 - hairline, 305, hairline));
    EXPECT_EQ(line->backgroundColor(), TableView::defaultSeparatorColor());

    table->setSeparatorColor(Color(1, 0, 0, 1));
    table->setSeparatorInset({0, 0, 0, 0});
    window.layoutIfNeeded();
    EXPECT_EQ(line->backgroundColor(), Color(1, 0, 0, 1));
    EXPECT_EQ(line->frame(), Rect(0, 40 - hairline, 320, hairline));
    cell.setSeparatorInset(EdgeInsets{0, 20, 0, 10});
    window.layoutIfNeeded();
    EXPECT_EQ(line->frame(), Rect(20, 40 - hairline, 290, hairline));
    table->setSeparatorStyle(TableViewCellSeparatorStyle::none);
    EXPECT_TRUE(line->isHidden());
    // Cells made while the style is none come without a line too.
    table->setContentOffset(Point(0, 600));
    window.layoutIfNeeded();
    for (const auto& c : table->visibleCells())
        EXPECT_TRUE(c->separatorView()->isHidden());

    // The background view stays in the bounds, behind the rows.
    auto background = std::make_shared<View>();
    table->setBackgroundView(background);
    window.layoutIfNeeded();
    EXPECT_EQ(table->subviews().front(), background);
    EXPECT_EQ(background->frame(), table->bounds());
    table->setContentOffset(Point(0, 200));
    EXPECT_EQ(background->frame(), Rect(0, 200, 320, 400));
}

TEST_F(TableViewTest, StyledCellsLayOutTheirLabelsAndHighlightTheirText)
{
    auto make = [&](TableViewCellStyle style) {
        auto cell = std::make_shared<TableViewCell>(style);
        cell->setLayoutMargins({5, 10, 5, 10});
        cell->setPreservesSuperviewLayoutMargins(false);
        cell->setFrame(Rect(0, 0, 300, 44));
        controller->view()->addSubview(cell);
        cell->textLabel()->setText(QStringLiteral("Title"));
        if (auto* detail = cell->detailTextLabel())
            detail->setText(QStringLiteral("Detail"));
        window.layoutIfNeeded();
        return cell;
    };
    auto plain = make(TableViewCellStyle::defaultStyle);
    EXPECT_EQ(plain->detailTextLabel(), nullptr);
    EXPECT_EQ(plain->textLabel()->frame(), Rect(10, 5, 280, 34));

    auto subtitle = make(TableViewCellStyle::subtitle);
    const Rect title = subtitle->textLabel()->frame();
    const Rect detail = subtitle->detailTextLabel()->frame();
    EXPECT_EQ(title.x(), 10);
    EXPECT_EQ(detail.x(), 10);
    EXPECT_EQ(detail.y(), title.maxY());
    const double fitted = subtitle->systemLayoutSizeFitting(Size(300, 0), LayoutPriority::required,
                                                            LayoutPriority::fittingSizeLevel).height;
    EXPECT_DOUBLE_EQ(fitted, 5 + subtitle->textLabel()->intrinsicContentSize().height +
                                 subtitle->detailTextLabel()->intrinsicContentSize().height + 5);

    auto value = make(TableViewCellStyle::value1);
    EXPECT_EQ(value->textLabel()->frame().x(), 10);
    EXPECT_DOUBLE_EQ(value->detailTextLabel()->frame().maxX(), 290);
    EXPECT_DOUBLE_EQ(value->detailTextLabel()->frame().midY(), 22);

    // While highlighted, labels with a highlighted colour take it.
    subtitle->textLabel()->setHighlightedTextColor(Color(1, 0, 0, 1));
    subtitle->setHighlighted(true);
    EXPECT_TRUE(subtitle->textLabel()->isHighlighted());
    EXPECT_TRUE(subtitle->detailTextLabel()->isHighlighted());
    subtitle->prepareForReuse();
    EXPECT_FALSE(subtitle->textLabel()->isHighlighted());
    EXPECT_TRUE(subtitle->selectedBackgroundView()->isHidden());
}

namespace {

// Checks, as it is told, that each cell's sight of its row runs near, then
// in sight and left by turns, and ends with left before the cell takes
// another row.
class SightRows : public Rows {
public:
    using Rows::Rows;
    void cellSightChanged(TableView&, TableViewCell& cell, const IndexPath& path, TableViewCellSight sight) override
    {
        auto [it, fresh] = told.try_emplace(&cell, path.row, sight);
        auto& [row, last] = it->second;
        switch (sight) {
        case TableViewCellSight::near:
            EXPECT_TRUE(fresh || last == TableViewCellSight::left) << "row " << path.row << " bound over row " << row;
            break;
        case TableViewCellSight::inSight:
            EXPECT_FALSE(fresh);
            EXPECT_EQ(row, path.row);
            EXPECT_NE(last, TableViewCellSight::inSight);
            break;
        case TableViewCellSight::left:
            EXPECT_FALSE(fresh);
            EXPECT_EQ(row, path.row);
            EXPECT_NE(last, TableViewCellSight::left);
            ++leftRows[path.row];
            break;
        }
        row = path.row;
        last = sight;
    }
    std::map<const TableViewCell*, std::pair<int, TableViewCellSight>> told;
    std::map<int, int> leftRows;
};

} // namespace

TEST_F(TableViewTest, EachCellHearsWhetherItsRowIsNearInSightOrLeftBeforeItTakesAnother)
{
    SightRows rows(500, 40);
    table->setEstimatedRowHeight(40);
    show(rows);
    // The last told of each cell in use matches where its row stands.
    auto expectSightsMatchTheBounds = [&](const char* when) {
        window.layoutIfNeeded();
        int inSight = 0;
        for (const auto& s : table->subviews()) {
            auto* cell = dynamic_cast<TableViewCell*>(s.get());
            const auto path = cell ? table->indexPath(*cell) : std::nullopt;
            if (!path)
                continue;
            SCOPED_TRACE(std::string(when) + ", row " + std::to_string(path->row));
            ASSERT_TRUE(rows.told.count(cell));
            const auto [row, sight] = rows.told.at(cell);
            EXPECT_EQ(row, path->row);
            const bool seen = cell->frame().intersects(table->bounds());
            inSight += seen;
            EXPECT_EQ(sight == TableViewCellSight::inSight, seen);
        }
        EXPECT_EQ(inSight, int(visibleRows().size())) << when;
    };
    expectSightsMatchTheBounds("first screen");
    // Rows 10 and 11 lie in the margin below, bound but never seen.
    EXPECT_EQ(rows.told.at(&cellAt(10)).second, TableViewCellSight::near);

    // Row 0 goes out of the bounds, into the margin above, with its cell.
    table->setContentOffset(Point(0, 45));
    expectSightsMatchTheBounds("one row down");
    EXPECT_EQ(rows.told.at(&cellAt(0)).second, TableViewCellSight::left);
    EXPECT_EQ(rows.leftRows[0], 1);

    // Far down, the wheel and back: cells leave their rows for others.
    for (const double y : {2000.0, 2010.0, 9000.0, 300.0, 0.0}) {
        table->setContentOffset(Point(0, y));
        expectSightsMatchTheBounds("after a jump");
    }
    for (int i = 0; i < 10; ++i)
        window.sendWheel(Point(160, 300), 0, 170);
    expectSightsMatchTheBounds("after the wheel");
    // A row passed on the way was in sight and left it.
    EXPECT_GE(rows.leftRows[20], 1);

    // A reload takes every cell from its row first.
    const int before = rows.leftRows[visibleRows().front()];
    table->reloadData();
    expectSightsMatchTheBounds("after a reload");
    EXPECT_EQ(rows.leftRows[visibleRows().front()], before + 1);
}

namespace {

// Short plain rows around one row that shows a long rich text.
class TextRows : public TableViewDataSource {
public:
    explicit TextRows(AttributedString text) : text(std::move(text)) {}
    int numberOfRowsInSection(TableView&, int) override { return 12; }
    std::shared_ptr<TableViewCell> cellForRowAt(TableView&, const IndexPath& path) override
    {
        auto cell = std::make_shared<TableViewCell>();
        auto label = std::make_shared<Label>();
        label->setNumberOfLines(0);
        cell->contentView()->addSubview(label);
        label->makeConstraints([&](ConstraintMaker& make) { make.edges().equalToSuperview(); });
        if (path.row == textRow)
            label->setAttributedText(text);
        else
            label->setText(QStringLiteral("Row %1").arg(path.row));
        return cell;
    }
    static constexpr int textRow = 1;
    AttributedString text;
};

} // namespace

// A reader who scrolled into a long text's plain stand-in still reads the same
// place once its form arrives, not its end: in an article and in a long list.
TEST_F(TableViewTest, AReaderInsideALongTextKeepsTheirPlaceWhenItsFormArrives)
{
    const struct {
        const char* name;
        QString html;
        QString counted;
    } cases[] = {
        {"an article", testsupport::article(64), QStringLiteral("Heading")},
        {"a 2,000-item list", testsupport::numberedList(2000), QStringLiteral("item")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextRows rows(AttributedString::fromHtml(c.html));
        ASSERT_TRUE(awaitsItsForm(rows.text));
        table->setDataSource(&rows);
        window.layoutIfNeeded();
        const Rect row = table->rectForRow(IndexPath(TextRows::textRow, 0));
        ASSERT_GT(row.height(), 800) << "the stand-in";
        // Two swipes into the stand-in.
        table->setContentOffset(Point(0, row.y() + 700));
        window.layoutIfNeeded();
        // The number of the heading or item at the top of the table.
        auto numberInSight = [&] {
            auto* cell = table->cellForRow(IndexPath(TextRows::textRow, 0));
            if (!cell)
                return -1;
            auto* label = static_cast<Label*>(cell->contentView()->subviews().front().get());
            const Point top = label->convertPointFrom(Point(0, table->contentOffset().y), table.get());
            const QTextDocument& doc = label->attributedText()->document();
            const int at = doc.documentLayout()->hitTest(QPointF(label->bounds().width() / 2, top.y), Qt::FuzzyHit);
            const QRegularExpression number(c.counted + QStringLiteral(" (\\d+)"));
            for (QTextBlock block = doc.findBlock(std::max(0, at)); block.isValid(); block = block.next())
                if (const auto m = number.match(block.text()); m.hasMatch())
                    return m.captured(1).toInt();
            return -1;
        };
        const int before = numberInSight();
        ASSERT_GT(before, 1);
        // The form may come for another width first; the row takes it when it comes for the table's.
        const bool came = runMainLoopUntil(
            [&] {
                window.layoutIfNeeded();
                return !awaitsItsForm(rows.text) && table->rectForRow(IndexPath(TextRows::textRow, 0)).height() > 5 * row.height();
            },
            60000);
        ASSERT_TRUE(came) << "its form never came";
        const int after = numberInSight();
        EXPECT_NEAR(after, before, 2) << "shown before the form came: " << before;
        table->setDataSource(nullptr);
        window.layoutIfNeeded();
    }
}

// A reader deep inside a long text when the table's width changes, as when
// the phone turns: the text shows its stand-in at the new width until its
// form comes, a row far shorter than where they were in it. The list still
// shows rows, never the blank before its first.
TEST_F(TableViewTest, ARowShrinkingFarPastTheReaderLeavesTheListWithinItsRows)
{
    TextRows rows(AttributedString::fromHtml(testsupport::article(64)));
    table->setDataSource(&rows);
    const IndexPath textRow(TextRows::textRow, 0);
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            window.layoutIfNeeded();
            return !awaitsItsForm(rows.text) && table->rectForRow(textRow).height() > 5000;
        },
        60000));
    const Rect row = table->rectForRow(textRow);
    table->setContentOffset(Point(0, row.y() + row.height() * 0.6));
    window.layoutIfNeeded();
    table->setFrame(Rect(0, 100, 220, 400));
    window.layoutIfNeeded();
    const Rect shrunk = table->rectForRow(textRow);
    ASSERT_LT(shrunk.height(), row.height() * 0.6) << "the row no longer reaches where the reader was";
    EXPECT_GE(table->contentOffset().y, table->minimumContentOffset().y);
    EXPECT_LE(table->contentOffset().y, table->maximumContentOffset().y);
    EXPECT_FALSE(table->indexPathsForVisibleRows().empty());
    table->setDataSource(nullptr);
    window.layoutIfNeeded();
}

// Scrolling up into rows never measured, a fling's steps a little past the margin: a row
// coming into sight at its first measure moves none of the rows the reader
// saw, whatever its estimate was.
TEST_F(TableViewTest, RowsFirstMeasuredAsTheyComeInFromAboveMoveNothingInSight)
{
    for (const double estimate : {20.0, 44.0, 300.0}) {
        Rows rows(200, 100);
        table->setEstimatedRowHeight(estimate);
        show(rows);
        table->scrollToRow(IndexPath(190, 0), TableViewScrollPosition::top, false);
        window.layoutIfNeeded();
        for (const double step : {150.0, 120.0, 170.0, 140.0, 190.0}) {
            const int seen = table->indexPathsForVisibleRows().front().row;
            const double before = cellAt(seen).frame().y() - table->contentOffset().y;
            table->setContentOffset(Point(0, table->contentOffset().y - step));
            window.layoutIfNeeded();
            EXPECT_EQ(cellAt(seen).frame().y() - table->contentOffset().y, before + step) << estimate << " " << step;
        }
    }
}
