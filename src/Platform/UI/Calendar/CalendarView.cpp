/*
 * Shows a calendar as a month grid of six week rows or as a single week, under a header with a
 * title, two paging chevrons and a row of weekday symbols. `page_` is the first day of the shown
 * month, or the first day of the shown week. `cells()` turns a page and a sideways offset into day
 * frames, and drawing, hit testing and `frameForDate` all use it. A sideways pan moves
 * `pageOffset_`, and `settlePaging` animates it onto a neighbour page. A vertical scope gesture
 * moves `scopeProgress_` between month (0) and week (1), resizing the view through
 * `setScopeProgress` and committing in `finishScopeChange`; while `scopeChanging_` is set, the
 * grid comes from `scopeMonth_` at a frozen row height, and taps and arrow paging are ignored.
 */
#include "Platform/UI/Calendar/CalendarView.h"

#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/Painter.h"
#include "Platform/UI/PanGestureRecognizer.h"
#include "Platform/UI/Touch.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// A month grid always has six week rows, whatever the month's length or first weekday.
constexpr int monthRows = 6;
// Width of the tap zone at each end of the header, which also holds the chevron.
constexpr double arrowWidth = 44;
// Event marks are dots of this diameter, spaced by `markGap`.
constexpr double markDiameter = 5;
constexpr double markGap = 3;
// Duration of both the paging settle and the scope settle animations.
constexpr double settleSeconds = 0.25;
// A release faster than this (points a second) finishes the drag's move.
constexpr double flickSpeed = 400;

// 1 Sunday to 7 Saturday.
int weekdayNumber(const QDate& day) { return day.dayOfWeek() % 7 + 1; }

} // namespace

// `localeIdentifier_` must be set before the title formatter and the weekday symbols are made,
// since both read it. The title pattern comes from the locale's form of the "yMMMM" skeleton, and
// the first page is the first day of today's month.
CalendarView::CalendarView()
{
    setUserInteractionEnabled(true);
    setClipsToBounds(true);
    localeIdentifier_ = Locale::current().identifier();
    titleFormatter_ = std::make_unique<DateFormatter>();
    titleFormatter_->setLocaleIdentifier(localeIdentifier_);
    titleFormatter_->setPattern(DateFormatter::dateFormat(QStringLiteral("yMMMM"), localeIdentifier_));
    const QDate today = calendar_.day(Calendar::now());
    page_ = QDate(today.year(), today.month(), 1);
    updateWeekdaySymbols();

    // The view is the pan's delegate, so `gestureRecognizerShouldBegin` can let it start only on
    // mostly sideways movement.
    pagingPan_ = std::make_shared<PanGestureRecognizer>(
        [this](GestureRecognizer& g) { handlePagingPan(static_cast<PanGestureRecognizer&>(g)); });
    pagingPan_->setDelegate(this);
    addGestureRecognizer(pagingPan_);
}

CalendarView::~CalendarView()
{
    // The recognizer is held by a shared pointer and may outlive the view, so its delegate pointer
    // is cleared first.
    pagingPan_->setDelegate(nullptr);
}

void CalendarView::setDataSource(CalendarViewDataSource* source)
{
    dataSource_ = source;
    setNeedsDisplay();
}

void CalendarView::setDelegate(CalendarViewDelegate* delegate)
{
    delegate_ = delegate;
    setNeedsDisplay();
}

void CalendarView::setAppearance(const CalendarAppearance& appearance)
{
    appearance_ = appearance;
    setNeedsDisplay();
}

void CalendarView::setFirstWeekday(int weekday)
{
    // Out-of-range or unchanged weekdays are ignored.
    if (weekday < 1 || weekday > 7 || weekday == firstWeekday_)
        return;
    firstWeekday_ = weekday;
    // A week page is realigned to the new first weekday. For example, a Sunday page with the first
    // weekday set to 2 (Monday) moves back (1 - 2 + 7) % 7 = 6 days to the Monday before. Month
    // pages are first days of months and need no change.
    if (scope_ == CalendarScope::week)
        page_ = weekStart(page_);
    updateWeekdaySymbols();
    setNeedsDisplay();
}

void CalendarView::setShowsPlaceholders(bool shows)
{
    showsPlaceholders_ = shows;
    setNeedsDisplay();
}

void CalendarView::updateWeekdaySymbols()
{
    DateFormatter formatter;
    formatter.setLocaleIdentifier(localeIdentifier_);
    const QStringList sundayFirst = formatter.shortWeekdaySymbols();
    weekdaySymbols_.clear();
    // With anything but seven symbols the list stays empty, and `draw` shows no weekday labels.
    if (sundayFirst.size() != 7)
        return;
    // Rotates the Sunday-first list, so a first weekday of 2 gives Monday through Sunday.
    for (int i = 0; i < 7; ++i)
        weekdaySymbols_ << sundayFirst[(firstWeekday_ - 1 + i) % 7];
}

QDate CalendarView::weekStart(const QDate& day) const
{
    // Steps back to the nearest first weekday. For example, a Wednesday (4) with first weekday 2
    // goes back (4 - 2 + 7) % 7 = 2 days, to Monday.
    return day.addDays(-((weekdayNumber(day) - firstWeekday_ + 7) % 7));
}

QDate CalendarView::gridStart(const QDate& month) const
{
    return weekStart(QDate(month.year(), month.month(), 1));
}

QDate CalendarView::monthOfWeek(const QDate& start) const
{
    // A week that holds the selected day belongs to its month; else to the month of its middle day.
    const QDate reference = selected_ && start.daysTo(*selected_) >= 0 && start.daysTo(*selected_) < 7
                                ? *selected_
                                : start.addDays(3);
    // The middle day (start + 3) lies in whichever month holds at least four of the week's days.
    return QDate(reference.year(), reference.month(), 1);
}

QDate CalendarView::neighbour(const QDate& page, int direction) const
{
    return scope_ == CalendarScope::week ? page.addDays(7 * direction) : page.addMonths(direction);
}

double CalendarView::rowHeight() const
{
    // During a scope change the height is frozen, so rows keep their size while the frame height
    // animates.
    if (scopeChanging_)
        return scopeRowHeight_;
    const double rows = bounds().height() - rowsTop();
    // In week scope the whole area below the header is one row; in month scope it is split into
    // six.
    return std::max(0.0, scope_ == CalendarScope::week ? rows : rows / monthRows);
}

std::vector<CalendarView::Cell> CalendarView::cells(const QDate& page, double dx) const
{
    std::vector<Cell> out;
    const double width = bounds().width() / 7;
    const double height = rowHeight();
    const bool monthGrid = scopeChanging_ || scope_ == CalendarScope::month;
    // During a scope change the month grid of `scopeMonth_` is laid out, whatever `page_` is.
    const QDate month = scopeChanging_ ? scopeMonth_ : page;
    const QDate first = monthGrid ? gridStart(month) : page;
    // Rows slide up as progress grows, so at progress 1 the focus row sits at `rowsTop()`. For
    // example, focus row 3 at progress 0.5 with 40-point rows gives a shift of -60.
    const double shift = scopeChanging_ ? -scopeProgress_ * focusRow_ * height : 0;
    const int rows = monthGrid ? monthRows : 1;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 7; ++c) {
            Cell cell;
            cell.day = first.addDays(7 * r + c);
            // Only month grids have placeholders, the days of the neighbouring months; they are
            // left out unless `showsPlaceholders_` is set.
            cell.placeholder = monthGrid && cell.day.month() != month.month();
            if (cell.placeholder && !showsPlaceholders_)
                continue;
            cell.frame = Rect(dx + c * width, rowsTop() + shift + r * height, width, height);
            out.push_back(cell);
        }
    return out;
}

QDateTime CalendarView::currentPage() const { return calendar_.startOfDay(page_); }

void CalendarView::showNextPage() { movePage(1); }

void CalendarView::showPreviousPage() { movePage(-1); }

void CalendarView::movePage(int direction)
{
    if (scopeChanging_)
        return;
    // A stopped settle animation could leave the offset mid-way, so it is reset here.
    pageAnimator_.stop();
    pageOffset_ = 0;
    page_ = neighbour(page_, direction);
    setNeedsDisplay();
}

std::optional<QDateTime> CalendarView::selectedDate() const
{
    if (!selected_)
        return std::nullopt;
    return calendar_.startOfDay(*selected_);
}

void CalendarView::select(const QDateTime& date)
{
    const QDate day = calendar_.day(date);
    if (!day.isValid())
        return;
    selected_ = day;
    // Mid scope change, the page is left alone; `finishScopeChange` sets it from `scopeMonth_` and
    // `focusRow_`.
    if (!scopeChanging_)
        page_ = scope_ == CalendarScope::week ? weekStart(day) : QDate(day.year(), day.month(), 1);
    setNeedsDisplay();
}

void CalendarView::reloadData() { setNeedsDisplay(); }

std::optional<Rect> CalendarView::frameForDate(const QDateTime& date) const
{
    const QDate day = calendar_.day(date);
    for (const Cell& cell : cells(page_, pageOffset_))
        if (cell.day == day)
            return cell.frame;
    return std::nullopt;
}

std::optional<QDateTime> CalendarView::dateAtPoint(const Point& point) const
{
    // Shifted rows can lie above `rowsTop()` during a scope change, and touches there belong to
    // the header.
    if (point.y < rowsTop())
        return std::nullopt;
    for (const Cell& cell : cells(page_, pageOffset_))
        if (cell.frame.contains(point))
            return calendar_.startOfDay(cell.day);
    return std::nullopt;
}

QString CalendarView::headerTitle() const
{
    // In week scope the title names the week's month as `monthOfWeek` judges it.
    const QDate month = scopeChanging_ ? scopeMonth_ : scope_ == CalendarScope::week ? monthOfWeek(page_) : page_;
    return titleFormatter_->string(calendar_.startOfDay(month));
}

// Scope.

void CalendarView::beginScopeChange()
{
    // Both animations stop, so neither one's completion can move the page or end the change
    // midway.
    scopeAnimator_.stop();
    pageAnimator_.stop();
    pageOffset_ = 0;
    scopeRowHeight_ = rowHeight();
    scopeAtStart_ = scope_;
    if (scope_ == CalendarScope::week) {
        scopeMonth_ = monthOfWeek(page_);
        // From week scope, the focus row is the page's week within its month grid. For example, a
        // grid starting Jan 29 and a page of Feb 12 give 14 / 7 = row 2.
        focusRow_ = int(gridStart(scopeMonth_).daysTo(page_) / 7);
        scopeProgress_ = 1;
    } else {
        scopeMonth_ = page_;
        // The week that stays is the selected day's, else today's, else the first.
        const QDate today = calendar_.day(Calendar::now());
        std::optional<QDate> focus;
        if (selected_ && selected_->year() == page_.year() && selected_->month() == page_.month())
            focus = selected_;
        else if (today.year() == page_.year() && today.month() == page_.month())
            focus = today;
        // The integer division gives the focus day's week row; with no focus day the top row
        // stays.
        focusRow_ = focus ? int(gridStart(page_).daysTo(*focus) / 7) : 0;
        scopeProgress_ = 0;
    }
    // Keeps the row within the six rows, even when the page's week falls outside its month's grid.
    focusRow_ = std::clamp(focusRow_, 0, monthRows - 1);
    scopeChanging_ = true;
}

void CalendarView::setScopeProgress(double progress, bool animated)
{
    scopeProgress_ = std::clamp(progress, 0.0, 1.0);
    // Height goes from six rows at progress 0 to one row at 1. For example, 40-point rows at 0.5
    // give rowsTop + 40 × (6 - 2.5) = rowsTop + 140.
    const double height = rowsTop() + scopeRowHeight_ * (monthRows - (monthRows - 1) * scopeProgress_);
    const Rect target(frame().origin, Size(frame().width(), height));
    // The delegate is told of the target rectangle before the frame changes.
    if (delegate_)
        delegate_->calendarBoundingRectWillChange(*this, target, animated);
    // The frame is set here only when the autoresizing mask becomes constraints.
    if (translatesAutoresizingMaskIntoConstraints())
        setFrame(target);
    setNeedsDisplay();
}

void CalendarView::finishScopeChange(CalendarScope scope)
{
    scopeChanging_ = false;
    scope_ = scope;
    // Week scope lands on the focus row of the month grid, which is the row the animation left at
    // the top.
    page_ = scope == CalendarScope::week ? gridStart(scopeMonth_).addDays(7 * focusRow_) : scopeMonth_;
    setNeedsDisplay();
}

void CalendarView::handleScopeGesture(PanGestureRecognizer& pan)
{
    switch (pan.state()) {
    case GestureRecognizerState::began:
        beginScopeChange();
        break;
    case GestureRecognizerState::changed: {
        if (!scopeChanging_)
            return;
        // A full change spans five rows of travel, and at least one point, to avoid dividing by
        // zero.
        const double travel = std::max(1.0, scopeRowHeight_ * (monthRows - 1));
        const double dy = pan.translationInView(this).y;
        // From month scope, dragging up (negative dy) raises progress; from week scope, progress
        // starts at 1 and dragging down lowers it. With 40-point rows (travel 200), dragging up
        // 100 points from month gives 0.5.
        setScopeProgress(scopeAtStart_ == CalendarScope::month ? -dy / travel : 1 - dy / travel, false);
        break;
    }
    case GestureRecognizerState::ended:
    case GestureRecognizerState::cancelled: {
        if (!scopeChanging_)
            return;
        // A cancelled gesture returns to the scope it started in.
        double target = scopeAtStart_ == CalendarScope::week ? 1 : 0;
        if (pan.state() == GestureRecognizerState::ended) {
            const double vy = pan.velocityInView(this).y;
            // A fast flick decides by its direction, upward giving week scope; otherwise the
            // nearer end wins.
            if (std::abs(vy) >= flickSpeed)
                target = vy < 0 ? 1 : 0;
            else
                target = scopeProgress_ >= 0.5 ? 1 : 0;
        }
        const double from = scopeProgress_;
        scopeAnimator_.start(
            settleSeconds, [this, from, target](double t) { setScopeProgress(from + (target - from) * t, true); },
            [this, target](bool) { finishScopeChange(target >= 1 ? CalendarScope::week : CalendarScope::month); });
        break;
    }
    default:
        break;
    }
}

// Paging by dragging sideways.

bool CalendarView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer)
{
    // Other recognizers, and any gesture during a scope change, are not held back here.
    if (&recognizer != pagingPan_.get() || scopeChanging_)
        return true;
    const Point moved = pagingPan_->movement();
    // Only a mostly sideways movement starts paging, which leaves vertical drags to the scope
    // gesture.
    return std::abs(moved.x) > std::abs(moved.y);
}

void CalendarView::handlePagingPan(PanGestureRecognizer& pan)
{
    switch (pan.state()) {
    case GestureRecognizerState::began:
        // Stopping a running settle lets the new drag take over from the current offset.
        pageAnimator_.stop();
        [[fallthrough]];
    case GestureRecognizerState::changed:
        pageOffset_ = pan.translationInView(this).x;
        setNeedsDisplay();
        break;
    case GestureRecognizerState::ended: {
        const double vx = pan.velocityInView(this).x;
        const double width = bounds().width();
        int direction = 0;
        // Dragging left (negative offset) past a quarter of the width, or flicking left fast
        // enough, goes forward a page.
        if (pageOffset_ < -width / 4 || vx <= -flickSpeed)
            direction = 1;
        else if (pageOffset_ > width / 4 || vx >= flickSpeed)
            direction = -1;
        settlePaging(direction);
        break;
    }
    case GestureRecognizerState::cancelled:
        settlePaging(0);
        break;
    default:
        break;
    }
}

void CalendarView::settlePaging(int direction)
{
    const double from = pageOffset_;
    // Ends where `draw` places the neighbour page (its cells are drawn at `direction × width` from
    // the offset), so swapping `page_` and zeroing the offset on completion shows no jump.
    const double to = -direction * bounds().width();
    pageAnimator_.start(
        settleSeconds,
        [this, from, to](double t) {
            pageOffset_ = from + (to - from) * t;
            setNeedsDisplay();
        },
        [this, direction](bool) {
            pageOffset_ = 0;
            if (direction != 0)
                page_ = neighbour(page_, direction);
            setNeedsDisplay();
        });
}

// Touches: a tap on a day selects it, one on an arrow pages.

void CalendarView::touchesBegan(const TouchSet& touches, Event*)
{
    // A tap acts only if it ends on the same arrow or day it began on, so the start is recorded
    // here.
    touchedDay_.reset();
    touchedArrow_ = 0;
    if (touches.empty())
        return;
    const Point p = (*touches.begin())->locationInView(this);
    // Touches in the header hit only the arrows; the weekday row and rows below are found by
    // `dateAtPoint`.
    if (p.y < headerHeight) {
        if (p.x < arrowWidth)
            touchedArrow_ = -1;
        else if (p.x >= bounds().width() - arrowWidth)
            touchedArrow_ = 1;
        return;
    }
    if (auto date = dateAtPoint(p))
        touchedDay_ = calendar_.day(*date);
}

void CalendarView::touchesEnded(const TouchSet& touches, Event*)
{
    const auto day = touchedDay_;
    const int arrow = touchedArrow_;
    touchedDay_.reset();
    touchedArrow_ = 0;
    if (touches.empty() || scopeChanging_)
        return;
    const Point p = (*touches.begin())->locationInView(this);
    if (arrow != 0) {
        // The arrow pages only if the touch is released inside that same arrow's zone.
        if (p.y < headerHeight && (arrow < 0 ? p.x < arrowWidth : p.x >= bounds().width() - arrowWidth))
            movePage(arrow);
        return;
    }
    const auto date = dateAtPoint(p);
    if (!day || !date || calendar_.day(*date) != *day)
        return;
    selected_ = *day;
    // A tapped day of the month before or after brings its month.
    if (scope_ == CalendarScope::month && (day->year() != page_.year() || day->month() != page_.month()))
        page_ = QDate(day->year(), day->month(), 1);
    setNeedsDisplay();
    // The delegate is told after the redraw is requested, with the day's start as the date.
    if (delegate_)
        delegate_->calendarDidSelect(*this, *date);
}

void CalendarView::touchesCancelled(const TouchSet&, Event*)
{
    touchedDay_.reset();
    touchedArrow_ = 0;
}

// Drawing.

void CalendarView::draw(Painter& painter, const Rect&)
{
    const double width = bounds().width();
    const Font titleFont = Font::systemFont(17, Font::Weight::semibold);
    const double titleTop = (headerHeight - titleFont.lineHeight()) / 2;
    // The title is centred between the two arrow zones.
    painter.drawText(headerTitle(), Rect(arrowWidth, titleTop, width - 2 * arrowWidth, titleFont.lineHeight()),
                     titleFont, appearance_.headerTitleColor, TextAlignment::center, false);

    // The arrows that page, as chevrons.
    painter.saveState();
    painter.setStrokeColor(appearance_.headerTitleColor);
    painter.setLineWidth(2);
    painter.setLineCap(Painter::LineCap::round);
    painter.setLineJoin(Painter::LineJoin::round);
    const double mid = headerHeight / 2;
    for (int side : {-1, 1}) {
        const double x = side < 0 ? arrowWidth / 2 : width - arrowWidth / 2;
        painter.beginPath();
        // For side -1 the stroke runs from x + 3 to x - 3 and back, so the chevron points left;
        // side 1 mirrors it.
        painter.moveTo({x - side * 3.0, mid - 6});
        painter.lineTo({x + side * 3.0, mid});
        painter.lineTo({x - side * 3.0, mid + 6});
        painter.strokePath();
    }
    painter.restoreState();

    const Font weekdayFont = Font::systemFont(12);
    const double column = width / 7;
    for (int i = 0; i < weekdaySymbols_.size(); ++i)
        painter.drawText(weekdaySymbols_[i],
                         Rect(i * column, headerHeight + (weekdayHeight - weekdayFont.lineHeight()) / 2, column,
                              weekdayFont.lineHeight()),
                         weekdayFont, appearance_.weekdayTextColor, TextAlignment::center, false);

    painter.saveState();
    // Clipping to the day rows keeps sliding pages and shifted rows off the header.
    painter.clipToRect(Rect(0, rowsTop(), width, std::max(0.0, bounds().height() - rowsTop())));
    for (const Cell& cell : cells(page_, pageOffset_))
        drawDay(painter, cell);
    // Neighbour pages are drawn only while a drag or settle has moved the page off its place.
    if (pageOffset_ != 0) {
        for (int direction : {-1, 1})
            for (const Cell& cell : cells(neighbour(page_, direction), pageOffset_ + direction * width))
                drawDay(painter, cell);
    }
    painter.restoreState();
}

void CalendarView::drawDay(Painter& painter, const Cell& cell)
{
    const QDateTime date = calendar_.startOfDay(cell.day);
    const bool selected = selected_ && *selected_ == cell.day;
    const bool today = cell.day == calendar_.day(Calendar::now());
    auto ask = [&](auto member) -> std::optional<Color> {
        return delegate_ ? (delegate_->*member)(*this, date) : std::nullopt;
    };

    // Selection colours win over the delegate's; a selected day uses the delegate's border only
    // when no selection border is set.
    std::optional<Color> fill = selected ? appearance_.selectionColor : ask(&CalendarViewDelegate::fillDefaultColor);
    std::optional<Color> border = selected && appearance_.borderSelectionColor
                                      ? appearance_.borderSelectionColor
                                      : ask(&CalendarViewDelegate::borderDefaultColor);
    if (!border)
        border = appearance_.borderDefaultColor;
    Color title = appearance_.titleDefaultColor;
    if (selected)
        title = appearance_.titleSelectionColor;
    else if (cell.placeholder)
        title = appearance_.titlePlaceholderColor;
    else if (auto given = ask(&CalendarViewDelegate::titleDefaultColor))
        title = *given;

    const Rect& f = cell.frame;
    // The shape is square and leaves 14 points below it for event marks. For example, a 50 × 54
    // cell gives a side of 40.
    const double side = std::max(0.0, std::min(f.width() - 4, f.height() - 14));
    const Rect shape(f.x() + (f.width() - side) / 2, f.y() + 2, side, side);
    // A `borderRadius` of 1 makes a circle, and 0 makes a square.
    const double radius = std::clamp(appearance_.borderRadius, 0.0, 1.0) * side / 2;
    if (fill && fill->alpha > 0) {
        painter.setFillColor(*fill);
        painter.beginPath();
        painter.addRoundedRect(shape, radius);
        painter.fillPath();
    }
    if (border && border->alpha > 0) {
        painter.setStrokeColor(*border);
        painter.setLineWidth(1);
        painter.beginPath();
        painter.addRoundedRect(shape.insetBy(0.5, 0.5), radius);
        painter.strokePath();
    }

    // The day number scales with the shape, kept between 9 and 17 points; a 40-point side gives
    // 22, which is held to 17.
    const double size = std::clamp(side * 0.55, 9.0, 17.0);
    const Font font = today ? Font::boldSystemFont(size) : Font::systemFont(size);
    painter.drawText(QString::number(cell.day.day()),
                     Rect(shape.x() - 4, shape.midY() - font.lineHeight() / 2, side + 8, font.lineHeight()), font,
                     title, TextAlignment::center, false);

    // The data source's count is held between 0 and `maximumEventMarks`.
    const int events = dataSource_ ? std::clamp(dataSource_->numberOfEvents(*this, date), 0, maximumEventMarks) : 0;
    if (events > 0) {
        painter.setFillColor(selected ? appearance_.eventSelectionColor : appearance_.eventDefaultColor);
        // The dots are centred as one row. For example, 3 events take 3 × 5 + 2 × 3 = 21 points.
        const double row = events * markDiameter + (events - 1) * markGap;
        const double y = shape.maxY() + 3;
        for (int i = 0; i < events; ++i)
            painter.fillEllipse(Rect(f.midX() - row / 2 + i * (markDiameter + markGap), y, markDiameter, markDiameter));
    }
}

} // namespace platform
