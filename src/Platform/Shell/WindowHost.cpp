#include "Platform/Shell/WindowHost.h"

#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Shell/Application.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/NativeViewHost.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/UI/TextInput.h"
#include "Platform/UI/Window.h"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

namespace platform {

namespace {
// A wheel notch scrolls this many points.
constexpr double pointsPerNotch = 40;
} // namespace

WindowHost::WindowHost(Application& application) : application_(application)
{
    setWindowTitle(application.windowTitle());
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    // Answered per query: the input method takes part only while a text input has the focus.
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    window().setGeometryChangeHandler([this] { fitToWindow(); });
    fitToWindow();
    NativeViewHost::attach(&window(), this, scale_);
    // The status bar's clock shows minutes: one redraw when the minute turns.
    clock_ = new QTimer(this);
    clock_->setSingleShot(true);
    connect(clock_, &QTimer::timeout, this, [this] {
        window().statusBarAppearanceChanged();
        scheduleClock();
    });
    scheduleClock();
    // The keyboard comes and goes with the focus; the input method follows it.
    auto focusChanged = [this](const Notification& n) {
        if (n.object != &window())
            return;
        if (n.name == Keyboard::willHideNotification)
            QGuiApplication::inputMethod()->reset();
        QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
    };
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, Keyboard::willShowNotification, ObserverQueue::posting, focusChanged);
    center.addObserver(this, Keyboard::willHideNotification, ObserverQueue::posting, focusChanged);
}

WindowHost::~WindowHost()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void WindowHost::bringToFront()
{
    // Raising alone leaves a minimised window where it is.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // The window's own dialogs (a file picker) stay over it, and the one that
    // waits for the user keeps the keys.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && w->parentWidget() && w->parentWidget()->window() == this)
            w->raise();
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this && modal->isVisible()) {
        modal->raise();
        modal->activateWindow();
    }
}

void WindowHost::scheduleClock()
{
    const qint64 msIntoMinute = QDateTime::currentMSecsSinceEpoch() % 60000;
    clock_->start(int(60000 - msIntoMinute) + 50);
}

Window& WindowHost::window() const
{
    return *application_.window();
}

void WindowHost::fitToWindow()
{
    const Size size = window().bounds().size;
    scale_ = 1;
    // Shrink to fit a small screen, never grow.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        if (available.width() > 0 && available.height() > 0)
            scale_ = std::min({1.0, available.width() * 0.95 / size.width, available.height() * 0.9 / size.height});
    }
    setFixedSize(QSize(qRound(size.width * scale_), qRound(size.height * scale_)));
    NativeViewHost::setScale(&window(), scale_);
    update();
}

Point WindowHost::toPoints(const QPointF& position) const
{
    return {position.x() / scale_, position.y() / scale_};
}

void WindowHost::paintEvent(QPaintEvent*)
{
    // Drawn at the screen's pixel density so that text stays sharp on dense displays.
    const double ratio = devicePixelRatioF();
    QImage image = OffscreenRenderer::render(window(), scale_ * ratio);
    image.setDevicePixelRatio(ratio);
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(QPointF(0, 0), image);
}

void WindowHost::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    window().sendTouch(TouchPhase::began, toPoints(event->position()), event->timestamp() / 1000.0);
}

void WindowHost::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        window().sendTouch(TouchPhase::moved, toPoints(event->position()), event->timestamp() / 1000.0);
}

void WindowHost::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        window().sendTouch(TouchPhase::ended, toPoints(event->position()), event->timestamp() / 1000.0);
}

void WindowHost::wheelEvent(QWheelEvent* event)
{
    QPointF delta = event->pixelDelta();
    if (delta.isNull())
        delta = QPointF(event->angleDelta()) / 120.0 * pointsPerNotch;
    else
        delta /= scale_;
    const bool zoom = event->modifiers() & Qt::ControlModifier;
    // Shift turns a wheel that only turns one way sideways, as desktops do.
    if ((event->modifiers() & Qt::ShiftModifier) && delta.x() == 0)
        delta = QPointF(delta.y(), 0);
    // Turning the wheel down moves the content up, as a finger dragging upwards would.
    if (window().sendWheel(toPoints(event->position()), -delta.x(), -delta.y(), zoom))
        event->accept();
    else
        event->ignore();
}

void WindowHost::rotateDevice(bool left)
{
    // The device turns a quarter at a time; the interface follows where the screen allows.
    static const DeviceOrientation order[] = {DeviceOrientation::portrait, DeviceOrientation::landscapeLeft,
                                              DeviceOrientation::portraitUpsideDown, DeviceOrientation::landscapeRight};
    const DeviceOrientation now = Device::current().orientation();
    int index = 0;
    for (int i = 0; i < 4; ++i)
        if (order[i] == now)
            index = i;
    Device::current().setOrientation(order[(index + (left ? 1 : 3)) % 4]);
}

void WindowHost::keyPressEvent(QKeyEvent* event)
{
    const auto mods = event->modifiers();
    if ((mods & Qt::ControlModifier) && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) &&
        !window().firstResponder()) {
        rotateDevice(event->key() == Qt::Key_Left);
        return;
    }
    if ((mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier) && event->key() == Qt::Key_M) {
        application_.receiveMemoryWarning();
        return;
    }
    if (!window().sendKey(event->key(), mods, event->text())) {
        QWidget::keyPressEvent(event);
        return;
    }
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

bool WindowHost::focusNextPrevChild(bool next)
{
    // Tab belongs to the field being typed in (an alert's form moves on it),
    // not to the chain of the window's native children.
    if (window().firstResponder())
        return false;
    return QWidget::focusNextPrevChild(next);
}

void WindowHost::inputMethodEvent(QInputMethodEvent* event)
{
    if (window().sendInputMethod(event->commitString(), event->preeditString())) {
        event->accept();
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
    } else {
        event->ignore();
    }
}

QVariant WindowHost::inputMethodQuery(Qt::InputMethodQuery query) const
{
    auto* input = dynamic_cast<TextInput*>(window().firstResponder());
    switch (query) {
    case Qt::ImEnabled: return input != nullptr && !input->isSecureTextEntry();
    case Qt::ImCursorRectangle: {
        const auto caret = window().textInputCaretRect();
        if (!caret)
            return QVariant();
        return QRectF(caret->x() * scale_, caret->y() * scale_, caret->width() * scale_, caret->height() * scale_);
    }
    case Qt::ImHints:
        if (input && input->isSecureTextEntry())
            return int(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        if (!input || input->keyboardType() == KeyboardType::standard)
            return int(Qt::ImhNone);
        return int(input->keyboardType() == KeyboardType::numberPad ? Qt::ImhDigitsOnly : Qt::ImhFormattedNumbersOnly);
    default: return QWidget::inputMethodQuery(query);
    }
}

void WindowHost::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        if (isMinimized())
            application_.enterBackground();
        else
            application_.becomeActive();
    }
    QWidget::changeEvent(event);
}

} // namespace platform
