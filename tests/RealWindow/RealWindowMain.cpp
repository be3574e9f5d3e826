#include "support/TestRunFlag.h"
#include "Platform/Shell/Application.h"
#include "Platform/UI/WebView.h"
#include "support/WaitRunOuts.h"

#include <QApplication>
#include <gtest/gtest.h>

// Tests of native pages in a real X window: run under scripts/with-xvfb, never offscreen.
int main(int argc, char** argv)
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    platform::WebView::registerUrlScheme("faldimore");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // A broken shared path shows within minutes, not after a full bound for every test.
    testsupport::failLaterWaitsFast(testsupport::flagOfThisTestRun(qEnvironmentVariable("PLAYER_TEST_RUN_FLAG"),
                                                                QCoreApplication::applicationPid()));
    // Ends as the player does: what pages keep is written, and a media thread
    // still opening on a silent server never meets the application's teardown.
    platform::Application::endProcess(RUN_ALL_TESTS());
}
