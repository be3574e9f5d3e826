/*
 * Tests TextFieldElementView in two fixtures. The first builds a field inside a container through
 * ElementFactory, shows it in an offscreen ElementViewHost and drives it with simulated taps and
 * keys. It checks the initial text from the variable reference, the entry text and reference the
 * field offers, its ActionManager subscription while on screen, the numeric format, and the Done
 * bar above the on-screen keyboard. The second launches the whole application into a real window,
 * sends Qt mouse and key events to the window host, and grabs the screen to check what is drawn.
 * Both fixtures reset the variable manager around each test.
 */
#include "Views/Element/TextFieldElementView.h"

#include "Constants/Constants.h"
#include "Factories/ElementFactory.h"
#include "Managers/ActionManager.h"
#include "Managers/VariableManager.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/KeyboardView.h"
#include "support/ElementViewHost.h"
#include "support/RealWindow.h"
#include "support/TestHome.h"
#include "support/TouchDriver.h"
#include "support/XTestInput.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

using namespace player;

namespace {

// An empty optional gives a field with no reference at all.
std::shared_ptr<TextFieldElement> field(std::optional<QString> reference,
                                        TextFieldElementFormat format = TextFieldElementFormat::normal)
{
    auto e = testsupport::element<TextFieldElement>();
    e->reference = std::move(reference);
    e->format = format;
    return e;
}

class TextFieldElementViewTest : public ::testing::Test {
protected:
    void SetUp() override { VariableManager::sharedInstance().resetForTesting(); }
    void TearDown() override { VariableManager::sharedInstance().resetForTesting(); }

    // Shown inside a container, the way fields appear on a screen; returns that container's only
    // child.
    std::shared_ptr<TextFieldElementView> show(const std::shared_ptr<TextFieldElement>& e)
    {
        auto column = std::static_pointer_cast<ContainerElementView>(
            ElementFactory::elementView(testsupport::container({e})));
        host.show(column);
        return std::static_pointer_cast<TextFieldElementView>(column->childViews()[0]);
    }
    // Each character goes out as a key with code 0 and the character as its text, so only the text
    // counts.
    void type(const QString& text)
    {
        for (QChar c : text)
            host.window.sendKey(0, Qt::NoModifier, QString(c));
    }

    testsupport::TestHome home;
    testsupport::ElementViewHost host{300};
};

} // namespace

TEST_F(TextFieldElementViewTest, ShowsTheVariableOffersTheTypedTextAndRestoresOnSet)
{
    VariableManager::sharedInstance().put("var.q", "stored");
    auto view = show(field("var.q"));
    // A field row is 32 points high.
    EXPECT_EQ(host.frameOf(*view).height(), 32);
    EXPECT_EQ(view->textField().text(), "stored");

    testsupport::TouchDriver(host.window).tap(testsupport::TouchDriver::centerOf(*view));
    ASSERT_TRUE(view->textField().isFirstResponder());
    type("!x");
    EXPECT_EQ(view->entryText(), "stored!x");
    EXPECT_EQ(view->entryReference(), "var.q");
    EXPECT_EQ(VariableManager::sharedInstance().getString("var.q"), "stored") << "typing sets no variable";

    // While on screen it is offered to text messages and submitted forms, in that order.
    auto subscribed = ActionManager::sharedInstance().subscribers({ActionType::sms, ActionType::submit});
    ASSERT_EQ(subscribed.size(), 2u);
    EXPECT_EQ(subscribed[0].get(), static_cast<Actionable*>(view.get()));

    // setAction reloads from the variable, discarding the typed "!x".
    platform::NotificationCenter::defaultCenter().post(Constants::Notifications::setAction);
    EXPECT_EQ(view->textField().text(), "stored");

    view->removeFromSuperview();
    EXPECT_TRUE(ActionManager::sharedInstance().subscribers({ActionType::sms, ActionType::submit}).empty());
}

TEST_F(TextFieldElementViewTest, ReferencesOutsideTheStoresStartEmptyAndNeverReload)
{
    VariableManager::sharedInstance().put("var.q", "stored");
    // "q" has no store prefix and the empty optional has no reference. Both start empty and keep
    // typed text through setAction, and entryReference passes the reference through unchanged.
    for (const std::optional<QString>& reference : {std::optional<QString>("q"), std::optional<QString>()}) {
        auto view = show(field(reference));
        EXPECT_EQ(view->textField().text().value_or(""), "");
        view->textField().setText("typed");
        platform::NotificationCenter::defaultCenter().post(Constants::Notifications::setAction);
        EXPECT_EQ(view->textField().text(), "typed");
        EXPECT_EQ(view->entryReference(), reference);
    }
}

TEST_F(TextFieldElementViewTest, NumericFormatTypesDigitsOnly)
{
    const struct {
        TextFieldElementFormat format;
        platform::KeyboardType keyboard;
        const char* typed;
    } cases[] = {{TextFieldElementFormat::numeric, platform::KeyboardType::numberPad, "12"},
                 {TextFieldElementFormat::normal, platform::KeyboardType::standard, "1a2"}};
    // The numeric format gets the number pad and drops the letter, while the normal format keeps
    // all three characters.
    for (const auto& c : cases) {
        auto view = show(field("var.n", c.format));
        EXPECT_EQ(view->textField().keyboardType(), c.keyboard);
        ASSERT_TRUE(view->textField().becomeFirstResponder());
        type("1a2");
        EXPECT_EQ(view->textField().text(), c.typed);
        // Ends editing before the next case builds its own field.
        view->done();
    }
}

TEST_F(TextFieldElementViewTest, TheDoneBarRidesOnTheKeyboardAndDoneAndReturnEndEditing)
{
    auto view = show(field("var.q"));
    QRectF announced;
    // Records the keyboard's end frame at the moment it is announced, to compare it with the
    // laid-out bar below.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, platform::Keyboard::willShowNotification, platform::ObserverQueue::posting,
        [&](const platform::Notification& n) { announced = n.userInfo.value(platform::Keyboard::frameEndUserInfoKey).toRectF(); });
    testsupport::TouchDriver finger(host.window);
    finger.tap(testsupport::TouchDriver::centerOf(*view));
    // Removed straight away because the handler captures a local.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_TRUE(view->textField().isFirstResponder());
    type("abc");

    // The bar spans the window right on top of the keys, and the screen is
    // told to make room for both.
    host.window.layoutIfNeeded();
    platform::View* bar = host.window.inputAccessoryView();
    ASSERT_TRUE(bar && bar == view->textField().inputAccessoryView().get());
    ASSERT_EQ(bar->window(), &host.window);
    const platform::Rect keys = host.window.keyboardView()->frame();
    EXPECT_EQ(bar->frame().maxY(), keys.minY());
    EXPECT_EQ(bar->frame().width(), host.window.bounds().width());
    // The announced frame starts at the bar's top and is as tall as the keys plus the bar.
    EXPECT_EQ(announced, QRectF(0, bar->frame().minY(), keys.width(), keys.height() + bar->frame().height()));

    // A tap on Done (at the bar's right) ends editing and keeps the text.
    finger.advance(1);
    // A point 30 from the bar's right edge at mid height, converted to window coordinates.
    finger.tap(bar->convertPointTo(platform::Point(bar->bounds().width() - 30, bar->bounds().height() / 2), nullptr));
    EXPECT_FALSE(view->textField().isFirstResponder());
    EXPECT_FALSE(host.window.isKeyboardVisible());
    EXPECT_EQ(bar->window(), nullptr);
    EXPECT_EQ(view->textField().text(), "abc");

    ASSERT_TRUE(view->textField().becomeFirstResponder());
    // Return also ends editing and hides the keyboard without changing the text.
    host.window.sendKey(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_FALSE(host.window.isKeyboardVisible());
    EXPECT_EQ(view->textField().text(), "abc");
}

TEST_F(TextFieldElementViewTest, ANumericFieldFilledFromTheNumberPadHoldsTheNumber)
{
    auto view = show(field("var.n", TextFieldElementFormat::numeric));
    testsupport::TouchDriver finger(host.window);
    finger.tap(testsupport::TouchDriver::centerOf(*view));
    ASSERT_TRUE(view->textField().isFirstResponder());
    // The numeric format brings up the number pad view, with its keys listed below.
    auto* pad = dynamic_cast<platform::KeyboardView*>(host.window.keyboardView());
    ASSERT_TRUE(pad);
    host.window.layoutIfNeeded();
    QStringList labels;
    for (const auto& k : pad->keys())
        labels << k.text;
    // Digits and backspace; a whole number has no separator.
    EXPECT_EQ(labels, QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "⌫"}));
    ASSERT_TRUE(host.window.inputAccessoryView()) << "the number pad has no return key: Done ends editing";

    // Tapping 4, 2, backspace, 7, 0 gives "4", "42", "4", "47" and then "470".
    for (const QString key : {"4", "2", "⌫", "7", "0"})
        for (const auto& k : pad->keys())
            if (k.text == key) {
                finger.advance(1);
                finger.tap(pad->convertPointTo(k.frame.center(), nullptr));
            }
    EXPECT_EQ(view->entryText(), "470");
    // Letters from the desktop's keys are refused as well.
    type("x");
    EXPECT_EQ(view->entryText(), "470");
}

namespace {

// The field in the app's desktop window on a real X display (xvfb), fed real
// key and mouse events, checked on a grab of the whole screen. Off X it skips;
// ctest runs it under scripts/with-xvfb.
class TextFieldOnScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The screen grabs and window activation need the xcb platform, so the test is skipped on
        // any other one.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display";
        VariableManager::sharedInstance().resetForTesting();
        platform::Device::current().resetForTesting();
        app = std::make_unique<platform::Application>(std::make_shared<platform::ApplicationDelegate>());
        // The application runs from this test's own home directory.
        ASSERT_TRUE(app->configure({"player", "--home", home.homePath()}));
        app->launch();
        auto screen = std::make_shared<platform::ViewController>();
        screen->setView(std::make_shared<platform::View>());
        screen->view()->setBackgroundColor(platform::Color(0.9, 0.9, 0.9, 1));
        app->window()->setRootViewController(screen);
        // Child 0 is a text field for var.a and child 1 is a numeric field for var.n.
        column = ElementFactory::elementView(testsupport::container({field("var.a"), field("var.n", TextFieldElementFormat::numeric)}));
        screen->view()->addSubview(column);
        column->makeConstraints([](platform::ConstraintMaker& make) {
            make.top().equalToSuperview().offset(80);
            make.left().right().equalToSuperview();
        });
        // An empty handle means the window could not be shown, so the test stops here.
        host = testsupport::showAppWindow(*app);
        ASSERT_TRUE(host);
    }
    void TearDown() override
    {
        // Teardown runs in reverse of setup: the window's handler and host first, then the column,
        // then the application.
        if (app)
            app->window()->setUpdateRequestHandler(nullptr);
        host.reset();
        // Leaving the window unsubscribes the fields from the dispatcher.
        if (column)
            column->removeFromSuperview();
        column.reset();
        app.reset();
        platform::Device::current().resetForTesting();
        VariableManager::sharedInstance().resetForTesting();
    }
    // Index 0 is the text field and index 1 the numeric one, in the order SetUp built them.
    TextFieldElementView& fieldView(int index) const
    {
        return static_cast<TextFieldElementView&>(*static_cast<ContainerElementView&>(*column).childViews()[size_t(index)]);
    }
    // Converts to window coordinates and then scales to host pixels; the point (10, 5) at scale 2
    // becomes (20, 10).
    QPoint onHost(const platform::View& view, const platform::Point& p) const
    {
        const platform::Point w = view.convertPointTo(p, nullptr);
        return QPoint(qRound(w.x * host->displayScale()), qRound(w.y * host->displayScale()));
    }
    // A press with the left button held, then a release with no buttons held. Timestamps rise by
    // 1000 per event from clock, starting at 1001000 and 1002000.
    void click(const QPoint& at)
    {
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, host->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            e.setTimestamp(++clock * 1000);
            QApplication::sendEvent(host.get(), &e);
        }
    }
    // Sends only the press, which is enough for the field to take the text.
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent e(QEvent::KeyPress, k, modifiers, text);
        QApplication::sendEvent(host.get(), &e);
    }
    // The screen once it shows what the predicate looks for at a point of a view.
    QImage grabUntil(const platform::View& view, const platform::Point& p, const std::function<bool(QColor)>& shows)
    {
        QImage shot;
        const QPoint at = host->mapToGlobal(onHost(view, p));
        // Grabs the whole screen until the pixel passes the predicate. The result is ignored, so
        // on timeout the last grab is returned and callers check the pixel again.
        platform::runMainLoopUntil([&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return shows(shot.pixelColor(at));
        });
        // When the variable is set, the grab is saved under the test's name.
        if (const QByteArray dir = qgetenv("PLAYER_SCREENSHOT_DIR"); !dir.isEmpty())
            shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".png"));
        return shot;
    }

    testsupport::TestHome home;
    std::unique_ptr<platform::Application> app;
    std::shared_ptr<platform::View> column;
    std::unique_ptr<platform::WindowHost> host;
    int clock = 1000;
};

// Sums the channel differences: (10, 120, 250) against (0, 122, 255) gives 10 + 2 + 5 = 17, which
// counts as near.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 30;
}

} // namespace

TEST_F(TextFieldOnScreenTest, KeysEditAtTheCaretAndTheSelectionShows)
{
    auto& view = fieldView(0);
    click(onHost(view, view.bounds().center()));
    ASSERT_TRUE(view.textField().isFirstResponder());
    // "Harbour", then three Lefts put the caret before "our" and x makes "Harbxour". End and "
    // town" give "Harbxour town", and Ctrl+Shift+Left selects the last word, "town".
    for (QChar c : QStringLiteral("Harbour"))
        key(0, Qt::NoModifier, QString(c));
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Left);
    key(Qt::Key_X, Qt::NoModifier, "x");
    key(Qt::Key_End);
    for (QChar c : QStringLiteral(" town"))
        key(0, Qt::NoModifier, QString(c));
    key(Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(view.textField().text(), "Harbxour town");
    EXPECT_EQ(view.textField().selectedText(), "town");
    EXPECT_EQ(platform::Device::current().orientation(), platform::DeviceOrientation::portrait);

    // The selection is tinted behind its letters; the caret stands at its start.
    const platform::Rect selection = view.textField().selectionRect();
    // Above the letters, a light blue over the field's white.
    const platform::Point inSelection(selection.midX(), selection.y() + 1);
    // Light blue: red above 150 and blue more than 40 above red.
    auto tinted = [](QColor c) { return c.red() > 150 && c.blue() - c.red() > 40; };
    const QImage shot = grabUntil(view.textField(), inSelection, tinted);
    EXPECT_TRUE(tinted(shot.pixelColor(host->mapToGlobal(onHost(view.textField(), inSelection)))));
    const platform::Rect caret = view.textField().caretRect();
    // Waits for the blinking caret to be shown before grabbing it.
    platform::runMainLoopUntil([&] { return view.textField().isCaretShown(); });
    const QImage withCaret = grabUntil(view.textField(), caret.center(), [](QColor c) { return near(c, QColor(0, 122, 255)); });
    EXPECT_TRUE(near(withCaret.pixelColor(host->mapToGlobal(onHost(view.textField(), caret.center()))), QColor(0, 122, 255)));
}

TEST_F(TextFieldOnScreenTest, ANumberPadWithItsDoneBar)
{
    auto& view = fieldView(1);
    click(onHost(view, view.bounds().center()));
    ASSERT_TRUE(view.textField().isFirstResponder());
    platform::Window& window = *app->window();
    window.layoutIfNeeded();
    auto* pad = dynamic_cast<platform::KeyboardView*>(window.keyboardView());
    ASSERT_TRUE(pad && window.inputAccessoryView());
    // Two digits clicked on the pad, then 7 and a from the hardware keys; the letter is refused,
    // leaving "427".
    for (const QString digit : {"4", "2"})
        for (const auto& k : pad->keys())
            if (k.text == digit)
                click(onHost(*pad, k.frame.center()));
    key(Qt::Key_7, Qt::NoModifier, "7");
    key(Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_EQ(view.entryText(), "427");

    // The bar is dark across the window, right above the keys.
    platform::View& bar = *window.inputAccessoryView();
    // A point 10 from the bar's left edge at mid height must be dark.
    const QImage shot = grabUntil(bar, {10, bar.bounds().height() / 2}, [](QColor c) { return c.lightness() < 40; });
    EXPECT_LT(shot.pixelColor(host->mapToGlobal(onHost(bar, {10, bar.bounds().height() / 2}))).lightness(), 40);
    const auto& zero = *std::find_if(pad->keys().begin(), pad->keys().end(), [](const auto& k) { return k.text == "0"; });
    // Just inside the zero key's left edge, which must be light.
    EXPECT_GT(shot.pixelColor(host->mapToGlobal(onHost(*pad, {zero.frame.x() + 4, zero.frame.midY()}))).lightness(), 200)
        << "a white key";

    // Done, pressed with the mouse, ends editing.
    click(onHost(bar, {bar.bounds().width() - 30, bar.bounds().height() / 2}));
    EXPECT_FALSE(window.isKeyboardVisible());
    EXPECT_EQ(view.entryText(), "427");
}

TEST_F(TextFieldOnScreenTest, ADeadKeyComposesAnAccentedLetter)
{
    // Sends key presses through the X server rather than as Qt events, so the display's own key
    // handling processes the dead key.
    testsupport::XTestInput keyboard;
    ASSERT_TRUE(keyboard.usable());
    // The window must be active before it receives keys from the X server.
    host->activateWindow();
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return host->isActiveWindow(); }));
    auto& view = fieldView(0);
    click(onHost(view, view.bounds().center()));
    ASSERT_TRUE(view.textField().isFirstResponder());
    const unsigned long deadAcute = 0xfe51, e = 0x65, keyA = 0x61;
    keyboard.press(keyA);
    keyboard.press(deadAcute);
    keyboard.press(e);
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return view.textField().text() == QString::fromUtf8("a\xC3\xA9"); }))
        << view.textField().text().value_or("(none)").toStdString();
}
