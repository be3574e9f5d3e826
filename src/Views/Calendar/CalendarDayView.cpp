/*
 * Draws one calendar day as a shaded, bordered cell with its number and turns touches into the
 * day's action. The full constructor fixes the fill, border and label colour from the style's
 * active or inactive entries. The touch handlers then switch between the selected and active looks
 * through showLook and, on lift, hand the day's action to the action manager. reactsToTouches
 * gates all three handlers, so an empty or inactive cell never changes look or runs anything.
 */
#include "Views/Calendar/CalendarDayView.h"

#include "Managers/ActionManager.h"
#include "Platform/UI/Layout/ConstraintMaker.h"

namespace player {

using Style = CalendarMenuSectionStyle;

CalendarDayView::CalendarDayView(const platform::Rect& frame) : ShadingView(frame) {}

CalendarDayView::CalendarDayView(std::shared_ptr<CalendarDay> day, const CalendarMenuSectionStyle& style, bool active)
    : ShadingView(style.shading(active ? &Style::activeDayBackgroundShading : &Style::inactiveDayBackgroundShading))
    , day_(std::move(day))
    , style_(style)
    , active_(active)
{
    layer().setBorderWidth(borderWidth);
    layer().setBorderColor(style.color(active ? &Style::activeDayBorderShading : &Style::inactiveDayBorderShading));

    label_ = std::make_shared<platform::Label>();
    label_->setTextAlignment(platform::TextAlignment::center);
    // A cell without a day shows 0.
    label_->setText(QString::number(day_ ? day_->day : 0));
    label_->setTextColor(style.color(active ? &Style::activeDayFontShading : &Style::inactiveDayFontShading)
                             .value_or(platform::Color::labelDefault()));
    label_->setUserInteractionEnabled(false);
    addSubview(label_);
    label_->makeConstraints([](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
}

// Only the full constructor can set active_, so a true result also means style_ and label_ are
// set, which showLook dereferences.
bool CalendarDayView::reactsToTouches() const { return day_ && day_->action && active_; }

void CalendarDayView::showLook(bool selected)
{
    const Style& style = *style_;
    setShading(std::dynamic_pointer_cast<GradientShading>(
        style.shading(selected ? &Style::selectedDayBackgroundShading : &Style::activeDayBackgroundShading)));
    layer().setBorderColor(
        style.color(selected ? &Style::selectedDayBorderShading : &Style::activeDayBorderShading));
    label_->setTextColor(style.color(selected ? &Style::selectedDayFontShading : &Style::activeDayFontShading)
                             .value_or(platform::Color::labelDefault()));
}

void CalendarDayView::touchesBegan(const platform::TouchSet&, platform::Event*)
{
    if (reactsToTouches())
        showLook(true);
}

void CalendarDayView::touchesEnded(const platform::TouchSet&, platform::Event*)
{
    if (!reactsToTouches())
        return;
    showLook(false);
    if (day_->action->actionType == ActionType::noOperation)
        return;
    // The action may close the screen that holds this cell.
    auto self = weak_from_this().lock();
    auto action = day_->action;
    handle(action);
}

void CalendarDayView::touchesCancelled(const platform::TouchSet&, platform::Event*)
{
    if (reactsToTouches())
        showLook(false);
}

void CalendarDayView::handle(const std::shared_ptr<Action>& action)
{
    if (action)
        ActionManager::sharedInstance().handle(action);
}

} // namespace player
