/*
 * Checks WindowHost, the Qt widget that shows the launched Application's window and turns Qt input
 * into the app's own events. The fixture resets the device, launches an app with a plain delegate,
 * puts an empty ViewController at the root and wraps the app in a host. Tests send Qt events
 * straight to the host with QApplication::sendEvent, then read views, the device's orientation and
 * text fields. Host pixels are app points times displayScale. The last test shows the host on the
 * X server and reads window stacking through xwininfo.
 */
#include "Platform/Foundation/Device.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Controls/TextField.h"
#include "Platform/UI/FileChooser.h"
#include "Platform/UI/ViewController.h"
#include "Platform/Foundation/RunLoop.h"
#include "support/RealWindow.h"

#include <QApplication>
#include <QFileDialog>
#include <QProcess>
#include <QTest>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Records each touch phase with the first touch's position in the pad's own points.
class Pad : public View {
public:
    using View::View;
    std::vector<std::pair<std::string, Point>> touches;
    void touchesBegan(const TouchSet& t, Event*) override { note("began", t); }
    void touchesMoved(const TouchSet& t, Event*) override { note("moved", t); }
    void touchesEnded(const TouchSet& t, Event*) override { note("ended", t); }

private:
    void note(const char* what, const TouchSet& t) { touches.push_back({what, (*t.begin())->locationInView(this)}); }
};

// Where X stacks a top-level window among the screen's, from the bottom; -1 when it is not there.
int stackedAt(WId window)
{
    // Runs xwininfo on the root window and gives up with -1 if it has not finished within 30 s.
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!xwininfo.waitForFinished(30000))
        return -1;
    QStringList ids;
    // Keeps only lines that begin with a window id, taking the id as the first word.
    for (const QString& line : QString::fromLocal8Bit(xwininfo.readAllStandardOutput()).split(u'\n'))
        if (line.trimmed().startsWith(QStringLiteral("0x")))
            ids << line.trimmed().section(u' ', 0, 0);
    // Listed from the top.
    const qsizetype at = ids.indexOf(QStringLiteral("0x") + QString::number(window, 16));
    // Turned into a count from the bottom: with five ids and the window second from the top, at
    // index 1, the result is 5 - 1 - 1 = 3.
    return at < 0 ? -1 : int(ids.size() - 1 - at);
}

class WindowHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device is reset before the app is made, so the window takes the 375 by 667 points
        // the tests expect.
        Device::current().resetForTesting();
        app = std::make_unique<Application>(std::make_shared<ApplicationDelegate>());
        ASSERT_TRUE(app->configure({"player"}));
        app->launch();
        screen = std::make_shared<ViewController>();
        app->window()->setRootViewController(screen);
        host = std::make_unique<WindowHost>(*app);
    }
    void TearDown() override
    {
        // The host, which is built on the app, goes first; then the device returns to its default
        // for the next test.
        host.reset();
        Device::current().resetForTesting();
    }
    // Positions in the host's pixels for a point of the app's window.
    QPointF at(double x, double y) const { return {x * host->displayScale(), y * host->displayScale()}; }
    // The button that changed is Left for presses and releases and none for moves; buttons gives
    // those held after the event, so a release passes none.
    void mouse(QEvent::Type type, const QPointF& p, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, p, p, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(host.get(), &e);
    }

    std::unique_ptr<Application> app;
    std::shared_ptr<ViewController> screen;
    std::unique_ptr<WindowHost> host;
};

} // namespace

TEST_F(WindowHostTest, MouseBecomesATouchInPoints)
{
    auto pad = std::make_shared<Pad>(Rect(100, 100, 100, 100));
    screen->view()->addSubview(pad);
    EXPECT_EQ(host->size(), QSize(qRound(375 * host->displayScale()), qRound(667 * host->displayScale())));

    // At a scale of 2, say, the press at (110, 120) arrives at pixel (220, 240) and reaches the
    // pad, whose origin is (100, 100), at (10, 20).
    mouse(QEvent::MouseButtonPress, at(110, 120), Qt::LeftButton);
    mouse(QEvent::MouseMove, at(130, 120), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at(130, 120), Qt::NoButton);
    // Press, move and release give exactly one touch each.
    ASSERT_EQ(pad->touches.size(), 3u);
    EXPECT_EQ(pad->touches[0].first, "began");
    EXPECT_NEAR(pad->touches[0].second.x, 10, 0.01);
    EXPECT_NEAR(pad->touches[0].second.y, 20, 0.01);
    EXPECT_EQ(pad->touches[2].first, "ended");
    EXPECT_NEAR(pad->touches[2].second.x, 30, 0.01);
}

TEST_F(WindowHostTest, WheelScrollsAndCtrlArrowsTurnTheDevice)
{
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 375, 667));
    scroll->setContentSize({375, 2000});
    screen->view()->addSubview(scroll);
    app->window()->layoutIfNeeded();
    const double before = scroll->contentOffset().y;
    // One wheel notch, an angle delta of -120, scrolls 40 points down.
    QWheelEvent wheel(at(100, 100), at(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(host.get(), &wheel);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, before + 40);

    // With Shift the same turn goes sideways.
    scroll->setContentSize({2000, 2000});
    // The shifted notch moves x by 40 and leaves y where the first notch put it.
    QWheelEvent sideways(at(100, 100), at(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ShiftModifier,
                         Qt::NoScrollPhase, false);
    QApplication::sendEvent(host.get(), &sideways);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 40);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, before + 40);

    // With no field in focus, Ctrl+Left turns the device to landscapeLeft, and the window's bounds
    // and the host's size swap sides.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier);
    QApplication::sendEvent(host.get(), &left);
    EXPECT_EQ(Device::current().orientation(), DeviceOrientation::landscapeLeft);
    EXPECT_EQ(app->window()->bounds().size, Size(667, 375));
    EXPECT_EQ(host->size(), QSize(qRound(667 * host->displayScale()), qRound(375 * host->displayScale())));
    // Ctrl+Right turns it back to portrait.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier);
    QApplication::sendEvent(host.get(), &right);
    EXPECT_EQ(Device::current().orientation(), DeviceOrientation::portrait);
    EXPECT_EQ(app->window()->bounds().size, Size(375, 667));
}

TEST_F(WindowHostTest, TheFocusedFieldTakesTheInputMethodAndCtrlArrowsByWord)
{
    auto field = std::make_shared<TextField>();
    field->setFrame({20, 100, 300, 32});
    screen->view()->addSubview(field);
    field->setText("Harbour town");
    // Input methods stay off until a field takes focus, and go off again once it resigns.
    EXPECT_FALSE(host->inputMethodQuery(Qt::ImEnabled).toBool());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(host->inputMethodQuery(Qt::ImEnabled).toBool());
    // The input method puts its window by the caret.
    const QRectF caret = host->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    // The caret rectangle is the field's caret offset by the field's x of 20, in host pixels.
    EXPECT_NEAR(caret.x(), (20 + field->caretRect().x()) * host->displayScale(), 0.01);

    // With a field in focus Ctrl+Left moves by a word and leaves the device as it is.
    QKeyEvent wordLeft(QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier);
    QApplication::sendEvent(host.get(), &wordLeft);
    EXPECT_EQ(Device::current().orientation(), DeviceOrientation::portrait);
    // The caret lands at 8, the start of town, and the device stays in portrait.
    EXPECT_EQ(field->caretPosition(), 8);

    // A dead key composes: the accent waits underlined, the letter commits.
    QInputMethodEvent preedit(QString::fromUtf8("\xC2\xB4"), {});
    // The preedit string stays as marked text; the commit below replaces it at the caret, position
    // 8, leaving nothing marked.
    QApplication::sendEvent(host.get(), &preedit);
    EXPECT_EQ(field->markedText(), QString::fromUtf8("\xC2\xB4"));
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\xC3\xA9"));
    QApplication::sendEvent(host.get(), &commit);
    EXPECT_EQ(field->text(), QString::fromUtf8("Harbour \xC3\xA9town"));
    EXPECT_EQ(field->markedText(), "");

    field->resignFirstResponder();
    EXPECT_FALSE(host->inputMethodQuery(Qt::ImEnabled).toBool());
}

// A second launch brings the window to the front (a push message comes so):
// a file picker the app has open stays over the window and keeps the keys.
TEST_F(WindowHostTest, BroughtToTheFrontItsFilePickerStaysOverIt)
{
    // The body runs through runInRealWindow, as stacking and activation are read from the X
    // server.
    testsupport::runInRealWindow([&] {
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        // The outer optional is set once the chooser calls back, holding whatever path it gives.
        std::optional<std::optional<QString>> answer;
        FileChooser::choose(QStringLiteral("Choose a Document"), {QStringLiteral("All Files (*)")},
                            [&](const std::optional<QString>& path) { answer = path; });
        QFileDialog* dialog = nullptr;
        // Spins the main loop until the chooser's dialog is the active modal widget, visible and
        // exposed.
        ASSERT_TRUE(runMainLoopUntil([&] {
            dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            return dialog && dialog->isVisible() && QTest::qWaitForWindowExposed(dialog, 10);
        }));
        // The picker starts above the host.
        ASSERT_GT(stackedAt(dialog->winId()), stackedAt(host->winId()));
        host->bringToFront();
        // X has taken the requests once it answers the next question.
        EXPECT_GT(stackedAt(dialog->winId()), stackedAt(host->winId())) << "the window covers its picker";
        // The picker, not the host, ends up with the keys.
        EXPECT_TRUE(runMainLoopUntil([&] { return QApplication::activeWindow() == dialog; }));
        // Rejecting the dialog makes the chooser call back, which the last wait needs before the
        // test ends.
        dialog->reject();
        ASSERT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }));
    });
}
