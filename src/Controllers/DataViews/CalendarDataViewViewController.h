#pragma once

#include "Controllers/DataViews/DataViewViewController.h"
#include "Model/Section/CalendarMenuSectionStyle.h"
#include "Platform/Foundation/Calendar.h"
#include "Platform/UI/Calendar/CalendarView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layout/Constraint.h"
#include "Platform/UI/PanGestureRecognizer.h"
#include "Platform/UI/Table/TableViewDataSource.h"
#include "Platform/UI/Table/TableViewDelegate.h"
#include "Utils/PlovTableView.h"

#include <QDateTime>
#include <map>
#include <memory>
#include <vector>

namespace player {

// The section's records on a month or week calendar: days holding records
// carry marks and the active-day colours of the app's calendar style, and the
// selected day's records are listed under the calendar, each row showing its
// own copy of the data view's row template. Days are the device's local days.
// A vertical pan folds the month to a week and back while the list is at its
// top; the list follows the calendar's height.
class CalendarDataViewViewController : public DataViewViewController,
                                       public platform::TableViewDataSource,
                                       public platform::TableViewDelegate,
                                       public platform::CalendarViewDataSource,
                                       public platform::CalendarViewDelegate,
                                       public platform::GestureRecognizerDelegate {
public:
    static constexpr int rowViewTag = 4874385;
    static inline const QString cellIdentifier = QStringLiteral("CalendarDataViewCell");

    CalendarDataViewViewController(std::shared_ptr<DataView> dataView, std::shared_ptr<DataViewSection> section);
    ~CalendarDataViewViewController() override;

    std::shared_ptr<platform::CalendarView> calendarView;
    // The calendar's height; follows the calendar when it folds or unfolds.
    std::shared_ptr<platform::Constraint> calendarHeightConstraint;
    std::shared_ptr<PlovTableView> tableView;

    std::shared_ptr<CalendarDataView> calendarDataView() const;
    // The first moment of each local day holding records, with the rows of the
    // collection's present result on it, ascending.
    const std::map<QDateTime, std::vector<int>>& datesWithEvents() const { return datesWithEvents_; }
    // The selected day's rows, one table row each.
    const std::vector<int>& currentEvents() const { return currentEvents_; }
    const std::shared_ptr<platform::Label>& emptyLabel() const { return emptyLabel_; }
    const std::shared_ptr<platform::PanGestureRecognizer>& scopeGesture();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    virtual void setupCalendar();
    // Day map and selected rows again from the collection, then the calendar and the list.
    virtual void reload();
    virtual void fillDates();
    // The ascending rows whose date lies on the local day of `date`.
    virtual std::vector<int> events(const QDateTime& date);

    // Table.
    int numberOfRowsInSection(platform::TableView& table, int section) override;
    std::optional<QString> titleForHeaderInSection(platform::TableView& table, int section) override;
    std::shared_ptr<platform::TableViewCell> cellForRowAt(platform::TableView& table,
                                                          const platform::IndexPath& indexPath) override;
    void didSelectRowAt(platform::TableView& table, const platform::IndexPath& indexPath) override;
    // Passes on to the row's element views, which fetch for rows in sight first.
    void cellSightChanged(platform::TableView& table, platform::TableViewCell& cell, const platform::IndexPath& indexPath,
                          platform::TableViewCellSight sight) override;

    // Calendar.
    int numberOfEvents(platform::CalendarView& calendar, const QDateTime& date) override;
    std::optional<platform::Color> titleDefaultColor(platform::CalendarView& calendar, const QDateTime& date) override;
    std::optional<platform::Color> fillDefaultColor(platform::CalendarView& calendar, const QDateTime& date) override;
    std::optional<platform::Color> borderDefaultColor(platform::CalendarView& calendar, const QDateTime& date) override;
    void calendarDidSelect(platform::CalendarView& calendar, const QDateTime& date) override;
    void calendarBoundingRectWillChange(platform::CalendarView& calendar, const platform::Rect& frame,
                                       bool animated) override;

    bool gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) override;

private:
    // Every assignment reloads the list on a later turn of the main queue.
    void setCurrentEvents(std::vector<int> rows);
    // The style's colour for a day with records or without.
    std::optional<platform::Color> dayColor(const QDateTime& date, CalendarMenuSectionStyle::Member active,
                                            CalendarMenuSectionStyle::Member inactive) const;

    platform::Calendar localDays_;
    std::shared_ptr<platform::Label> emptyLabel_;
    std::shared_ptr<platform::PanGestureRecognizer> scopeGesture_;
    std::map<QDateTime, std::vector<int>> datesWithEvents_;
    std::vector<int> currentEvents_;
};

} // namespace player
