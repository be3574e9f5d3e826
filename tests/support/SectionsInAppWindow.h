/*
 * A gtest fixture that puts a section navigation controller, with a plain view controller at its
 * root, into the launched app's window while the network is simulated as wifi. The members are
 * built first in declaration order, so the test home's folders and the local server exist before
 * SetUp runs. SetUp hands the controller to the shared section manager before launching, then
 * makes it the window's root and shows the window. TearDown unwinds the controller stack and
 * clears the shared platform and manager state. The members are destroyed after TearDown in
 * reverse order, so the home folders outlive the app.
 */
#pragma once

#include "Controllers/SectionNavigationController.h"
#include "Managers/ActionManager.h"
#include "Managers/SectionManager.h"
#include "Managers/WebProtocolManager.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/WebView.h"
#include "support/LoadedModel.h"
#include "support/LocalHttpServer.h"
#include "support/RealWindow.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

// The app's desktop window on wifi, its root the section stack, with a local
// server for the pages the test's sections show. What the sections leave in
// the shared managers goes with the test.
class SectionsInAppWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetLoadedModel();
        platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::wifi);
        // Set before app.launch(), so the shared manager already holds this fixture's controller
        // when the app starts.
        player::SectionManager::sharedInstance().setNavigationController(navigation);
        app.launch();
        app.window()->setRootViewController(navigation);
        host = showAppWindow(app);
        // A fatal failure here skips the test body, but gtest still runs TearDown, which therefore
        // has to cope with a null host.
        ASSERT_TRUE(host);
    }
    void TearDown() override
    {
        // Dismissing the presented controller first and then popping, both without animation,
        // returns the stack to its root at once.
        if (navigation->presentedViewController())
            navigation->dismiss(false);
        navigation->popToRootViewController(false);
        platform::WebView::setDefaultUIDelegate(nullptr);
        if (app.window())
            app.window()->setUpdateRequestHandler(nullptr);
        // Closes the window host inside TearDown, before the shared state is reset below, rather
        // than leaving it to member destruction.
        host.reset();
        platform::NetworkMonitor::shared().simulateConnectionForTesting(std::nullopt);
        player::ActionManager::sharedInstance().resetForTesting();
        resetLoadedModel();
    }

    TestHome home;
    LocalHttpServer server;
    platform::Application app{std::make_shared<platform::ApplicationDelegate>()};
    std::shared_ptr<player::SectionNavigationController> navigation =
        std::make_shared<player::SectionNavigationController>(std::make_shared<platform::ViewController>());
    std::unique_ptr<platform::WindowHost> host;
};

} // namespace testsupport
