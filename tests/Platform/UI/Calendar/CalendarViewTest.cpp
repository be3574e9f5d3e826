/*
 * Drives a CalendarView inside a shown window through its public calls, synthetic touches and
 * offscreen rendering, checking grid placement, localized names, taps, paging drags, painted day
 * cells and folding between month and week scope. Each test starts from the fixture, which pins
 * the clock, device zone and locale before building the calendar. The fixture wires one Recorder
 * in as both data source and delegate, so tests feed event counts and fills through it and read
 * back selections and frame changes. Pixel positions are worked out from the same 50-wide cells
 * and 64-point header the view is laid out with.
 */
#include "Platform/UI/Calendar/CalendarView.h"

#include "Platform/Foundation/Locale.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/UI/PanGestureRecognizer.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "support/GeometryPrinters.h"
#include "support/TouchDriver.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <map>

using namespace platform;
using testsupport::TouchDriver;

namespace {

const Color red(1, 0, 0);
const Color green(0, 1, 0);

// Builds an exact UTC instant on the hour; comparing against these shows how local day starts fall
// in UTC.
QDateTime utc(int y, int m, int d, int h = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, 0), QTimeZone::utc());
}

// Compares each edge within 1e-6 because heights derived from rowHeight are fractional. The ASSERT
// only returns from this helper, so the calling test carries on after an empty optional.
void expectNear(const std::optional<Rect>& actual, const Rect& expected)
{
    ASSERT_TRUE(actual);
    EXPECT_NEAR(actual->x(), expected.x(), 1e-6);
    EXPECT_NEAR(actual->y(), expected.y(), 1e-6);
    EXPECT_NEAR(actual->width(), expected.width(), 1e-6);
    EXPECT_NEAR(actual->height(), expected.height(), 1e-6);
}

// Pumps the main loop until no Animator is running and passes on runMainLoopUntil's result, which
// callers wrap in ASSERT_TRUE.
bool settled() { return runMainLoopUntil([] { return Animator::runningCount() == 0; }); }

// Answers from maps by day and keeps what it hears.
struct Recorder : CalendarViewDataSource, CalendarViewDelegate {
    // Lookups use exact QDateTime keys, so entries must be stored under day(...) starts for the
    // view's queries to find them; unknown days report zero events.
    int numberOfEvents(CalendarView& view, const QDateTime& date) override
    {
        auto it = events.find(date);
        return it == events.end() ? 0 : it->second;
    }
    void calendarDidSelect(CalendarView&, const QDateTime& date) override { selected.push_back(date); }
    void calendarBoundingRectWillChange(CalendarView&, const Rect& frame, bool) override { frames.push_back(frame); }
    // Returning nullopt for days without an entry leaves the view's own fill in place.
    std::optional<Color> fillDefaultColor(CalendarView&, const QDateTime& date) override
    {
        auto it = fills.find(date);
        return it == fills.end() ? std::nullopt : std::optional<Color>(it->second);
    }

    std::map<QDateTime, int> events;
    std::map<QDateTime, Color> fills;
    // Grows only from user taps: a programmatic select() does not add to it, which the scope test
    // relies on.
    std::vector<QDateTime> selected;
    // Every frame announced through calendarBoundingRectWillChange, in order, so a fold can be
    // checked step by step.
    std::vector<Rect> frames;
};

// A 350 x 300 calendar (cells 50 wide, rows (300 - 64) / 6 high) on a shown
// window, with today fixed at 10 February 2021 in a device two hours ahead of UTC.
class CalendarViewTest : public ::testing::Test {
protected:
    // Etc/GMT-2 is UTC+2 (the POSIX sign is inverted), so the pinned now of 12:00 UTC is 14:00
    // local on 10 February. The overrides are set before make() so the calendar is built under
    // them.
    void SetUp() override
    {
        Calendar::setDeviceTimeZoneForTesting(QStringLiteral("Etc/GMT-2"));
        Calendar::setNowForTesting(utc(2021, 2, 10, 12));
        Locale::setCurrentForTesting(QStringLiteral("en_US"));
        controller->setView(std::make_shared<View>());
        window.setRootViewController(controller);
        window.makeKeyAndVisible();
        make();
    }
    void TearDown() override
    {
        // The calendar holds plain pointers to recorder, which is declared after it and so
        // destroyed first; clearing them keeps the calendar, still alive in the controller's view,
        // from reaching a dead Recorder.
        calendar->setDelegate(nullptr);
        calendar->setDataSource(nullptr);
        // Resetting the overrides puts later tests back on the real zone, clock and locale.
        Calendar::setDeviceTimeZoneForTesting(std::nullopt);
        Calendar::setNowForTesting(std::nullopt);
        Locale::setCurrentForTesting(std::nullopt);
    }

    void make()
    {
        // Removing the old view first lets a test rebuild the calendar without leaving two in the
        // hierarchy.
        if (calendar)
            calendar->removeFromSuperview();
        calendar = std::make_shared<CalendarView>();
        calendar->setFrame(Rect(0, 0, 350, 300));
        // Weekday 2 is Monday, so column 0 is Monday and column 6 Sunday throughout these tests.
        calendar->setFirstWeekday(2);
        calendar->setShowsPlaceholders(false);
        calendar->setDelegate(&recorder);
        calendar->setDataSource(&recorder);
        controller->view()->addSubview(calendar);
        // Laying out now gives frameForDate and dateAtPoint real geometry before any test queries
        // them.
        window.layoutIfNeeded();
    }
    // The start of a local day in the device's zone.
    static QDateTime day(int y, int m, int d) { return Calendar().startOfDay(QDate(y, m, d)); }
    // Returns the centre in window coordinates, which TouchDriver uses; a missing frame fails the
    // check and yields Point() so the test can go on.
    Point centerOf(int y, int m, int d) const
    {
        auto frame = calendar->frameForDate(day(y, m, d));
        EXPECT_TRUE(frame) << d << "/" << m;
        return frame ? calendar->convertPointTo(frame->center(), nullptr) : Point();
    }
    // A cell in calendar coordinates below the 64-point header; for example cell(1, 2) is (100, 64
    // + 39.33, 50, 39.33).
    static Rect cell(int row, int column) { return Rect(column * 50, 64 + row * rowHeight, 50, rowHeight); }

    // 236 / 6 ≈ 39.33: six rows share the height left under the header.
    static constexpr double rowHeight = (300.0 - 64) / 6;
    Window window;
    std::shared_ptr<ViewController> controller = std::make_shared<ViewController>();
    std::shared_ptr<CalendarView> calendar;
    Recorder recorder;
};

TEST_F(CalendarViewTest, MonthsStartInTheFirstWeekdayColumnAndHideOtherMonthsDays)
{
    // Today is 10 February local, so the first page is that month's first day.
    EXPECT_EQ(calendar->currentPage(), day(2021, 2, 1));
    EXPECT_EQ(calendar->scope(), CalendarScope::month);
    struct Case {
        QDate date;
        std::optional<Rect> frame;
    };
    // February 2021 starts on a Monday and fills four weeks exactly.
    for (const Case& c : {Case{{2021, 2, 1}, cell(0, 0)}, Case{{2021, 2, 28}, cell(3, 6)},
                          Case{{2021, 1, 31}, std::nullopt}, Case{{2021, 3, 1}, std::nullopt}}) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(calendar->frameForDate(Calendar().startOfDay(c.date)), c.frame);
    }
    // March 2020 starts on a Sunday and ends in the sixth row.
    calendar->select(day(2020, 3, 15));
    // Selecting a day in another month pages there.
    EXPECT_EQ(calendar->currentPage(), day(2020, 3, 1));
    EXPECT_EQ(calendar->frameForDate(day(2020, 3, 1)), cell(0, 6));
    // March 2020 rows are 1, 2-8, 9-15, 16-22, 23-29 and 30-31, so the 31st, a Tuesday, sits at
    // row 5 column 1 and cell(5, 3), 2 April, is empty.
    EXPECT_EQ(calendar->frameForDate(day(2020, 3, 31)), cell(5, 1));
    EXPECT_EQ(calendar->dateAtPoint(cell(5, 3).center()), std::nullopt);
    // Shown, the days of the months around fill the grid.
    calendar->setShowsPlaceholders(true);
    // 24 February 2020 is the Monday before 1 March.
    EXPECT_EQ(calendar->frameForDate(day(2020, 2, 24)), cell(0, 0));
    // Sunday first moves every column by one.
    calendar->setFirstWeekday(1);
    EXPECT_EQ(calendar->frameForDate(day(2020, 3, 1)), cell(0, 0));
}

TEST_F(CalendarViewTest, NamesComeFromTheDeviceLanguage)
{
    EXPECT_EQ(calendar->headerTitle(), QStringLiteral("February 2021"));
    EXPECT_EQ(calendar->weekdaySymbols(),
              QStringList({"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
    Locale::setCurrentForTesting(QStringLiteral("de_DE"));
    // Rebuilt after the switch so the new view is created under German.
    make();
    EXPECT_EQ(calendar->headerTitle(), QStringLiteral("Februar 2021"));
    EXPECT_EQ(calendar->weekdaySymbols().first(), QStringLiteral("Mo."));
    EXPECT_EQ(calendar->weekdaySymbols().last(), QStringLiteral("So."));
}

TEST_F(CalendarViewTest, ATapSelectsTheDayAndTheArrowsPage)
{
    TouchDriver finger(window);
    // 14 February 2021 is a Sunday, at row 1, column 6.
    finger.tap(centerOf(2021, 2, 14));
    // The start of the local day, two hours before midnight in UTC.
    ASSERT_EQ(recorder.selected.size(), 1u);
    EXPECT_EQ(recorder.selected[0], utc(2021, 2, 13, 22));
    EXPECT_EQ(calendar->selectedDate(), utc(2021, 2, 13, 22));
    // Hidden days and the weekday row take no taps.
    finger.tap(calendar->convertPointTo(cell(5, 3).center(), nullptr));
    finger.tap(calendar->convertPointTo({175, 52}, nullptr));
    EXPECT_EQ(recorder.selected.size(), 1u);

    // x 340 at the header's right edge is the next arrow; x 10 at its left is the previous one,
    // tapped twice to go from March back to January.
    finger.tap(calendar->convertPointTo({340, 20}, nullptr));
    EXPECT_EQ(calendar->currentPage(), day(2021, 3, 1));
    EXPECT_EQ(calendar->headerTitle(), QStringLiteral("March 2021"));
    finger.tap(calendar->convertPointTo({10, 20}, nullptr));
    finger.tap(calendar->convertPointTo({10, 20}, nullptr));
    EXPECT_EQ(calendar->currentPage(), day(2021, 1, 1));
    // Paging keeps the selection.
    EXPECT_EQ(calendar->selectedDate(), utc(2021, 2, 13, 22));
}

TEST_F(CalendarViewTest, ADragSidewaysPagesOnlyWhenItGoesFarOrFast)
{
    TouchDriver finger(window);
    // Row 2, column 3 is 17 February, a live day, so a drag read as a tap would show up as a
    // selection.
    const Point middle = calendar->convertPointTo(cell(2, 3).center(), nullptr);
    // A leftward drag of 150 pages forward; the reverse drag pages back.
    finger.drag(middle, {middle.x - 150, middle.y});
    ASSERT_TRUE(runMainLoopUntil([&] { return calendar->currentPage() == day(2021, 3, 1); }));
    finger.drag(middle, {middle.x + 150, middle.y});
    ASSERT_TRUE(runMainLoopUntil([&] { return calendar->currentPage() == day(2021, 2, 1); }));
    // A short, slow drag springs back.
    finger.drag(middle, {middle.x - 40, middle.y}, 2.0, 20);
    ASSERT_TRUE(settled());
    EXPECT_EQ(calendar->currentPage(), day(2021, 2, 1));
    // No drag selects a day.
    EXPECT_TRUE(recorder.selected.empty());
}

TEST_F(CalendarViewTest, DaysShowTheirColoursMarksAndSelection)
{
    CalendarAppearance look;
    // Square corners, so the corner pixel checks below land on the fill rather than on rounding.
    look.borderRadius = 0;
    look.selectionColor = green;
    look.eventDefaultColor = Color::black();
    calendar->setAppearance(look);
    // A white background lets every unfilled pixel read as white.
    calendar->setBackgroundColor(Color::whiteColor());
    recorder.fills[day(2021, 2, 10)] = red;
    recorder.events[day(2021, 2, 10)] = 2;
    recorder.events[day(2021, 2, 11)] = 9;
    calendar->select(day(2021, 2, 12));
    // Reloading makes the view ask the Recorder again for the fills and counts just set.
    calendar->reloadData();

    // Rendered at scale 1, so image pixels match points.
    const QImage image = OffscreenRenderer::render(*controller->view(), 1);
    auto at = [&](double x, double y) { return Color::fromQt(image.pixelColor(int(x), int(y))); };
    // A day's square: min(50 - 4, row - 14) wide, 2 below the row's top, centred.
    const double side = std::min(46.0, rowHeight - 14);
    auto square = [&](int row, int column) {
        const Rect f = cell(row, column);
        return Rect(f.x() + (50 - side) / 2, f.y() + 2, side, side);
    };
    // 10 February (row 1, Wednesday): a red square, corners included, two black marks under it.
    const Rect tenth = square(1, 2);
    EXPECT_EQ(at(tenth.x() + 1, tenth.y() + 1), red);
    // Two marks sit 4 either side of centre, 5 below the square, leaving the centre itself white.
    EXPECT_EQ(at(tenth.midX() - 4, tenth.maxY() + 5), Color::black());
    EXPECT_EQ(at(tenth.midX() + 4, tenth.maxY() + 5), Color::black());
    EXPECT_EQ(at(tenth.midX(), tenth.maxY() + 5), Color::whiteColor());
    // Nine events draw three marks at most.
    const Rect eleventh = square(1, 3);
    // With three marks the middle one is centred, and 16 right of centre is past the last mark.
    EXPECT_EQ(at(eleventh.midX(), eleventh.maxY() + 5), Color::black());
    EXPECT_EQ(at(eleventh.midX() + 16, eleventh.maxY() + 5), Color::whiteColor());
    // The selected 12th takes the selection fill; a plain day none.
    const Rect twelfth = square(1, 4);
    EXPECT_EQ(at(twelfth.x() + 1, twelfth.y() + 1), green);
    // 5 February, a Friday in row 0.
    const Rect fifth = square(0, 4);
    EXPECT_EQ(at(fifth.x() + 1, fifth.y() + 1), Color::whiteColor());
}

TEST_F(CalendarViewTest, AVerticalPanFoldsTheMonthToTheSelectedWeekAndBack)
{
    // The test supplies the pan and forwards it to handleScopeGesture; the lambda captures this,
    // so the recognizer is removed before the test returns.
    auto pan = std::make_shared<PanGestureRecognizer>(
        [this](GestureRecognizer& g) { calendar->handleScopeGesture(static_cast<PanGestureRecognizer&>(g)); });
    controller->view()->addGestureRecognizer(pan);
    calendar->select(day(2021, 2, 17));
    TouchDriver finger(window);
    // cell(4, 3) lies in the empty fifth row under February's four weeks; the upward drag starts
    // there.
    const Point start = calendar->convertPointTo(cell(4, 3).center(), nullptr);

    finger.drag(start, {start.x, start.y - 200});
    ASSERT_TRUE(runMainLoopUntil([&] { return calendar->scope() == CalendarScope::week; }));
    // The host heard each height on the way; the last is one row under the header.
    ASSERT_FALSE(recorder.frames.empty());
    expectNear(recorder.frames.back(), Rect(0, 0, 350, 64 + rowHeight));
    expectNear(calendar->frame(), Rect(0, 0, 350, 64 + rowHeight));
    // Heights never grow while the month folds.
    for (size_t i = 1; i < recorder.frames.size(); ++i)
        EXPECT_LE(recorder.frames[i].height(), recorder.frames[i - 1].height());
    // The week page starts on Monday 15 February, the week holding the selected 17th.
    EXPECT_EQ(calendar->currentPage(), day(2021, 2, 15));
    // The 17th is the Wednesday, column 2, in the one remaining row.
    expectNear(calendar->frameForDate(day(2021, 2, 17)), Rect(100, 64, 50, rowHeight));
    EXPECT_EQ(calendar->frameForDate(day(2021, 2, 22)), std::nullopt);
    // A week pages by seven days.
    finger.tap(calendar->convertPointTo({340, 20}, nullptr));
    EXPECT_EQ(calendar->currentPage(), day(2021, 2, 22));

    recorder.frames.clear();
    // Column 2 of the only row, which after paging is 24 February.
    const Point low = calendar->convertPointTo(Rect(100, 64, 50, rowHeight).center(), nullptr);
    finger.drag(low, {low.x, low.y + 200});
    ASSERT_TRUE(runMainLoopUntil([&] { return calendar->scope() == CalendarScope::month; }));
    expectNear(recorder.frames.back(), Rect(0, 0, 350, 300));
    EXPECT_EQ(calendar->currentPage(), day(2021, 2, 1));
    // Neither the programmatic select() nor any drag or arrow tap reached the delegate.
    EXPECT_TRUE(recorder.selected.empty());
    controller->view()->removeGestureRecognizer(pan.get());
}

TEST_F(CalendarViewTest, AShortPanSettlesBackInTheScopeItStartedIn)
{
    auto pan = std::make_shared<PanGestureRecognizer>(
        [this](GestureRecognizer& g) { calendar->handleScopeGesture(static_cast<PanGestureRecognizer&>(g)); });
    controller->view()->addGestureRecognizer(pan);
    const Point start = calendar->convertPointTo(cell(3, 3).center(), nullptr);
    // Only 40 points up and drawn out slowly, so the pan does not commit.
    TouchDriver(window).drag(start, {start.x, start.y - 40}, 2.0, 20);
    ASSERT_TRUE(settled());
    ASSERT_FALSE(recorder.frames.empty());
    // The first report shows the view did start to shrink before springing back.
    EXPECT_LT(recorder.frames.front().height(), 300);
    EXPECT_NEAR(calendar->frame().height(), 300, 1e-6);
    EXPECT_EQ(calendar->scope(), CalendarScope::month);
    EXPECT_EQ(calendar->currentPage(), day(2021, 2, 1));
    controller->view()->removeGestureRecognizer(pan.get());
}

} // namespace
