#include "Platform/UI/WebView.h"

#include <QApplication>
#include <gtest/gtest.h>

// Every test runs with a real Qt application on the offscreen platform, so the
// main queue, timers and rendering behave as in the program.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // A scheme of its own for web-view tests of app links.
    platform::WebView::registerUrlScheme("myapp");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
