/*
 * Acts as the root view that hosts a root controller and the controllers presented over it, an
 * on-screen keyboard with an optional accessory bar, a drawn status bar and a toast layer. A
 * process-wide list and a single key window track every live window. Keys, wheel turns and one
 * touch at a time enter through sendKey, sendWheel and sendTouch. Touches go first to the gesture
 * recognizers, which processGestures and finishGestures arbitrate through the shared recognizers_
 * list and winner_, and then to the hit view. The first responder ties the keyboard, its bar and
 * the keyboard notifications together: makeFirstResponder shows them and resignFirstResponder
 * hides them.
 */
#include "Platform/UI/Window.h"

#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/KeyInput.h"
#include "Platform/UI/KeyboardView.h"
#include "Platform/UI/Painter.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/WheelHandler.h"
#include "Platform/UI/TextInput.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/ViewController.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// Never destroyed, so that a window a process-wide owner keeps may still leave it at exit.
std::vector<Window*>& windows()
{
    static auto* list = new std::vector<Window*>;
    return *list;
}
// Set only by makeKeyAndVisible and cleared when that window is destroyed, so it never points at a
// dead window.
Window* keyWindow_ = nullptr;

// Seconds on a monotonic clock that starts at the first call. It is the default timestamp for
// touches.
double now()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Nanoseconds to seconds: 1,500,000,000 ns gives 1.5.
    return clock.nsecsElapsed() / 1e9;
}

// A press counts toward a multi-tap when it comes within 0.35 s and 20 points of where the last
// touch ended.
constexpr double multiTapInterval = 0.35;
constexpr double multiTapDistance = 20;
// A touch that moved further is a drag, not a tap.
constexpr double tapSlop = 10;

// The view's safe area is where it overlaps the window's.
void shareSafeArea(View& view, const EdgeInsets& windowInsets, const Size& windowSize)
{
    // The view's bounds in window coordinates; each inset below is how far the view reaches into
    // the window's matching inset.
    const Rect f = view.convertRectTo(view.bounds(), nullptr);
    // Example: window 812 tall with top inset 44 and bottom inset 34. A view at y 0 that is 800
    // tall gets top 44 and bottom 800 − 778 = 22. The same view at y 100 gets top 0.
    view.setSafeAreaInsets({std::max(0.0, windowInsets.top - f.y()), std::max(0.0, windowInsets.left - f.x()),
                            std::max(0.0, f.y() + f.height() - (windowSize.height - windowInsets.bottom)),
                            std::max(0.0, f.x() + f.width() - (windowSize.width - windowInsets.right))});
}
} // namespace

// The clock and battery along the top, in the style the screen in charge asks for.
class Window::StatusBar : public View {
public:
    // Never takes input; offerKey skips views with interaction disabled.
    explicit StatusBar(Window* window) : window_(window) { setUserInteractionEnabled(false); }

    void draw(Painter& painter, const Rect& rect) override
    {
        // Only lightContent gives white ink; every other style draws black.
        const Color ink = window_->statusBarStyle() == StatusBarStyle::lightContent ? Color::whiteColor() : Color::black();
        const Rect b = bounds();
        // Text and battery sit in the bottom 20 points of the bar, or in the whole bar if it is
        // shorter. A 44-point bar uses y 24 to 44.
        const double h = std::min(20.0, b.height());
        const Rect line(0, b.height() - h, b.width(), h);
        painter.drawText(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm")), line,
                         Font::systemFont(12, Font::Weight::semibold), ink, TextAlignment::center, false);
        // A battery: outline, cap and charge.
        const Rect body(b.width() - 40, line.y() + (h - 10) / 2, 24, 10);
        painter.setStrokeColor(ink);
        painter.setFillColor(ink);
        painter.setLineWidth(1);
        // Inset by half the line width so the 1-point stroke stays inside the 24×10 body.
        painter.strokeRect(body.insetBy(0.5, 0.5));
        // The charge is a fixed 17 of the 20 inner points; it does not follow any battery reading.
        painter.fillRect(Rect(body.x() + 2, body.y() + 2, 17, body.height() - 4));
        // The 2×4 cap sits one point to the right of the body, centred on its 10-point height.
        painter.fillRect(Rect(body.x() + body.width() + 1, body.y() + 3, 2, 4));
    }

private:
    // Not owned; the window owns this bar, so the pointer cannot outlive it.
    Window* window_;
};

// Delegates to the frame constructor with a frame that fills the main screen.
Window::Window() : Window(Rect(0, 0, Screen::main().bounds().width(), Screen::main().bounds().height())) {}

Window::Window(const Rect& frame) : View(frame)
{
    setWindowRoot(true);
    setBackgroundColor(Color::black());
    // The starting orientation comes from the screen's current shape, not from the device sensor.
    orientation_ = Screen::main().isLandscape() ? InterfaceOrientation::landscapeLeft : InterfaceOrientation::portrait;
    const SafeAreaInsets in = Screen::main().safeAreaInsets();
    setSafeAreaInsets({in.top, in.left, in.bottom, in.right});
    // The lambda captures this; the window owns keyboardView_, so the callback cannot outlive the
    // window. The special key crosses as an int and typeOnScreenKey casts it back.
    keyboardView_ = std::make_shared<KeyboardView>([this](const QString& text, KeyboardView::Special special) {
        typeOnScreenKey(text, static_cast<int>(special));
    });
    // Created hidden and not added as a subview; makeFirstResponder adds it when an input first
    // takes the focus.
    keyboardView_->setHidden(true);
    statusBar_ = std::make_shared<StatusBar>(this);
    addSubview(statusBar_);
    // Registered last, once the window is fully built.
    windows().push_back(this);
    // Device rotations reach rotateToDeviceOrientation on the posting thread until the destructor
    // removes this observer.
    NotificationCenter::defaultCenter().addObserver(this, Device::orientationDidChangeNotification,
                                                    ObserverQueue::posting,
                                                    [this](const Notification&) { rotateToDeviceOrientation(); });
}

Window::~Window()
{
    // A root screen that goes with the window dismisses what it presents while
    // the window is still whole; whoever repainted the window may be gone already.
    setUpdateRequestHandler(nullptr);
    // Released before the observer and list removal, so the controller's teardown still sees a
    // registered window.
    root_.reset();
    NotificationCenter::defaultCenter().removeObserver(this);
    auto& list = windows();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // A destroyed key window leaves no key window rather than a dangling one.
    if (keyWindow_ == this)
        keyWindow_ = nullptr;
    // Recognizers still listed are returned to possible so no state from this window's touches
    // stays in them.
    for (const auto& g : recognizers_)
        g->resetToPossible();
}

const std::vector<Window*>& Window::allWindows()
{
    return windows();
}

Window* Window::keyWindow()
{
    return keyWindow_;
}

void Window::makeKeyAndVisible()
{
    // Key status is taken on every call; the appearance calls run only on the first one.
    keyWindow_ = this;
    if (visible_)
        return;
    // Set before the transition so the root sees the window as visible during its appearance
    // callbacks.
    visible_ = true;
    if (root_)
        root_->beginAppearanceTransition(true, false);
    // Appearance begins before this layout and ends after it, so the root's will-appear and
    // did-appear bracket the first layout of its view.
    layoutIfNeeded();
    if (root_)
        root_->endAppearanceTransition();
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller)
{
    // Setting the same controller again sends no appearance calls.
    if (controller == root_)
        return;
    auto old = root_;
    if (old && visible_)
        old->beginAppearanceTransition(false, false);
    if (old && old->viewIfLoaded())
        old->viewIfLoaded()->removeFromSuperview();
    root_ = std::move(controller);
    if (root_) {
        auto v = root_->view();
        v->setFrame(bounds());
        // Index 0 places the root behind every presented screen, the keyboard and the status bar.
        insertSubview(v, 0);
        if (visible_)
            root_->beginAppearanceTransition(true, false);
    }
    layoutIfNeeded();
    if (old && visible_)
        old->endAppearanceTransition();
    if (root_ && visible_)
        root_->endAppearanceTransition();
    // The new root may want a different bar style or visibility.
    statusBarAppearanceChanged();
}

ViewController* Window::controllerInCharge() const
{
    return controllerInChargeBelow(nullptr);
}

// Walks the presentations oldest first and stops before `stop`. Full-screen presentations always
// take charge; on phones so do all except overFullScreen. Example: on a phone, a root with a form
// sheet over it gives the sheet; on a tablet it gives the root. Expired entries are skipped.
ViewController* Window::controllerInChargeBelow(const ViewController* stop) const
{
    ViewController* inCharge = root_.get();
    for (const auto& weak : presentations_) {
        auto c = weak.lock();
        if (!c)
            continue;
        if (c.get() == stop)
            break;
        if (c->modalPresentationStyle() == ModalPresentationStyle::fullScreen ||
            (!Device::current().isTablet() && c->modalPresentationStyle() != ModalPresentationStyle::overFullScreen))
            inCharge = c.get();
    }
    return inCharge;
}

// --- layout -----------------------------------------------------------------

Rect Window::presentedFrame(ViewController& controller) const
{
    // On phones every presented screen fills the window, whatever its style.
    const Rect b = bounds();
    if (!Device::current().isTablet())
        return b;
    const Size wanted = controller.preferredContentSize();
    switch (controller.modalPresentationStyle()) {
    case ModalPresentationStyle::formSheet: {
        // Example: in a 1024×768 window with no preferred size, a form sheet is 540 wide and
        // clamped to 620 tall, placed at (242, 74).
        const double w = std::min(b.width(), wanted.width > 0 ? wanted.width : 540);
        const double h = std::min(b.height(), wanted.height > 0 ? wanted.height : 620);
        return {(b.width() - w) / 2, (b.height() - h) / 2, w, h};
    }
    case ModalPresentationStyle::popover: {
        const double w = std::min(b.width(), wanted.width > 0 ? wanted.width : 320);
        const double h = std::min(b.height(), wanted.height > 0 ? wanted.height : 480);
        const PopoverAnchor& anchor = controller.popoverPresentationController();
        // Below the anchor when it fits, else above; centred without one.
        if (auto sourceView = anchor.sourceView.lock(); sourceView && sourceView->window() == this) {
            const Rect source = sourceView->convertRectTo(anchor.sourceRect.value_or(sourceView->bounds()),
                                                                 nullptr);
            // Centred on the source, then clamped so the popover stays within the window's width.
            const double x = std::clamp(source.midX() - w / 2, 0.0, std::max(0.0, b.width() - w));
            const double below = source.maxY() + 8;
            // Example: source bottom at 100, height 480, window 768 tall: below is 108 and 588 ≤
            // 768, so y is 108. Otherwise it goes 8 above the source, but not above 0.
            const double y = below + h <= b.height() ? below : std::max(0.0, source.minY() - 8 - h);
            return {x, y, w, h};
        }
        return {(b.width() - w) / 2, (b.height() - h) / 2, w, h};
    }
    // Every other style fills the window, even on tablets.
    default: return b;
    }
}

void Window::placeScreens()
{
    // Re-read on each layout, so a rotation's new insets reach every screen.
    const SafeAreaInsets in = Screen::main().safeAreaInsets();
    const EdgeInsets insets{in.top, in.left, in.bottom, in.right};
    setSafeAreaInsets(insets);
    if (root_) {
        // Only a root view that still sits directly in the window is placed.
        if (View* v = root_->viewIfLoaded(); v && v->superview() == this) {
            v->setFrame(bounds());
            shareSafeArea(*v, insets, bounds().size);
        }
    }
    for (const auto& weak : presentations_) {
        auto c = weak.lock();
        if (View* v = c ? c->viewIfLoaded() : nullptr; v && v->superview() == this) {
            v->setFrame(presentedFrame(*c));
            shareSafeArea(*v, insets, bounds().size);
        }
    }
    // The keyboard frame depends on the window size and orientation.
    if (keyboardVisible_)
        placeKeyboard();
    // The bar is as tall as the top inset and has no height when hidden. A bar of zero height is
    // also hidden so it draws nothing.
    const double barHeight = isStatusBarHidden() ? 0 : insets.top;
    statusBar_->setFrame(Rect(0, 0, bounds().width(), barHeight));
    statusBar_->setHidden(barHeight <= 0);
    if (toastLayer_)
        toastLayer_->setFrame(bounds());
}

void Window::layoutSubviews()
{
    // Screens, keyboard and bar get their frames before the base layout runs.
    placeScreens();
    View::layoutSubviews();
}

void Window::didAddSubview(View* subview)
{
    // The keyboard and the status bar stay in front of every screen.
    if (keyboardView_ && keyboardView_->superview() == this && subview != keyboardView_.get() &&
        subview != statusBar_.get())
        bringSubviewToFront(keyboardView_.get());
    if (accessory_ && accessory_->superview() == this && subview != accessory_.get() && subview != statusBar_.get())
        bringSubviewToFront(accessory_.get());
    if (statusBar_ && subview != statusBar_.get())
        bringSubviewToFront(statusBar_.get());
    // Toasts in front of all, the status bar included.
    if (toastLayer_)
        bringSubviewToFront(toastLayer_.get());
}

// Created on first use. Adding it last lets didAddSubview keep it in front.
View& Window::toastLayer()
{
    if (!toastLayer_) {
        toastLayer_ = Toast::makeLayer();
        toastLayer_->setFrame(bounds());
        addSubview(toastLayer_);
    }
    return *toastLayer_;
}

void Window::typeOnScreenKey(const QString& text, int special)
{
    // Keys typed while no text input has the focus are dropped.
    auto* input = dynamic_cast<TextInput*>(firstResponder_.get());
    if (!input)
        return;
    switch (static_cast<KeyboardView::Special>(special)) {
    case KeyboardView::Special::backspace: input->deleteBackward(); break;
    case KeyboardView::Special::ret:
        // Return goes through keyPressed as if a hardware key were pressed; every other key,
        // special or not, is inserted as its text.
        input->keyPressed(Qt::Key_Return, Qt::NoModifier);
        break;
    default: input->insertText(text); break;
    }
    scrollFirstResponderToVisible();
}

// --- status bar -------------------------------------------------------------

namespace {
// Follows childForStatusBarAppearance down to the deepest controller that gives none; a null start
// gives null.
ViewController* statusBarController(ViewController* c)
{
    while (c && c->childForStatusBarAppearance())
        c = c->childForStatusBarAppearance();
    return c;
}
} // namespace

StatusBarStyle Window::statusBarStyle() const
{
    ViewController* c = statusBarController(controllerInCharge());
    return c ? c->preferredStatusBarStyle() : StatusBarStyle::defaultStyle;
}

bool Window::isStatusBarHidden() const
{
    ViewController* c = statusBarController(controllerInCharge());
    // A screen with no top inset leaves no room, so the bar is hidden whatever the controller
    // prefers.
    return Screen::main().safeAreaInsets().top <= 0 || (c && c->prefersStatusBarHidden());
}

void Window::statusBarAppearanceChanged()
{
    // The redraw picks up a new style; the relayout picks up a new bar height.
    statusBar_->setNeedsDisplay();
    setNeedsLayout();
}

// --- presentation -----------------------------------------------------------

void Window::presentationBegan(ViewController& controller, bool animated)
{
    // Taken before the new controller is listed, so this is the controller that was in charge
    // until now.
    ViewController* covered = controllerInChargeBelow(nullptr);
    presentations_.push_back(controller.weak_from_this());
    auto v = controller.view();
    // The new screen covers the input that had the keyboard.
    if (firstResponder_ && !firstResponder_->isDescendant(v.get()))
        resignFirstResponder();
    v->setFrame(presentedFrame(controller));
    addSubview(v);
    // False for a tablet form sheet or popover: the screen below stays shown and in charge and
    // gets no appearance calls.
    const bool coversAll = controllerInCharge() == &controller;
    controller.beginAppearanceTransition(true, animated);
    if (coversAll && covered)
        covered->beginAppearanceTransition(false, animated);
    layoutIfNeeded();
    if (coversAll && covered) {
        // Hidden only after layout, and the covered controller is remembered so dismissal can show
        // it again.
        if (View* cv = covered->viewIfLoaded())
            cv->setHidden(true);
        covered->endAppearanceTransition();
        controller.covered_ = covered->weak_from_this();
    }
    controller.endAppearanceTransition();
    statusBarAppearanceChanged();
}

void Window::dismissalBegan(ViewController& controller, bool animated)
{
    // The covered controller is read and cleared first, so a second dismissal cannot reveal it
    // twice.
    auto covered = controller.covered_.lock();
    controller.covered_.reset();
    // Also drops expired entries while removing this controller.
    std::erase_if(presentations_, [&](const auto& weak) {
        auto c = weak.lock();
        return !c || c.get() == &controller;
    });
    controller.beginAppearanceTransition(false, animated);
    if (covered) {
        // Shown again before the layout, so it is laid out with the rest.
        if (View* cv = covered->viewIfLoaded())
            cv->setHidden(false);
        covered->beginAppearanceTransition(true, animated);
    }
    if (View* v = controller.viewIfLoaded()) {
        if (firstResponder_ && firstResponder_->isDescendant(v))
            resignFirstResponder();
        // The focus is given up before the view leaves, while it is still in the window.
        v->removeFromSuperview();
    }
    layoutIfNeeded();
    controller.endAppearanceTransition();
    if (covered)
        covered->endAppearanceTransition();
    statusBarAppearanceChanged();
}

bool Window::showsAlert() const
{
    for (const auto& weak : presentations_)
        if (auto c = weak.lock(); c && c->isAlert())
            return true;
    return false;
}

void Window::enqueueAlert(ViewController& presenter, const std::shared_ptr<ViewController>& alert, bool animated,
                          std::function<void()> completion)
{
    // Queued only; nothing is shown until presentPendingAlerts runs. The presenter is held without
    // ownership.
    pendingAlerts_.push_back({presenter.weak_from_this(), alert, animated, std::move(completion)});
}

void Window::presentPendingAlerts()
{
    // A completion that presents comes back here; the outer call goes on.
    if (presentingPending_)
        return;
    presentingPending_ = true;
    // One alert at a time: the loop stops as soon as showsAlert finds one among the presentations,
    // and the rest wait for a later call.
    while (!pendingAlerts_.empty() && !showsAlert()) {
        PendingAlert next = std::move(pendingAlerts_.front());
        pendingAlerts_.pop_front();
        // A presenter that has left the window hands its alert to the root.
        auto presenter = next.presenter.lock();
        if (!presenter || presenter->window() != this)
            presenter = root_;
        if (!presenter)
            continue;
        // Presents from the topmost controller in the presenter's chain.
        ViewController* top = presenter.get();
        while (top->presentedViewController())
            top = top->presentedViewController();
        top->presentNow(next.alert, next.animated, std::move(next.completion));
    }
    presentingPending_ = false;
}

// --- orientation ------------------------------------------------------------

void Window::setInterfaceOrientation(InterfaceOrientation orientation)
{
    // Only a change does anything; the screen turns first, so the frame below takes its new
    // bounds.
    if (orientation == orientation_)
        return;
    orientation_ = orientation;
    Screen::main().setLandscape(isLandscape(orientation));
    const QSizeF size = Screen::main().bounds();
    // Keeps the window's origin and takes the rotated screen's size.
    setFrame(Rect(frame().x(), frame().y(), size.width(), size.height()));
    setNeedsLayout();
    layoutIfNeeded();
    statusBarAppearanceChanged();
    // Runs last, after the new layout and status bar state are in place.
    if (geometryChanged_)
        geometryChanged_();
}

void Window::rotateToDeviceOrientation()
{
    // A device orientation with no interface orientation is ignored.
    const auto wanted = interfaceOrientationFor(Device::current().orientation());
    if (!wanted)
        return;
    if (ViewController* c = controllerInCharge()) {
        // The controller in charge can refuse by not autorotating or by leaving this orientation
        // out of its mask. With no controller the window always turns.
        if (!c->shouldAutorotate() || !(c->supportedInterfaceOrientations() & maskOf(*wanted)))
            return;
    }
    setInterfaceOrientation(*wanted);
}

// --- first responder and keys ----------------------------------------------

bool Window::makeFirstResponder(View* view)
{
    // Only text inputs that are in this window can take the focus.
    auto* input = dynamic_cast<TextInput*>(view);
    if (!input || view->window() != this)
        return false;
    if (firstResponder_.get() == view)
        return true;
    if (auto* old = dynamic_cast<TextInput*>(firstResponder_.get())) {
        // The field is cleared before notifying, so the old input is no longer the focus while it
        // hears of its loss. The keyboard stays up while the focus passes between inputs.
        firstResponder_.reset();
        old->didResignFirstResponder();
    }
    std::shared_ptr<View> keep = view->weak_from_this().lock();
    // The view is shared when a shared pointer owns it. Otherwise the pointer owns nothing and the
    // view must outlive its time as first responder.
    firstResponder_ = keep ? keep : std::shared_ptr<View>(std::shared_ptr<View>(), view);
    input->didBecomeFirstResponder();
    static_cast<KeyboardView&>(*keyboardView_).setKeyboardType(input->keyboardType());
    // Each input brings its own bar, or none.
    if (accessory_)
        accessory_->removeFromSuperview();
    // The previous input's bar is gone before this one is read; a null result leaves no bar.
    accessory_ = input->inputAccessoryView();
    // Placed before it is shown, so the keyboard never appears at an old frame.
    placeKeyboard();
    if (!keyboardVisible_) {
        keyboardVisible_ = true;
        keyboardView_->setHidden(false);
        // Added only when it was not up, since resignFirstResponder removes it.
        addSubview(keyboardView_);
    }
    if (accessory_)
        addSubview(accessory_);
    // The screen makes room for the bar as for the keyboard.
    NotificationCenter::defaultCenter().post(Keyboard::willShowNotification,
                                             {{Keyboard::frameEndUserInfoKey, keyboardFrame(true).toQt()}}, this);
    scrollFirstResponderToVisible();
    return true;
}

void Window::scrollFirstResponderToVisible()
{
    View* input = firstResponder_.get();
    if (!input || !keyboardVisible_ || input->window() != this)
        return;
    const double keyboardTop = keyboardFrame(true).minY();
    // Every scroll view above the input, nearest first, gets the request.
    for (View* v = input->superview(); v; v = v->superview()) {
        auto* scroll = dynamic_cast<ScrollView*>(v);
        if (!scroll)
            continue;
        // What the keyboard covers of the scroll view is out of sight too: ask
        // for that much room below the input.
        const Rect shown = scroll->convertRectTo(scroll->bounds(), nullptr);
        // Example: a scroll view that spans y 100 to 700 with the keyboard top at 500 is covered
        // by 200. For a 30-point input it asks for a 230-point-tall rect.
        const double covered = std::clamp(shown.maxY() - keyboardTop, 0.0, shown.height());
        const Rect wanted = input->convertRectTo(input->bounds(), scroll);
        scroll->scrollRectToVisible(Rect(wanted.x(), wanted.y(), wanted.width(), wanted.height() + covered), false);
    }
}

void Window::placeKeyboard()
{
    // The keys alone; the bar sits on top of them at its own height and the keyboard's width.
    keyboardView_->setFrame(keyboardFrame(false));
    if (accessory_) {
        const Rect board = keyboardFrame(true);
        accessory_->setFrame(Rect(board.x(), board.y(), board.width(), accessory_->frame().height()));
    }
}

Rect Window::keyboardFrame(bool withAccessory) const
{
    // The keys' frame comes from the device kind, window size and orientation.
    const Rect keys = Keyboard::frame(Device::current().kind(), bounds().size, isLandscape(orientation_));
    const double bar = withAccessory && accessory_ ? accessory_->frame().height() : 0;
    // Example: keys at y 500, 300 tall, with a 44-point bar give y 456, height 344.
    return {keys.x(), keys.y() - bar, keys.width(), keys.height() + bar};
}

bool Window::isPartOfKeyboard(const View* view) const
{
    // Touches on the keyboard or its bar never end editing.
    return view && (view->isDescendant(keyboardView_.get()) || (accessory_ && view->isDescendant(accessory_.get())));
}

std::optional<Rect> Window::textInputCaretRect() const
{
    auto* input = dynamic_cast<TextInput*>(firstResponder_.get());
    if (!input)
        return std::nullopt;
    // The caret in window coordinates; empty when the focus is not a text input.
    return firstResponder_->convertRectTo(input->caretRect(), nullptr);
}

bool Window::sendInputMethod(const QString& commit, const QString& preedit)
{
    auto* input = dynamic_cast<TextInput*>(firstResponder_.get());
    if (!input)
        return false;
    // Committed text goes in first, then the preedit replaces the marked text.
    if (!commit.isEmpty())
        input->insertText(commit);
    // An event with neither ends the composition.
    if (!preedit.isEmpty() || commit.isEmpty())
        input->setMarkedText(preedit);
    scrollFirstResponderToVisible();
    return true;
}

void Window::resignFirstResponder()
{
    if (!firstResponder_)
        return;
    // Taken out before notifying, so a resign made again from didResignFirstResponder finds
    // nothing to do.
    auto old = std::move(firstResponder_);
    firstResponder_.reset();
    if (auto* input = dynamic_cast<TextInput*>(old.get()))
        input->didResignFirstResponder();
    if (keyboardVisible_) {
        keyboardVisible_ = false;
        keyboardView_->removeFromSuperview();
        // Measured before the bar is released so it includes the bar. The notification moves it
        // down by its own height, fully below its shown place: a frame from 456, 344 tall, is
        // reported at 800.
        const Rect end = keyboardFrame(true);
        if (accessory_)
            accessory_->removeFromSuperview();
        accessory_.reset();
        NotificationCenter::defaultCenter().post(
            Keyboard::willHideNotification,
            {{Keyboard::frameEndUserInfoKey, end.offsetBy(0, end.height()).toQt()}}, this);
    }
}

namespace {

// Front-most first, as the eye sees them; hidden parts of the tree take nothing.
bool offerKey(View& view, int key, Qt::KeyboardModifiers modifiers)
{
    // Hidden or non-interactive views and all views under them take nothing.
    if (view.isHidden() || !view.isUserInteractionEnabled())
        return false;
    const auto& subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (offerKey(**it, key, modifiers))
            return true;
    // A view is offered the key only after all its subviews have refused it.
    auto* input = dynamic_cast<KeyInput*>(&view);
    return input && input->keyPressed(key, modifiers);
}

} // namespace

bool Window::sendKey(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    auto* input = dynamic_cast<TextInput*>(firstResponder_.get());
    const auto offerToScreen = [&] {
        // Only the screen on top takes keys: one presented over it keeps them from the one below.
        View* scope = root_ ? root_->viewIfLoaded() : nullptr;
        for (const auto& weak : presentations_)
            if (auto presented = weak.lock(); presented && presented->viewIfLoaded())
                scope = presented->viewIfLoaded();
        return scope && offerKey(*scope, key, modifiers);
    };
    if (!input)
        return offerToScreen();
    // As in a desktop dialog, Escape leaves the field and reaches the dialog
    // at once: one press cancels an alert with a field.
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        // Reported as used whatever the input or screen did with it.
        input->keyPressed(key, modifiers);
        offerToScreen();
        return true;
    }
    bool used = true;
    // Backspace always counts as used, even with nothing to delete.
    if (key == Qt::Key_Backspace)
        input->deleteBackward();
    else if (!input->keyPressed(key, modifiers)) {
        // Judged by its first character, not its first unit: an emoji is two.
        if (!text.isEmpty() && QChar::isPrint(text.toUcs4().constFirst())
            && !(modifiers & (Qt::ControlModifier | Qt::MetaModifier)))
            input->insertText(text);
        else
            used = false;
    }
    // What is typed is seen as it is typed.
    if (used)
        scrollFirstResponderToVisible();
    return used;
}

// --- wheel ------------------------------------------------------------------

bool Window::sendWheel(const Point& location, double dx, double dy, bool zoom)
{
    // Laid out first so hit testing sees current frames.
    layoutIfNeeded();
    // From the hit view outward, each view is offered the turn first as a WheelHandler, then as a
    // scroll view. The first one that uses it ends the walk.
    for (View* v = hitTest(location, nullptr); v; v = v->superview()) {
        if (auto* handler = dynamic_cast<WheelHandler*>(v))
            if (handler->wheelTurned(v->convertPointFrom(location, nullptr), dx, dy, zoom))
                return true;
        auto* scroll = dynamic_cast<ScrollView*>(v);
        if (!scroll)
            continue;
        // Zoom passes −dy/40 to the scroll view: dy 40 gives −1, and dy 0 gives 0.
        if (zoom ? scroll->zoomByWheel(dy != 0 ? -dy / 40 : 0) : scroll->scrollByWheel(dx, dy))
            return true;
    }
    return false;
}

// --- touches ----------------------------------------------------------------

void Window::deliverToView(TouchPhase phase)
{
    // Nothing reaches the view once a recognizer has cancelled its touches.
    if (!touch_ || !viewGetsTouch_)
        return;
    View* view = touch_->view();
    if (!view)
        return;
    const TouchSet set{touch_};
    Event event(set, touch_->timestamp());
    switch (phase) {
    case TouchPhase::began:
        // Noted so a later cancel goes only to a view that saw the touch begin.
        viewBegan_ = true;
        view->touchesBegan(set, &event);
        break;
    case TouchPhase::moved: view->touchesMoved(set, &event); break;
    case TouchPhase::ended: view->touchesEnded(set, &event); break;
    case TouchPhase::cancelled: view->touchesCancelled(set, &event); break;
    case TouchPhase::stationary: break;
    }
}

void Window::cancelViewTouches()
{
    if (!touch_ || !viewGetsTouch_)
        return;
    const bool began = viewBegan_;
    // Switched off even when the view never saw began, so it gets no later phases either.
    viewGetsTouch_ = false;
    if (!began)
        return;
    // The shared touch itself is marked cancelled, so the view reads that phase.
    touch_->phase_ = TouchPhase::cancelled;
    const TouchSet set{touch_};
    Event event(set, touch_->timestamp());
    if (View* view = touch_->view())
        view->touchesCancelled(set, &event);
}

void Window::sendTouch(TouchPhase phase, const Point& location, std::optional<double> timestamp)
{
    // Without a timestamp the touch uses now(); a cancel made by a new press takes the new press's
    // time.
    const double t = timestamp.value_or(now());
    if (phase == TouchPhase::began) {
        // Only one touch is tracked: a new press first cancels the current one through the full
        // path.
        if (touch_)
            sendTouch(TouchPhase::cancelled, touch_->locationInWindow(), t);
        layoutIfNeeded();
        View* hit = hitTest(location, nullptr);
        // A press on nothing goes to the window itself.
        if (!hit)
            hit = this;
        std::shared_ptr<View> hitRef = hit->weak_from_this().lock();
        // Same ownership rule as the first responder: a view no shared pointer owns gets a pointer
        // that owns nothing.
        if (!hitRef)
            hitRef = std::shared_ptr<View>(std::shared_ptr<View>(), hit);
        touch_ = std::make_shared<Touch>(this, hitRef, location, t);
        // A tap elsewhere ends editing when it lifts; another input takes the focus itself.
        tapOutsideFrom_.reset();
        if (firstResponder_ && !isPartOfKeyboard(hit)) {
            bool onInput = false;
            for (View* v = hit; v && !onInput; v = v->superview())
                onInput = dynamic_cast<TextInput*>(v) != nullptr;
            if (!onInput)
                tapOutsideFrom_ = location;
        }
        // Example: the last touch ended at t 1.0 at (100,100). A press at t 1.2 at (110,105) is
        // 0.2 s and about 11 points away, so its tap count is the last count plus one. A negative
        // lastTapTime_ means no earlier tap.
        const bool again = lastTapTime_ >= 0 && t - lastTapTime_ <= multiTapInterval &&
                           std::hypot(location.x - lastTapLocation_.x, location.y - lastTapLocation_.y) <= multiTapDistance;
        touch_->tapCount_ = again ? lastTapCount_ + 1 : 1;

        // Recognizers on the hit view and its ancestors, innermost first, that are enabled and not
        // refused by their delegate.
        std::vector<std::shared_ptr<GestureRecognizer>> taking;
        for (View* v = hit; v; v = v->superview())
            for (const auto& g : v->gestureRecognizers())
                if (g->isEnabled() && (!g->delegate() || g->delegate()->gestureRecognizerShouldReceiveTouch(*g, *touch_)))
                    taking.push_back(g);
        // Recognizers still waiting from the last sequence fail unless they take part again.
        for (const auto& g : recognizers_)
            if (std::find(taking.begin(), taking.end(), g) == taking.end() && g->state_ == GestureRecognizerState::possible)
                g->state_ = GestureRecognizerState::failed;
        // Newcomers are appended; recognizers already listed keep their place and state.
        for (const auto& g : taking)
            if (std::find(recognizers_.begin(), recognizers_.end(), g) == recognizers_.end())
                recognizers_.push_back(g);
        // A winner that has finished its gesture (back to possible, or gone from the
        // list) won an earlier sequence and has no say in this one.
        if (auto winner = winner_.lock(); !winner || winner->state_ == GestureRecognizerState::failed
            || winner->state_ == GestureRecognizerState::possible
            || std::find(recognizers_.begin(), recognizers_.end(), winner) == recognizers_.end())
            winner_.reset();
        // Fixed at the press: recognizers added to views later never see this touch.
        touch_->recognizers_ = taking;
        viewGetsTouch_ = true;
        viewBegan_ = false;

        const TouchSet set{touch_};
        Event event(set, t);
        // Makes gestureStateChanged wait until every recognizer has seen the touch.
        delivering_ = true;
        for (const auto& g : taking) {
            // Recognizers already decided, or no longer attached to a view, are skipped.
            if (g->state_ != GestureRecognizerState::possible || g->view() == nullptr)
                continue;
            g->touches_.insert(touch_);
            g->touchesBegan(set, &event);
        }
        delivering_ = false;
        // Arbitration runs before the view sees began. A winner that cancels view touches switches
        // off viewGetsTouch_ first, so the view never sees the touch at all.
        processGestures();
        deliverToView(TouchPhase::began);
        return;
    }

    // Phases with no touch in progress are ignored.
    if (!touch_)
        return;
    // Editing ends only when the lift is within 10 points of a press that began outside any input,
    // and only if the input allows it.
    if (phase == TouchPhase::ended && tapOutsideFrom_ &&
        std::hypot(location.x - tapOutsideFrom_->x, location.y - tapOutsideFrom_->y) <= tapSlop)
        if (auto* input = dynamic_cast<TextInput*>(firstResponder_.get()); input && input->canResignFirstResponder())
            resignFirstResponder();
    if (phase == TouchPhase::ended || phase == TouchPhase::cancelled)
        tapOutsideFrom_.reset();
    // A local copy keeps the touch alive through the callbacks below and after touch_ is reset.
    auto touch = touch_;
    touch->moveTo(location, t, phase);
    const TouchSet set{touch};
    Event event(set, t);
    delivering_ = true;
    // Only recognizers still possible, began or changed get the later phases.
    for (const auto& g : touch->recognizers_) {
        const auto s = g->state_;
        if (!g->view() || !(s == GestureRecognizerState::possible || s == GestureRecognizerState::began ||
                            s == GestureRecognizerState::changed))
            continue;
        switch (phase) {
        case TouchPhase::moved: g->touchesMoved(set, &event); break;
        case TouchPhase::ended: g->touchesEnded(set, &event); break;
        case TouchPhase::cancelled: g->touchesCancelled(set, &event); break;
        default: break;
        }
    }
    delivering_ = false;
    processGestures();
    deliverToView(phase);
    if (phase == TouchPhase::ended || phase == TouchPhase::cancelled) {
        // Only an ended touch counts toward multi-tap; a cancelled one leaves the last tap as it
        // was.
        if (phase == TouchPhase::ended) {
            lastTapTime_ = t;
            lastTapLocation_ = location;
            lastTapCount_ = touch->tapCount_;
        }
        for (const auto& g : touch->recognizers_)
            g->touches_.erase(touch);
        // Cleared before finishGestures, which returns early while a touch is in progress.
        touch_.reset();
        finishGestures();
    }
}

void Window::gestureStateChanged()
{
    // During delivery the window looks at every recognizer once they all had the touch.
    if (delivering_)
        return;
    // A state change with no touch in progress, such as one from a timer, is processed and then
    // finished so the list can empty.
    if (!processing_ && !touch_ && !recognizers_.empty()) {
        processGestures();
        finishGestures();
        return;
    }
    processGestures();
}

void Window::processGestures()
{
    // A nested call only asks the running loop for one more pass.
    if (processing_) {
        reprocess_ = true;
        return;
    }
    processing_ = true;
    auto alive = [this](const std::shared_ptr<GestureRecognizer>& g) {
        return std::find(recognizers_.begin(), recognizers_.end(), g) != recognizers_.end();
    };
    auto simultaneous = [](GestureRecognizer& a, GestureRecognizer& b) {
        return (a.delegate() && a.delegate()->gestureRecognizerShouldRecognizeSimultaneously(a, b)) ||
               (b.delegate() && b.delegate()->gestureRecognizerShouldRecognizeSimultaneously(b, a));
    };
    do {
        reprocess_ = false;
        // Iterates a copy because delegates and actions may change recognizers_.
        const auto list = recognizers_;
        for (const auto& g : list) {
            if (!g->pending_)
                continue;
            // A pending recognizer not yet accepted is judged once per pass. Cancelled: dropped.
            // Beaten by one it must wait on to fail, or by a winner it cannot run with: failed.
            // Still waiting: left for a later pass. Refused by its delegate: failed. Otherwise
            // accepted.
            if (!g->accepted_) {
                if (g->state_ == GestureRecognizerState::cancelled) {
                    g->pending_ = false;
                    continue;
                }
                bool waiting = false, beaten = false;
                for (const auto& weak : g->failureRequirements_) {
                    auto r = weak.lock();
                    if (!r || !alive(r))
                        continue;
                    // One that moved past possible on this same touch has not won until its delegate agrees.
                    if (r->state_ == GestureRecognizerState::possible || (r->pending_ && !r->accepted_))
                        waiting = true;
                    else if (r->state_ != GestureRecognizerState::failed && r->state_ != GestureRecognizerState::cancelled)
                        beaten = true;
                }
                auto winner = winner_.lock();
                // A winner from earlier blocks every other recognizer unless either delegate
                // allows both at once.
                if (beaten || (winner && winner != g && !simultaneous(*winner, *g))) {
                    g->state_ = GestureRecognizerState::failed;
                    g->pending_ = false;
                    reprocess_ = true;
                    continue;
                }
                if (waiting)
                    continue;
                if (g->delegate() && !g->delegate()->gestureRecognizerShouldBegin(*g)) {
                    g->state_ = GestureRecognizerState::failed;
                    g->pending_ = false;
                    reprocess_ = true;
                    continue;
                }
                g->accepted_ = true;
                // The first recognizer accepted becomes the winner.
                if (!winner)
                    winner_ = g;
                // Acceptance fails every other recognizer still possible that cannot run with it,
                // and cancels their scheduled work.
                for (const auto& o : recognizers_)
                    if (o != g && o->state_ == GestureRecognizerState::possible && !simultaneous(*g, *o)) {
                        o->state_ = GestureRecognizerState::failed;
                        o->cancelScheduled();
                    }
                // View touches are cancelled only when the winner takes part in the current touch.
                if (g->cancelsTouchesInView() && touch_ &&
                    std::find(touch_->recognizers_.begin(), touch_->recognizers_.end(), g) != touch_->recognizers_.end())
                    cancelViewTouches();
                // Another pass lets recognizers waiting on the ones just failed go ahead.
                reprocess_ = true;
            }
            // Reached for each accepted pending recognizer, on every pass until pending_ is
            // cleared.
            g->runActions();
        }
    } while (reprocess_);
    processing_ = false;
}

void Window::finishGestures()
{
    // Runs only once no touch is in progress.
    if (touch_)
        return;
    for (const auto& g : recognizers_)
        if (g->state_ == GestureRecognizerState::possible && !(g->view() && g->isWaitingForMoreTouches()))
            g->state_ = GestureRecognizerState::failed;
    processGestures();
    const auto list = recognizers_;
    for (const auto& g : list) {
        const bool blocked = g->pending_ && !g->accepted_;
        // Recognizers still blocked or still waiting stay listed for the next touch; every other
        // one is reset and removed.
        if (blocked || g->state_ == GestureRecognizerState::possible)
            continue;
        g->resetToPossible();
        recognizers_.erase(std::find(recognizers_.begin(), recognizers_.end(), g));
    }
    // The winner lasts only while recognizers remain listed.
    if (recognizers_.empty())
        winner_.reset();
}

} // namespace platform
