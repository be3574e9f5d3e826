#pragma once

#include "Platform/UI/Controls/TextField.h"
#include "Platform/UI/ViewController.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

enum class AlertActionStyle { defaultStyle, cancel, destructive };
enum class AlertControllerStyle { actionSheet, alert };

// One button of an alert; its handler runs after the alert has gone.
class AlertAction {
public:
    using Handler = std::function<void(AlertAction&)>;
    AlertAction(QString title, AlertActionStyle style, Handler handler = {})
        : title_(std::move(title)), style_(style), handler_(std::move(handler))
    {
    }
    static std::shared_ptr<AlertAction> make(const QString& title, AlertActionStyle style, Handler handler = {})
    {
        return std::make_shared<AlertAction>(title, style, std::move(handler));
    }

    const QString& title() const { return title_; }
    AlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    const Handler& handler() const { return handler_; }

private:
    QString title_;
    AlertActionStyle style_;
    Handler handler_;
    bool enabled_ = true;
};

// A message with buttons over a dimmed window: a centred alert, or an action
// sheet along the bottom (next to its popover anchor on tablets, where its
// cancel button gives way to a tap outside). Drawn by the toolkit. As a desktop
// dialog, it takes Return for its first default-style button and Escape for its
// cancel button, and either key for a lone button.
class AlertController : public ViewController, private TextFieldDelegate {
public:
    AlertController(std::optional<QString> title, std::optional<QString> message, AlertControllerStyle style);
    static std::shared_ptr<AlertController> make(std::optional<QString> title, std::optional<QString> message,
                                                 AlertControllerStyle style)
    {
        return std::make_shared<AlertController>(std::move(title), std::move(message), style);
    }

    const std::optional<QString>& alertTitle() const { return title_; }
    const std::optional<QString>& message() const { return message_; }
    AlertControllerStyle preferredStyle() const { return style_; }

    // At most one cancel action; a second one is refused with a warning.
    void addAction(const std::shared_ptr<AlertAction>& action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }

    // A text field under the message, for an alert only; `configure` sets it
    // up at once. The fields are a form: the first has the keys once the
    // alert shows, Tab and Shift+Tab go round them, Return in a field moves
    // to the next, and Return in the last chooses what Return chooses in the
    // alert.
    void addTextField(const std::function<void(TextField&)>& configure = {});
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return textFields_; }

    // The button of an action once the view is loaded; none for a cancel action
    // that a tablet's popover leaves out.
    View* buttonForAction(const AlertAction* action) const;

    void loadView() override;
    void viewDidAppear(bool animated) override;
    // Action sheets are the user's own doing and never wait.
    bool isAlert() const override { return style_ == AlertControllerStyle::alert; }

    // Dismisses the alert, then runs the action's handler.
    void select(const std::shared_ptr<AlertAction>& action);

private:
    class AlertView;
    class Button;
    bool showsAsPopover() const;
    // The action of Return (`confirm`) or Escape, if the alert has one for it.
    std::shared_ptr<AlertAction> keyAction(bool confirm) const;
    // No key chooses it; Escape only takes the alert away.
    bool onlyChoiceIsDestructive() const;
    bool textFieldShouldReturn(TextField& field) override;
    bool textFieldShouldTab(TextField& field, bool forward) override;
    // The position of a field of this alert; -1 for another.
    int indexOf(const TextField& field) const;

    std::optional<QString> title_;
    std::optional<QString> message_;
    AlertControllerStyle style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::vector<std::shared_ptr<TextField>> textFields_;
    std::vector<std::pair<const AlertAction*, std::shared_ptr<View>>> buttons_;
    bool selected_ = false;
};

} // namespace platform
