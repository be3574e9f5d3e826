#pragma once

#include "Model/Section/MenuSection.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"
#include "Protocols/Actionable.h"

#include <memory>

namespace player {

// One option of a menu: its label over a background drawn from the option's
// style, as a rounded bordered button (basic, horizontal) or a full-width row
// with a bottom line (list). Shows the pressed look while touched and runs the
// option's action when the finger lifts. Its height is its own; the screen
// places it and sets its width.
class MenuOptionView : public platform::View, public Actionable {
public:
    // No option, clear background.
    explicit MenuOptionView(const platform::Rect& frame = {});
    MenuOptionView(std::shared_ptr<MenuOption> menuOption, MenuType menuType);

    const std::shared_ptr<MenuOption>& menuOption() const { return menuOption_; }
    void setMenuOption(std::shared_ptr<MenuOption> option) { menuOption_ = std::move(option); }

    // The single subview, holding everything else.
    const std::shared_ptr<platform::View>& containerView() const { return containerView_; }
    // A ShadingView when the style names a button shading, else a clear plain view.
    const std::shared_ptr<platform::View>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<platform::Label>& label() const { return label_; }

    // Anchors share and route sheets at this view, then dispatches.
    void handle(const std::shared_ptr<Action>& action) override;

    // The touches stop here: an option is not a part of what contains it.
    void touchesBegan(const platform::TouchSet& touches, platform::Event* event) override;
    void touchesEnded(const platform::TouchSet& touches, platform::Event* event) override;
    void touchesCancelled(const platform::TouchSet& touches, platform::Event* event) override;

    // Half the base option height, scaled by the style's `round` percentage.
    static double cornerRadius(const std::optional<MenuSectionStyle>& style);

private:
    void showLook(bool pressed);

    std::shared_ptr<MenuOption> menuOption_;
    std::shared_ptr<platform::View> containerView_;
    std::shared_ptr<platform::View> backgroundView_;
    std::shared_ptr<platform::Label> label_;
};

} // namespace player
