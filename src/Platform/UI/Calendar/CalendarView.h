#pragma once

#include "Platform/Foundation/Calendar.h"
#include "Platform/UI/Animator.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/View.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <memory>
#include <optional>

namespace platform {

class CalendarView;
class DateFormatter;
class PanGestureRecognizer;

enum class CalendarScope { month = 0, week = 1 };

// Tells the calendar how many events a day holds. Not owned.
class CalendarViewDataSource {
public:
    virtual ~CalendarViewDataSource() = default;
    virtual int numberOfEvents(CalendarView&, const QDateTime& date) { return 0; }
};

// Hears what the user does with the calendar and colours single days: a colour
// given here wins over the appearance, none keeps it. Not owned: clear it
// before the delegate goes away.
class CalendarViewDelegate {
public:
    virtual ~CalendarViewDelegate() = default;
    virtual void calendarDidSelect(CalendarView&, const QDateTime& date) {}
    // The frame the calendar is about to take when it grows to a month or
    // shrinks to a week; a host that places it by constraints follows it here.
    virtual void calendarBoundingRectWillChange(CalendarView&, const Rect& frame, bool animated) {}
    virtual std::optional<Color> titleDefaultColor(CalendarView&, const QDateTime& date) { return std::nullopt; }
    virtual std::optional<Color> fillDefaultColor(CalendarView&, const QDateTime& date) { return std::nullopt; }
    virtual std::optional<Color> borderDefaultColor(CalendarView&, const QDateTime& date) { return std::nullopt; }
};

// Colours and shape of the calendar's parts; the view's background colour is its own.
struct CalendarAppearance {
    Color headerTitleColor{0.08, 0.4, 0.75};
    Color weekdayTextColor{0.08, 0.4, 0.75};
    Color titleDefaultColor = Color::black();
    Color titlePlaceholderColor = Color::white(0.67);
    Color titleSelectionColor = Color::whiteColor();
    std::optional<Color> selectionColor = Color(0.08, 0.4, 0.75);
    std::optional<Color> borderDefaultColor;
    std::optional<Color> borderSelectionColor;
    Color eventDefaultColor{0.08, 0.4, 0.75};
    Color eventSelectionColor{0.08, 0.4, 0.75};
    // Of half a day's side: 1 draws round days, 0 square ones.
    double borderRadius = 1;
};

// A month or week of days under a header with the month's name and the
// weekday names, drawn by itself. Days come as the first moment of their local
// day in the device's time zone; names are the device language's. A tap
// selects a day, a sideways drag or the header's arrows page, and a vertical
// pan that a host hands to handleScopeGesture folds the month to the week of
// the selected day or unfolds it; the host then follows the bounding rect
// the delegate hears.
class CalendarView : public View, private GestureRecognizerDelegate {
public:
    static constexpr double headerHeight = 40;
    static constexpr double weekdayHeight = 24;
    static constexpr int maximumEventMarks = 3;

    CalendarView();
    ~CalendarView() override;

    CalendarViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(CalendarViewDataSource* source);
    CalendarViewDelegate* delegate() const { return delegate_; }
    void setDelegate(CalendarViewDelegate* delegate);

    const CalendarAppearance& appearance() const { return appearance_; }
    void setAppearance(const CalendarAppearance& appearance);
    // 1 Sunday to 7 Saturday; others are ignored.
    int firstWeekday() const { return firstWeekday_; }
    void setFirstWeekday(int weekday);
    // Whether a month shows the days before and after it that share its weeks.
    bool showsPlaceholders() const { return showsPlaceholders_; }
    void setShowsPlaceholders(bool shows);

    CalendarScope scope() const { return scope_; }
    // The target of a host's vertical pan: up folds a month, down unfolds a
    // week, following the finger; on release it settles on the nearer scope.
    void handleScopeGesture(PanGestureRecognizer& pan);

    // The first day of the month or week shown.
    QDateTime currentPage() const;
    void showNextPage();
    void showPreviousPage();

    std::optional<QDateTime> selectedDate() const;
    // Selects the day of `date` and shows its page; the delegate is not told.
    void select(const QDateTime& date);
    // Every day shown is asked again for its marks and colours.
    void reloadData();

    // The day's cell in the view's coordinates; none when the day is not shown.
    std::optional<Rect> frameForDate(const QDateTime& date) const;
    std::optional<QDateTime> dateAtPoint(const Point& point) const;
    // Short weekday names in column order.
    const QStringList& weekdaySymbols() const { return weekdaySymbols_; }
    QString headerTitle() const;

    void draw(Painter& painter, const Rect& rect) override;
    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override {}
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override;

protected:
    bool redrawsOnSizeChange() const override { return true; }

private:
    struct Cell {
        QDate day;
        Rect frame;
        bool placeholder = false;
    };

    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;
    void handlePagingPan(PanGestureRecognizer& pan);
    void settlePaging(int direction);
    void movePage(int direction);

    // Days of the grid that starts a month page: the first day of its first week.
    QDate gridStart(const QDate& month) const;
    QDate weekStart(const QDate& day) const;
    // The month whose page a week belongs to.
    QDate monthOfWeek(const QDate& weekStart) const;
    double rowsTop() const { return headerHeight + weekdayHeight; }
    double rowHeight() const;
    // The cells drawn for a page with the horizontal paging offset.
    std::vector<Cell> cells(const QDate& page, double dx) const;
    QDate neighbour(const QDate& page, int direction) const;

    void beginScopeChange();
    void setScopeProgress(double progress, bool animated);
    void finishScopeChange(CalendarScope scope);
    void drawDay(Painter& painter, const Cell& cell);
    void updateWeekdaySymbols();

    CalendarViewDataSource* dataSource_ = nullptr;
    CalendarViewDelegate* delegate_ = nullptr;
    CalendarAppearance appearance_;
    int firstWeekday_ = 1;
    bool showsPlaceholders_ = true;
    Calendar calendar_;
    QString localeIdentifier_;
    QStringList weekdaySymbols_;
    // The locale's "month year" pattern, made once: drawing runs at every step of a drag.
    std::unique_ptr<DateFormatter> titleFormatter_;

    CalendarScope scope_ = CalendarScope::month;
    // A month's first day in month scope, a week's first day in week scope.
    QDate page_;
    std::optional<QDate> selected_;

    // Between scopes: 0 shows the month, 1 its row `focusRow_` alone.
    bool scopeChanging_ = false;
    CalendarScope scopeAtStart_ = CalendarScope::month;
    double scopeProgress_ = 0;
    double scopeRowHeight_ = 0;
    QDate scopeMonth_;
    int focusRow_ = 0;
    Animator scopeAnimator_;

    std::shared_ptr<PanGestureRecognizer> pagingPan_;
    double pageOffset_ = 0;
    Animator pageAnimator_;

    std::optional<QDate> touchedDay_;
    int touchedArrow_ = 0;
};

} // namespace platform
