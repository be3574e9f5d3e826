/*
 * Builds one month card once, in the constructor. It sets the card's border and clip, puts a title
 * strip over the top tenth and a weekday row below it, and adds a weeks area of six rows of seven
 * day cells when grid finds the month's first day. grid turns the month into 42 day numbers. The
 * constructor walks them row by row, making an empty cell for each 0, an active cell for a day
 * found in `days`, and an inactive cell for any other date. addWeek and add place each new row or
 * cell against the last subview already in its container, so rows and cells must be added in order
 * and nothing else may be added to those containers.
 */
#include "Views/Calendar/CalendarMonthView.h"

#include "Constants/Constants.h"
#include "Factories/ShadingFactory.h"
#include "Platform/Foundation/Calendar.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Views/Calendar/CalendarDayView.h"

#include <QDate>
#include <algorithm>

namespace player {

using platform::ConstraintMaker;
using platform::View;
using Style = CalendarMenuSectionStyle;

namespace {

constexpr double titleShare = 0.1;
// The weekday row starts this factor below the title strip's bottom: a gap of 0.2 % of the card.
constexpr double weekdayGapFactor = 1.02;
constexpr double weekdayShare = 0.1;
constexpr double weeksShare = 0.7;

std::shared_ptr<platform::Label> centredLabel(const QString& text, std::optional<platform::Color> colour)
{
    auto label = std::make_shared<platform::Label>();
    label->setTextAlignment(platform::TextAlignment::center);
    label->setText(text);
    // Without a colour the label keeps its default text colour.
    if (colour)
        label->setTextColor(*colour);
    return label;
}

QDate firstDay(const Month& month) { return QDate(month.year, month.month, 1); }

} // namespace

CalendarMonthView::CalendarMonthView(const platform::Rect& frame) : ShadingView(frame) {}

CalendarMonthView::CalendarMonthView(const Month& month, const std::vector<std::shared_ptr<CalendarDay>>& days,
                                     const CalendarMenuSectionStyle& style)
    : ShadingView(style.shading(&Style::backgroundShading))
{
    layer().setBorderColor(style.color(&Style::borderShading));
    layer().setBorderWidth(borderWidth);
    layer().setCornerRadius(cornerRadius);
    setClipsToBounds(true);

    auto titleStrip = ShadingFactory::shadingView(style.shading(&Style::monthBackgroundShading));
    titleStrip->layer().setBorderColor(style.color(&Style::monthBorderShading));
    titleStrip->layer().setBorderWidth(borderWidth);
    titleStrip->layer().setCornerRadius(cornerRadius);
    addSubview(titleStrip);
    titleStrip->makeConstraints([this](ConstraintMaker& make) {
        make.left().right().top().equalToSuperview();
        make.height().equalTo(heightAnchor()).multipliedBy(titleShare);
    });
    auto titleLabel = centredLabel(title(month), style.color(&Style::monthFontShading));
    titleStrip->addSubview(titleLabel);
    titleLabel->makeConstraints([](ConstraintMaker& make) { make.edges().equalToSuperview(); });

    auto weekdayRow = ShadingFactory::shadingView(style.shading(&Style::weekBackgroundShading));
    addSubview(weekdayRow);
    weekdayRow->makeConstraints([&](ConstraintMaker& make) {
        make.left().right().equalToSuperview();
        make.top().equalTo(titleStrip->bottomAnchor()).multipliedBy(weekdayGapFactor);
        make.height().equalTo(heightAnchor()).multipliedBy(weekdayShare);
    });
    addWeekdayNames(weekdayRow.get(), style);

    const auto cells = grid(month);
    // A month outside 1 to 12 still gets its title and weekday names but no weeks area.
    if (!cells)
        return;
    auto weeksArea = addWeeksContainer(weekdayRow.get());
    for (int w = 0; w < weeks; ++w) {
        auto week = addWeek(weeksArea.get());
        for (int k = 0; k < 7; ++k) {
            // The cell index is w * 7 + k, so Monday of the second week (w 1, k 0) is entry 7.
            const int number = (*cells)[size_t(w * 7 + k)];
            std::shared_ptr<View> cell;
            if (number == 0) {
                cell = std::make_shared<CalendarDayView>();
            } else {
                // The first entry of a date gives the cell its action.
                auto listed = std::find_if(days.begin(), days.end(), [&](const auto& d) {
                    return d && d->day == number && d->month == month.month && d->year == month.year;
                });
                // A listed day becomes an active cell holding the listed day object. Any other
                // date gets a new CalendarDay and an inactive cell, which shows the number but
                // ignores touches.
                cell = listed != days.end()
                           ? std::make_shared<CalendarDayView>(*listed, style, true)
                           : std::make_shared<CalendarDayView>(
                                 std::make_shared<CalendarDay>(int8_t(number), month.month, month.year), style, false);
            }
            add(cell, week.get());
        }
    }
}

std::optional<std::array<int, CalendarMonthView::cellCount>> CalendarMonthView::grid(const Month& month)
{
    const QDate first = firstDay(month);
    if (!first.isValid())
        return std::nullopt;
    // Columns from 1 (Monday) to 7 (Sunday).
    const int firstColumn = first.dayOfWeek();
    const int length = first.daysInMonth();
    std::array<int, cellCount> cells{};
    int day = 1;
    for (int w = 0; w < weeks; ++w)
        for (int k = 1; k <= 7; ++k)
            if ((w > 0 || k >= firstColumn) && day <= length)
                cells[size_t(w * 7 + k - 1)] = day++;
    return cells;
}

QString CalendarMonthView::title(const Month& month)
{
    // The name comes from the month's own first day, so no day of another month can lend it.
    const QDate first = firstDay(month);
    QString name;
    if (first.isValid()) {
        platform::DateFormatter formatter;
        formatter.setLocaleIdentifier(platform::Locale::current().identifier());
        // LLLL is the Unicode date pattern for the full stand-alone month name.
        formatter.setPattern(QStringLiteral("LLLL"));
        name = formatter.string(platform::Calendar().startOfDay(first));
    }
    // If formatting gives nothing, month 3 of 2019 reads "3 (2019)".
    if (name.isEmpty())
        name = QString::number(month.month);
    return name + QStringLiteral(" (") + QString::number(month.year) + u')';
}

void CalendarMonthView::addWeekdayNames(View* row, const CalendarMenuSectionStyle& style)
{
    const QStringList sundayFirst = Constants::dateFormatter().shortWeekdaySymbols();
    if (sundayFirst.isEmpty())
        return;
    // Turns the Sunday-first list into a Monday-first one by moving its first entry to the end,
    // matching grid's columns.
    QStringList mondayFirst = sundayFirst.mid(1);
    mondayFirst << sundayFirst.first();
    View* previous = nullptr;
    for (const QString& symbol : mondayFirst) {
        auto label = centredLabel(symbol, style.color(&Style::weekFontShading));
        label->layer().setBorderColor(style.color(&Style::weekBorderShading));
        label->layer().setBorderWidth(borderWidth);
        row->addSubview(label);
        label->makeConstraints([&](ConstraintMaker& make) {
            // Each name takes a seventh of the row, even if the formatter gives a different count
            // of symbols.
            make.width().equalTo(row->widthAnchor()).multipliedBy(1.0 / 7);
            make.left().equalTo(previous ? previous->rightAnchor() : row->leftAnchor());
            make.top().bottom().equalTo(row);
        });
        previous = label.get();
    }
}

std::shared_ptr<View> CalendarMonthView::addWeeksContainer(View* above)
{
    auto area = std::make_shared<View>();
    addSubview(area);
    area->makeConstraints([&](ConstraintMaker& make) {
        make.left().right().equalToSuperview();
        make.top().equalTo(above->bottomAnchor());
        make.height().equalTo(heightAnchor()).multipliedBy(weeksShare);
    });
    return area;
}

std::shared_ptr<View> CalendarMonthView::addWeek(View* container)
{
    // The new row chains below the container's last subview, so the container must hold only week
    // rows.
    View* previous = container->subviews().empty() ? nullptr : container->subviews().back().get();
    auto week = std::make_shared<View>();
    container->addSubview(week);
    week->makeConstraints([&](ConstraintMaker& make) {
        make.left().right().equalTo(container);
        // Each of the six rows gets a sixth of the weeks area's height.
        make.height().equalTo(container->heightAnchor()).multipliedBy(1.0 / weeks);
        make.top().equalTo(previous ? previous->bottomAnchor() : container->topAnchor());
    });
    return week;
}

void CalendarMonthView::add(const std::shared_ptr<View>& dayView, View* week)
{
    // This chains the same way as addWeek: the cell sits right of the week's last subview.
    View* previous = week->subviews().empty() ? nullptr : week->subviews().back().get();
    week->addSubview(dayView);
    dayView->makeConstraints([&](ConstraintMaker& make) {
        make.width().equalTo(week->widthAnchor()).multipliedBy(1.0 / 7);
        make.left().equalTo(previous ? previous->rightAnchor() : week->leftAnchor());
        make.top().bottom().equalTo(week);
    });
}

} // namespace player
