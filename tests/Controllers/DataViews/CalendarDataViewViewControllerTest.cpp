/*
 * Tests the calendar data view screen. The screen marks the days that hold records of a
 * collection's date or dateset field, lists the selected day's records in a table under the
 * calendar, and folds the calendar between month and week scope with vertical pans. The fixture
 * pins the clock to noon UTC on 10 March 2021, the device time zone to two hours ahead and the
 * locale to en_US. It writes an events database loaded as resource 0, and show builds a one-view
 * DataViewSection through SectionFactory, then waits until the table's row count matches
 * currentEvents. day and centreOf turn a March day into a start of day and into a window point for
 * TouchDriver taps. TearDown pops the stack and resets the collection singletons, the device and
 * the SetUp overrides.
 */
#include "Controllers/DataViews/CalendarDataViewViewController.h"

#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Factories/DataViewFactory.h"
#include "Factories/SectionFactory.h"
#include "Managers/CollectionManager.h"
#include "Model/Collection/CollectionFilter.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Element/LineElement.h"
#include "Model/Element/TextElement.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Section/CalendarMenuSection.h"
#include "Constants/Constants.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Animator.h"
#include "Views/Element/ElementView.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/CollectionFixture.h"
#include "support/ElementTexts.h"
#include "support/ElementViewHost.h"
#include "support/GeometryPrinters.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"
#include "support/TouchDriver.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
using platform::Calendar;

namespace {

// Builds a UTC moment; the minute defaults to 0.
QDateTime utc(int y, int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone::utc());
}
qint64 seconds(const QDateTime& t) { return t.toSecsSinceEpoch(); }

// Today is 10 March 2021 on a device two hours ahead of UTC.
class CalendarDataViewViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // "Etc/GMT-2" has its sign inverted by convention and means two hours ahead of UTC.
        Calendar::setDeviceTimeZoneForTesting(QStringLiteral("Etc/GMT-2"));
        // Noon UTC is 14:00 locally, still 10 March, so today is the 10th.
        Calendar::setNowForTesting(utc(2021, 3, 10, 12));
        platform::Locale::setCurrentForTesting(QStringLiteral("en_US"));
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
    }
    void TearDown() override
    {
        stack.navigation->popToRootViewController(false);
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        platform::Device::current().resetForTesting();
        Calendar::setDeviceTimeZoneForTesting(std::nullopt);
        Calendar::setNowForTesting(std::nullopt);
        platform::Locale::setCurrentForTesting(std::nullopt);
    }

    // Five records (rows 0 to 4):
    // name  when (date)                 days (dateset)
    // A     10 Mar 08:00 UTC            10 Mar 06:00 and 15:00 UTC: one local day
    // B     10 Mar 21:30 UTC (23:30)    14 Mar 23:30 UTC: 15 Mar locally
    // C     14 Mar 23:30 UTC: 15 Mar    12, 13 and 14 Mar at noon UTC
    // D     none                        none
    // E     10 Mar 10:00 UTC            none
    void writeRecords()
    {
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string)
            .field(QStringLiteral("when"), FieldType::date)
            .field(QStringLiteral("days"), FieldType::dateset);
        const QDateTime when[] = {utc(2021, 3, 10, 8), utc(2021, 3, 10, 21, 30), utc(2021, 3, 14, 23, 30), {},
                                  utc(2021, 3, 10, 10)};
        for (int i = 0; i < 5; ++i) {
            // Names run A to E. The days field holds i + 1, the key under which db.dates stores
            // that record's dateset; only keys 1 to 3 get dates, so D and E have none.
            QVariantMap values{{QStringLiteral("name"), QString(QChar(u'A' + i))}, {QStringLiteral("days"), qint64(i + 1)}};
            if (when[i].isValid())
                values[QStringLiteral("when")] = seconds(when[i]);
            db.record(i + 1, values);
        }
        db.dates(1, {seconds(utc(2021, 3, 10, 6)), seconds(utc(2021, 3, 10, 15))})
            .dates(2, {seconds(utc(2021, 3, 14, 23, 30))})
            .dates(3, {seconds(utc(2021, 3, 12, 12)), seconds(utc(2021, 3, 13, 12)), seconds(utc(2021, 3, 14, 12))});
        write(db);
    }
    // `count` records dated noon on 10 March.
    void writeBusyDay(int count)
    {
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("when"), FieldType::date);
        for (int i = 1; i <= count; ++i)
            db.record(i, {{QStringLiteral("when"), seconds(utc(2021, 3, 10, 10))}});
        write(db);
    }
    void write(const CollectionDatabaseBuilder& db)
    {
        ASSERT_TRUE(db.write(stack.home.dataPath() + QStringLiteral("/events.db")));
        // The one resource loaded becomes index 0, which show names as the section's
        // collectionResource.
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("events")}}));
    }

    // Takes the date field, "when" by default, and an optional row template; the template falls
    // back to two LineElements.
    std::shared_ptr<CalendarDataViewViewController> show(std::optional<QString> field = QStringLiteral("when"),
                                                         std::shared_ptr<VerticalContainerElement> row = nullptr)
    {
        auto view = std::make_shared<CalendarDataView>();
        view->dataViewId = QStringLiteral("calendar");
        view->dateField = std::move(field);
        // Two 7-point strips per row.
        view->mainContainer = row ? std::move(row) : container({element<LineElement>(), element<LineElement>()});
        section = std::make_shared<DataViewSection>(8);
        section->collectionResource = 0;
        section->dataViews = {view};
        section->startDataView = view;
        // Uses EXPECT rather than ASSERT because the helper returns a value.
        auto screen = std::dynamic_pointer_cast<DataViewSectionViewController>(SectionFactory::sectionViewController(section));
        EXPECT_TRUE(screen);
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        auto calendar = std::dynamic_pointer_cast<CalendarDataViewViewController>(
            screen->dataViewNavigationController->viewControllers().front());
        EXPECT_TRUE(calendar);
        // The list reloads on a later turn of the main queue.
        platform::runMainLoopUntil([&] { return calendar->tableView->numberOfRows(0) == int(calendar->currentEvents().size()); });
        stack.window->layoutIfNeeded();
        return calendar;
    }
    static QDateTime day(int d) { return Calendar().startOfDay(QDate(2021, 3, d)); }
    static platform::Point centreOf(platform::CalendarView& calendar, int d)
    {
        // frameForDate gives the day's cell frame; its centre is converted into window
        // coordinates, the nullptr target, for TouchDriver.
        return calendar.convertPointTo(calendar.frameForDate(day(d))->center(), nullptr);
    }
    static bool settled()
    {
        // Settled means no animator is running; true once that holds within the run loop's wait.
        return platform::runMainLoopUntil([] { return platform::Animator::runningCount() == 0; });
    }

    SectionStack stack;
    std::shared_ptr<DataViewSection> section;
};

TEST_F(CalendarDataViewViewControllerTest, DaysHoldTheLocalDaysOfTheRecordsMomentsOnceARecord)
{
    writeRecords();
    using Map = std::map<QDateTime, std::vector<int>>;
    struct Case {
        const char* field;
        Map days;
    };
    const Case cases[] = {
        // 21:30 UTC is 23:30 locally, still 10 March; 23:30 UTC is already the 15th.
        {"when", Map{{day(10), {0, 1, 4}}, {day(15), {2}}}},
        // A's two moments on the 10th list it once; C spans three days.
        {"days", Map{{day(10), {0}}, {day(12), {2}}, {day(13), {2}}, {day(14), {2}}, {day(15), {1}}}},
        // A field the collection lacks, or of another kind, marks nothing.
        {"missing", Map{}},
        {"name", Map{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        auto screen = show(QString::fromLatin1(c.field));
        // The day map holds each record's position once per local day, in record order.
        EXPECT_EQ(screen->datesWithEvents(), c.days);
        auto& calendar = *screen->calendarView;
        for (int d = 9; d <= 16; ++d) {
            auto it = c.days.find(day(d));
            // Days 9 to 16 cover every marked day plus unmarked neighbours such as 9, 11 and 16,
            // which must count zero.
            EXPECT_EQ(screen->numberOfEvents(calendar, day(d)), it == c.days.end() ? 0 : int(it->second.size())) << d;
        }
        // Today is selected and listed.
        EXPECT_EQ(calendar.selectedDate(), day(10));
        const auto today = c.days.find(day(10));
        // The list holds today's entry from the map, or nothing when the 10th is unmarked.
        EXPECT_EQ(screen->currentEvents(), today == c.days.end() ? std::vector<int>{} : today->second);
        EXPECT_EQ(screen->events(day(10)), screen->currentEvents());
        // Popped so that the next case builds a fresh screen.
        stack.navigation->popToRootViewController(false);
    }
}

TEST_F(CalendarDataViewViewControllerTest, DaysWithRecordsTakeTheActiveColoursOfTheCalendarStyle)
{
    writeRecords();
    // Shading indexes: 0 red, 1 blue, 2 green, 3 white.
    ElementViewHost::loadShadings({ShadingFixture::solid(Qt::red), ShadingFixture::solid(Qt::blue),
                                   ShadingFixture::solid(Qt::green), ShadingFixture::solid(Qt::white)});
    CalendarMenuSectionStyle style;
    style.activeDayBackgroundShading = 0;
    style.activeDayBorderShading = 1;
    style.activeDayFontShading = 3;
    style.inactiveDayBackgroundShading = 3;
    style.inactiveDayFontShading = 1;
    style.selectedDayBackgroundShading = 2;
    CalendarMenuSection::setCalendarMenuDefaultStyle(style);
    auto screen = show();
    auto& calendar = *screen->calendarView;
    const platform::Color red(1, 0, 0), blue(0, 0, 1), white(1, 1, 1);
    // The 15th holds record C, so it takes the active shadings: background 0 red, border 1 blue,
    // font 3 white. The 16th holds nothing and takes the inactive ones: background 3 white, font 1
    // blue, and no border because no inactive border shading is set.
    EXPECT_EQ(screen->fillDefaultColor(calendar, day(15)), red);
    EXPECT_EQ(screen->borderDefaultColor(calendar, day(15)), blue);
    EXPECT_EQ(screen->titleDefaultColor(calendar, day(15)), white);
    EXPECT_EQ(screen->fillDefaultColor(calendar, day(16)), white);
    EXPECT_EQ(screen->borderDefaultColor(calendar, day(16)), std::nullopt);
    EXPECT_EQ(screen->titleDefaultColor(calendar, day(16)), blue);
    // The selection colour comes from selectedDayBackgroundShading 2, green.
    EXPECT_EQ(calendar.appearance().selectionColor, platform::Color(0, 1, 0));
    EXPECT_EQ(calendar.appearance().borderRadius, 0);
    EXPECT_EQ(calendar.appearance().eventDefaultColor, platform::Color::black());
    EXPECT_EQ(calendar.firstWeekday(), 2);
    EXPECT_FALSE(calendar.showsPlaceholders());
    // Clears the default style so later tests start without it.
    CalendarMenuSection::setCalendarMenuDefaultStyle({});
}

TEST_F(CalendarDataViewViewControllerTest, TheSelectedDaysRecordsAreListedUnderTheCalendar)
{
    writeRecords();
    auto screen = show();
    auto& table = *screen->tableView;
    // Phone: the calendar starts 300 high; the list fills the rest.
    EXPECT_EQ(screen->calendarView->frame().height(), 300);
    EXPECT_EQ(table.frame().y(), screen->calendarView->frame().maxY());
    // The header is a tab followed by the selected day's date.
    EXPECT_EQ(screen->titleForHeaderInSection(table, 0), QStringLiteral("\t10 March, 2021"));
    ASSERT_EQ(table.numberOfRows(0), 3);
    const auto cells = table.visibleCells();
    ASSERT_EQ(cells.size(), 3u);
    const int expected[] = {0, 1, 4};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cells[size_t(i)]->reuseIdentifier(), QStringLiteral("CalendarDataViewCell"));
        auto* row = dynamic_cast<ContainerElementView*>(cells[size_t(i)]->contentView()->subviews().at(0).get());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->tag(), CalendarDataViewViewController::rowViewTag);
        // Each row's second line element is bound to the record it shows: positions 0, 1 and 4 are
        // listed on the 10th.
        EXPECT_EQ(row->containerElement()->childs.at(1)->associatedRowPosition(), expected[i]);
    }
    EXPECT_EQ(table.separatorStyle(), platform::TableViewCellSeparatorStyle::singleLine);
    EXPECT_TRUE(screen->emptyLabel()->isHidden());

    // A day without records: the empty label 40 below the list's top, no separators, the date still heads it.
    TouchDriver finger(*stack.window);
    // The 11th has no records in the "when" field.
    finger.tap(centreOf(*screen->calendarView, 11));
    EXPECT_TRUE(screen->currentEvents().empty());
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return table.numberOfRows(0) == 0; }));
    stack.window->layoutIfNeeded();
    EXPECT_FALSE(screen->emptyLabel()->isHidden());
    EXPECT_EQ(screen->emptyLabel()->convertRectTo(screen->emptyLabel()->bounds(), &table).y(), 40);
    EXPECT_EQ(screen->emptyLabel()->frame().height(), 50);
    EXPECT_EQ(table.separatorStyle(), platform::TableViewCellSeparatorStyle::none);
    EXPECT_EQ(screen->titleForHeaderInSection(table, 0), QStringLiteral("\t11 March, 2021"));

    // The 15th takes its rows from the day map.
    finger.tap(centreOf(*screen->calendarView, 15));
    // Record C lands on the 15th because 23:30 UTC on the 14th is already the 15th locally.
    EXPECT_EQ(screen->currentEvents(), std::vector<int>{2});
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return table.numberOfRows(0) == 1; }));
}

TEST_F(CalendarDataViewViewControllerTest, ARowAskedForAfterTheListShrankButBeforeItsReloadIsBlank)
{
    writeRecords();
    auto screen = show();
    auto& table = *screen->tableView;
    ASSERT_EQ(table.numberOfRows(0), 3);
    // Selecting directly shrinks currentEvents to one entry while the table still reports three
    // rows.
    screen->calendarDidSelect(*screen->calendarView, day(15));
    ASSERT_EQ(screen->currentEvents().size(), 1u);
    // Moves the cursor to 0 so the next step can show that building the stale cell leaves it
    // there.
    section->collection()->seek(0);
    // The list still counts three rows until its reload runs.
    auto stale = screen->cellForRowAt(table, platform::IndexPath(2, 0));
    // Row 2 is past the one current event, so the cell comes back blank, with no reuse identifier,
    // and the cursor has not moved.
    ASSERT_TRUE(stale);
    EXPECT_TRUE(stale->contentView()->subviews().empty());
    EXPECT_EQ(stale->reuseIdentifier(), std::nullopt);
    EXPECT_EQ(section->collection()->currentPosition(), 0);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return table.numberOfRows(0) == 1; }));
}

// A tap on a row's button that sets a variable: the calendar redraws on "Set",
// reading every record for its days and its rows, and the record tapped stays
// the one a detail or a bar acts on.
TEST_F(CalendarDataViewViewControllerTest, RedrawingOnASetLeavesTheTappedRecordCurrent)
{
    writeRecords();
    auto name = element<TextElement>();
    name->sourceType = SourceType::db;
    name->ref = QStringLiteral("name");
    // The name element's set action assigns 1 to var k, which posts the set notification.
    name->action = std::make_shared<Action>(ActionType::set, QStringLiteral("{var.k}=1"));
    auto screen = show(QStringLiteral("when"), container({name}));
    auto& table = *screen->tableView;
    ASSERT_EQ(table.numberOfRows(0), 3);
    int sets = 0;
    // Counts set notifications on the posting queue, so the count is complete as soon as the tap
    // returns.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Constants::Notifications::setAction, platform::ObserverQueue::posting,
        [&](const platform::Notification&) { ++sets; });
    auto cells = table.visibleCells();
    ASSERT_EQ(cells.size(), 3u);
    // The middle cell shows record B, at position 1.
    TouchDriver(*stack.window).tap(TouchDriver::centerOf(*cells[1]));
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(sets, 1);
    // The list reloads on a later turn of the main queue.
    bool drained = false;
    // Queued after the reload, so once this block has run the reload queued before it has run too.
    platform::DispatchQueue::main().async([&] { drained = true; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return drained; }));
    stack.window->layoutIfNeeded();
    EXPECT_EQ(section->collection()->currentPosition(), 1);
    // The tapped record B is still current after the redraw.
    EXPECT_EQ(section->collection()->string(QStringLiteral("name")), QStringLiteral("B"));
    // Each row still shows its own record.
    QStringList shown;
    for (const auto& cell : table.visibleCells())
        shown << firstText(*cell);
    EXPECT_EQ(shown, (QStringList{"A", "B", "E"}));
}

TEST_F(CalendarDataViewViewControllerTest, AFilterThatRerunsTheQueryRedrawsTheDays)
{
    writeRecords();
    auto screen = show();
    ASSERT_EQ(screen->currentEvents(), (std::vector<int>{0, 1, 4}));
    auto collection = section->collection();
    // Filters the collection down to E, so E becomes position 0 and only the 10th stays marked.
    ASSERT_TRUE(collection->update({CollectionFilter::make(QStringLiteral("name"), CollectionOperator::equals,
                                                           QStringLiteral("E"))},
                                   std::nullopt, CollectionSort::none));
    EXPECT_EQ(screen->datesWithEvents(), (std::map<QDateTime, std::vector<int>>{{day(10), {0}}}));
    EXPECT_EQ(screen->currentEvents(), std::vector<int>{0});
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return screen->tableView->numberOfRows(0) == 1; }));
}

TEST_F(CalendarDataViewViewControllerTest, AVerticalPanFoldsTheCalendarOnlyWhileTheListIsAtItsTop)
{
    // Sixty records on one day make the list taller than its frame, with room to scroll more than
    // 100.
    writeBusyDay(60);
    auto screen = show();
    auto& table = *screen->tableView;
    auto& calendar = *screen->calendarView;
    ASSERT_EQ(table.numberOfRows(0), 60);
    ASSERT_GT(table.maximumContentOffset().y, 100);
    TouchDriver finger(*stack.window);
    // Takes the list's centre again for each drag, because folding the calendar moves the list.
    const auto onList = [&] { return table.convertPointTo(table.bounds().center(), nullptr); };

    // Up at the top in month scope: the month folds to a week and the list grows upward.
    platform::Point from = onList();
    finger.drag(from, {from.x, from.y - 200});
    ASSERT_TRUE(settled());
    stack.window->layoutIfNeeded();
    EXPECT_EQ(calendar.scope(), platform::CalendarScope::week);
    // Folded to one week, the calendar is well below its 300-point month height.
    EXPECT_LT(calendar.frame().height(), 150);
    EXPECT_EQ(table.frame().y(), calendar.frame().maxY());
    EXPECT_EQ(table.contentOffset().y, 0);

    // Up again in week scope: the list scrolls.
    from = onList();
    finger.drag(from, {from.x, from.y - 200});
    ASSERT_TRUE(settled());
    EXPECT_EQ(calendar.scope(), platform::CalendarScope::week);
    EXPECT_GT(table.contentOffset().y, 0);

    // Down while scrolled: the list scrolls back, the week stays.
    const double scrolled = table.contentOffset().y;
    from = onList();
    finger.drag(from, {from.x, from.y + 60});
    ASSERT_TRUE(settled());
    EXPECT_EQ(calendar.scope(), platform::CalendarScope::week);
    EXPECT_LT(table.contentOffset().y, scrolled);

    // Down at the top: the week unfolds to the month.
    table.setContentOffset({0, 0});
    from = onList();
    finger.drag(from, {from.x, from.y + 200});
    ASSERT_TRUE(settled());
    stack.window->layoutIfNeeded();
    EXPECT_EQ(calendar.scope(), platform::CalendarScope::month);
    EXPECT_NEAR(calendar.frame().height(), 300, 0.01);
    EXPECT_EQ(table.frame().y(), calendar.frame().maxY());
}

TEST_F(CalendarDataViewViewControllerTest, OnATabletTheCalendarStarts400High)
{
    writeRecords();
    // TearDown resets the device kind.
    platform::Device::current().setKind(platform::DeviceKind::tablet);
    auto screen = show();
    EXPECT_EQ(screen->calendarView->frame().height(), 400);
}

TEST_F(CalendarDataViewViewControllerTest, TheFactoryMakesThisScreenForCalendarDataViews)
{
    auto view = std::make_shared<CalendarDataView>();
    // The factory needs only the data view and a section to choose this controller.
    EXPECT_TRUE(std::dynamic_pointer_cast<CalendarDataViewViewController>(
        DataViewFactory::dataViewViewController(view, std::make_shared<DataViewSection>(1))));
}

} // namespace

TEST_F(CalendarDataViewViewControllerTest, RecordsReadInTheBackgroundMarkTheirDaysWhenTheyArrive)
{
    writeRecords();
    // Set up before show, so the screen opens with no days marked yet.
    testsupport::MainThreadReadOf limit(0);
    auto screen = show();
    EXPECT_TRUE(screen->datesWithEvents().empty());
    // Waits for the collection's remaining reads; the days and today's list are filled once they
    // arrive.
    ASSERT_TRUE(testsupport::MainThreadReadOf::waitForTheRest(*section->collection()));
    EXPECT_EQ(screen->currentEvents(), (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(screen->datesWithEvents().size(), 2u);
}
