#pragma once

#include "Platform/UI/Point.h"

#include <QWidget>

class QTimer;

namespace platform {

class Application;
class Window;

// The desktop window that shows the app's window: it paints the view tree at
// the device's size times a display scale that fits the screen, turns the mouse
// into touches and the wheel into scrolling (zooming with Ctrl), hands keys and
// the desktop input method's text to the focused text input, turns the device
// with Ctrl+Left and Ctrl+Right while no text input has the focus (they move
// by words in one), and sends a memory warning on Ctrl+Shift+M.
class WindowHost : public QWidget {
public:
    explicit WindowHost(Application& application);
    ~WindowHost() override;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    double displayScale() const { return scale_; }
    // Shows the window in front, minimised or not, as a second launch of
    // the app expects.
    void bringToFront();
    void scheduleRepaint() { update(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Window& window() const;
    Point toPoints(const QPointF& position) const;
    void fitToWindow();
    void rotateDevice(bool left);
    void scheduleClock();

    Application& application_;
    double scale_ = 1;
    QTimer* clock_ = nullptr;
};

} // namespace platform
