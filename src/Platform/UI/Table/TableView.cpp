/*
 * Lays out a one-section table on a scroll view. The data source gives section 0's row count and
 * header title, and the table builds cells only for rows inside the bounds plus a quarter of their
 * height beyond each edge. RowHeights keeps the row heights in a Fenwick tree, so a row's offset
 * and the row at an offset each take logarithmic time; estimates stand in until a cell is
 * measured. Layout, scrolling and endUpdates all go through layOutRows, which loads pending data
 * first. Then tile pools the cells that leave the range by reuse identifier, binds and measures
 * the rows coming in, and corrects the offset so what is in sight stays put. Each row's Measure
 * state decides whether tile measures it again.
 */
#include "Platform/UI/Table/TableView.h"

#include "Platform/Foundation/Logger.h"
#include "Platform/UI/Layout/LayoutPriority.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform {

namespace {
// Rows this share of the height beyond either edge get cells too, so that a
// small scroll shows rows already built.
constexpr double overscanShare = 0.25;
} // namespace

// --- header -------------------------------------------------------------------

TableViewHeaderView::TableViewHeaderView() : label_(std::make_shared<Label>())
{
    setBackgroundColor(Color::white(0.97));
    label_->setFont(Font::systemFont(17, Font::Weight::semibold));
    addSubview(label_);
}

// Leading tabs are counted and cut from the label's text, and each one moves the label right by
// tabStop. For example, "\t\tNews" shows "News" at left_ + 2 * tabStop.
void TableViewHeaderView::setTitle(const QString& title)
{
    title_ = title;
    tabs_ = 0;
    while (tabs_ < title.size() && title.at(tabs_) == QLatin1Char('\t'))
        ++tabs_;
    label_->setText(title.mid(tabs_));
    setNeedsLayout();
}

void TableViewHeaderView::setTextInsets(double left, double right)
{
    // placeFixedViews calls this on every layout pass, so an unchanged pair must not ask for
    // another layout.
    if (left == left_ && right == right_)
        return;
    left_ = left;
    right_ = right;
    setNeedsLayout();
}

void TableViewHeaderView::layoutSubviews()
{
    View::layoutSubviews();
    const Rect b = bounds();
    const double left = left_ + tabs_ * tabStop;
    // When the insets are wider than the header, the width is clamped to zero rather than going
    // negative.
    label_->setFrame(Rect(left, 0, std::max(0.0, b.width() - left - right_), b.height()));
}

// --- row heights ----------------------------------------------------------------

void TableView::RowHeights::reset(int count, double fill)
{
    // A negative count is treated as no rows.
    const size_t n = size_t(std::max(0, count));
    // The same rows keep their heights: nothing to sum again.
    if (n == heights_.size() && !tree_.empty())
        return;
    // resize keeps the heights of rows that stay and gives any new rows `fill`. After reset(0, 0),
    // every row gets `fill`.
    heights_.resize(n, fill);
    // The tree is 1-based and slot 0 is unused. It is built in linear time: each node adds its
    // finished sum to its parent, i + lowbit(i). For heights 10, 20, 30, 40 this gives tree[1..4]
    // = 10, 30, 30, 100.
    tree_.assign(n + 1, 0.0);
    total_ = 0;
    for (size_t i = 1; i <= n; ++i) {
        tree_[i] += heights_[i - 1];
        total_ += heights_[i - 1];
        // ~i + 1 is -i in two's complement, so i & (~i + 1) is the lowest set bit of i.
        const size_t parent = i + (i & (~i + 1));
        if (parent <= n)
            tree_[parent] += tree_[i];
    }
    // The largest power of two not above n, where rowAt's descent starts. For n = 5 it is 4; for n
    // = 0 it stays 1.
    topBit_ = 1;
    while (size_t(topBit_) * 2 <= n)
        topBit_ *= 2;
}

// `row` must lie in [0, count()); the index is not checked.
void TableView::RowHeights::set(int row, double height)
{
    const double delta = height - heights_[size_t(row)];
    if (delta == 0)
        return;
    heights_[size_t(row)] = height;
    total_ += delta;
    const size_t n = heights_.size();
    // Walks up every node whose range covers the row. With 4 rows, row 0 updates nodes 1, 2 and 4.
    for (size_t i = size_t(row) + 1; i <= n; i += i & (~i + 1))
        tree_[i] += delta;
}

// The sum of the heights of the rows before `row`, so offsetOf(count()) is the total. With heights
// 10, 20, 30, 40, offsetOf(3) = tree[3] + tree[2] = 30 + 30 = 60.
double TableView::RowHeights::offsetOf(int row) const
{
    double sum = 0;
    for (size_t i = size_t(std::clamp(row, 0, count())); i > 0; i -= i & (~i + 1))
        sum += tree_[i];
    return sum;
}

// Finds the largest pos whose prefix sum is at most y; that pos is the row containing y. With
// heights 10, 20, 30, 40 and y = 35: step 4 fails (100 > 35), step 2 takes pos 2 with 5 left, step
// 1 fails (30 > 5), so the result is row 2 (30..60). A y on a boundary goes to the row that starts
// there, and a y past the total clamps to the last row.
int TableView::RowHeights::rowAt(double y) const
{
    const int n = count();
    if (n == 0 || y <= 0)
        return 0;
    int pos = 0;
    double rest = y;
    for (int step = topBit_; step > 0; step /= 2) {
        if (pos + step <= n && tree_[size_t(pos + step)] <= rest) {
            pos += step;
            rest -= tree_[size_t(pos)];
        }
    }
    return std::min(pos, n - 1);
}

// --- table ------------------------------------------------------------------------

TableView::TableView() : TableView(Rect()) {}

TableView::TableView(const Rect& frame) : ScrollView(frame)
{
    setBackgroundColor(Color::whiteColor());
    setAlwaysBounceVertical(true);
}

TableView::~TableView()
{
    // Pooled cells are hidden subviews, so this walk reaches them as well. Any cell held elsewhere
    // drops its pointer back to the table.
    for (const auto& s : subviews())
        if (auto* cell = dynamic_cast<TableViewCell*>(s.get()))
            cell->table_ = nullptr;
}

Color TableView::defaultSeparatorColor()
{
    return Color(200 / 255.0, 199 / 255.0, 204 / 255.0, 1);
}

void TableView::setDataSource(TableViewDataSource* dataSource)
{
    // Nothing is asked of the new source until ensureLoaded runs at the next layout or query.
    dataSource_ = dataSource;
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setDelegate(TableViewDelegate* delegate)
{
    delegate_ = delegate;
    ScrollView::setDelegate(delegate);
}

// --- data ---------------------------------------------------------------------------

void TableView::reloadData()
{
    // Loads at once, unlike setDataSource, which waits for the next layout.
    loadData();
}

void TableView::ensureLoaded()
{
    if (needsReload_)
        loadData();
}

void TableView::loadData()
{
    needsReload_ = false;
    // The cells in use go to their pools first, remembering their old rows, so the new data's rows
    // can take them back.
    recycleAll();
    touchedRow_.reset();
    selectedRow_.reset();
    const int sections = dataSource_ ? dataSource_->numberOfSections(*this) : 0;
    // Only section 0's rows are shown. A negative count from the source becomes 0.
    rows_ = sections > 0 ? std::max(0, dataSource_->numberOfRowsInSection(*this, 0)) : 0;
    // The title is asked for only when there is at least one section; without one the header
    // leaves and takes no height.
    const auto title = sections > 0 ? dataSource_->titleForHeaderInSection(*this, 0) : std::nullopt;
    if (title) {
        if (!header_)
            header_ = std::make_shared<TableViewHeaderView>();
        if (header_->superview() != this)
            addSubview(header_);
        header_->setTitle(*title);
        headerHeight_ = headerHeight;
    } else {
        if (header_)
            header_->removeFromSuperview();
        headerHeight_ = 0;
    }
    // Rows that stay keep their heights as estimates, so the rows in sight keep their place.
    const bool fixed = rowHeight_ >= 0;
    // With automatic heights and an unchanged row count, reset keeps every old height. The rows
    // are only marked stale, so the old heights serve as estimates while the rows are measured
    // again.
    const bool kept = !fixed && heights_.count() == rows_ && measured_.size() == size_t(rows_);
    // The fill is the fixed height if one is set, else the estimate when it is positive, else
    // defaultRowHeight. Fixed rows start current, so they are never measured.
    heights_.reset(rows_, fixed ? rowHeight_ : (estimatedRowHeight_ > 0 ? estimatedRowHeight_ : defaultRowHeight));
    if (kept)
        measureAllAgain();
    else
        measured_.assign(size_t(rows_), fixed ? Measure::current : Measure::estimated);
    needsTiling_ = true;
    setNeedsLayout();
}

void TableView::beginUpdates()
{
    // Calls nest, and only the outermost endUpdates does the work.
    ++updateDepth_;
}

void TableView::endUpdates()
{
    if (updateDepth_ == 0) {
        LOG_ERROR(QStringLiteral("endUpdates without beginUpdates"));
        return;
    }
    if (--updateDepth_ > 0)
        return;
    ensureLoaded();
    // Only rows with cells in use are marked for measuring again; the other rows keep their marks.
    if (rowHeight_ < 0)
        for (const auto& [row, cell] : rowCells_)
            measureAgain(row);
    needsTiling_ = true;
    // Lays out at once instead of waiting for the next layout pass.
    layOutRows();
}

int TableView::numberOfSections()
{
    ensureLoaded();
    // Reports at most one section, whatever count the source gives.
    return dataSource_ && dataSource_->numberOfSections(*this) > 0 ? 1 : 0;
}

int TableView::numberOfRows(int section)
{
    ensureLoaded();
    return section == 0 ? rows_ : 0;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const QString& identifier)
{
    auto it = pool_.find(identifier);
    if (it == pool_.end() || it->empty())
        return nullptr;
    auto& pool = *it;
    // The row's own last cell still shows its content: nothing moves or flashes.
    auto found = std::find_if(pool.begin(), pool.end(), [&](const auto& c) { return askingRow_ && c->lastRow_ == *askingRow_; });
    if (found == pool.end())
        found = pool.end() - 1;
    auto cell = *found;
    pool.erase(found);
    // boundFrom_ lets cellFromDataSource measure the cell's old row again. lastRow_ becomes -1, so
    // a size change during binding is marked with resizedWhileBound_ and not blamed on the old
    // row.
    cell->boundFrom_ = cell->lastRow_;
    cell->lastRow_ = -1;
    cell->prepareForReuse();
    return cell;
}

void TableView::setRowHeight(double height)
{
    // Any negative height means automatic.
    rowHeight_ = height < 0 ? automaticDimension : height;
    // Dropping every height makes the next loadData fill all rows with the new height instead of
    // keeping the old ones.
    heights_.reset(0, 0);
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setEstimatedRowHeight(double height)
{
    estimatedRowHeight_ = height;
    heights_.reset(0, 0);
    needsReload_ = true;
    setNeedsLayout();
}

// --- rows in sight ------------------------------------------------------------------

void TableView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    needsTiling_ = true;
    layOutRows();
}

void TableView::didScroll()
{
    needsTiling_ = true;
    layOutRows();
}

void TableView::layOutRows()
{
    // Measuring a cell may lay the tree out, which comes back here.
    if (tiling_)
        return;
    ensureLoaded();
    if (needsTiling_)
        tile();
    // Runs even when nothing is tiled, so the header stays pinned while the offset changes.
    placeFixedViews();
}

std::shared_ptr<TableViewCell> TableView::cellFromDataSource(int row)
{
    // Lets dequeueReusableCell hand back the cell that showed this row last.
    askingRow_ = row;
    auto cell = dataSource_ ? dataSource_->cellForRowAt(*this, IndexPath(row, 0)) : nullptr;
    askingRow_.reset();
    // A missing cell is replaced by an empty cell, so the row still has a view and a height.
    if (!cell) {
        LOG_ERROR(QStringLiteral("The table's data source gave no cell for row %1").arg(row));
        cell = std::make_shared<TableViewCell>();
    }
    // The flag is read and cleared on every bind. It is set when the cell changed size while
    // unbound during binding, so the height already stored for this row may be wrong.
    if (std::exchange(cell->resizedWhileBound_, false) && rowHeight_ < 0) {
        measureAgain(row);
        // What the cell showed its last row may have been a state of the cell's
        // own, which another cell does not give that row back.
        if (cell->boundFrom_ >= 0 && cell->boundFrom_ < rows_)
            measureAgain(cell->boundFrom_);
    }
    cell->boundFrom_ = -1;
    if (cell->superview() != this) {
        size_t index = subviews().size();
        // New cells go just below the header, so the header stays on top of the rows.
        if (header_ && header_->superview() == this) {
            const auto& list = subviews();
            index = size_t(std::find(list.begin(), list.end(), header_) - list.begin());
        }
        insertSubview(cell, index);
    }
    cell->setTable(this);
    cell->setHidden(false);
    styleSeparator(*cell);
    cell->setSelected(selectedRow_ && selectedRow_->row == row);
    return cell;
}

double TableView::measure(TableViewCell& cell, double width)
{
    // The width is required and the height is fitted as low as the constraints allow.
    const Size fitted = cell.systemLayoutSizeFitting(Size(width, 0), LayoutPriority::required,
                                                     LayoutPriority::fittingSizeLevel);
    // A cell with nothing in its content view and no fitted height gets defaultRowHeight; other
    // non-positive heights become 0.
    if (fitted.height <= 0 && cell.contentView()->subviews().empty())
        return defaultRowHeight;
    return std::max(0.0, fitted.height);
}

void TableView::place(TableViewCell& cell, int row)
{
    cell.setFrame(Rect(0, rowTop(row), bounds().width(), heights_.height(row)));
}

void TableView::recycle(int row)
{
    // Rows without a cell are ignored, so recycling a row twice does nothing.
    auto it = rowCells_.find(row);
    if (it == rowCells_.end())
        return;
    auto cell = it->second;
    rowCells_.erase(it);
    if (touchedRow_ == row)
        touchedRow_.reset();
    // Before it may be bound to another row.
    tellSight(*cell, row, TableViewCellSight::left);
    if (cell->reuseIdentifier()) {
        // Pooled cells stay hidden subviews and keep their last row for dequeueReusableCell. Cells
        // without an identifier are unbound and removed.
        cell->lastRow_ = row;
        cell->setHidden(true);
        pool_[*cell->reuseIdentifier()].push_back(cell);
    } else {
        cell->setTable(nullptr);
        cell->removeFromSuperview();
    }
}

void TableView::cellHeightChanged(TableViewCell& cell, bool everyRow)
{
    // Fixed heights never follow content.
    if (rowHeight_ >= 0)
        return;
    const auto path = indexPath(cell);
    // A cell in use gives its row. A pooled cell gives its last row, and a cell being bound gives
    // -1.
    const int row = path ? path->row : cell.lastRow_;
    // A cell being bound: the row it is handed is measured with what it shows.
    // What changes alike in every row changes in the cells in use too, which tell.
    if (row < 0 && !everyRow)
        cell.resizedWhileBound_ = true;
    if (row < 0 || row >= rows_)
        return;
    if (everyRow)
        measureAllAgain();
    else
        measureAgain(row);
    // A layout is asked for only when a shown row or every row changed.
    if (everyRow || rowCells_.count(row)) {
        needsTiling_ = true;
        setNeedsLayout();
    }
}

void TableView::measureAgain(int row)
{
    auto& m = measured_[size_t(row)];
    // Only current rows become stale. Estimated rows stay estimated, so tile still treats them as
    // never seen at their height.
    if (m == Measure::current)
        m = Measure::stale;
}

void TableView::measureAllAgain()
{
    for (auto& m : measured_)
        if (m == Measure::current)
            m = Measure::stale;
}

void TableView::recycleAll()
{
    // recycle erases the entry, so the loop always takes the new first element.
    while (!rowCells_.empty())
        recycle(rowCells_.begin()->first);
}

void TableView::tile()
{
    tiling_ = true;
    needsTiling_ = false;
    const double width = bounds().width();
    if (width != measuredWidth_) {
        // Heights depend on the width: measure again, keeping the old ones as estimates.
        measuredWidth_ = width;
        if (rowHeight_ < 0)
            measureAllAgain();
    }
    // With no rows or an empty bounds, nothing is shown, but the content size still covers the
    // header and the estimated heights.
    if (rows_ == 0 || width <= 0 || bounds().height() <= 0) {
        recycleAll();
        setContentSize(Size(std::max(0.0, width), headerHeight_ + heights_.total()));
        tiling_ = false;
        return;
    }
    // Each pass may change heights and the offset, which moves the range of rows in sight; four
    // passes bound the work.
    for (int pass = 0; pass < 4; ++pass) {
        const double margin = bounds().height() * overscanShare;
        auto reach = [&] { return contentOffset().y + bounds().height() + margin; };
        // rowAt clamps a negative or zero offset to row 0.
        const int first = heights_.rowAt(contentOffset().y - margin - headerHeight_);
        const int guess = heights_.rowAt(reach() - headerHeight_);
        // Cells leaving sight go to the pool first, so that the rows coming in reuse them.
        for (auto it = rowCells_.begin(); it != rowCells_.end();) {
            const int row = (it++)->first;
            if (row < first || row > guess)
                recycle(row);
        }
        int row = first;
        for (; row < rows_; ++row) {
            const double top = rowTop(row);
            // The first row is always laid out. reach() is read again here because measuring may
            // have shifted the offset.
            if (row > first && top > reach())
                break;
            auto found = rowCells_.find(row);
            TableViewCell* cell = found != rowCells_.end() ? found->second.get() : nullptr;
            if (!cell) {
                auto made = cellFromDataSource(row);
                rowCells_[row] = made;
                cell = made.get();
                tellSight(*cell, row, TableViewCellSight::near);
            }
            if (measured_[size_t(row)] != Measure::current) {
                // The cell gets its row's frame before measuring.
                place(*cell, row);
                const double before = heights_.height(row);
                const double after = rowHeight_ >= 0 ? rowHeight_ : measure(*cell, width);
                const bool seen = measured_[size_t(row)] == Measure::stale;
                measured_[size_t(row)] = Measure::current;
                heights_.set(row, after);
                // How far into the row the top of the bounds is.
                const double into = contentOffset().y - top;
                // A row above the top moves what is in sight: follow it. A row the
                // reader is inside keeps their point in it where it was; one that
                // no longer reaches it, or that they never saw at this height,
                // keeps what follows it where it was.
                if (into > 0 && after != before && (into >= before || into >= after || !seen))
                    shiftContentOffset(Point(0, after - before));
            }
            place(*cell, row);
        }
        for (auto it = rowCells_.begin(); it != rowCells_.end();) {
            const int r = (it++)->first;
            // Cells past the last row laid out in this pass leave.
            if (r >= row)
                recycle(r);
        }
        setContentSize(Size(width, headerHeight_ + heights_.total()));
        // Rows that came out shorter than estimated may leave the offset past the end,
        // and a row that shrank past the reader's point before its start.
        const double minY = minimumContentOffset().y;
        const double maxY = std::max(minY, maximumContentOffset().y);
        const double y = contentOffset().y;
        // The offset is not corrected while the user drags or it decelerates. Otherwise it must
        // lie within half a point of the allowed range, or it is clamped and the rows are tiled
        // again.
        if (isDragging() || isDecelerating() || (y <= maxY + 0.5 && y >= minY - 0.5))
            break;
        shiftContentOffset(Point(0, std::clamp(y, minY, maxY) - y));
    }
    tellSightsInBounds();
    tiling_ = false;
}

void TableView::tellSight(TableViewCell& cell, int row, TableViewCellSight sight)
{
    // The delegate hears only changes.
    if (cell.sight_ == sight)
        return;
    cell.sight_ = sight;
    if (delegate_)
        delegate_->cellSightChanged(*this, cell, IndexPath(row, 0), sight);
}

void TableView::tellSightsInBounds()
{
    const Rect b = bounds();
    // A copy: what the delegate does must not move the walk.
    const std::vector<std::pair<int, std::shared_ptr<TableViewCell>>> cells(rowCells_.begin(), rowCells_.end());
    for (const auto& [row, cell] : cells) {
        const Rect f = cell->frame();
        // A row of no height counts where its top is.
        const bool seen = f.minY() < b.maxY() && (f.maxY() > b.minY() || (f.height() <= 0 && f.minY() >= b.minY()));
        if (seen)
            tellSight(*cell, row, TableViewCellSight::inSight);
        else if (cell->sight_ == TableViewCellSight::inSight)
            tellSight(*cell, row, TableViewCellSight::left);
    }
}

void TableView::placeFixedViews()
{
    const Rect b = bounds();
    if (backgroundView_ && backgroundView_->translatesAutoresizingMaskIntoConstraints())
        backgroundView_->setFrame(b);
    if (header_ && header_->superview() == this) {
        header_->setTextInsets(layoutMargins_.left, layoutMargins_.right);
        // The header sits at the top of the visible area below the top inset, and never above the
        // content's start.
        header_->setFrame(Rect(0, std::max(0.0, b.y() + contentInset().top), b.width(), headerHeight_));
        if (subviews().back() != header_)
            bringSubviewToFront(header_.get());
    }
}

// --- geometry -------------------------------------------------------------------------

Rect TableView::rectForRow(const IndexPath& indexPath)
{
    ensureLoaded();
    // Paths outside the rows give an empty Rect.
    if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= rows_)
        return Rect();
    return Rect(0, rowTop(indexPath.row), bounds().width(), heights_.height(indexPath.row));
}

std::optional<IndexPath> TableView::indexPathForRow(const Point& point)
{
    ensureLoaded();
    const double y = point.y - headerHeight_;
    // Points outside the table's width or rows, or over the header, give no path.
    if (rows_ == 0 || y < 0 || y >= heights_.total() || point.x < 0 || point.x >= bounds().width())
        return std::nullopt;
    return IndexPath(heights_.rowAt(y), 0);
}

std::optional<IndexPath> TableView::indexPath(const TableViewCell& cell) const
{
    // Only cells in use have a path; pooled cells give none.
    for (const auto& [row, c] : rowCells_)
        if (c.get() == &cell)
            return IndexPath(row, 0);
    return std::nullopt;
}

TableViewCell* TableView::cellForRow(const IndexPath& indexPath)
{
    // Lays out first, so the cells match the current offset; overscan rows outside the bounds are
    // returned too.
    layOutRows();
    if (indexPath.section != 0)
        return nullptr;
    auto it = rowCells_.find(indexPath.row);
    return it == rowCells_.end() ? nullptr : it->second.get();
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells()
{
    layOutRows();
    std::vector<std::shared_ptr<TableViewCell>> cells;
    const Rect b = bounds();
    // Overscan cells outside the bounds are left out.
    for (const auto& [row, cell] : rowCells_)
        if (cell->frame().intersects(b))
            cells.push_back(cell);
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows()
{
    layOutRows();
    std::vector<IndexPath> rows;
    const Rect b = bounds();
    for (const auto& [row, cell] : rowCells_)
        if (cell->frame().intersects(b))
            rows.emplace_back(row, 0);
    return rows;
}

void TableView::scrollToRow(const IndexPath& indexPath, TableViewScrollPosition position, bool animated)
{
    ensureLoaded();
    if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= rows_)
        return;
    auto target = [&] {
        const Rect r = rectForRow(indexPath);
        const double h = bounds().height();
        const double now = contentOffset().y;
        double y = now;
        switch (position) {
        // Aligns the row's top under the pinned header.
        case TableViewScrollPosition::top: y = r.y() - headerHeight_; break;
        // Centres the row in the area below the header. With midY 500, height 400 and header 40, y
        // = 280: the area below the header spans 320..680, and its centre is 500.
        case TableViewScrollPosition::middle: y = r.midY() - (h + headerHeight_) / 2; break;
        case TableViewScrollPosition::bottom: y = r.maxY() - h; break;
        case TableViewScrollPosition::none:
            // Scrolls only when the row is not fully shown, by the least distance.
            if (r.y() - headerHeight_ < now)
                y = r.y() - headerHeight_;
            else if (r.maxY() > now + h)
                y = r.maxY() - h;
            break;
        }
        y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
        return Point(contentOffset().x, y);
    };
    if (animated) {
        setContentOffset(target(), true);
        return;
    }
    // Rows measured on the way in may move the row: aim again.
    for (int i = 0; i < 4; ++i) {
        const Point t = target();
        // Stops once aiming again would not move the offset.
        if (t == contentOffset())
            break;
        setContentOffset(t, false);
    }
}

// --- selection --------------------------------------------------------------------------

void TableView::selectRow(const std::optional<IndexPath>& indexPath, bool animated, TableViewScrollPosition position)
{
    ensureLoaded();
    // Choosing another row, or no valid row, first clears the old selection without animation.
    if (selectedRow_ && selectedRow_ != indexPath)
        deselectRow(*selectedRow_, false);
    if (!indexPath || indexPath->section != 0 || indexPath->row < 0 || indexPath->row >= rows_)
        return;
    selectedRow_ = indexPath;
    if (auto it = rowCells_.find(indexPath->row); it != rowCells_.end())
        it->second->setSelected(true, animated);
    // The delegate is not told of selections made through this method.
    if (position != TableViewScrollPosition::none)
        scrollToRow(*indexPath, position, animated);
}

void TableView::deselectRow(const IndexPath& indexPath, bool animated)
{
    // The record is cleared only when it names this path, but the row's cell is deselected either
    // way.
    if (selectedRow_ == indexPath)
        selectedRow_.reset();
    if (indexPath.section != 0)
        return;
    if (auto it = rowCells_.find(indexPath.row); it != rowCells_.end())
        it->second->setSelected(false, animated);
}

void TableView::cellTouchBegan(TableViewCell& cell)
{
    const auto path = indexPath(cell);
    if (!path)
        return;
    // Only cells in use can be touched into selection.
    touchedRow_ = path->row;
    cell.setHighlighted(true);
}

void TableView::cellTouchEnded(TableViewCell& cell, bool inside)
{
    cell.setHighlighted(false);
    const auto path = indexPath(cell);
    const bool same = path && touchedRow_ == path->row;
    touchedRow_.reset();
    // Selects only when the touch ends inside the cell that it began on. The delegate is told
    // after the cell is selected.
    if (!same || !inside)
        return;
    if (selectedRow_ && selectedRow_ != path)
        deselectRow(*selectedRow_, false);
    selectedRow_ = path;
    cell.setSelected(true);
    if (delegate_)
        delegate_->didSelectRowAt(*this, *path);
}

void TableView::cellTouchCancelled(TableViewCell& cell)
{
    cell.setHighlighted(false);
    touchedRow_.reset();
}

// --- look -------------------------------------------------------------------------------

void TableView::styleSeparator(TableViewCell& cell)
{
    // A cell's own inset wins over the table's; the colour falls back to defaultSeparatorColor.
    cell.setSeparator(separatorStyle_ == TableViewCellSeparatorStyle::singleLine,
                      separatorColor_.value_or(defaultSeparatorColor()), cell.separatorInset().value_or(separatorInset_));
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style)
{
    if (style == separatorStyle_)
        return;
    separatorStyle_ = style;
    for (const auto& [row, cell] : rowCells_)
        styleSeparator(*cell);
}

void TableView::setSeparatorColor(std::optional<Color> color)
{
    separatorColor_ = color;
    for (const auto& [row, cell] : rowCells_)
        styleSeparator(*cell);
}

void TableView::setSeparatorInset(const EdgeInsets& inset)
{
    separatorInset_ = inset;
    for (const auto& [row, cell] : rowCells_)
        styleSeparator(*cell);
}

void TableView::setLayoutMargins(const EdgeInsets& margins)
{
    if (margins == layoutMargins_)
        return;
    layoutMargins_ = margins;
    for (const auto& s : subviews())
        if (auto* cell = dynamic_cast<TableViewCell*>(s.get()); cell && cell->preservesSuperviewLayoutMargins())
            cell->layOutLabels();
    setNeedsLayout();
}

void TableView::setBackgroundView(std::shared_ptr<View> view)
{
    if (view == backgroundView_)
        return;
    if (backgroundView_ && backgroundView_->superview() == this)
        backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // Index 0 puts the background behind every cell.
    if (backgroundView_)
        insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

TableViewHeaderView* TableView::headerView(int section) const
{
    // The header counts only for section 0 and while a title gives it height.
    return section == 0 && headerHeight_ > 0 ? header_.get() : nullptr;
}

} // namespace platform
