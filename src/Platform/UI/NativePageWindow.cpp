#include "Platform/UI/NativePageWindow.h"

#include "Platform/UI/Font.h"
#include "Platform/UI/NativeViewHost.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewRenderer.h"
#include "Platform/UI/Window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>

namespace platform {

namespace {

// Where the view lies in its window, in points; null without a window.
std::optional<Rect> frameInWindow(View& view)
{
    View* win = view.window();
    if (!win)
        return std::nullopt;
    return view.convertRectTo(view.bounds(), win);
}

// What the view tree draws above the page, at the page's place.
class Overlay : public QWidget {
public:
    Overlay(std::weak_ptr<View> view, QWidget* parent) : QWidget(parent), view_(std::move(view))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        auto view = view_.lock();
        const auto frame = view ? frameInWindow(*view) : std::nullopt;
        if (!frame)
            return;
        View* win = view->window();
        const double ratio = devicePixelRatioF();
        const double scale = NativeViewHost::scale(win) * ratio;
        const int w = int(std::ceil(frame->width() * scale)), h = int(std::ceil(frame->height() * scale));
        if (w <= 0 || h <= 0)
            return;
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        Font::setPointDensity(image);
        {
            QPainter painter(&image);
            painter.scale(scale, scale);
            painter.translate(-frame->x(), -frame->y());
            ViewRenderer::renderAbove(*win, painter, *view);
        }
        image.setDevicePixelRatio(ratio);
        QPainter(this).drawImage(QPointF(0, 0), image);
    }

private:
    std::weak_ptr<View> view_;
};

// Hands the view tree the input meant for what it draws over the page, and
// the page the rest as a phone's page takes it: the left button is a finger.
class InputGate : public QObject {
public:
    InputGate(std::weak_ptr<View> view, QWidget* slot, QWidget* page, std::function<void()> beforeTap, QObject* parent)
        : QObject(parent), view_(std::move(view)), slot_(slot), page_(page), beforeTap_(std::move(beforeTap))
    {
        // Qt turns a mouse event nobody took into a touch of its own touch screen, which the
        // engine scrolls with and taps as a finger's, at the place and time of the mouse's.
        QCoreApplication::setAttribute(Qt::AA_SynthesizeTouchForUnhandledMouseEvents);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            if (event->type() == QEvent::MouseButtonPress) {
                toTree_ = coveredAt(mouse->position());
                if (!toTree_) {
                    takeKeys(static_cast<QWindow*>(watched));
                    // A tap may open the page's own pop-up, placed where the engine believes the page lies.
                    beforeTap_();
                }
            }
            if (toTree_)
                return forward(*mouse);
            // A second tap is a tap: as a mouse's double click the engine would select a word.
            if (event->type() == QEvent::MouseButtonPress)
                return asTouch(*mouse);
            return true;
        }
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const bool finger = event->type() == QEvent::MouseMove ? bool(mouse->buttons() & Qt::LeftButton)
                                                                   : mouse->button() == Qt::LeftButton;
            if (!finger)
                return toTree_ && forward(*mouse);
            const bool routed = toTree_ ? forward(*mouse) : asTouch(*mouse);
            if (event->type() == QEvent::MouseButtonRelease)
                toTree_ = false;
            return routed;
        }
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (!coveredAt(wheel->position()))
                return false;
            QWheelEvent moved(toHost(wheel->position()), wheel->globalPosition(), wheel->pixelDelta(),
                              wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                              wheel->inverted());
            return sendToHost(moved);
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // Keys belong to the page unless something is presented over all of it.
            if (!slot_ || !coveredAt(QPointF(slot_->width() / 2.0, slot_->height() / 2.0)))
                return false;
            auto* key = static_cast<QKeyEvent*>(event);
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
            return sendToHost(copy);
        }
        default:
            return false;
        }
    }

private:
    // Whether the view tree shows something other than the page at this point of the page.
    bool coveredAt(const QPointF& position) const
    {
        auto view = view_.lock();
        const auto frame = view ? frameInWindow(*view) : std::nullopt;
        if (!frame)
            return false;
        View* win = view->window();
        const double scale = NativeViewHost::scale(win);
        const Point point(frame->x() + position.x() / scale, frame->y() + position.y() / scale);
        View* hit = win->hitTest(point, nullptr);
        return hit && !hit->isDescendant(view.get());
    }

    QPointF toHost(const QPointF& position) const { return QPointF(slot_ ? slot_->pos() : QPoint()) + position; }

    bool forward(const QMouseEvent& mouse)
    {
        QMouseEvent moved(mouse.type(), toHost(mouse.position()), mouse.globalPosition(), mouse.button(),
                          mouse.buttons(), mouse.modifiers(), mouse.pointingDevice());
        moved.setTimestamp(mouse.timestamp());
        if (mouse.type() == QEvent::MouseButtonPress && slot_ && slot_->parentWidget()) {
            // Keys follow the tap: an alert over the page takes Escape and Return.
            slot_->parentWidget()->activateWindow();
            slot_->parentWidget()->setFocus(Qt::MouseFocusReason);
        }
        return sendToHost(moved);
    }

    // A tap into the page gives it the keys, as the text inputs of the view tree had them.
    void takeKeys(QWindow* window)
    {
        if (auto view = view_.lock())
            if (auto* win = dynamic_cast<Window*>(view->window()))
                win->resignFirstResponder();
        if (page_)
            page_->setFocus(Qt::MouseFocusReason);
        if (window != QGuiApplication::focusWindow())
            window->requestActivate();
    }

    // Left untaken, so that Qt makes it a touch.
    static bool asTouch(QMouseEvent& mouse)
    {
        mouse.ignore();
        return true;
    }

    bool sendToHost(QEvent& event)
    {
        QWidget* host = slot_ ? slot_->parentWidget() : nullptr;
        if (!host)
            return false;
        QCoreApplication::sendEvent(host, &event);
        return true;
    }

    std::weak_ptr<View> view_;
    QPointer<QWidget> slot_;
    QPointer<QWidget> page_;
    std::function<void()> beforeTap_;
    // The button went down over the view tree: the press's moves and release go there too.
    bool toTree_ = false;
};

// Calls back, once the event loop is free, when the watched widget gets a child widget.
class ChildWatch : public QObject {
public:
    ChildWatch(std::function<void()> added, QObject* parent) : QObject(parent), added_(std::move(added)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType())
            QMetaObject::invokeMethod(this, added_, Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void()> added_;
};

// The page's own native window: the page fills it, the overlay lies over the page.
class PageWindow : public QWidget {
protected:
    void resizeEvent(QResizeEvent*) override
    {
        for (QObject* child : children())
            if (child->isWidgetType())
                static_cast<QWidget*>(child)->setGeometry(rect());
    }
};

// Deletes the page's window before Qt drops the embedded native window under it.
class Slot : public QWidget {
public:
    Slot(QWidget* window, QWidget* page, QWidget* host) : QWidget(host), window_(window)
    {
        // Tells tests and tools which page lies here.
        setProperty("nativePage", QVariant::fromValue(static_cast<QObject*>(page)));
    }
    ~Slot() override { delete window_.data(); }

private:
    QPointer<QWidget> window_;
};

} // namespace

NativePageWindow::NativePageWindow(std::weak_ptr<View> view, QWidget* page) : view_(std::move(view)), page_(page)
{
    window_ = new PageWindow;
    window_->setWindowFlag(Qt::FramelessWindowHint);
    page->setParent(window_);
    overlay_ = new Overlay(view_, window_);
}

NativePageWindow::~NativePageWindow()
{
    if (slot_)
        delete slot_.data();
    else
        delete window_.data();
}

void NativePageWindow::place(QWidget* host, const QRect& geometry)
{
    if (!window_)
        return;
    pendingHost_ = host;
    pendingGeometry_ = geometry;
    if (!slot_ && !page_->findChild<QWidget*>()) {
        // The engine adds the widget it draws into once the page has a renderer; a window
        // made before would be made again for it, out of its container.
        if (!watching_) {
            watching_ = true;
            page_->installEventFilter(new ChildWatch([this] {
                if (!slot_ && pendingHost_)
                    place(pendingHost_, pendingGeometry_);
            }, window_));
        }
        return;
    }
    if (!slot_) {
        // Made with the page inside: the window gets the OpenGL surface the engine draws with.
        window_->winId();
        slot_ = new Slot(window_, page_, host);
        // Qt gives the focus of a widget's window inside another widget's window to the
        // outer one: between the two, a plain window lets the page's have the keys.
        auto* between = new QWindow;
        window_->windowHandle()->setParent(between);
        QWidget* container = QWidget::createWindowContainer(between, slot_);
        window_->windowHandle()->installEventFilter(
            new InputGate(view_, slot_, page_, [this] { tellPosition(); }, window_));
        container->show();
    } else if (slot_->parentWidget() != host) {
        slot_->setParent(host);
    }
    // A native window shows whatever its buffers held (other pictures, black)
    // until the engine's first picture: the page takes its place only then.
    const QRect place = painted_ ? geometry : QRect(QPoint(host->width(), geometry.y()), geometry.size());
    if (slot_->geometry() != place) {
        slot_->setGeometry(place);
        for (QObject* child : slot_->children())
            if (child->isWidgetType())
                static_cast<QWidget*>(child)->setGeometry(QRect(QPoint(), place.size()));
        window_->setGeometry(QRect(QPoint(), place.size()));
        tellPosition();
    }
    if (QWindow* hostWindow = host->window()->windowHandle(); hostWindow && hostWindow != hostWindow_) {
        if (hostWindow_)
            QObject::disconnect(hostWindow_, nullptr, window_, nullptr);
        hostWindow_ = hostWindow;
        QObject::connect(hostWindow, &QWindow::xChanged, window_, [this] { tellPosition(); });
        QObject::connect(hostWindow, &QWindow::yChanged, window_, [this] { tellPosition(); });
    }
    // The slot first: its container embeds the window, which would otherwise show as a window of its own.
    if (!slot_->isVisible())
        slot_->show();
    if (!window_->isVisible()) {
        page_->show();
        overlay_->show();
        overlay_->raise();
        window_->show();
    }
}

void NativePageWindow::tellPosition()
{
    // The engine learns where the page lies on the screen only when the widget
    // it draws into is resized or that widget's own window moves. That window
    // lies in the host's and never moves itself, so the engine would keep the
    // place where the page was first shown (beside the host) and open the
    // page's lists and pickers there.
    QWidget* drawing = page_ ? page_->focusProxy() : nullptr;
    if (!drawing || !drawing->isVisible())
        return;
    QResizeEvent resize(drawing->size(), drawing->size());
    QCoreApplication::sendEvent(drawing, &resize);
}

void NativePageWindow::pageDidPaint()
{
    if (painted_)
        return;
    painted_ = true;
    if (slot_ && pendingHost_)
        place(pendingHost_, pendingGeometry_);
}

void NativePageWindow::hide()
{
    pendingHost_ = nullptr;
    if (slot_)
        slot_->hide();
}

void NativePageWindow::updateOverlay()
{
    if (overlay_ && slot_ && slot_->isVisible())
        overlay_->update();
}

} // namespace platform
