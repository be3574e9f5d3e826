/*
 * Shows a calendar above a list of the records whose date field falls on the selected day.
 * fillDates maps each local day to the ascending rows that have a moment on it; that map drives
 * event counts, day colours and selection. Selecting a day copies its rows into currentEvents_,
 * which the table reads for its row count and cells. Notifications and collection growth call
 * reload, which refreshes the map, the selected day's rows and both views. One pan gesture, shared
 * by the root view and the table, drives the calendar's scope, and the calendar's reported size
 * feeds its height constraint.
 */
#include "Controllers/DataViews/CalendarDataViewViewController.h"

#include "Constants/Constants.h"
#include "Factories/ElementFactory.h"
#include "Generated/L10n.h"
#include "Model/Collection/CollectionTypes.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Section/CalendarMenuSection.h"
#include "Model/Section/Section.h"
#include "Managers/ShadingManager.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Views/Element/ElementView.h"

#include <algorithm>
#include <set>

namespace player {

using platform::ConstraintMaker;
using Style = CalendarMenuSectionStyle;

namespace {

constexpr double tabletCalendarHeight = 400;
constexpr double phoneCalendarHeight = 300;
constexpr int monday = 2;
constexpr double emptyLabelTop = 40;
constexpr double emptyLabelHeight = 50;

} // namespace

CalendarDataViewViewController::CalendarDataViewViewController(std::shared_ptr<DataView> dataView,
                                                               std::shared_ptr<DataViewSection> section)
    : DataViewViewController(std::move(dataView), std::move(section))
    , emptyLabel_(std::make_shared<platform::Label>())
{
}

// The calendar, table and gesture hold this controller as delegate or data source, so those links
// are cleared before it goes.
CalendarDataViewViewController::~CalendarDataViewViewController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (calendarView) {
        calendarView->setDelegate(nullptr);
        calendarView->setDataSource(nullptr);
    }
    if (tableView) {
        tableView->setDataSource(nullptr);
        tableView->setDelegate(nullptr);
    }
    if (scopeGesture_)
        scopeGesture_->setDelegate(nullptr);
}

std::shared_ptr<CalendarDataView> CalendarDataViewViewController::calendarDataView() const
{
    return std::dynamic_pointer_cast<CalendarDataView>(dataView);
}

// Built on first use and reused after that. The calendar is captured weakly, so a gesture that
// outlives it does nothing. calendarView must already exist at the first call, or the gesture
// never acts; loadView runs setupCalendar before asking for it.
const std::shared_ptr<platform::PanGestureRecognizer>& CalendarDataViewViewController::scopeGesture()
{
    if (!scopeGesture_) {
        std::weak_ptr<platform::CalendarView> calendar = calendarView;
        scopeGesture_ = std::make_shared<platform::PanGestureRecognizer>([calendar](platform::GestureRecognizer& g) {
            if (auto c = calendar.lock())
                c->handleScopeGesture(static_cast<platform::PanGestureRecognizer&>(g));
        });
        scopeGesture_->setDelegate(this);
    }
    return scopeGesture_;
}

void CalendarDataViewViewController::loadView()
{
    DataViewViewController::loadView();
    platform::View* root = view().get();
    // The calendar must come first, because the table's top constraint and the scope gesture both
    // refer to it.
    setupCalendar();

    tableView = std::make_shared<PlovTableView>();
    tableView->setDataSource(this);
    tableView->setDelegate(this);
    tableView->setBounces(false);
    tableView->setContentInset({});
    tableView->setContentOffset({});
    tableView->setLayoutMargins({});
    tableView->setSeparatorInset({});

    // The empty-results label is the table's background; numberOfRowsInSection hides it whenever
    // there are rows.
    tableView->setBackgroundView(emptyLabel_);
    emptyLabel_->makeConstraints([&](ConstraintMaker& make) {
        make.centerX().equalTo(tableView->centerXAnchor());
        make.top().equalTo(tableView->topAnchor()).offset(emptyLabelTop);
        make.height().equalTo(emptyLabelHeight);
        make.left().greaterThanOrEqualTo(tableView->leftAnchor());
        make.right().lessThanOrEqualTo(tableView->rightAnchor());
    });
    emptyLabel_->setText(L10n::searchNoResults());
    emptyLabel_->setTextColor(platform::Color::white(0.2, 1));
    emptyLabel_->setTextAlignment(platform::TextAlignment::center);

    tableView->setRowHeight(platform::TableView::automaticDimension);
    // A screen-height estimate stands in until self-sizing rows measure themselves.
    tableView->setEstimatedRowHeight(platform::Screen::main().bounds().height());
    tableView->setBackgroundColor(platform::Color::clear());
    std::optional<platform::Color> separator;
    // A separator colour is set only when the default style names a line shading other than -1;
    // otherwise an empty colour is passed.
    if (auto style = Section::defaultStyle(); style && style->lineDownShading != -1)
        separator = ShadingManager::sharedInstance().shading(style->lineDownShading)->color();
    tableView->setSeparatorColor(separator);

    root->addSubview(tableView);
    tableView->makeConstraints([&](ConstraintMaker& make) {
        make.left().right().bottom().equalTo(contentScrollView.get());
        make.top().equalTo(calendarView->bottomAnchor());
    });

    root->addGestureRecognizer(scopeGesture());
    // The list's own pan waits for the scope gesture to fail, so a pan that
    // gestureRecognizerShouldBegin accepts never also scrolls the list.
    tableView->panGestureRecognizer()->requireGestureRecognizerToFail(scopeGesture());

    auto& center = platform::NotificationCenter::defaultCenter();
    for (const QString& name : {Constants::Notifications::setAction, Constants::Notifications::collectionUpdated})
        center.addObserver(this, name, platform::ObserverQueue::posting,
                           [this](const platform::Notification&) { reload(); });
    observeCollectionGrowth([this] { reload(); });
}

void CalendarDataViewViewController::setupCalendar()
{
    calendarView = std::make_shared<platform::CalendarView>();
    calendarView->setDataSource(this);
    calendarView->setDelegate(this);
    calendarView->setFirstWeekday(monday);
    calendarView->setShowsPlaceholders(false);

    // Parts the style gives no colour for keep the calendar's own.
    const Style style = CalendarMenuSection::calendarMenuDefaultStyle();
    platform::CalendarAppearance look = calendarView->appearance();
    if (auto c = style.color(&Style::backgroundShading))
        calendarView->setBackgroundColor(*c);
    look.borderRadius = 0;
    if (auto c = style.color(&Style::borderShading))
        look.borderDefaultColor = c;
    if (auto c = style.color(&Style::monthFontShading))
        look.headerTitleColor = *c;
    if (auto c = style.color(&Style::weekFontShading))
        look.weekdayTextColor = *c;
    // Event marks are drawn black whatever the style says.
    look.eventDefaultColor = platform::Color::black();
    look.eventSelectionColor = platform::Color::black();
    if (auto c = style.color(&Style::selectedDayFontShading))
        look.titleSelectionColor = *c;
    if (auto c = style.color(&Style::selectedDayBackgroundShading))
        look.selectionColor = c;
    if (auto c = style.color(&Style::selectedDayBorderShading))
        look.borderSelectionColor = c;
    calendarView->setAppearance(look);

    // Today starts out selected, so the list opens on today's records.
    calendarView->select(platform::Calendar::now());

    platform::View* root = view().get();
    root->addSubview(calendarView);
    // The height constraint is kept so calendarBoundingRectWillChange can resize the calendar
    // later.
    const double height = platform::Device::current().isTablet() ? tabletCalendarHeight : phoneCalendarHeight;
    calendarView->makeConstraints([&](ConstraintMaker& make) {
        make.top().left().right().equalTo(contentScrollView.get());
        calendarHeightConstraint = make.height().equalTo(height).constraint();
    });
}

void CalendarDataViewViewController::fillDates()
{
    auto records = collection();
    auto calendar = calendarDataView();
    if (!records || !calendar || !calendar->dateField)
        return;
    // The map is cleared only once a collection, a calendar and a date field exist; earlier
    // returns leave it as it was.
    datesWithEvents_.clear();
    const QString& field = *calendar->dateField;
    const auto kind = records->fieldTypes().find(field);
    // Only date and dateset fields fill the map; any other field type leaves it empty.
    if (kind == records->fieldTypes().end() || (*kind != FieldType::date && *kind != FieldType::dateset))
        return;
    // One pass in row order gives each day its rows ascending, a record once however many of its moments share a day.
    for (int row = 0; row < records->count(); ++row) {
        QList<QDateTime> moments;
        if (*kind == FieldType::date) {
            if (auto moment = records->date(field, row))
                moments << *moment;
        } else if (auto set = records->dateset(field, row)) {
            moments = *set;
        }
        std::set<QDateTime> days;
        for (const QDateTime& moment : moments)
            if (const QDateTime day = localDays_.startOfDay(moment); day.isValid())
                days.insert(day);
        for (const QDateTime& day : days)
            datesWithEvents_[day].push_back(row);
    }
}

// Scans every row directly rather than reading the map, matching each moment with
// localDays_.isDate, so the rows come back in ascending order.
std::vector<int> CalendarDataViewViewController::events(const QDateTime& date)
{
    std::vector<int> rows;
    auto records = collection();
    auto calendar = calendarDataView();
    if (!records || !calendar || !calendar->dateField)
        return rows;
    const QString& field = *calendar->dateField;
    const auto kind = records->fieldTypes().find(field);
    if (kind == records->fieldTypes().end() || (*kind != FieldType::date && *kind != FieldType::dateset))
        return rows;
    for (int row = 0; row < records->count(); ++row) {
        if (*kind == FieldType::date) {
            if (auto moment = records->date(field, row); moment && localDays_.isDate(*moment, date))
                rows.push_back(row);
        } else if (auto set = records->dateset(field, row)) {
            // A record counts once on a day, however many of its moments fall on it.
            if (std::any_of(set->begin(), set->end(), [&](const QDateTime& m) { return localDays_.isDate(m, date); }))
                rows.push_back(row);
        }
    }
    return rows;
}

void CalendarDataViewViewController::viewWillAppear(bool animated)
{
    DataViewViewController::viewWillAppear(animated);
    // The map is refreshed before the selected day's rows are recomputed, so counts and list
    // agree.
    fillDates();
    if (auto selected = calendarView->selectedDate())
        setCurrentEvents(events(*selected));
}

void CalendarDataViewViewController::reload()
{
    fillDates();
    if (auto selected = calendarView->selectedDate())
        setCurrentEvents(events(*selected));
    // The calendar reloads after the map, so counts and colours read the new days.
    calendarView->reloadData();
    tableView->reloadData();
    // An empty pass of updates makes the rows measure themselves again.
    tableView->beginUpdates();
    tableView->endUpdates();
}

void CalendarDataViewViewController::setCurrentEvents(std::vector<int> rows)
{
    // The rows are stored at once, but the table reload is posted to the main queue and runs after
    // the current call returns. Capturing self keeps the controller alive until then, and
    // shared_from_this needs the controller to be owned by a shared_ptr.
    currentEvents_ = std::move(rows);
    auto self = std::static_pointer_cast<CalendarDataViewViewController>(shared_from_this());
    platform::DispatchQueue::main().async([self] {
        if (self->tableView)
            self->tableView->reloadData();
    });
}

// Calendar.

int CalendarDataViewViewController::numberOfEvents(platform::CalendarView&, const QDateTime& date)
{
    // The lookup uses the exact QDateTime, so the calendar's date must equal the day start that
    // localDays_ produced in fillDates.
    auto it = datesWithEvents_.find(date);
    return it == datesWithEvents_.end() ? 0 : int(it->second.size());
}

std::optional<platform::Color> CalendarDataViewViewController::dayColor(const QDateTime& date,
                                                                        CalendarMenuSectionStyle::Member active,
                                                                        CalendarMenuSectionStyle::Member inactive) const
{
    const Style style = CalendarMenuSection::calendarMenuDefaultStyle();
    // A day with any record uses the active member. For example, a day holding rows 3 and 7 takes
    // its font from activeDayFontShading.
    return style.color(datesWithEvents_.count(date) ? active : inactive);
}

std::optional<platform::Color> CalendarDataViewViewController::titleDefaultColor(platform::CalendarView&,
                                                                                 const QDateTime& date)
{
    return dayColor(date, &Style::activeDayFontShading, &Style::inactiveDayFontShading);
}

std::optional<platform::Color> CalendarDataViewViewController::fillDefaultColor(platform::CalendarView&,
                                                                                const QDateTime& date)
{
    return dayColor(date, &Style::activeDayBackgroundShading, &Style::inactiveDayBackgroundShading);
}

std::optional<platform::Color> CalendarDataViewViewController::borderDefaultColor(platform::CalendarView&,
                                                                                  const QDateTime& date)
{
    return dayColor(date, &Style::activeDayBorderShading, &Style::inactiveDayBorderShading);
}

void CalendarDataViewViewController::calendarDidSelect(platform::CalendarView&, const QDateTime& date)
{
    auto it = datesWithEvents_.find(date);
    // Reads the rows from the map built by fillDates; a day not in the map gives an empty list.
    setCurrentEvents(it == datesWithEvents_.end() ? std::vector<int>{} : it->second);
}

void CalendarDataViewViewController::calendarBoundingRectWillChange(platform::CalendarView&,
                                                                    const platform::Rect& frame, bool)
{
    // Takes the calendar's new height and lays out at once, so the table's top follows the
    // calendar as its scope changes.
    if (calendarHeightConstraint)
        calendarHeightConstraint->updateOffset(frame.height());
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
}

bool CalendarDataViewViewController::gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer)
{
    // Other recognizers using this delegate always begin.
    if (&recognizer != scopeGesture_.get())
        return true;
    // Only a list at its top gives the pan to the calendar; else the list scrolls.
    if (tableView->contentOffset().y > -tableView->contentInset().top)
        return false;
    const double vy = scopeGesture_->velocityInView(view().get()).y;
    // In month scope only an upward pan (negative vy) starts the gesture; in the other scope only
    // a downward one does.
    return calendarView->scope() == platform::CalendarScope::month ? vy < 0 : vy > 0;
}

// Table.

int CalendarDataViewViewController::numberOfRowsInSection(platform::TableView& table, int)
{
    // Without a selected date the list shows no rows, even if currentEvents_ still holds some.
    const int rows = calendarView && calendarView->selectedDate() ? int(currentEvents_.size()) : 0;
    // An empty list hides separators and reveals the empty-results label behind it.
    table.setSeparatorStyle(rows == 0 ? platform::TableViewCellSeparatorStyle::none
                                      : platform::TableViewCellSeparatorStyle::singleLine);
    if (table.backgroundView())
        table.backgroundView()->setHidden(rows > 0);
    return rows;
}

std::optional<QString> CalendarDataViewViewController::titleForHeaderInSection(platform::TableView&, int)
{
    auto selected = calendarView ? calendarView->selectedDate() : std::nullopt;
    if (!selected)
        return std::nullopt;
    platform::DateFormatter formatter;
    formatter.setLocaleIdentifier(platform::Locale::current().identifier());
    formatter.setPattern(QStringLiteral("d MMMM, yyyy"));
    // The tab indents the header text.
    return QStringLiteral("\t") + formatter.string(*selected);
}

std::shared_ptr<platform::TableViewCell> CalendarDataViewViewController::cellForRowAt(platform::TableView& table,
                                                                                      const platform::IndexPath& indexPath)
{
    // The list may ask for a row of the old list between a change of day and the reload that follows.
    // It gets a blank cell that is not kept for reuse.
    if (indexPath.row < 0 || size_t(indexPath.row) >= currentEvents_.size())
        return std::make_shared<platform::TableViewCell>();
    const int row = currentEvents_[size_t(indexPath.row)];
    // The row's elements read their record while they are built or refreshed;
    // the record the user chose is current again afterwards.
    std::optional<CollectionResource::ScopedSeek> onRow;
    if (auto records = collection())
        onRow.emplace(records, row);

    // A new cell builds its row view once from a copy of the template. A reused cell finds that
    // view by rowViewTag and rebinds it to this row.
    auto cell = table.dequeueReusableCell(cellIdentifier);
    if (!cell) {
        cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::defaultStyle, cellIdentifier);
        cell->setBackgroundColor(platform::Color::clear());
        cell->setPreservesSuperviewLayoutMargins(false);
        cell->setSeparatorInset(platform::EdgeInsets{});
        cell->setLayoutMargins({});
        auto calendar = calendarDataView();
        auto copy = calendar && calendar->mainContainer
                        ? std::dynamic_pointer_cast<VerticalContainerElement>(calendar->mainContainer->copy())
                        : nullptr;
        // If there is no template or it builds no container view, the cell stays blank.
        auto rowView = std::dynamic_pointer_cast<ContainerElementView>(copy ? ElementFactory::elementView(copy) : nullptr);
        if (rowView) {
            if (auto element = rowView->containerElement())
                element->setAssociatedRowPosition(row);
            rowView->setTag(rowViewTag);
            cell->contentView()->addSubview(rowView);
            rowView->makeConstraints([](ConstraintMaker& make) { make.edges().equalToSuperview(); });
        }
        return cell;
    }
    // Points the reused row view at the new row and reloads it while the seek is still in effect.
    for (const auto& subview : cell->contentView()->subviews())
        if (subview->tag() == rowViewTag) {
            if (auto rowView = std::dynamic_pointer_cast<ContainerElementView>(subview)) {
                if (auto element = rowView->containerElement())
                    element->setAssociatedRowPosition(row);
                rowView->reload();
            }
            break;
        }
    return cell;
}

void CalendarDataViewViewController::cellSightChanged(platform::TableView&, platform::TableViewCell& cell, const platform::IndexPath&,
                                        platform::TableViewCellSight sight)
{
    // Passes the cell's visibility change on to its tagged row view.
    for (const auto& child : cell.contentView()->subviews())
        if (child->tag() == rowViewTag)
            ElementView::tellRowSight(*child, sight);
}

void CalendarDataViewViewController::didSelectRowAt(platform::TableView& table, const platform::IndexPath& indexPath)
{
    // Clears the selection with animation; choosing a row does nothing else here.
    table.deselectRow(indexPath, true);
}

} // namespace player
