/*
 * Builds and lays out the toolkit-drawn alert and action sheet. loadView turns the stored title,
 * message, text fields and actions into an AlertView of labels, fields, Buttons and separators,
 * ordering the cancel action by style and device. AlertView::layoutSubviews then places everything
 * by hand on each pass. Button taps, backdrop taps and keys all end in select, which lets only the
 * first choice through, dismisses the controller when it is presented, and runs the handler
 * afterwards. As delegate of its own text fields, the controller makes Return and Tab move through
 * them as a form.
 */
#include "Platform/UI/AlertController.h"

#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/KeyInput.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Touch.h"
#include "Platform/UI/Window.h"

#include <algorithm>

namespace platform {

namespace {
constexpr Color tint{0, 0.478, 1};
constexpr Color destructiveRed{1, 0.231, 0.188};
constexpr Color cardColor{0.97, 0.97, 0.97};
constexpr Color separatorColor{0.8, 0.8, 0.82};
constexpr Color pressedColor{0.85, 0.85, 0.87};
// Fixed card widths for a centred alert and a tablet popover; a phone sheet takes its width from
// the window instead.
constexpr double alertWidth = 270;
constexpr double popoverWidth = 304;
// Gap between a card and the window edges, and between a sheet's card and its cancel card.
constexpr double margin = 8;
constexpr double fieldHeight = 26;

// Labels wrap over any number of lines and let touches through to the view behind; Button narrows
// its own label to one line.
std::shared_ptr<Label> makeLabel(const QString& text, const Font& font, const Color& color)
{
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(TextAlignment::center);
    label->setNumberOfLines(0);
    label->setUserInteractionEnabled(false);
    return label;
}

// Hairlines whose frames are set only during layout.
std::shared_ptr<View> separator()
{
    auto v = std::make_shared<View>();
    v->setBackgroundColor(separatorColor);
    v->setUserInteractionEnabled(false);
    return v;
}
} // namespace

// A button: pressed while the finger is on it, chosen when it lifts there.
class AlertController::Button : public View {
public:
    Button(AlertController* owner, std::shared_ptr<AlertAction> action, bool sheet)
        : owner_(owner), action_(std::move(action))
    {
        // A disabled action is grey whatever its style; otherwise a destructive one is red and the
        // rest use the tint. Cancel is semibold, at 20 points in a sheet and 17 in an alert.
        const bool cancel = action_->style() == AlertActionStyle::cancel;
        const Color color = !action_->isEnabled()                               ? Color::white(0.6)
                            : action_->style() == AlertActionStyle::destructive ? destructiveRed
                                                                                : tint;
        label_ = makeLabel(action_->title(),
                           cancel ? Font::systemFont(sheet ? 20 : 17, Font::Weight::semibold)
                                  : Font::systemFont(sheet ? 20 : 17),
                           color);
        label_->setNumberOfLines(1);
        addSubview(label_);
    }

    void layoutSubviews() override
    {
        View::layoutSubviews();
        // Keeps 8 points clear on each side so a long title stops short of the edges.
        label_->setFrame(bounds().insetBy(8, 0));
    }

    void touchesBegan(const TouchSet& touches, Event*) override { press(touches); }
    void touchesMoved(const TouchSet& touches, Event*) override { press(touches); }
    // The pressed colour is cleared first; a choice is made only when the lift is inside and the
    // action is enabled, so sliding off before lifting drops the tap.
    void touchesEnded(const TouchSet& touches, Event*) override
    {
        const bool inside = isInside(touches);
        setBackgroundColor(std::nullopt);
        if (inside && action_->isEnabled())
            owner_->select(action_);
    }
    void touchesCancelled(const TouchSet&, Event*) override { setBackgroundColor(std::nullopt); }

private:
    // Only the first touch of the set is tested.
    bool isInside(const TouchSet& touches) const
    {
        return !touches.empty() && bounds().contains((*touches.begin())->locationInView(this));
    }
    void press(const TouchSet& touches)
    {
        if (action_->isEnabled() && isInside(touches))
            setBackgroundColor(pressedColor);
        else
            setBackgroundColor(std::nullopt);
    }

    // The controller that built this button in loadView; not owned.
    AlertController* owner_;
    std::shared_ptr<AlertAction> action_;
    std::shared_ptr<Label> label_;
};

// The dimmed backdrop with the card (and, for a phone's action sheet, the
// separate cancel card); it places everything by hand on every layout pass.
class AlertController::AlertView : public View, public KeyInput {
public:
    // Black at 40% dims the window; the card clips its content to its 13-point rounded corners.
    explicit AlertView(AlertController* owner) : owner_(owner)
    {
        setBackgroundColor(Color(0, 0, 0, 0.4));
        card_ = std::make_shared<View>();
        card_->setBackgroundColor(cardColor);
        card_->layer().setCornerRadius(13);
        card_->setClipsToBounds(true);
        addSubview(card_);
        // A card taller than the window scrolls its text and, failing that,
        // its buttons: both stay within reach.
        textArea_ = std::make_shared<ScrollView>();
        buttonArea_ = std::make_shared<ScrollView>();
        card_->addSubview(textArea_);
        card_->addSubview(buttonArea_);
    }

    std::shared_ptr<View> card_;
    std::shared_ptr<ScrollView> textArea_;
    std::shared_ptr<ScrollView> buttonArea_;
    std::shared_ptr<View> cancelCard_;
    std::shared_ptr<Label> title_;
    std::shared_ptr<Label> message_;
    std::vector<std::shared_ptr<TextField>> fields_;
    std::vector<std::shared_ptr<View>> buttons_; // in the card, in order
    std::shared_ptr<View> cancelButton_;        // in the cancel card or in buttons_
    std::vector<std::shared_ptr<View>> separators_;

    // Works in two passes: it first stacks text and buttons in card coordinates to learn their
    // natural heights, then splits the room it has between the two scroll areas and places the
    // card as a popover, sheet or centred alert.
    void layoutSubviews() override
    {
        View::layoutSubviews();
        const bool sheet = owner_->style_ == AlertControllerStyle::actionSheet;
        const bool popover = owner_->showsAsPopover();
        const Rect b = bounds();
        // For a phone sheet in a 375-wide window with no side insets: min(375, 414) - 16 = 359.
        const double width = popover ? popoverWidth
                             : sheet ? std::min(b.width(), 414.0) - 2 * margin - safeAreaInsets().left - safeAreaInsets().right
                                     : alertWidth;
        const double rowHeight = sheet ? 57 : 44;
        double y = 0;
        const bool hasText = title_ || message_ || !fields_.empty();
        if (hasText) {
            y = sheet ? 14 : 20;
            // Each label present takes its fitted height at the card width less 32 points of
            // padding, then 4 points of gap.
            for (auto* label : {title_.get(), message_.get()}) {
                if (!label)
                    continue;
                const Size s = label->sizeThatFits({width - 32, -1});
                label->setFrame(Rect(16, y, width - 32, s.height));
                y += s.height + 4;
            }
            for (const auto& field : fields_) {
                y += 8;
                field->setFrame(Rect(16, y, width - 32, fieldHeight));
                y += fieldHeight;
            }
            y += sheet ? 10 : 16;
        }
        const double textHeight = y;
        y = 0;
        size_t sep = 0;
        // Hands out separators in order; calls beyond the stock do nothing.
        auto line = [&](const Rect& r) {
            if (sep < separators_.size())
                separators_[sep++]->setFrame(r);
        };
        // Exactly two buttons in an alert share one row, with a full-width top line and a vertical
        // line between the halves.
        const bool sideBySide = !sheet && buttons_.size() == 2;
        if (sideBySide) {
            line(Rect(0, y, width, 0.5));
            buttons_[0]->setFrame(Rect(0, y, width / 2, rowHeight));
            buttons_[1]->setFrame(Rect(width / 2, y, width / 2, rowHeight));
            line(Rect(width / 2, y, 0.5, rowHeight));
            y += rowHeight;
        } else {
            for (size_t i = 0; i < buttons_.size(); ++i) {
                // A stack without text above it gets no line over its first button.
                if (i > 0 || hasText)
                    line(Rect(0, y, width, 0.5));
                buttons_[i]->setFrame(Rect(0, y, width, rowHeight));
                y += rowHeight;
            }
        }
        // Separators not used in this pass, such as the first one of a stack without text, shrink
        // to empty rects.
        for (; sep < separators_.size(); ++sep)
            separators_[sep]->setFrame(Rect());
        const double buttonsHeight = y;

        // The room the card has: the window's safe part above the keyboard
        // (a text field of the alert brings it), less the cancel card.
        const EdgeInsets safe = safeAreaInsets();
        // The room ends at the safe bottom, or higher where a visible keyboard overlaps the
        // window.
        double bottom = b.height() - safe.bottom;
        if (auto* win = dynamic_cast<Window*>(window()); win && win->isKeyboardVisible() && win->keyboardView())
            bottom = std::min(bottom, win->keyboardView()->convertRectTo(win->keyboardView()->bounds(), this).minY());
        double room = bottom - safe.top - 2 * margin;
        if (sheet && cancelCard_ && !popover)
            room -= rowHeight + margin;
        // Never less than one row, so a tiny window still shows a button.
        room = std::max(room, rowHeight);
        // The buttons keep at least half of it when the text is long.
        const double buttonsShown = std::min(buttonsHeight, std::max(room / 2, room - textHeight));
        const double textShown = std::min(textHeight, std::max(0.0, room - buttonsShown));
        textArea_->setFrame(Rect(0, 0, width, textShown));
        // The content sizes stay at their natural heights, so each area scrolls to what its frame
        // cuts off.
        textArea_->setContentSize({width, textHeight});
        buttonArea_->setFrame(Rect(0, textShown, width, buttonsShown));
        buttonArea_->setContentSize({width, buttonsHeight});
        const double cardHeight = textShown + buttonsShown;

        if (popover) {
            // Points at the window's centre unless the source view is alive and in this window.
            Rect anchor(b.width() / 2, b.height() / 2, 0, 0);
            const PopoverAnchor& a = owner_->popoverPresentationController();
            if (auto source = a.sourceView.lock(); source && source->window() == window())
                anchor = source->convertRectTo(a.sourceRect.value_or(source->bounds()), this);
            // The max keeps the upper bound of clamp at or above the lower one when the window is
            // narrower than the card plus both margins.
            const double x = std::clamp(anchor.midX() - width / 2, margin, std::max(margin, b.width() - width - margin));
            const double below = anchor.maxY() + margin;
            // The card goes below the anchor if it fits there, else above it, but not past the top
            // margin.
            const double top = below + cardHeight <= b.height() - margin ? below
                                                                          : std::max(margin, anchor.minY() - margin - cardHeight);
            card_->setFrame(Rect(x, std::max(top, safe.top + margin), width, cardHeight));
        } else if (sheet) {
            // Sheets take no text fields (addTextField refuses them), so only the safe bottom
            // counts here.
            const double bottom = b.height() - margin - safeAreaInsets().bottom;
            double cancelTop = bottom;
            if (cancelCard_) {
                cancelTop = bottom - rowHeight;
                cancelCard_->setFrame(Rect((b.width() - width) / 2, cancelTop, width, rowHeight));
                cancelButton_->setFrame(Rect(0, 0, width, rowHeight));
                cancelTop -= margin;
            }
            card_->setFrame(Rect((b.width() - width) / 2, cancelTop - cardHeight, width, cardHeight));
            // A sheet whose only action is cancel and that has no text has a zero-height card, and
            // hides it.
            card_->setHidden(cardHeight <= 0);
        } else {
            // When the keyboard raises the bottom, the card centres between the safe top and the
            // keyboard; otherwise in the whole window.
            const double centred = bottom < b.height() - safe.bottom ? (safe.top + bottom - cardHeight) / 2
                                                                     : (b.height() - cardHeight) / 2;
            const double top = std::max(safe.top + margin, centred);
            card_->setFrame(Rect((b.width() - width) / 2, top, width, cardHeight));
        }
    }

    // A tap beside an action sheet cancels it; an alert waits for a button.
    void touchesEnded(const TouchSet& touches, Event*) override
    {
        // Only a touch that landed on the backdrop itself, not on a card, counts.
        if (owner_->style_ != AlertControllerStyle::actionSheet || touches.empty())
            return;
        if ((*touches.begin())->view() != this)
            return;
        // A popover's cancel action has no button but still runs here; without one a popover is
        // only dismissed, and a phone sheet stays.
        for (const auto& a : owner_->actions_)
            if (a->style() == AlertActionStyle::cancel) {
                owner_->select(a);
                return;
            }
        if (owner_->showsAsPopover())
            owner_->dismiss(true);
    }
    void touchesBegan(const TouchSet&, Event*) override {}
    void touchesMoved(const TouchSet&, Event*) override {}
    void touchesCancelled(const TouchSet&, Event*) override {}

    // As a desktop dialog: Return takes the default button, Escape the cancel one.
    bool keyPressed(int key, Qt::KeyboardModifiers modifiers) override
    {
        // Any modifier beyond Shift or keypad lets the key pass, so a combination such as
        // Ctrl+Return is not taken here.
        if (modifiers & ~(Qt::KeypadModifier | Qt::ShiftModifier))
            return false;
        if (key == Qt::Key_Escape) {
            if (auto action = owner_->keyAction(false))
                owner_->select(action);
            else if (owner_->showsAsPopover() || owner_->onlyChoiceIsDestructive())
                owner_->dismiss(true);
            // Escape is taken even when it neither chooses nor dismisses, so it never reaches what
            // lies under the alert.
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (auto action = owner_->keyAction(true)) {
                owner_->select(action);
                return true;
            }
        }
        // Return without an action for it is left to others.
        return false;
    }

private:
    AlertController* owner_;
};

AlertController::AlertController(std::optional<QString> title, std::optional<QString> message,
                                 AlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style)
{
    setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
}

bool AlertController::showsAsPopover() const
{
    // Only an action sheet on a tablet becomes a popover.
    return style_ == AlertControllerStyle::actionSheet && Device::current().isTablet();
}

void AlertController::addTextField(const std::function<void(TextField&)>& configure)
{
    // Refused with a warning; `configure` is then not called.
    if (style_ != AlertControllerStyle::alert) {
        LOG_WARNING(QStringLiteral("Only an alert can have text fields"));
        return;
    }
    auto field = std::make_shared<TextField>();
    field->setBorderStyle(TextFieldBorderStyle::roundedRect);
    field->setFont(Font::systemFont(13));
    field->setBackgroundColor(Color::whiteColor());
    // Routes Return and Tab in the field to textFieldShouldReturn and textFieldShouldTab.
    field->setDelegate(this);
    if (configure)
        configure(*field);
    textFields_.push_back(field);
}

int AlertController::indexOf(const TextField& field) const
{
    for (size_t i = 0; i < textFields_.size(); ++i)
        if (textFields_[i].get() == &field)
            return int(i);
    return -1;
}

bool AlertController::textFieldShouldReturn(TextField& field)
{
    const int at = indexOf(field);
    // Return in any field but the last moves the keys to the next one.
    if (at >= 0 && at + 1 < int(textFields_.size())) {
        textFields_[size_t(at) + 1]->becomeFirstResponder();
        return false;
    }
    // In the last field, or one not of this alert, Return chooses what Return chooses in the
    // alert; false is returned either way.
    if (auto action = keyAction(true))
        select(action);
    return false;
}

bool AlertController::textFieldShouldTab(TextField& field, bool forward)
{
    const int count = int(textFields_.size());
    const int at = indexOf(field);
    // Taken also with one field: Tab never reaches what lies under the alert.
    if (at < 0 || count < 2)
        return at >= 0;
    // Steps round the fields: with 3 fields, backward from 0 gives (0 + 2) % 3 = 2, forward from 2
    // gives 3 % 3 = 0.
    textFields_[size_t((at + (forward ? 1 : count - 1)) % count)]->becomeFirstResponder();
    return true;
}

void AlertController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Laid out again when the first field takes the keys, since the layout reads the keyboard's
    // position.
    if (!textFields_.empty() && textFields_.front()->becomeFirstResponder())
        view()->setNeedsLayout();
}

void AlertController::addAction(const std::shared_ptr<AlertAction>& action)
{
    if (!action)
        return;
    // A null action is ignored, and so is a second cancel action, with a warning.
    if (action->style() == AlertActionStyle::cancel)
        for (const auto& a : actions_)
            if (a->style() == AlertActionStyle::cancel) {
                LOG_WARNING(QStringLiteral("An alert can have only one cancel action"));
                return;
            }
    actions_.push_back(action);
}

View* AlertController::buttonForAction(const AlertAction* action) const
{
    // buttons_ is filled by loadView, so before that every lookup gives nullptr.
    for (const auto& [a, v] : buttons_)
        if (a == action)
            return v.get();
    return nullptr;
}

void AlertController::loadView()
{
    auto root = std::make_shared<AlertView>(this);
    const bool sheet = style_ == AlertControllerStyle::actionSheet;
    // Sheets show grey text, alerts black; a present but empty title or message makes no label.
    const Color textColor = sheet ? Color::white(0.45) : Color::black();
    if (title_ && !title_->isEmpty()) {
        root->title_ = makeLabel(*title_, Font::systemFont(sheet ? 13 : 17, Font::Weight::semibold), textColor);
        root->textArea_->addSubview(root->title_);
    }
    if (message_ && !message_->isEmpty()) {
        root->message_ = makeLabel(*message_, Font::systemFont(13), textColor);
        root->textArea_->addSubview(root->message_);
    }
    for (const auto& field : textFields_) {
        root->textArea_->addSubview(field);
        root->fields_.push_back(field);
    }
    // The cancel button goes last in a stack, first in a pair, on its own card
    // in a phone's sheet, and away in a popover.
    std::vector<std::shared_ptr<AlertAction>> order;
    std::shared_ptr<AlertAction> cancel;
    for (const auto& a : actions_) {
        if (a->style() == AlertActionStyle::cancel)
            cancel = a;
        else
            order.push_back(a);
    }
    // Counts all actions, cancel included: an alert with OK and Cancel shows [Cancel, OK] side by
    // side, one with three actions stacks cancel last, and a sheet keeps cancel out of the card.
    const bool pair = !sheet && actions_.size() == 2;
    if (cancel && !showsAsPopover()) {
        if (pair)
            order.insert(order.begin(), cancel);
        else if (!sheet)
            order.push_back(cancel);
    }
    // Cleared so that loading the view again leaves no entries for old buttons.
    buttons_.clear();
    for (const auto& a : order) {
        auto button = std::make_shared<Button>(this, a, sheet);
        root->buttonArea_->addSubview(button);
        root->buttons_.push_back(button);
        buttons_.push_back({a.get(), button});
        // One separator per button; layout decides which are drawn.
        auto line = separator();
        root->buttonArea_->addSubview(line);
        root->separators_.push_back(line);
    }
    if (cancel && sheet && !showsAsPopover()) {
        root->cancelCard_ = std::make_shared<View>();
        root->cancelCard_->setBackgroundColor(Color::whiteColor());
        root->cancelCard_->layer().setCornerRadius(13);
        root->cancelCard_->setClipsToBounds(true);
        root->cancelButton_ = std::make_shared<Button>(this, cancel, sheet);
        root->cancelCard_->addSubview(root->cancelButton_);
        root->addSubview(root->cancelCard_);
        // Mapped too, so buttonForAction finds the phone sheet's cancel button; a popover has
        // none.
        buttons_.push_back({cancel.get(), root->cancelButton_});
    }
    if (showsAsPopover())
        root->setBackgroundColor(Color(0, 0, 0, 0.2));
    setView(root);
}

std::shared_ptr<AlertAction> AlertController::keyAction(bool confirm) const
{
    // A sheet is a choice among equals: only its cancel button has a key.
    if (confirm && style_ == AlertControllerStyle::actionSheet)
        return nullptr;
    // An alert with one button takes either key for it, unless that button
    // destroys something: only a deliberate tap chooses that.
    if (style_ == AlertControllerStyle::alert && actions_.size() == 1)
        return actions_.front()->isEnabled() && actions_.front()->style() != AlertActionStyle::destructive
                   ? actions_.front()
                   : nullptr;
    // Otherwise the first enabled action of the wanted style: with OK, Delete (destructive) and
    // Cancel, Return takes OK and Escape takes Cancel.
    const AlertActionStyle wanted = confirm ? AlertActionStyle::defaultStyle : AlertActionStyle::cancel;
    for (const auto& a : actions_)
        if (a->isEnabled() && a->style() == wanted)
            return a;
    return nullptr;
}

bool AlertController::onlyChoiceIsDestructive() const
{
    return style_ == AlertControllerStyle::alert && actions_.size() == 1 &&
           actions_.front()->style() == AlertActionStyle::destructive;
}

void AlertController::select(const std::shared_ptr<AlertAction>& action)
{
    // One choice per alert, also when a second tap comes before it has gone.
    if (selected_ || !action)
        return;
    // Set before dismissing and never cleared, so this controller makes at most one choice.
    selected_ = true;
    // Keeps the controller alive until select returns; shared_from_this needs it to be owned by a
    // shared_ptr already, as make does.
    auto self = shared_from_this();
    // Holds the action itself, so the handler can run after the buttons are gone.
    auto run = [action] {
        if (action->handler())
            action->handler()(*action);
    };
    // An alert that is not presented runs the handler at once.
    if (presentingViewController())
        dismiss(true, run);
    else
        run();
}

} // namespace platform
