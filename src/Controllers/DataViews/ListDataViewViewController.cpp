#include "Controllers/DataViews/ListDataViewViewController.h"

#include "Constants/Constants.h"
#include "Factories/ElementFactory.h"
#include "Generated/L10n.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Views/Element/ElementView.h"

namespace player {

using platform::ConstraintMaker;
using platform::View;

ListDataViewViewController::ListDataViewViewController(std::shared_ptr<DataView> dataView,
                                                       std::shared_ptr<DataViewSection> section)
    : DataViewViewController(std::move(dataView), std::move(section))
    , tableView(std::make_shared<platform::ScrollView>())
    , rowsView(std::make_shared<View>())
    , emptyLabel(std::make_shared<platform::Label>())
{
}

ListDataViewViewController::~ListDataViewViewController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<ListDataView> ListDataViewViewController::listDataView() const
{
    return std::dynamic_pointer_cast<ListDataView>(dataView);
}

void ListDataViewViewController::loadView()
{
    DataViewViewController::loadView();
    View* root = view().get();
    root->addSubview(tableView);
    View* top = topBarsContainerView->subviews().empty() ? topBarsContainerView.get()
                                                         : topBarsContainerView->subviews().back().get();
    tableView->makeConstraints([&](ConstraintMaker& make) {
        make.top().equalTo(top->bottomAnchor());
        make.left().right().bottom().equalTo(contentScrollView.get());
    });
    tableView->setContentInset({});
    tableView->setContentOffset({});
    tableView->setBackgroundColor(platform::Color::clear());

    if (dataView && dataView->showSearch) {
        tableView->addSubview(emptyLabel);
        emptyLabel->makeConstraints([&](ConstraintMaker& make) {
            make.centerX().equalTo(tableView->centerXAnchor());
            make.top().equalTo(tableView->topAnchor());
            make.left().greaterThanOrEqualTo(tableView->leftAnchor());
            make.right().lessThanOrEqualTo(tableView->rightAnchor());
        });
        emptyLabel->setText(L10n::searchNoResults());
        emptyLabel->setTextColor(platform::Color::white(0.2, 1));
        emptyLabel->setTextAlignment(platform::TextAlignment::center);
    }

    tableView->addSubview(rowsView);

    auto& center = platform::NotificationCenter::defaultCenter();
    for (const QString& name : {Constants::Notifications::setAction, Constants::Notifications::collectionUpdated})
        center.addObserver(this, name, platform::ObserverQueue::posting,
                           [this](const platform::Notification&) { reload(); });
    reload();
}

int ListDataViewViewController::numberOfRows() const
{
    auto c = collection();
    return c ? c->count() : 0;
}

std::shared_ptr<View> ListDataViewViewController::rowView(int row)
{
    // Field-bound elements read the cursor while their views are built.
    if (auto c = collection())
        c->seek(row);
    auto list = listDataView();
    auto copy = list && list->mainContainer ? std::dynamic_pointer_cast<VerticalContainerElement>(list->mainContainer->copy())
                                            : nullptr;
    auto elementView = std::dynamic_pointer_cast<ContainerElementView>(copy ? ElementFactory::elementView(copy) : nullptr);
    if (!elementView)
        return std::make_shared<View>();
    if (auto element = elementView->containerElement())
        element->setAssociatedRowPosition(row);
    elementView->setTag(rowViewTag);
    return elementView;
}

void ListDataViewViewController::reload()
{
    if (!isViewLoaded())
        return;
    for (auto old = rowsView->subviews(); const auto& row : old)
        row->removeFromSuperview();
    const int rows = numberOfRows();
    emptyLabel->setHidden(rows > 0);
    View* previous = nullptr;
    View* container = rowsView.get();
    for (int r = 0; r < rows; ++r) {
        auto row = rowView(r);
        container->addSubview(row);
        row->makeConstraints([&](ConstraintMaker& make) {
            make.left().right().equalTo(container);
            make.top().equalTo(previous ? previous->bottomAnchor() : container->topAnchor());
        });
        previous = row.get();
    }
    // The column is the table's whole content; its last row gives it its height.
    container->remakeConstraints([&](ConstraintMaker& make) {
        make.leading().trailing().top().bottom().equalToSuperview();
        make.width().equalTo(tableView->widthAnchor());
        make.height().equalTo(0.0).priority(platform::LayoutPriority::defaultLow);
        if (previous)
            make.bottom().equalTo(previous->bottomAnchor()).priority(platform::LayoutPriority::defaultHigh);
    });
    view()->setNeedsLayout();
}

void ListDataViewViewController::handle(const std::shared_ptr<Action>& action)
{
    if (action && action->actionType == ActionType::filter) {
        reload();
        return;
    }
    DataViewViewController::handle(action);
}

} // namespace player
