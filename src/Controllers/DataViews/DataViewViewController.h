#pragma once

#include "Model/Resource/CollectionResource.h"
#include "Model/Section/DataView/DataView.h"
#include "Model/Section/DataView/DataViewSection.h"
#include "Platform/UI/ActivityIndicator.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/ViewController.h"
#include "Protocols/Actionable.h"
#include "Protocols/ActionableRoles.h"

#include <functional>
#include <memory>
#include <optional>

namespace player {

class DataViewNavigationController;
class DistanceOrderFollower;

// The frame of every data view: its top bars with the search box beneath,
// its bottom bars, and between them a background and an empty scroll view
// that subclasses fill. Moves the section collection's cursor on next/prev.
class DataViewViewController : public platform::ViewController, public Actionable, public DataViewActionable {
public:
    DataViewViewController(std::shared_ptr<DataView> dataView, std::shared_ptr<DataViewSection> section);
    ~DataViewViewController() override;

    std::shared_ptr<DataView> dataView;
    std::shared_ptr<DataViewSection> dataViewSection;
    std::shared_ptr<platform::View> topBarsContainerView;
    std::shared_ptr<platform::View> bottomBarsContainerView;
    std::shared_ptr<platform::View> backgroundView;
    std::shared_ptr<platform::ScrollView> contentScrollView;

    DataViewNavigationController* dataViewNavigationController() const;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void willMoveToParent(platform::ViewController* parent) override;
    platform::StatusBarStyle preferredStatusBarStyle() const override
    {
        return platform::StatusBarStyle::lightContent;
    }
    void handle(const std::shared_ptr<Action>& action) override;
    // Something is opened from this screen: one that shows one record at a
    // time makes the record it shows the user's choice.
    virtual void chooseShownRecord();
    // A screen built for one record keeps it current from now on, before it
    // appears: the query its section runs again as it comes back may leave
    // the record out.
    void holdShownRecord();

protected:
    std::shared_ptr<CollectionResource> collection() const;
    // A screen built for one record (a detail, a web page) keeps it current
    // through writes while it is on top; the screen that covers it, or the
    // list beneath once it is popped, decides afresh.
    virtual bool showsOneRecord() const { return false; }
    // A screen that shows its records in the collection's order: while it is
    // shown, an order by distance follows the user's position.
    virtual bool showsRecordOrder() const { return false; }
    // The user is moving the screen's content (a finger is down, or it glides).
    virtual bool contentInMotion() const;
    // Runs `grew` whenever rows of this screen's collection read in the
    // background arrive; the screen removes its observers when it goes.
    void observeCollectionGrowth(std::function<void()> grew);
    // While the screen shows no record and the result is still being read, a
    // spinner stands over the content and the bars take no taps (they would
    // act on a record the user has not seen); the search box stays usable.
    void showAwaitingRecord(bool showsRecord);

private:
    void addTopBars(platform::View* root);

    std::optional<CollectionResource::RecordHold> recordHold_;
    std::unique_ptr<DistanceOrderFollower> distanceOrder_;
    std::vector<platform::View*> barViews_;
    std::shared_ptr<platform::ActivityIndicator> recordSpinner_;
    void addSearchBar(platform::View* root);
    void addBottomBars(platform::View* root);
};

} // namespace player
