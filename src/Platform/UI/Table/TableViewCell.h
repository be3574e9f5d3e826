#pragma once

#include "Platform/UI/Animator.h"
#include "Platform/UI/EdgeInsets.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Table/TableViewStyles.h"
#include "Platform/UI/View.h"

#include <QString>
#include <memory>
#include <optional>

namespace platform {

class TableView;

// One row of a table. The row's own views go into the content view, which
// spans the cell; the styled cells also lay out a text label and a detail label
// within the layout margins. While the row is touched or selected the selected
// background shows behind the content and labels take their highlighted
// colour. A thin separator line runs along the bottom, as the table asks. Made
// by the table's data source, owned by the table, and handed out again for
// other rows once scrolled away.
class TableViewCell : public View {
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::defaultStyle,
                           std::optional<QString> reuseIdentifier = std::nullopt);
    ~TableViewCell() override;

    TableViewCellStyle style() const { return style_; }
    const std::optional<QString>& reuseIdentifier() const { return reuseIdentifier_; }
    // The table showing the cell; null before it was handed to one.
    TableView* tableView() const { return table_; }

    const std::shared_ptr<View>& contentView() const { return contentView_; }
    // Made on first use, as a cell whose rows carry their own views has none.
    Label* textLabel();
    // Null for the default style; made on first use otherwise.
    Label* detailTextLabel();

    // Shown behind the content while highlighted or selected; a light grey view
    // until replaced. Null: no selection look.
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackground_; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);

    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    bool isSelected() const { return selected_; }
    // Animated, the selection look fades out instead of vanishing.
    virtual void setSelected(bool selected, bool animated = false);

    // Where the labels sit inside the cell.
    const EdgeInsets& layoutMargins() const { return layoutMargins_; }
    void setLayoutMargins(const EdgeInsets& margins);
    // When true, each margin is at least the table's.
    bool preservesSuperviewLayoutMargins() const { return preservesSuperviewMargins_; }
    void setPreservesSuperviewLayoutMargins(bool preserves);
    // The separator's left and right insets; absent: the table's.
    const std::optional<EdgeInsets>& separatorInset() const { return separatorInset_; }
    void setSeparatorInset(std::optional<EdgeInsets> inset);
    // The separator line, for tests and the table; hidden when the table shows none.
    View* separatorView() const { return separator_.get(); }

    // Called before the table hands the cell out for another row: the cell
    // stops showing any highlight or selection. Subclasses call the base.
    virtual void prepareForReuse();
    // The content's height changed since the row was measured (a picture came,
    // a thumbnail took its shape): the table measures the row again, in its next
    // layout pass when it is in sight. A cell waiting for reuse has the row it
    // showed last measured when that row comes into sight again. A cell being
    // made or bound to a row has that row measured with what it then shows.
    void invalidateRowHeight();
    // The same for content that every row shows alike (a value the rows read
    // that changed, a state set in every cell at once): every row is measured
    // again when it next comes into sight, its kept height the estimate.
    void invalidateRowHeights();

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override;

    // The selection look's fade, in seconds.
    static constexpr double deselectDuration = 0.3;

protected:
    // The labels as made so far, without making them.
    Label* existingTextLabel() const { return textLabel_.get(); }
    Label* existingDetailTextLabel() const { return detailLabel_.get(); }

private:
    friend class TableView;

    void setTable(TableView* table);
    void setSeparator(bool visible, const Color& color, const EdgeInsets& inset);
    EdgeInsets effectiveMargins() const;
    void layOutLabels();
    void updateSelectionLook();

    TableViewCellStyle style_;
    std::optional<QString> reuseIdentifier_;
    TableView* table_ = nullptr;
    // The row the cell showed before it went to the pool; -1 when in use or new.
    int lastRow_ = -1;
    // While the cell is being made or bound: the row it showed before (-1 for
    // none), and whether its content changed height meanwhile.
    int boundFrom_ = -1;
    bool resizedWhileBound_ = false;
    // As last told to the table's delegate.
    TableViewCellSight sight_ = TableViewCellSight::left;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailLabel_;
    std::shared_ptr<View> selectedBackground_;
    std::shared_ptr<View> separator_;
    EdgeInsets separatorLineInset_;
    bool highlighted_ = false;
    bool selected_ = false;
    EdgeInsets layoutMargins_{11, 16, 11, 16};
    bool preservesSuperviewMargins_ = true;
    std::optional<EdgeInsets> separatorInset_;
    Animator fade_;
};

} // namespace platform
