#pragma once

#include "Platform/UI/Color.h"
#include "Platform/UI/EdgeInsets.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Table/IndexPath.h"
#include "Platform/UI/Table/TableViewCell.h"
#include "Platform/UI/Table/TableViewDataSource.h"
#include "Platform/UI/Table/TableViewDelegate.h"
#include "Platform/UI/Table/TableViewStyles.h"

#include <QHash>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// The title bar of a table's section, kept at the top while the rows scroll under it.
class TableViewHeaderView : public View {
public:
    // Leading tabs of a title indent it by this much each, as tab stops would.
    static constexpr double tabStop = 28;

    TableViewHeaderView();
    const QString& title() const { return title_; }
    void setTitle(const QString& title);
    // Shows the title without its leading tabs.
    Label& textLabel() const { return *label_; }
    void setTextInsets(double left, double right);
    void layoutSubviews() override;

private:
    std::shared_ptr<Label> label_;
    QString title_;
    int tabs_ = 0;
    double left_ = 0;
    double right_ = 0;
};

// A vertical list of rows in one section, on a scroll view. Only the rows in
// sight and a short stretch above and below them have cells; a cell scrolled
// away goes to a pool under its reuse identifier and comes back from
// dequeueReusableCell for another row, so the number of cells does not grow with
// the number of rows. Rows measure themselves with the constraint layout of
// their cells at the table's width (automaticDimension) or take a fixed height;
// rows not measured yet count with the estimated height. A row keeps its
// measured height, also while it has no cell, until its cell says its content
// changed height (while in use, waiting in the pool or being bound), the width
// changes or the data is reloaded: a cell handed to a row measured before takes
// the kept height, as the same record shows the same content. A cell whose
// content changes height while it is bound has its new row measured with it,
// and the row it showed before measured again when that row next gets a cell,
// as what it showed there may have been a state of its own. Asked for a row,
// the pool hands back the cell that showed that row last, if it still has it.
// A row wholly above the top that changes height moves the offset with it, so
// the rows in sight stay where they are; in a row reaching into sight the
// reader's point stays where it is, and what follows the row moves. A section
// header title stays at the top while the rows scroll under it. The delegate
// hears how each cell stands to the eye (near, in sight, left), so that what a
// row loads can go first, wait or stop. The table keeps its content size itself; the data source and
// delegate are not owned.
class TableView : public ScrollView {
public:
    static constexpr double automaticDimension = -1;
    // A row whose cell has nothing to measure, and the estimate when none is set.
    static constexpr double defaultRowHeight = 44;
    static constexpr double headerHeight = 28;

    TableView();
    explicit TableView(const Rect& frame);
    ~TableView() override;

    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* dataSource);
    TableViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TableViewDelegate* delegate);

    // --- Data ---
    // Asks the data source again for the rows, their cells and the header. Rows
    // that stay keep their place: the rows in sight stay where they were.
    void reloadData();
    // The rows in sight measure themselves again when the outermost pair ends.
    virtual void beginUpdates();
    virtual void endUpdates();
    int numberOfSections();
    int numberOfRows(int section);
    // A cell from the pool, made for another row before; null when the pool has
    // none. Asked while the table asks for a row's cell, the cell that showed
    // that row last, when the pool holds it.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const QString& identifier);

    // --- Rows ---
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    // Zero or less: the default row height.
    double estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(double height);

    // In content coordinates; an empty rectangle for a row that does not exist.
    Rect rectForRow(const IndexPath& indexPath);
    // The row under a point in content coordinates, if any.
    std::optional<IndexPath> indexPathForRow(const Point& point);
    // The row a cell shows, if the cell is in use by this table.
    std::optional<IndexPath> indexPath(const TableViewCell& cell) const;
    // The cell of a row that has one (in sight or just beside), else null.
    TableViewCell* cellForRow(const IndexPath& indexPath);
    // Cells and rows within the bounds, top first.
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    void scrollToRow(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

    // --- Selection ---
    std::optional<IndexPath> indexPathForSelectedRow() const { return selectedRow_; }
    // Selects a row (none: clears the selection) without telling the delegate.
    void selectRow(const std::optional<IndexPath>& indexPath, bool animated, TableViewScrollPosition position);
    void deselectRow(const IndexPath& indexPath, bool animated);

    // --- Look ---
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style);
    // Absent: the default light grey.
    const std::optional<Color>& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(std::optional<Color> color);
    static Color defaultSeparatorColor();
    // Left and right insets of the separators of cells that set none.
    const EdgeInsets& separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const EdgeInsets& inset);
    // The header title's insets, and the least margins of cells that preserve them.
    const EdgeInsets& layoutMargins() const { return layoutMargins_; }
    void setLayoutMargins(const EdgeInsets& margins);
    // Behind the rows and fixed in the bounds; a view placed by constraints is
    // left where they put it.
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    // The header of the section; null when its title is absent.
    TableViewHeaderView* headerView(int section) const;

    void layoutSubviews() override;

protected:
    void didScroll() override;
    bool sizesContentFromLayout() const override { return false; }

private:
    friend class TableViewCell;

    // Prefix sums of the row heights, so that finding a row's place or the row
    // at a place takes log(rows) steps.
    class RowHeights {
    public:
        void reset(int count, double fill);
        int count() const { return int(heights_.size()); }
        double height(int row) const { return heights_[size_t(row)]; }
        void set(int row, double height);
        double offsetOf(int row) const;
        double total() const { return total_; }
        // The row whose span holds `y` (clamped to the rows).
        int rowAt(double y) const;

    private:
        std::vector<double> heights_;
        std::vector<double> tree_;
        double total_ = 0;
        int topBit_ = 0;
    };

    void ensureLoaded();
    void loadData();
    void layOutRows();
    void tile();
    std::shared_ptr<TableViewCell> cellFromDataSource(int row);
    double measure(TableViewCell& cell, double width);
    void place(TableViewCell& cell, int row);
    void recycle(int row);
    // A cell's content changed height: its row (or, for every row, all rows)
    // is measured again; a cell being bound has its new row measured.
    void cellHeightChanged(TableViewCell& cell, bool everyRow);
    void measureAgain(int row);
    void measureAllAgain();
    void recycleAll();
    // Tells the delegate of a change of the cell's sight of its row.
    void tellSight(TableViewCell& cell, int row, TableViewCellSight sight);
    // After a pass: cells that came into the bounds or went out of them.
    void tellSightsInBounds();
    void placeFixedViews();
    double rowTop(int row) const { return headerHeight_ + heights_.offsetOf(row); }
    void styleSeparator(TableViewCell& cell);

    void cellTouchBegan(TableViewCell& cell);
    void cellTouchEnded(TableViewCell& cell, bool inside);
    void cellTouchCancelled(TableViewCell& cell);

    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* delegate_ = nullptr;
    bool needsReload_ = true;
    bool needsTiling_ = true;
    bool tiling_ = false;
    int updateDepth_ = 0;

    int rows_ = 0;
    // The row whose cell the data source is asked for, if any.
    std::optional<int> askingRow_;
    RowHeights heights_;
    // Where each row's height came from: the estimate, its cell before its
    // content or the width changed (what the reader saw), or its cell as it is.
    enum class Measure : unsigned char { estimated, stale, current };
    std::vector<Measure> measured_;
    double measuredWidth_ = -1;
    double rowHeight_ = automaticDimension;
    double estimatedRowHeight_ = defaultRowHeight;

    std::map<int, std::shared_ptr<TableViewCell>> rowCells_;
    QHash<QString, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    // Cells without a reuse identifier are dropped when scrolled away.
    std::optional<int> touchedRow_;
    std::optional<IndexPath> selectedRow_;

    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::singleLine;
    std::optional<Color> separatorColor_;
    EdgeInsets separatorInset_{0, 15, 0, 0};
    EdgeInsets layoutMargins_{8, 16, 8, 16};
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<TableViewHeaderView> header_;
    double headerHeight_ = 0;
};

} // namespace platform
