/*
 * A table row's cell: a content view pinned to the cell, text and detail labels made on first use
 * and placed by constraints according to the cell's style and margins, a background shown while
 * highlighted or selected, and a separator line framed at the bottom in layoutSubviews. While
 * attached to a table, the cell forwards touches, separator inset changes and content height
 * changes to it, and it can take its margins from it. Without a table, touches are ignored and a
 * height change only sets a flag.
 */
#include "Platform/UI/Table/TableViewCell.h"

#include "Platform/Foundation/Device.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/Table/TableView.h"
#include "Platform/UI/Touch.h"

#include <algorithm>
#include <functional>

namespace platform {

namespace {
constexpr double labelSpacing = 8;

// Walks the whole subtree depth first, so labels nested at any depth, including inside other
// labels, are each passed to fn once.
void forEachLabel(View& view, const std::function<void(Label&)>& fn)
{
    for (const auto& s : view.subviews()) {
        if (auto* label = dynamic_cast<Label*>(s.get()))
            fn(*label);
        forEachLabel(*s, fn);
    }
}
} // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::optional<QString> reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)), contentView_(std::make_shared<View>())
{
    setBackgroundColor(Color::whiteColor());
    // Rows that grow past their measured height must not draw over their neighbours.
    setClipsToBounds(true);
    // The selected background starts hidden in light grey and is added first, so the content view
    // and separator draw over it.
    auto background = std::make_shared<View>();
    background->setBackgroundColor(Color::white(0.85));
    background->setHidden(true);
    selectedBackground_ = background;
    addSubview(background);
    addSubview(contentView_);
    // The bottom gives way while the cell still has its estimated height, so that
    // content of another height never breaks a required constraint.
    contentView_->makeConstraints([](ConstraintMaker& make) {
        make.left().top().right().equalToSuperview();
        make.bottom().equalToSuperview().priority(LayoutPriority::required - 1);
    });
    // Hidden until the table calls setSeparator; not interactive, so touches on it reach the cell.
    separator_ = std::make_shared<View>();
    separator_->setHidden(true);
    separator_->setUserInteractionEnabled(false);
    addSubview(separator_);
}

TableViewCell::~TableViewCell() = default;

Label* TableViewCell::textLabel()
{
    // Made on first ask; the labels' constraints are rebuilt so the new label takes its place.
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        contentView_->addSubview(textLabel_);
        layOutLabels();
    }
    return textLabel_.get();
}

Label* TableViewCell::detailTextLabel()
{
    // The default style has no detail label, so this returns null for it.
    if (style_ == TableViewCellStyle::defaultStyle)
        return nullptr;
    if (!detailLabel_) {
        detailLabel_ = std::make_shared<Label>();
        // Subtitle: a smaller font, stacked under the text; the other styles get grey,
        // right-aligned text beside it.
        if (style_ == TableViewCellStyle::subtitle) {
            detailLabel_->setFont(Font::systemFont(12));
        } else {
            detailLabel_->setTextColor(Color::white(0.56));
            detailLabel_->setTextAlignment(TextAlignment::right);
        }
        contentView_->addSubview(detailLabel_);
        // The detail label's place depends on the text label's.
        textLabel();
        layOutLabels();
    }
    return detailLabel_.get();
}

EdgeInsets TableViewCell::effectiveMargins() const
{
    // When margins are preserved inside a table, each edge takes the larger of the cell's and the
    // table's margins: a cell left margin of 8 under a table left margin of 16 gives 16.
    if (!preservesSuperviewMargins_ || !table_)
        return layoutMargins_;
    const EdgeInsets& t = table_->layoutMargins();
    return {std::max(layoutMargins_.top, t.top), std::max(layoutMargins_.left, t.left),
            std::max(layoutMargins_.bottom, t.bottom), std::max(layoutMargins_.right, t.right)};
}

void TableViewCell::layOutLabels()
{
    if (!textLabel_)
        return;
    // remakeConstraints replaces the label's earlier constraints, so this can run again after
    // every margin or table change.
    const EdgeInsets m = effectiveMargins();
    Label* text = textLabel_.get();
    if (!detailLabel_) {
        // A text label alone fills the content view, inset by the margins on all four edges.
        text->remakeConstraints([&](ConstraintMaker& make) { make.edges().equalToSuperview().inset(m); });
        return;
    }
    if (style_ == TableViewCellStyle::subtitle) {
        text->remakeConstraints([&](ConstraintMaker& make) {
            // Stacked: the text hangs from the top margin and the detail directly under it; the
            // detail's bottom at the bottom margin gives the content its height.
            make.top().equalToSuperview().offset(m.top);
            make.left().equalToSuperview().offset(m.left);
            make.right().equalToSuperview().offset(-m.right);
        });
        detailLabel_->remakeConstraints([&](ConstraintMaker& make) {
            make.top().equalTo(text->bottomAnchor());
            make.left().equalToSuperview().offset(m.left);
            make.right().equalToSuperview().offset(-m.right);
            make.bottom().equalToSuperview().offset(-m.bottom);
        });
        return;
    }
    // Side by side, each centred; the taller one sets the height, and the detail
    // gives way first when both don't fit.
    detailLabel_->setContentCompressionResistancePriority(LayoutPriority::defaultHigh - 1, LayoutAxis::horizontal);
    text->remakeConstraints([&](ConstraintMaker& make) {
        make.left().equalToSuperview().offset(m.left);
        make.width().greaterThanOrEqualTo(0.0);
        make.centerY().equalToSuperview();
        make.top().greaterThanOrEqualToSuperview().offset(m.top);
        make.bottom().lessThanOrEqualToSuperview().offset(-m.bottom);
    });
    detailLabel_->remakeConstraints([&](ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-m.right);
        // The detail keeps at least labelSpacing (8) points from the text's right edge.
        make.left().greaterThanOrEqualTo(text->rightAnchor()).offset(labelSpacing);
        make.width().greaterThanOrEqualTo(0.0);
        make.centerY().equalToSuperview();
        make.top().greaterThanOrEqualToSuperview().offset(m.top);
        make.bottom().lessThanOrEqualToSuperview().offset(-m.bottom);
    });
}

void TableViewCell::setLayoutMargins(const EdgeInsets& margins)
{
    // Equal margins leave the constraints as they are.
    if (margins == layoutMargins_)
        return;
    layoutMargins_ = margins;
    layOutLabels();
}

void TableViewCell::setPreservesSuperviewLayoutMargins(bool preserves)
{
    if (preserves == preservesSuperviewMargins_)
        return;
    preservesSuperviewMargins_ = preserves;
    layOutLabels();
}

void TableViewCell::setSeparatorInset(std::optional<EdgeInsets> inset)
{
    // Absent means the table's separatorInset applies; an attached table restyles the separator at
    // once.
    separatorInset_ = inset;
    if (table_)
        table_->styleSeparator(*this);
}

void TableViewCell::setTable(TableView* table)
{
    // The labels are laid out again only when margins are preserved, since only then do the
    // table's margins enter effectiveMargins.
    if (table == table_)
        return;
    table_ = table;
    if (preservesSuperviewMargins_)
        layOutLabels();
}

void TableViewCell::setSeparator(bool visible, const Color& color, const EdgeInsets& inset)
{
    separator_->setHidden(!visible);
    separator_->setBackgroundColor(color);
    // Hidden state and colour apply at once; only a changed inset needs a new layout pass, where
    // the line's frame is set.
    if (inset != separatorLineInset_) {
        separatorLineInset_ = inset;
        setNeedsLayout();
    }
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view)
{
    // The old view leaves the hierarchy and the new one goes to index 0, behind the content, shown
    // or hidden to match the current state.
    if (view == selectedBackground_)
        return;
    if (selectedBackground_)
        selectedBackground_->removeFromSuperview();
    selectedBackground_ = std::move(view);
    if (selectedBackground_)
        insertSubview(selectedBackground_, 0);
    updateSelectionLook();
    setNeedsLayout();
}

// The animated flag is ignored: a highlight change always takes effect at once.
void TableViewCell::setHighlighted(bool highlighted, bool)
{
    if (highlighted == highlighted_)
        return;
    highlighted_ = highlighted;
    updateSelectionLook();
}

void TableViewCell::setSelected(bool selected, bool animated)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    fade_.stop();
    // Only an animated deselect, while not highlighted and with the background showing, fades;
    // every other change updates the look at once.
    if (selected || highlighted_ || !animated || !selectedBackground_ || selectedBackground_->isHidden()) {
        updateSelectionLook();
        return;
    }
    // Labels lose their highlight at once while the background's alpha goes from 1 to 0 over
    // deselectDuration; the weak pointer lets a replaced background go, and on completion
    // updateSelectionLook hides it and sets its alpha back to 1.
    forEachLabel(*contentView_, [](Label& label) { label.setHighlighted(false); });
    std::weak_ptr<View> background = selectedBackground_;
    fade_.start(
        deselectDuration,
        [background](double t) {
            if (auto b = background.lock())
                b->setAlpha(1 - t);
        },
        [this](bool) { updateSelectionLook(); });
}

void TableViewCell::updateSelectionLook()
{
    const bool on = highlighted_ || selected_;
    if (selectedBackground_) {
        selectedBackground_->setAlpha(1);
        selectedBackground_->setHidden(!on);
    }
    forEachLabel(*contentView_, [on](Label& label) { label.setHighlighted(on); });
}

void TableViewCell::prepareForReuse()
{
    // A running fade is stopped first, so its completion cannot restyle the cell after it is
    // reset.
    fade_.stop();
    highlighted_ = false;
    selected_ = false;
    updateSelectionLook();
}

void TableViewCell::invalidateRowHeight()
{
    // An attached cell has the table measure its row again; otherwise the change is only recorded
    // in resizedWhileBound_.
    if (table_)
        table_->cellHeightChanged(*this, false);
    else
        resizedWhileBound_ = true;
}

void TableViewCell::invalidateRowHeights()
{
    // Without a table this does nothing and sets no flag.
    if (table_)
        table_->cellHeightChanged(*this, true);
}

void TableViewCell::layoutSubviews()
{
    View::layoutSubviews();
    const Rect b = bounds();
    // A background placed by constraints is left where they put it; one placed by frame fills the
    // cell.
    if (selectedBackground_ && selectedBackground_->translatesAutoresizingMaskIntoConstraints())
        selectedBackground_->setFrame(Rect(0, 0, b.width(), b.height()));
    // One device pixel: scale 2 gives 0.5 points; scales below 1 count as 1.
    const double line = 1.0 / std::max(1.0, Screen::main().scale());
    const EdgeInsets& in = separatorLineInset_;
    // Width 320 with a left inset of 15 gives a line from x 15, 305 wide; its height never exceeds
    // the cell's.
    separator_->setFrame(
        Rect(in.left, b.height() - line, std::max(0.0, b.width() - in.left - in.right), std::min(line, b.height())));
    bringSubviewToFront(separator_.get());
}

void TableViewCell::touchesBegan(const TouchSet&, Event*)
{
    if (table_)
        table_->cellTouchBegan(*this);
}

// Moves are ignored; the table decides when the touch ends.
void TableViewCell::touchesMoved(const TouchSet&, Event*) {}

void TableViewCell::touchesEnded(const TouchSet& touches, Event*)
{
    if (!table_)
        return;
    // Only the first touch of the set is checked; an empty set counts as ending outside.
    const bool inside = !touches.empty() && bounds().contains((*touches.begin())->locationInView(this));
    table_->cellTouchEnded(*this, inside);
}

void TableViewCell::touchesCancelled(const TouchSet&, Event*)
{
    if (table_)
        table_->cellTouchCancelled(*this);
}

} // namespace platform
