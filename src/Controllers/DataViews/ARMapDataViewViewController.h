#pragma once

#include "Controllers/DataViews/DataViewViewController.h"
#include "Platform/UI/AR/ARViewController.h"

#include <memory>
#include <optional>

namespace player {

// Shows the records of the section's collection that have a place as tiles
// in a look-around view over the content area, each in the direction of its
// place. Tiles are the data view's template bound to their record's row, and
// are made again for each new result (a filter, a write, rows read in the
// background), so that a tile never reads or acts on the record now at its
// old row.
class ARMapDataViewViewController : public DataViewViewController, public platform::ARDataSource {
public:
    // The look-around view's settings this screen makes: tiles that would
    // cover one another climb at most three levels, and its own close button
    // is off since the bars around it lead away.
    static constexpr int maxVerticalLevel = 3;

    ARMapDataViewViewController(std::shared_ptr<DataView> dataView, std::shared_ptr<DataViewSection> section);

    // Made when the view loads, unless the look-around view can't work here.
    std::shared_ptr<platform::ARViewController> arViewController;
    std::shared_ptr<ARMapDataView> arMapDataView() const;

    // Hands the look-around view one annotation per record with a usable
    // place, in record order.
    void addPlaces();

    void loadView() override;
    void viewDidAppear(bool animated) override;

    std::shared_ptr<platform::ARAnnotationView>
    viewForAnnotation(platform::ARViewController& controller,
                      const std::shared_ptr<platform::ARAnnotation>& annotation) override;

    ~ARMapDataViewViewController() override;

private:
    void placesChanged();
    // The result the tiles stand for: its number and how many of its rows were in.
    quint64 placedResult_ = 0;
    int placedRows_ = -1;
    // Found while loading; an alert can only be shown once the screen is on screen.
    std::optional<platform::ARError> unavailable_;
};

} // namespace player
