#pragma once

#include "Platform/UI/InterfaceOrientation.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/Responder.h"
#include "Platform/UI/View.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class NavigationController;
class Window;

enum class ModalPresentationStyle {
    fullScreen,     // covers the window; the screen below disappears
    overFullScreen, // covers the window; the screen below stays (alerts)
    formSheet,      // a centred sheet on tablets, full screen on phones
    popover,        // anchored at a source view on tablets, full screen on phones
};

// Where a popover points on a tablet. Weak: the anchor may go while the popover is up.
struct PopoverAnchor {
    std::weak_ptr<View> sourceView;
    std::optional<Rect> sourceRect; // in sourceView's coordinates; its bounds when absent
};

// Owns one screen's view tree and hears about its life cycle: loaded once, then
// will/did appear and will/did disappear as containers and presentations show
// and hide it, and a layout notice after each layout pass of its view.
class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The root view, loaded on first use.
    std::shared_ptr<View> view();
    View* viewIfLoaded() const { return view_.get(); }
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded();
    // Replaces the root view (from loadView, typically).
    void setView(std::shared_ptr<View> view);

    // Makes the root view; the default is a plain view as large as the screen.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    // Around each layout pass of the root view.
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    const QString& title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }

    // Containment.
    ViewController* parent() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    void addChild(const std::shared_ptr<ViewController>& child);
    void removeFromParent();
    virtual void willMoveToParent(ViewController* parent) {}
    virtual void didMoveToParent(ViewController* parent) {}
    // The nearest navigation controller above (or this one).
    NavigationController* navigationController() const;

    // Modal presentation. Presenting while this screen already presents another
    // is refused with a warning, as is presenting a screen that is shown elsewhere.
    // An alert is never refused: it waits until the alerts before it have gone,
    // and over another screen this one presents, it shows on top of that.
    // Completions run once the move is over, for a waiting alert once it shows.
    void present(const std::shared_ptr<ViewController>& controller, bool animated,
                 std::function<void()> completion = {});
    // Whether the screen is an alert, which waits for its turn in the window.
    virtual bool isAlert() const { return false; }
    // Dismisses what this screen presents, or, when it presents nothing, this
    // screen itself from its presenter.
    void dismiss(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return presented_.get(); }
    ViewController* presentingViewController() const { return presenting_; }
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
    PopoverAnchor& popoverPresentationController() { return popover_; }
    const PopoverAnchor& popoverPresentationController() const { return popover_; }

    // What the screen wants of the interface.
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::defaultStyle; }
    virtual bool prefersStatusBarHidden() const { return false; }
    // A container whose child decides the status bar names it here.
    virtual ViewController* childForStatusBarAppearance() const { return nullptr; }
    // Asks the window to look at the status-bar wishes again.
    void setNeedsStatusBarAppearanceUpdate();
    virtual bool shouldAutorotate() const { return true; }
    // All but upside down on phones, all on tablets.
    virtual unsigned supportedInterfaceOrientations() const;
    // Turns the interface of every window to the device's orientation where the
    // screens in charge allow it.
    static void attemptRotationToDeviceOrientation();

    // When on, the first subview of the root view, if it is a scroll view, has
    // its content insets grown by as much as it reaches under the status bar and
    // the bottom's unsafe edge, so content starts below the status bar.
    bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
    void setAutomaticallyAdjustsScrollViewInsets(bool adjusts) { adjustsInsets_ = adjusts; }

    // Whether the screen is between viewDidAppear and viewWillDisappear.
    bool isVisible() const { return appearance_ == Appearance::appeared; }
    // The window its view is in, if any.
    Window* window() const;

    // The responder after the controller: its view's superview.
    Responder* nextResponder() const override;

    // Appearance is driven by containers; they call these around a move and the
    // children that are shown with this screen hear about it too.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // The size a popover or form sheet of this screen takes on a tablet; a zero
    // size leaves it to the presentation.
    Size preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(const Size& size) { preferredContentSize_ = size; }

protected:
    // Between viewWillAppear and viewWillDisappear.
    bool isAppearingOrVisible() const { return appearance_ == Appearance::appearing || appearance_ == Appearance::appeared; }
    // The children whose appearance follows this screen's: those whose views are
    // inside this screen's view.
    virtual std::vector<ViewController*> childrenForAppearance() const;
    // Whether the appearance of a newly added child follows its parent's by itself.
    virtual bool forwardsAppearanceToNewChildren() const { return true; }

private:
    friend class Window;
    enum class Appearance { disappeared, appearing, appeared, disappearing };

    // Hears the root view's layout passes: hands the safe area on to the
    // children's views first, then tells the controller; and again once the
    // controller has placed them, as it may have moved or resized them.
    class LayoutRelay : public ViewLayoutDelegate {
    public:
        explicit LayoutRelay(ViewController& owner) : owner_(owner) {}
        void viewWillLayoutSubviews() override;
        void viewDidLayoutSubviews() override;

    private:
        ViewController& owner_;
    };
    void shareSafeAreaWithChildren();
    void adjustScrollViewInsets();
    void presentNow(const std::shared_ptr<ViewController>& controller, bool animated, std::function<void()> completion);

    // The screen whose view a full-screen presentation hid; shown again on dismissal.
    std::weak_ptr<ViewController> covered_;

    std::shared_ptr<View> view_;
    QString title_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::fullScreen;
    PopoverAnchor popover_;
    Size preferredContentSize_;
    bool adjustsInsets_ = true;
    // What the automatic adjustment added to the scroll view's insets.
    EdgeInsets insetsAdded_;
    Appearance appearance_ = Appearance::disappeared;
    bool animatedTransition_ = false;
    LayoutRelay layoutRelay_{*this};
    bool loading_ = false;
};

} // namespace platform
