#pragma once

#include "Platform/Foundation/RunLoop.h"

#include <QGuiApplication>
#include <QLibrary>
#include <QPoint>
#include <cstdlib>
#include <qguiapplication_platform.h>

namespace testsupport {

// The pointer, the wheel and the keys through the X server's test extension,
// as a mouse and a keyboard would give them; loaded at run time, so that the
// build needs no X headers.
class XTestInput {
public:
    XTestInput()
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        display_ = x11 ? x11->display() : nullptr;
        QLibrary xlib(QStringLiteral("X11"), 6), xtest(QStringLiteral("Xtst"), 6);
        sync_ = reinterpret_cast<Sync>(xlib.resolve("XSync"));
        keycodeOf_ = reinterpret_cast<KeycodeOf>(xlib.resolve("XKeysymToKeycode"));
        keysymOf_ = reinterpret_cast<KeysymOf>(xlib.resolve("XKeycodeToKeysym"));
        remap_ = reinterpret_cast<Remap>(xlib.resolve("XChangeKeyboardMapping"));
        motion_ = reinterpret_cast<Motion>(xtest.resolve("XTestFakeMotionEvent"));
        button_ = reinterpret_cast<Button>(xtest.resolve("XTestFakeButtonEvent"));
        key_ = reinterpret_cast<Key>(xtest.resolve("XTestFakeKeyEvent"));
    }
    bool usable() const
    {
        return display_ && sync_ && keycodeOf_ && keysymOf_ && remap_ && motion_ && button_ && key_;
    }

    void moveTo(const QPoint& global)
    {
        motion_(display_, -1, global.x(), global.y(), 0);
        sync_(display_, 0);
    }
    // A press and release of the left button at a point of the screen.
    void click(const QPoint& global)
    {
        moveTo(global);
        button_(display_, 1, 1, 0);
        button_(display_, 1, 0, 0);
        sync_(display_, 0);
    }
    // The left button held from one point to another, moved in steps a few
    // milliseconds apart as a hand moves it.
    void drag(const QPoint& from, const QPoint& to, int steps = 12)
    {
        moveTo(from);
        button_(display_, 1, 1, 0);
        sync_(display_, 0);
        for (int i = 1; i <= steps; ++i) {
            platform::runMainLoopUntil([] { return false; }, 15);
            moveTo(from + (to - from) * i / steps);
        }
        platform::runMainLoopUntil([] { return false; }, 15);
        button_(display_, 1, 0, 0);
        sync_(display_, 0);
    }
    // Notches of the wheel: down (positive) moves the content up.
    void wheel(int notches)
    {
        const unsigned int button = notches > 0 ? 5 : 4;
        for (int i = 0; i < std::abs(notches); ++i) {
            button_(display_, button, 1, 0);
            button_(display_, button, 0, 0);
        }
        sync_(display_, 0);
    }
    // A key that gives the keysym, put on a spare key when the layout has none.
    void press(unsigned long keysym)
    {
        const unsigned char code = keycodeOf_(display_, keysym);
        // A capital is the shifted level of its letter's key.
        if (code != 0 && keysymOf_(display_, code, 0) != keysym && keysymOf_(display_, code, 1) == keysym)
            pressHolding(shiftKey, keysym);
        else
            pressKey(keysym);
    }

    // A key pressed while another is held, as Shift+Tab.
    void pressHolding(unsigned long held, unsigned long keysym)
    {
        const unsigned char code = keycodeOf_(display_, held);
        key_(display_, code, 1, 0);
        sync_(display_, 0);
        pressKey(keysym);
        key_(display_, code, 0, 0);
        sync_(display_, 0);
    }

private:
    static constexpr unsigned long shiftKey = 0xffe1; // Shift_L

    void pressKey(unsigned long keysym)
    {
        unsigned char code = keycodeOf_(display_, keysym);
        if (code == 0) {
            code = spare_--;
            remap_(display_, code, 1, &keysym, 1);
            sync_(display_, 0);
            // The layout changes asynchronously in the toolkit.
            platform::runMainLoopUntil([] { return false; }, 200);
        }
        key_(display_, code, 1, 0);
        key_(display_, code, 0, 0);
        sync_(display_, 0);
    }

    using Sync = int (*)(Display*, int);
    using KeycodeOf = unsigned char (*)(Display*, unsigned long);
    using KeysymOf = unsigned long (*)(Display*, unsigned char, int);
    using Remap = int (*)(Display*, int, int, unsigned long*, int);
    using Motion = int (*)(Display*, int, int, int, unsigned long);
    using Button = int (*)(Display*, unsigned int, int, unsigned long);
    using Key = int (*)(Display*, unsigned int, int, unsigned long);
    Display* display_ = nullptr;
    Sync sync_ = nullptr;
    KeycodeOf keycodeOf_ = nullptr;
    KeysymOf keysymOf_ = nullptr;
    Remap remap_ = nullptr;
    Motion motion_ = nullptr;
    Button button_ = nullptr;
    Key key_ = nullptr;
    unsigned char spare_ = 250;
};

} // namespace testsupport
