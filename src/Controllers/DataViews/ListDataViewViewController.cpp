/*
 * Shows the section's collection as a table, one row per record, with each cell holding its own
 * copy of the list's row template. cellForRowAt seeks the collection to the row for as long as it
 * builds a new cell through makeCell or rebinds a reused one, which it finds by rowViewTag.
 * Set-action and collection-updated notifications call reload, and collection growth only reloads
 * the data. A filter action reloads the table without going to the base handler. The table uses
 * this controller as data source and delegate from loadView on, and the destructor clears both
 * roles and every observer.
 */
#include "Controllers/DataViews/ListDataViewViewController.h"

#include "Constants/Constants.h"
#include "Factories/ElementFactory.h"
#include "Generated/L10n.h"
#include "Managers/ShadingManager.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Section/Section.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Views/Element/ElementView.h"

namespace player {

using platform::ConstraintMaker;
using platform::View;

QString ListDataViewViewController::cellReuseIdentifier()
{
    return QStringLiteral("ListDataViewCell");
}

ListDataViewViewController::ListDataViewViewController(std::shared_ptr<DataView> dataView,
                                                       std::shared_ptr<DataViewSection> section)
    : DataViewViewController(std::move(dataView), std::move(section))
    , tableView(std::make_shared<PlovTableView>())
    , emptyLabel(std::make_shared<platform::Label>())
{
}

ListDataViewViewController::~ListDataViewViewController()
{
    // Observers are dropped first, so that none of the blocks capturing this runs on a controller
    // being destroyed.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The table may outlive the screen in a view tree someone still holds.
    tableView->setDataSource(nullptr);
    tableView->setDelegate(nullptr);
}

std::shared_ptr<ListDataView> ListDataViewViewController::listDataView() const
{
    // Null when the data view is missing or is not a ListDataView; makeCell then builds cells
    // without a row view.
    return std::dynamic_pointer_cast<ListDataView>(dataView);
}

bool ListDataViewViewController::contentInMotion() const
{
    return DataViewViewController::contentInMotion() || tableView->isDragging() || tableView->isDecelerating();
}

void ListDataViewViewController::loadView()
{
    DataViewViewController::loadView();
    View* root = view().get();
    root->addSubview(tableView);
    // The table sits under the last of the top bars, or under the bar container itself when it
    // holds no bars.
    View* top = topBarsContainerView->subviews().empty() ? topBarsContainerView.get()
                                                         : topBarsContainerView->subviews().back().get();
    tableView->makeConstraints([&](ConstraintMaker& make) {
        make.top().equalTo(top->bottomAnchor());
        make.left().right().bottom().equalTo(contentScrollView.get());
    });

    // Only a list with a search box gets the empty-result label; numberOfRowsInSection hides it
    // whenever there are rows.
    if (dataView && dataView->showSearch) {
        tableView->setBackgroundView(emptyLabel);
        emptyLabel->makeConstraints([&](ConstraintMaker& make) {
            make.centerX().equalToSuperview();
            make.top().equalToSuperview();
            make.left().greaterThanOrEqualToSuperview();
            make.right().lessThanOrEqualToSuperview();
        });
        emptyLabel->setText(L10n::searchNoResults());
        emptyLabel->setTextColor(platform::Color::white(0.2, 1));
        emptyLabel->setTextAlignment(platform::TextAlignment::center);
    }

    tableView->setDataSource(this);
    tableView->setDelegate(this);
    tableView->setContentInset({});
    tableView->setContentOffset({});
    tableView->setLayoutMargins({});
    tableView->setSeparatorInset({});
    // Rows size themselves from their constraints; the estimate of 100 only serves until a row is
    // measured.
    tableView->setRowHeight(platform::TableView::automaticDimension);
    tableView->setEstimatedRowHeight(estimatedRowHeight);
    tableView->setBackgroundColor(platform::Color::clear());
    std::optional<platform::Color> separatorColor;
    // Without a default style, or with a negative lineDownShading, the colour stays empty and is
    // passed on as such.
    if (const auto style = Section::defaultStyle(); style && style->lineDownShading >= 0)
        separatorColor = ShadingManager::sharedInstance().shading(style->lineDownShading)->color();
    tableView->setSeparatorColor(separatorColor);

    auto& center = platform::NotificationCenter::defaultCenter();
    for (const QString& name : {Constants::Notifications::setAction, Constants::Notifications::collectionUpdated})
        center.addObserver(this, name, platform::ObserverQueue::posting,
                           [this](const platform::Notification&) { reload(); });
    // Rows read in the background lengthen the list; those in sight stay as they are.
    observeCollectionGrowth([this] { tableView->reloadData(); });
}

int ListDataViewViewController::numberOfRowsInSection(platform::TableView& table, int)
{
    // A missing collection counts as zero rows. Example: 0 rows turn separators off and show the
    // background label; 3 rows draw single lines and hide it.
    auto c = collection();
    const int rows = c ? c->count() : 0;
    table.setSeparatorStyle(rows == 0 ? platform::TableViewCellSeparatorStyle::none
                                      : platform::TableViewCellSeparatorStyle::singleLine);
    if (const auto& background = table.backgroundView())
        background->setHidden(rows > 0);
    return rows;
}

std::shared_ptr<platform::TableViewCell> ListDataViewViewController::makeCell(int row)
{
    auto cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::defaultStyle,
                                                          cellReuseIdentifier());
    cell->setBackgroundColor(platform::Color::clear());
    cell->setPreservesSuperviewLayoutMargins(false);
    cell->setSeparatorInset(platform::EdgeInsets{});
    cell->setLayoutMargins({});
    auto list = listDataView();
    // Each cell gets a fresh copy of the template, so elements bound to different rows share no
    // state; a failed copy or cast leaves the cell without a row view.
    auto copy = list && list->mainContainer
                    ? std::dynamic_pointer_cast<VerticalContainerElement>(list->mainContainer->copy())
                    : nullptr;
    auto rowView = std::dynamic_pointer_cast<ContainerElementView>(copy ? ElementFactory::elementView(copy) : nullptr);
    if (!rowView)
        return cell;
    // Bound to its row before it is shown, so its field-bound elements read that row.
    if (auto element = rowView->containerElement())
        element->setAssociatedRowPosition(row);
    // The tag is how cellForRowAt and cellSightChanged find this view among the content view's
    // subviews.
    rowView->setTag(rowViewTag);
    View* content = cell->contentView().get();
    content->addSubview(rowView);
    rowView->makeConstraints([&](ConstraintMaker& make) { make.edges().equalTo(content); });
    return cell;
}

std::shared_ptr<platform::TableViewCell> ListDataViewViewController::cellForRowAt(platform::TableView& table,
                                                                                  const platform::IndexPath& indexPath)
{
    const int row = indexPath.row;
    // Field-bound elements read the cursor while they are built or refreshed;
    // the user's row is current again afterwards.
    std::optional<CollectionResource::ScopedSeek> onRow;
    // The seek lasts until this method returns, so it covers makeCell as well as the reload of a
    // reused row view; without a collection nothing is sought.
    if (auto c = collection())
        onRow.emplace(c, row);
    auto cell = table.dequeueReusableCell(cellReuseIdentifier());
    // No free cell to reuse: a new one is built, already bound to the row.
    if (!cell)
        return makeCell(row);
    // Only the first tagged subview is rebound and reloaded; the loop stops there even when it is
    // no ContainerElementView.
    for (const auto& child : cell->contentView()->subviews()) {
        if (child->tag() != rowViewTag)
            continue;
        if (auto rowView = std::dynamic_pointer_cast<ContainerElementView>(child)) {
            if (auto element = rowView->containerElement())
                element->setAssociatedRowPosition(row);
            rowView->reload();
        }
        break;
    }
    return cell;
}

void ListDataViewViewController::cellSightChanged(platform::TableView&, platform::TableViewCell& cell, const platform::IndexPath&,
                                        platform::TableViewCellSight sight)
{
    // A cell built without a row view has no tagged subview and passes nothing on.
    for (const auto& child : cell.contentView()->subviews())
        if (child->tag() == rowViewTag)
            ElementView::tellRowSight(*child, sight);
}

void ListDataViewViewController::didSelectRowAt(platform::TableView& table, const platform::IndexPath& indexPath)
{
    // Selection has no effect of its own: the row is deselected at once, with animation.
    table.deselectRow(indexPath, true);
}

void ListDataViewViewController::reload()
{
    // Before loadView the table has neither data source nor delegate, so a notification arriving
    // then changes nothing.
    if (!isViewLoaded())
        return;
    tableView->reloadData();
    tableView->beginUpdates();
    tableView->endUpdates();
}

void ListDataViewViewController::handle(const std::shared_ptr<Action>& action)
{
    // A filter changes which rows the collection holds: the table reloads and the action stops
    // here, without reaching the base handler.
    if (action && action->actionType == ActionType::filter) {
        tableView->reloadData();
        return;
    }
    DataViewViewController::handle(action);
}

} // namespace player
