#pragma once

#include "Model/Section/CalendarMenuSection.h"
#include "Platform/UI/Label.h"
#include "Protocols/Actionable.h"
#include "Views/Shading/ShadingView.h"

#include <memory>
#include <optional>

namespace player {

// One cell of a calendar month: the day's number centred in a bordered fill
// coloured by the style's inactive or active day entries. An active day with
// an action shows the selected look while touched and runs the action when
// the finger lifts. Built from a frame alone it is an empty cell.
class CalendarDayView : public ShadingView, public Actionable {
public:
    static constexpr double borderWidth = 1;

    // The empty cell: clear, no border, no number, no reaction to touches.
    explicit CalendarDayView(const platform::Rect& frame = {});
    CalendarDayView(std::shared_ptr<CalendarDay> day, const CalendarMenuSectionStyle& style, bool active);

    const std::shared_ptr<CalendarDay>& day() const { return day_; }
    const std::optional<CalendarMenuSectionStyle>& style() const { return style_; }
    bool isActive() const { return active_; }
    const std::shared_ptr<platform::Label>& label() const { return label_; }

    // Only the cell's own touches call it.
    void handle(const std::shared_ptr<Action>& action) override;

    // Began, ended and cancelled stop here; moves go on as usual.
    void touchesBegan(const platform::TouchSet& touches, platform::Event* event) override;
    void touchesEnded(const platform::TouchSet& touches, platform::Event* event) override;
    void touchesCancelled(const platform::TouchSet& touches, platform::Event* event) override;

private:
    bool reactsToTouches() const;
    void showLook(bool selected);

    std::shared_ptr<CalendarDay> day_;
    std::optional<CalendarMenuSectionStyle> style_;
    bool active_ = false;
    std::shared_ptr<platform::Label> label_;
};

} // namespace player
