/*
 * Maps a data view model to the controller that shows it. Each known data view subclass is tried
 * with a dynamic cast, and the generic DataViewViewController is the fallback. Every controller is
 * built from the same data view and section pair, and each call makes a new one.
 */
#include "Factories/DataViewFactory.h"

#include "Controllers/DataViews/ARMapDataViewViewController.h"
#include "Controllers/DataViews/CalendarDataViewViewController.h"
#include "Controllers/DataViews/DetailDataViewViewController.h"
#include "Controllers/DataViews/GalleryDataViewViewController.h"
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Controllers/DataViews/OnlineMapDataViewViewController.h"
#include "Controllers/DataViews/WebDataViewViewController.h"

namespace player {

std::shared_ptr<DataViewViewController>
DataViewFactory::dataViewViewController(const std::shared_ptr<DataView>& dataView,
                                        const std::shared_ptr<DataViewSection>& section)
{
    // Both are required, and either one missing yields no screen rather than a controller built on
    // null.
    if (!dataView || !section)
        return nullptr;
    // The first cast that succeeds decides, so a class deriving from a listed kind gets the screen
    // of its earliest listed ancestor. A new kind that subclasses one of these must go above it.
    if (std::dynamic_pointer_cast<ListDataView>(dataView))
        return std::make_shared<ListDataViewViewController>(dataView, section);
    if (std::dynamic_pointer_cast<DetailDataView>(dataView))
        return std::make_shared<DetailDataViewViewController>(dataView, section);
    if (std::dynamic_pointer_cast<WebDataView>(dataView))
        return std::make_shared<WebDataViewViewController>(dataView, section);
    if (std::dynamic_pointer_cast<GalleryDataView>(dataView))
        return std::make_shared<GalleryDataViewViewController>(dataView, section);
    if (std::dynamic_pointer_cast<ARMapDataView>(dataView))
        return std::make_shared<ARMapDataViewViewController>(dataView, section);
    if (std::dynamic_pointer_cast<CalendarDataView>(dataView))
        return std::make_shared<CalendarDataViewViewController>(dataView, section);
    if (std::dynamic_pointer_cast<OnlineMapDataView>(dataView))
        return std::make_shared<OnlineMapDataViewViewController>(dataView, section);
    // Kinds without a screen of their own show their bars and search box only.
    return std::make_shared<DataViewViewController>(dataView, section);
}

} // namespace player
