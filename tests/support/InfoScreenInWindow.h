#pragma once

#include "Controllers/InfoSectionViewController.h"
#include "Managers/ActionManager.h"
#include "Managers/OnlineMediaManager.h"
#include "Managers/ResourceManager.h"
#include "Model/Section/InfoSection.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "support/LocalHttpServer.h"
#include "support/RealWindow.h"
#include "support/ResourceTableLoader.h"
#include "support/TestHome.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace testsupport {

// An info section in the player's desktop window, as a new user's app shows
// it, for the tests that look at the screen: the app runs on the test's home,
// its resources from the home's data folder or the test's server.
class InfoScreenInWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Device::current().resetForTesting();
        player::OnlineMediaManager::resetForTesting();
    }
    // Starts the app, loads `resources` and shows `section` in a window X shows.
    void showSection(const std::vector<ResourceFixture>& resources, const std::shared_ptr<player::InfoSection>& section)
    {
        app = std::make_unique<platform::Application>(std::make_shared<platform::ApplicationDelegate>());
        ASSERT_TRUE(app->configure({"player", "--bundle", home.bundlePath(), "--home", home.homePath()}));
        app->launch();
        ASSERT_TRUE(loadResourceTable(resources));
        screen = std::make_shared<player::InfoSectionViewController>(section);
        app->window()->setRootViewController(screen);
        host = showAppWindow(*app);
        ASSERT_TRUE(host);
    }
    void TearDown() override
    {
        server.release();
        if (app && app->window())
            app->window()->setUpdateRequestHandler(nullptr);
        host.reset();
        screen.reset();
        app.reset();
        player::ResourceManager::sharedInstance().resetForTesting();
        player::ActionManager::sharedInstance().resetForTesting();
        player::OnlineMediaManager::resetForTesting();
        platform::Device::current().resetForTesting();
    }

    // A point of the window, in points, on the screen.
    QPoint onScreen(const platform::Point& p) const
    {
        return host->mapToGlobal(QPoint(qRound(p.x * host->displayScale()), qRound(p.y * host->displayScale())));
    }
    // The point at fractions `x`, `y` of a view, in the host's pixels.
    QPoint hostPoint(const platform::View& view, double x, double y) const
    {
        const platform::Point p = view.convertPointTo({view.bounds().width() * x, view.bounds().height() * y}, view.window());
        return QPoint(qRound(p.x * host->displayScale()), qRound(p.y * host->displayScale()));
    }
    static QImage grab() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

    TestHome home;
    LocalHttpServer server;
    std::unique_ptr<platform::Application> app;
    std::shared_ptr<player::InfoSectionViewController> screen;
    std::unique_ptr<platform::WindowHost> host;
};

} // namespace testsupport
