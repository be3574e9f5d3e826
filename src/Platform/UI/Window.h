#pragma once

#include "Platform/UI/InterfaceOrientation.h"
#include "Platform/UI/Touch.h"
#include "Platform/UI/View.h"

#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class ViewController;
class GestureRecognizer;

// The root of what is on screen: the root screen's view, the screens presented
// over it, and the status bar on top. It turns touches, wheel turns and keys
// into the toolkit's input, arbitrates gesture recognizers, keeps the first
// responder and the keyboard, and turns with the device.
class Window : public View {
public:
    // As large as the main screen.
    Window();
    explicit Window(const Rect& frame);
    ~Window() override;

    static const std::vector<Window*>& allWindows();
    // The window made key last.
    static Window* keyWindow();
    // Shows the window: its root screen appears.
    void makeKeyAndVisible();
    bool isVisible() const { return visible_; }

    ViewController* rootViewController() const { return root_.get(); }
    void setRootViewController(std::shared_ptr<ViewController> controller);
    // The screen in charge of the interface: the last one presented over the
    // whole window, else the root screen.
    ViewController* controllerInCharge() const;

    // Input in window coordinates; timestamps in seconds (now when absent). One
    // finger at a time, as a mouse gives.
    void sendTouch(TouchPhase phase, const Point& location, std::optional<double> timestamp = std::nullopt);
    bool hasTouchInProgress() const { return touch_ != nullptr; }
    // A wheel turn scrolls the innermost scroll view under the point that can
    // move that way; with `zoom` it zooms instead. True when something moved.
    bool sendWheel(const Point& location, double dx, double dy, bool zoom = false);
    // Keys go to the first responder; without one, to a KeyInput view of the
    // screen on top. True when used.
    bool sendKey(int key, Qt::KeyboardModifiers modifiers, const QString& text);
    // From the desktop's input method: `commit` joins the text, `preedit` is
    // what is still being composed. False without a text input.
    bool sendInputMethod(const QString& commit, const QString& preedit);

    // The text input that has the keyboard.
    View* firstResponder() const { return firstResponder_.get(); }
    // Only text inputs inside this window can take the focus.
    bool makeFirstResponder(View* view);
    void resignFirstResponder();
    bool isKeyboardVisible() const { return keyboardVisible_; }
    // The on-screen keyboard, shown while a text input has the focus.
    View* keyboardView() const { return keyboardView_.get(); }
    // The focused input's accessory bar while it is shown above the keyboard.
    View* inputAccessoryView() const { return accessory_.get(); }
    // The focused input's caret, in window coordinates.
    std::optional<Rect> textInputCaretRect() const;
    // Scrolls the scroll views around the focused input, innermost first, so
    // that the input shows above the keyboard and its bar, as far as they can
    // scroll. Runs when the input takes the focus, as it types and when one of
    // those scroll views changes size.
    void scrollFirstResponderToVisible();

    InterfaceOrientation interfaceOrientation() const { return orientation_; }
    void setInterfaceOrientation(InterfaceOrientation orientation);
    // Follows the device's orientation when the screen in charge allows it.
    void rotateToDeviceOrientation();
    // Called after the window changed its size (the host resizes with it).
    void setGeometryChangeHandler(std::function<void()> handler) { geometryChanged_ = std::move(handler); }

    // Where toasts show, in front of everything else; made with the first toast.
    View& toastLayer();

    StatusBarStyle statusBarStyle() const;
    bool isStatusBarHidden() const;
    void statusBarAppearanceChanged();

    void layoutSubviews() override;
    void didAddSubview(View* subview) override;

    // For controllers and recognizers.
    void presentationBegan(ViewController& controller, bool animated);
    void dismissalBegan(ViewController& controller, bool animated);
    void gestureStateChanged();

    // Alerts wait in line: one shows at a time, the next once it has gone.
    bool showsAlert() const;
    size_t pendingAlertCount() const { return pendingAlerts_.size(); }
    void enqueueAlert(ViewController& presenter, const std::shared_ptr<ViewController>& alert, bool animated,
                      std::function<void()> completion);
    void presentPendingAlerts();

private:
    class StatusBar;

    ViewController* controllerInChargeBelow(const ViewController* stop) const;
    void placeScreens();
    Rect presentedFrame(ViewController& controller) const;
    void processGestures();
    void finishGestures();
    void cancelViewTouches();
    void deliverToView(TouchPhase phase);
    View* statusBarView() const;

    std::shared_ptr<ViewController> root_;
    // Screens presented over the window, oldest first, by whichever screen
    // presented them (the root's chain or a screen inside it).
    std::vector<std::weak_ptr<ViewController>> presentations_;
    struct PendingAlert {
        std::weak_ptr<ViewController> presenter;
        std::shared_ptr<ViewController> alert;
        bool animated;
        std::function<void()> completion;
    };
    std::deque<PendingAlert> pendingAlerts_;
    bool presentingPending_ = false;
    bool visible_ = false;
    InterfaceOrientation orientation_ = InterfaceOrientation::portrait;
    std::function<void()> geometryChanged_;
    std::shared_ptr<View> statusBar_;
    std::shared_ptr<View> toastLayer_;

    // The touch sequence under way.
    std::shared_ptr<Touch> touch_;
    bool viewGetsTouch_ = false;
    bool viewBegan_ = false;
    // Where a touch outside the focused text input began.
    std::optional<Point> tapOutsideFrom_;
    double lastTapTime_ = -1;
    Point lastTapLocation_;
    int lastTapCount_ = 0;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::weak_ptr<GestureRecognizer> winner_;
    bool processing_ = false;
    bool delivering_ = false;
    bool reprocess_ = false;

    void typeOnScreenKey(const QString& text, int special);
    // The keyboard with the accessory bar on top of it.
    Rect keyboardFrame(bool withAccessory) const;
    void placeKeyboard();
    bool isPartOfKeyboard(const View* view) const;
    std::shared_ptr<View> firstResponder_;
    std::shared_ptr<View> keyboardView_;
    std::shared_ptr<View> accessory_;
    bool keyboardVisible_ = false;
};

} // namespace platform
