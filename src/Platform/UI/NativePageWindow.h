#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>

namespace platform {

class View;

// A native page (a browser engine's widget) shown in a native window of its
// own, embedded in the host's window. The engine draws with OpenGL; in its own
// window it leaves the host's raster window as it is: Qt would otherwise make
// the host's window again, with a black then white frame, when the first page
// came. Over the page, an overlay paints whatever the view tree draws above the
// page's view (alerts, toasts, the keyboard, progress bars), and taps and keys
// go to the view tree wherever its hit test finds a view other than the page's.
// Elsewhere the mouse is a finger on the page (a drag scrolls it), and a tap
// into the page gives it the keys until a tap on the view tree takes them back.
class NativePageWindow {
public:
    // `page` becomes the window's child; `view` is where the page shows.
    NativePageWindow(std::weak_ptr<View> view, QWidget* page);
    // Takes the page along.
    ~NativePageWindow();
    NativePageWindow(const NativePageWindow&) = delete;
    NativePageWindow& operator=(const NativePageWindow&) = delete;

    // Shows the page at `geometry` in `host`, embedding it there the first time.
    // Until the page has drawn, it is kept out of sight beside the host, where
    // the engine draws it as if shown: the host shows the view tree there.
    void place(QWidget* host, const QRect& geometry);
    // The page has drawn its first picture: it takes its place.
    void pageDidPaint();
    void hide();
    // Paints the overlay again, after the host painted the view tree.
    void updateOverlay();

private:
    // Tells the engine where the page now lies on the screen.
    void tellPosition();

    std::weak_ptr<View> view_;
    // Owns the page's window while the page is embedded, so that a host that
    // goes takes the page along before Qt drops the embedded native window.
    QPointer<QWidget> slot_;
    QPointer<QWidget> window_;
    QPointer<QWidget> page_;
    QPointer<QWidget> overlay_;
    // Where the page is to show once the engine has made its drawing widget.
    QPointer<QWidget> pendingHost_;
    QRect pendingGeometry_;
    bool watching_ = false;
    // The host's window, whose moves move the page.
    QPointer<QWindow> hostWindow_;
    bool painted_ = false;
};

} // namespace platform
