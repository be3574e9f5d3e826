/*
 * Exercises the desktop Window as a touch and keyboard host. It covers hit testing and handing
 * touches up the view tree, tap, double-tap, pan and long-press recognizers with their failure
 * requirements and delegates, focus and the on-screen keyboard, key routing to key inputs, the
 * status bar, and teardown. The fixture puts a full-window root view under a view controller in a
 * key, visible window. It resets Device before and after each test so orientation changes do not
 * leak. TouchLog views append to the fixture's log, and take() drains that log so each check sees
 * only the latest gesture. TouchDriver synthesizes taps and drags, while sendTouch and sendKey
 * feed single events directly.
 */
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/KeyInput.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/KeyboardView.h"
#include "Platform/UI/LongPressGestureRecognizer.h"
#include "Platform/UI/PanGestureRecognizer.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TapGestureRecognizer.h"
#include "Platform/UI/TextInput.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "support/GeometryPrinters.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>

using namespace platform;
using testsupport::TouchDriver;

namespace {

using Log = std::vector<std::string>;

// Records the touches it gets; passes them on up the tree when asked to.
class TouchLog : public View {
public:
    // By default the view swallows its touches; with forward set it also calls View's handler,
    // which passes them to the superview.
    TouchLog(const Rect& frame, std::string name, Log& log, bool forward = false)
        : View(frame), name_(std::move(name)), log_(log), forward_(forward)
    {
    }
    void touchesBegan(const TouchSet& t, Event* e) override
    {
        if (note("began", t))
            View::touchesBegan(t, e);
    }
    void touchesMoved(const TouchSet& t, Event* e) override
    {
        if (note("moved", t))
            View::touchesMoved(t, e);
    }
    void touchesEnded(const TouchSet& t, Event* e) override
    {
        if (note("ended", t))
            View::touchesEnded(t, e);
    }
    void touchesCancelled(const TouchSet& t, Event* e) override
    {
        if (note("cancelled", t))
            View::touchesCancelled(t, e);
    }
    Point lastLocation;

private:
    // True when the touch goes on up the tree.
    bool note(const char* what, const TouchSet& t)
    {
        log_.push_back(name_ + "." + what);
        // Dereferences the first touch, so the set must not be empty; the location is in this
        // view's own coordinates.
        lastLocation = (*t.begin())->locationInView(this);
        return forward_;
    }
    std::string name_;
    Log& log_;
    bool forward_;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resetting here and in TearDown keeps an orientation set by one test out of the others.
        Device::current().resetForTesting();
        root = std::make_shared<View>(Rect(0, 0, 375, 667));
        auto controller = std::make_shared<ViewController>();
        controller->setView(root);
        // The controller is kept for tests that present a screen over it.
        this->controller = controller;
        window.setRootViewController(controller);
        window.makeKeyAndVisible();
    }
    void TearDown() override { Device::current().resetForTesting(); }
    // Swapping with an empty vector leaves the log cleared for the next gesture.
    Log take()
    {
        Log out;
        out.swap(log);
        return out;
    }

    Log log;
    Window window;
    std::shared_ptr<ViewController> controller;
    std::shared_ptr<View> root;
};

} // namespace

TEST_F(WindowTest, TouchesGoToTheFrontmostViewHitAndOnUpTheTreeByDefault)
{
    auto outer = std::make_shared<TouchLog>(Rect(10, 10, 200, 200), "outer", log);
    // Inner sits at (30, 40) in the window, since outer starts at (10, 10), so a tap at (40, 50)
    // is (10, 10) inside it.
    auto inner = std::make_shared<TouchLog>(Rect(20, 30, 50, 50), "inner", log, true);
    auto plain = std::make_shared<View>(Rect(100, 100, 50, 50));
    // Added last, this view is frontmost and covers all of outer, but being hidden it is never
    // hit.
    auto hidden = std::make_shared<TouchLog>(Rect(0, 0, 200, 200), "hidden", log);
    hidden->setHidden(true);
    root->addSubview(outer);
    outer->addSubview(inner);
    outer->addSubview(plain);
    outer->addSubview(hidden);

    TouchDriver finger(window);
    finger.tap({40, 50});
    // The inner view hands each touch on to its superview after noting it.
    EXPECT_EQ(take(), (Log{"inner.began", "outer.began", "inner.ended", "outer.ended"}));
    EXPECT_EQ(inner->lastLocation, Point(10, 10));
    // A plain view passes its touches to its superview.
    finger.tap({115, 115});
    // Plain is not a TouchLog, so nothing is noted for it. Outer receives the touch at 115 − 10 =
    // 105 on each axis.
    EXPECT_EQ(take(), (Log{"outer.began", "outer.ended"}));
    EXPECT_EQ(outer->lastLocation, Point(105, 105));
    // A view that takes no touches lets them through to what is behind it.
    plain->setUserInteractionEnabled(false);
    inner->setUserInteractionEnabled(false);
    finger.tap({40, 50});
    EXPECT_EQ(take(), (Log{"outer.began", "outer.ended"}));
}

TEST_F(WindowTest, TapRecognizerWinsAndCancelsTheViewsTouch)
{
    auto target = std::make_shared<TouchLog>(Rect(0, 0, 100, 100), "v", log);
    root->addSubview(target);
    int taps = 0;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == GestureRecognizerState::ended)
            ++taps;
    });
    target->addGestureRecognizer(tap);
    EXPECT_EQ(tap->view(), target.get());

    TouchDriver finger(window);
    finger.tap({50, 50});
    EXPECT_EQ(taps, 1);
    // By default a recognized tap cancels the view's touch, so the view never sees the end.
    EXPECT_EQ(take(), (Log{"v.began", "v.cancelled"}));

    // A finger that wanders is no tap; the view keeps the whole touch.
    finger.drag({10, 10}, {60, 10}, 0.2, 4);
    EXPECT_EQ(taps, 1);
    // The drag's four steps give four moved entries.
    EXPECT_EQ(take(), (Log{"v.began", "v.moved", "v.moved", "v.moved", "v.moved", "v.ended"}));

    // Without cancelling, the view sees the end as well.
    tap->setCancelsTouchesInView(false);
    finger.tap({50, 50});
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(take(), (Log{"v.began", "v.ended"}));
}

TEST_F(WindowTest, SingleTapWaitsForTheDoubleTapToFail)
{
    auto target = std::make_shared<View>(Rect(0, 0, 200, 200));
    root->addSubview(target);
    Log gestures;
    auto single = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { gestures.push_back("single"); });
    auto dbl = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { gestures.push_back("double"); });
    dbl->setNumberOfTapsRequired(2);
    // The single tap waits until the double tap has failed.
    single->requireGestureRecognizerToFail(dbl);
    target->addGestureRecognizer(single);
    target->addGestureRecognizer(dbl);

    TouchDriver finger(window);
    finger.tap({50, 50});
    // Right after the tap nothing has fired, because the double tap could still see a second tap.
    EXPECT_TRUE(gestures.empty());
    // Runs the loop until the double tap's wait runs out and the single tap is delivered.
    ASSERT_TRUE(runMainLoopUntil([&] { return !gestures.empty(); }));
    EXPECT_EQ(gestures, (Log{"single"}));

    gestures.clear();
    finger.tap({50, 50});
    // A second tap two points away still counts toward the double tap.
    finger.tap({52, 50});
    EXPECT_EQ(gestures, (Log{"double"}));
    // Nothing comes late: the single tap failed with the double one's success.
    runMainLoopUntil([] { return false; }, TapGestureRecognizer::maximumTapInterval + 100);
    EXPECT_EQ(gestures, (Log{"double"}));
}

TEST_F(WindowTest, ARecognizerStillWaitingLeavesTheNextTapToTheViewHit)
{
    // The parent's single and double taps may both recognize; after one tap the
    // double tap waits for a second while the next finger lands on the child.
    struct Together : GestureRecognizerDelegate {
        View* owner = nullptr;
        // Pairs are only allowed to recognize together when both recognizers sit on owner; the
        // child's recognizer is never paired with them.
        bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& a, GestureRecognizer& b) override
        {
            return a.view() == owner && b.view() == owner;
        }
    } together;
    auto parent = std::make_shared<View>(Rect(0, 0, 300, 300));
    // The child covers 200 to 250 of the parent, so (225, 225) hits it while (50, 50) hits only
    // the parent.
    auto child = std::make_shared<View>(Rect(200, 200, 50, 50));
    root->addSubview(parent);
    parent->addSubview(child);
    together.owner = parent.get();
    Log gestures;
    auto ended = [&gestures](const char* name) {
        return [&gestures, name](GestureRecognizer& g) {
            if (g.state() == GestureRecognizerState::ended)
                gestures.push_back(name);
        };
    };
    auto single = std::make_shared<TapGestureRecognizer>(ended("parent"));
    auto dbl = std::make_shared<TapGestureRecognizer>(ended("parent double"));
    dbl->setNumberOfTapsRequired(2);
    single->setDelegate(&together);
    dbl->setDelegate(&together);
    parent->addGestureRecognizer(single);
    parent->addGestureRecognizer(dbl);
    child->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(ended("child")));

    TouchDriver finger(window);
    finger.tap({50, 50});
    finger.advance(1);
    finger.tap({225, 225});
    // The parent's single tap ends at once because it may run alongside the still-waiting double
    // tap, and the second finger goes to the child's recognizer.
    EXPECT_EQ(gestures, (Log{"parent", "child"}));
    // The recognizers stay alive with the fixture's views, so they must drop their pointers to the
    // stack-owned delegate before it goes.
    single->setDelegate(nullptr);
    dbl->setDelegate(nullptr);
}

TEST_F(WindowTest, PanReportsTranslationAndVelocityAndAsksItsDelegate)
{
    auto target = std::make_shared<TouchLog>(Rect(0, 0, 375, 400), "v", log);
    root->addSubview(target);
    struct Gate : GestureRecognizerDelegate {
        bool allow = false;
        // While allow is false the pan never begins, and the view keeps the whole touch.
        bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return allow; }
    } gate;
    std::vector<GestureRecognizerState> states;
    Point translation, velocity;
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        states.push_back(p.state());
        translation = p.translationInView(target.get());
        velocity = p.velocityInView(target.get());
    });
    pan->setDelegate(&gate);
    target->addGestureRecognizer(pan);

    TouchDriver finger(window);
    finger.drag({100, 100}, {100, 300}, 0.5, 10);
    EXPECT_TRUE(states.empty());
    // Because the pan was refused, the touch ends normally instead of being cancelled.
    EXPECT_EQ(take().back(), "v.ended");

    gate.allow = true;
    finger.drag({100, 100}, {100, 300}, 0.5, 10);
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), GestureRecognizerState::began);
    EXPECT_EQ(states.back(), GestureRecognizerState::ended);
    // From where it left the dead zone (the first step of 20 points).
    EXPECT_DOUBLE_EQ(translation.y, 180);
    // The drag covers 200 points in 0.5 seconds, which is a velocity of 400 per second.
    EXPECT_NEAR(velocity.y, 400, 1);
    // Once the pan has begun, the view's touch is cancelled.
    EXPECT_EQ(take(), (Log{"v.began", "v.cancelled"}));
}

TEST_F(WindowTest, APanWaitingForAnOuterPanGetsTheDragItsDelegateTurnsDown)
{
    // The inner pan (a list's) waits for the outer one (a host's), which takes only upward drags.
    auto inner = std::make_shared<View>(Rect(0, 0, 375, 400));
    root->addSubview(inner);
    struct Upward : GestureRecognizerDelegate {
        bool gestureRecognizerShouldBegin(GestureRecognizer& g) override
        {
            // A negative y velocity means the finger is moving up.
            return static_cast<PanGestureRecognizer&>(g).velocityInView(nullptr).y < 0;
        }
    } upward;
    Log gestures;
    auto outer = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == GestureRecognizerState::began)
            gestures.push_back("outer");
    });
    outer->setDelegate(&upward);
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == GestureRecognizerState::began)
            gestures.push_back("inner");
    });
    // The inner pan may begin only after the outer pan has failed.
    pan->requireGestureRecognizerToFail(outer);
    inner->addGestureRecognizer(pan);
    // The outer pan sits on root and the inner one on a child of root, so both see every drag in
    // the inner view.
    root->addGestureRecognizer(outer);

    TouchDriver finger(window);
    // The upward drag lets the outer pan begin, which keeps the inner pan waiting. The downward
    // drag is refused by the outer pan's delegate, so it fails and the inner pan begins.
    finger.drag({100, 300}, {100, 100});
    finger.drag({100, 100}, {100, 300});
    EXPECT_EQ(gestures, (Log{"outer", "inner"}));
}

TEST_F(WindowTest, LongPressBeginsAfterItsDurationWhileTheFingerStays)
{
    auto target = std::make_shared<View>(Rect(0, 0, 200, 200));
    root->addSubview(target);
    std::vector<GestureRecognizerState> states;
    auto press = std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& g) { states.push_back(g.state()); });
    // A 0.1-second duration keeps the test short.
    press->setMinimumPressDuration(0.1);
    target->addGestureRecognizer(press);

    // Nothing begins on the touch itself; began only comes from a timer, so the main loop has to
    // run.
    window.sendTouch(TouchPhase::began, {50, 50});
    ASSERT_TRUE(runMainLoopUntil([&] { return !states.empty(); }));
    window.sendTouch(TouchPhase::ended, {50, 50});
    // Lifting the finger after began gives ended.
    EXPECT_EQ(states, (std::vector{GestureRecognizerState::began, GestureRecognizerState::ended}));

    // Lifted early: nothing.
    states.clear();
    window.sendTouch(TouchPhase::began, {50, 50});
    window.sendTouch(TouchPhase::ended, {50, 50});
    // Runs the loop well past the press duration, so a pending begin would have been delivered by
    // now.
    runMainLoopUntil([] { return false; }, 200);
    EXPECT_TRUE(states.empty());
}

namespace {
// The smallest TextInput possible: appends inserted text, and removes one character per backspace.
class Field : public View, public TextInput {
public:
    explicit Field(const Rect& r) : View(r) {}
    QString text;
    void insertText(const QString& t) override { text += t; }
    void deleteBackward() override { text.chop(1); }
};
} // namespace

TEST_F(WindowTest, TextInputTakesTheKeyboardAndTheKeys)
{
    auto field = std::make_shared<Field>(Rect(0, 0, 100, 30));
    auto other = std::make_shared<Field>(Rect(0, 40, 100, 30));
    auto plain = std::make_shared<View>(Rect(0, 80, 100, 30));
    root->addSubview(field);
    root->addSubview(other);
    root->addSubview(plain);
    std::vector<std::pair<QString, QRectF>> notes;
    // Records each notification's name and the keyboard's end frame.
    auto observe = [&](const Notification& n) {
        notes.push_back({n.name, n.userInfo.value(Keyboard::frameEndUserInfoKey).toRectF()});
    };
    NotificationCenter::defaultCenter().addObserver(this, Keyboard::willShowNotification, ObserverQueue::posting, observe);
    NotificationCenter::defaultCenter().addObserver(this, Keyboard::willHideNotification, ObserverQueue::posting, observe);

    // Plain is not a TextInput, so it cannot take the focus, and the key below finds nothing to
    // receive it.
    EXPECT_FALSE(window.makeFirstResponder(plain.get()));
    EXPECT_FALSE(window.sendKey(Qt::Key_A, Qt::NoModifier, "a"));
    ASSERT_TRUE(window.makeFirstResponder(field.get()));
    EXPECT_TRUE(window.sendKey(Qt::Key_H, Qt::NoModifier, "h"));
    window.sendKey(Qt::Key_I, Qt::NoModifier, "i");
    // The backspace removes the "i", which leaves "h".
    window.sendKey(Qt::Key_Backspace, Qt::NoModifier, "");
    EXPECT_EQ(field->text, "h");
    // The on-screen keyboard along the bottom types as well.
    auto* keyboard = dynamic_cast<KeyboardView*>(window.keyboardView());
    ASSERT_TRUE(keyboard && keyboard->window() == &window);
    window.layoutIfNeeded();
    // The keyboard is 216 tall along the bottom, so its top is at 667 − 216 = 451.
    EXPECT_EQ(keyboard->frame(), Rect(0, 667 - 216, 375, 216));
    // Lays out first so the key frames are current, then converts the key's centre to window
    // coordinates for the tap.
    auto tapKey = [&](const QString& text) {
        window.layoutIfNeeded();
        for (const auto& k : keyboard->keys())
            if (k.text == text) {
                TouchDriver(window).tap(keyboard->convertPointTo(k.frame.center(), nullptr));
                return;
            }
        ADD_FAILURE() << "no key " << text.toStdString();
    };
    // Shift affects only the next key, giving "Q" then "q". The space is added and then erased by
    // ⌫, so the result is "hQq".
    tapKey("⇧");
    tapKey("Q");
    tapKey("q");
    tapKey("space");
    tapKey("⌫");
    EXPECT_EQ(field->text, "hQq");
    // Moving the focus shows the keyboard again for the new input; a screen
    // presented over it takes it away.
    window.makeFirstResponder(other.get());
    controller->present(std::make_shared<ViewController>(), false);
    // The observers capture this test's locals, so they are removed before anything else can post
    // to them.
    NotificationCenter::defaultCenter().removeObserver(this);

    // There are three notes: showing for the first focus, showing again for the new input, and
    // hiding for the presented screen.
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].first, Keyboard::willShowNotification);
    EXPECT_EQ(notes[0].second, QRectF(0, 667 - 216, 375, 216));
    EXPECT_EQ(notes[1].first, Keyboard::willShowNotification);
    EXPECT_EQ(notes[2].first, Keyboard::willHideNotification);
    EXPECT_EQ(window.firstResponder(), nullptr);
    // Hiding also takes the keyboard view out of the view tree.
    EXPECT_EQ(keyboard->superview(), nullptr);
}

TEST_F(WindowTest, TheInputBeingEditedIsScrolledAboveTheKeyboard)
{
    // A long page filling the window, with an input far down it.
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 375, 667));
    scroll->setContentSize({375, 2000});
    auto field = std::make_shared<Field>(Rect(20, 1200, 300, 32));
    scroll->addSubview(field);
    root->addSubview(scroll);
    window.layoutIfNeeded();
    const double keyboardTop = 667 - 216;
    auto onWindow = [&] { return field->convertRectTo(field->bounds(), nullptr); };
    // The field is in sight only when it lies wholly between the window's top and the keyboard's
    // top.
    auto inSight = [&] { return onWindow().minY() >= 0 && onWindow().maxY() <= keyboardTop; };

    // Taking the focus brings it up from below the keyboard, no further than needed.
    ASSERT_TRUE(window.makeFirstResponder(field.get()));
    EXPECT_TRUE(inSight()) << ::testing::PrintToString(onWindow());
    // The field spans 1200 to 1232 in content, so the offset becomes 1232 − 451 = 781, which puts
    // its bottom exactly on the keyboard's top.
    EXPECT_DOUBLE_EQ(onWindow().maxY(), keyboardTop);

    // Scrolled away, typing brings it back, from above as from below.
    for (double away : {0.0, 1500.0}) {
        // An offset of 0 leaves the field at window y 1200, below the keyboard. An offset of 1500
        // puts it at −300, above the window.
        scroll->setContentOffset({0, away});
        ASSERT_FALSE(inSight());
        window.sendKey(Qt::Key_A, Qt::NoModifier, "a");
        EXPECT_TRUE(inSight()) << away << " " << ::testing::PrintToString(onWindow());
    }

    // A scroll view that shrinks while the input is edited keeps it in sight.
    scroll->setContentOffset({0, 800});
    // At offset 800 the field sits at 400 to 432, which is below the new 300-point height, so the
    // scroll view must move it back up.
    scroll->setFrame(Rect(0, 0, 375, 300));
    window.layoutIfNeeded();
    EXPECT_LE(onWindow().maxY(), 300) << ::testing::PrintToString(onWindow());
    EXPECT_GE(onWindow().minY(), 0) << ::testing::PrintToString(onWindow());

    // Without the focus nothing moves.
    window.resignFirstResponder();
    scroll->setContentOffset({0, 0});
    scroll->setFrame(Rect(0, 0, 375, 250));
    window.layoutIfNeeded();
    // Without a first responder the field stays off screen at 1200, and the offset is left alone.
    EXPECT_EQ(scroll->contentOffset(), Point(0, 0));
}

TEST_F(WindowTest, TextInputLeavingTheWindowGivesUpTheKeyboard)
{
    // The input sits in a container that leaves the window (its screen closes).
    auto holder = std::make_shared<View>(Rect(0, 0, 200, 100));
    auto field = std::make_shared<Field>(Rect(0, 0, 100, 30));
    holder->addSubview(field);
    root->addSubview(holder);
    ASSERT_TRUE(window.makeFirstResponder(field.get()));
    int hides = 0;
    NotificationCenter::defaultCenter().addObserver(this, Keyboard::willHideNotification, ObserverQueue::posting,
                                                    [&](const Notification&) { ++hides; });
    // Taking the holder out of the window takes the field with it. The window then drops the focus
    // and hides the keyboard exactly once.
    holder->removeFromSuperview();
    NotificationCenter::defaultCenter().removeObserver(this);

    EXPECT_EQ(window.firstResponder(), nullptr);
    EXPECT_FALSE(window.isKeyboardVisible());
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(window.sendKey(Qt::Key_A, Qt::NoModifier, "a"));
    EXPECT_EQ(field->text, "");
}

namespace {
// Takes the arrow keys only, and notes them under its name.
class Turner : public View, public KeyInput {
public:
    Turner(const Rect& r, std::string name, Log& log) : View(r), name_(std::move(name)), log_(log) {}
    bool keyPressed(int key, Qt::KeyboardModifiers) override
    {
        // A declined key is reported as not taken; it is not offered to the key inputs behind.
        if (key != Qt::Key_Left && key != Qt::Key_Right)
            return false;
        log_.push_back(name_);
        return true;
    }

private:
    std::string name_;
    Log& log_;
};
} // namespace

TEST_F(WindowTest, KeysWithoutATextInputGoToTheFrontmostKeyInputOfTheScreenOnTop)
{
    auto back = std::make_shared<Turner>(Rect(0, 0, 100, 100), "back", log);
    auto front = std::make_shared<Turner>(Rect(0, 0, 100, 100), "front", log);
    root->addSubview(back);
    root->addSubview(front);
    auto field = std::make_shared<Field>(Rect(0, 200, 100, 30));
    root->addSubview(field);

    // Front was added after back, so it is the frontmost key input and takes the arrow.
    EXPECT_TRUE(window.sendKey(Qt::Key_Left, Qt::NoModifier, ""));
    // A key the front one declines goes nowhere else; a hidden one takes none.
    EXPECT_FALSE(window.sendKey(Qt::Key_A, Qt::NoModifier, "a"));
    front->setHidden(true);
    // The hidden front is skipped, so back takes the right arrow.
    window.sendKey(Qt::Key_Right, Qt::NoModifier, "");
    EXPECT_EQ(take(), (Log{"front", "back"}));

    // A focused text input keeps the keys.
    ASSERT_TRUE(window.makeFirstResponder(field.get()));
    // While a text input has the focus, arrows are not given to the Turners at all.
    EXPECT_FALSE(window.sendKey(Qt::Key_Left, Qt::NoModifier, ""));
    window.resignFirstResponder();

    // A screen presented over this one keeps them from it.
    auto cover = std::make_shared<ViewController>();
    // The presented cover has no key input yet, so nothing takes the key.
    controller->present(cover, false);
    EXPECT_FALSE(window.sendKey(Qt::Key_Left, Qt::NoModifier, ""));
    cover->view()->addSubview(std::make_shared<Turner>(Rect(0, 0, 10, 10), "cover", log));
    EXPECT_TRUE(window.sendKey(Qt::Key_Left, Qt::NoModifier, ""));
    EXPECT_EQ(take(), (Log{"cover"}));
}

TEST_F(WindowTest, StatusBarFollowsTheScreenInChargeAndTheProfile)
{
    class Light : public ViewController {
    public:
        StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::lightContent; }
    };
    EXPECT_EQ(window.statusBarStyle(), StatusBarStyle::defaultStyle);
    // The style follows the preference of the controller now at the root.
    window.setRootViewController(std::make_shared<Light>());
    EXPECT_EQ(window.statusBarStyle(), StatusBarStyle::lightContent);
    EXPECT_FALSE(window.isStatusBarHidden());
    // A phone without a sensor housing hides the bar in landscape.
    Device::current().setOrientation(DeviceOrientation::landscapeRight);
    EXPECT_TRUE(window.isStatusBarHidden());
}

TEST(WindowTeardownTest, WindowGoingWithAPresentationAsksNobodyToRepaint)
{
    // The shell that repaints the window may already be gone when the window goes.
    int requests = 0;
    // A weak reference can tell whether the window's teardown freed the presented screen.
    std::weak_ptr<ViewController> modalLeft;
    auto window = std::make_unique<Window>();
    {
        auto root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        auto modal = std::make_shared<ViewController>();
        root->present(modal, false);
        modalLeft = modal;
    }
    // Installed after setup, so only update requests made during destruction are counted.
    window->setUpdateRequestHandler([&] { ++requests; });
    window.reset();
    EXPECT_EQ(requests, 0);
    // The modal had no owner left but the window, so it goes with it.
    EXPECT_TRUE(modalLeft.expired());
}
