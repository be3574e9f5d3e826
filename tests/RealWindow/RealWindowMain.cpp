#include "Platform/UI/WebView.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

// Tests of native pages in a real X window: run under scripts/with-xvfb, never offscreen.
int main(int argc, char** argv)
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    platform::WebView::registerUrlScheme("faldimore");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // As the player ends: no media thread still opening meets the teardown.
    std::fflush(nullptr);
    std::_Exit(result);
}
