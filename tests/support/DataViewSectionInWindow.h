#pragma once

#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Controllers/SectionNavigationController.h"
#include "Factories/SectionFactory.h"
#include "Managers/CollectionManager.h"
#include "Managers/OnlineMediaManager.h"
#include "Managers/SectionManager.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Section/DataView/DataViewSection.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/Map/TileSource.h"
#include "Platform/UI/Window.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/LoadedModel.h"
#include "support/RealWindow.h"
#include "support/ResourceTableLoader.h"
#include "support/TestHome.h"
#include "support/XTestInput.h"

#include <QImage>
#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

// A data-view section in the player's desktop window, for the tests that look
// at the screen: the app runs on the test's home, whose data folder holds the
// section's collection and resources.
class DataViewSectionInWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetLoadedModel();
        player::CollectionServices::shared().resetForTesting();
        player::CollectionManager::resetForTesting();
    }
    void TearDown() override
    {
        if (app)
            app->window()->setUpdateRequestHandler(nullptr);
        host.reset();
        navigation.reset();
        app.reset();
        player::OnlineMediaManager::resetForTesting();
        player::CollectionServices::shared().resetForTesting();
        player::CollectionManager::resetForTesting();
        resetLoadedModel();
    }

    // Resource 0 the collection `name` written from `db`, resource 1 the grey
    // picture "button" that search and buy buttons show.
    void loadCollectionAndButton(const CollectionDatabaseBuilder& db, const QString& name)
    {
        ASSERT_TRUE(db.write(home.dataPath() + u'/' + name + QStringLiteral(".db")));
        QImage image(60, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGray);
        ASSERT_TRUE(image.save(home.dataPath() + QStringLiteral("/button.png")));
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = name},
                                       ResourceFixture::image(QStringLiteral("button"), QStringLiteral("button.png"))}));
    }

    // Starts the app and shows `shown` on its first data view, on the
    // collection of resource 0, in a window X shows.
    void showSection(std::shared_ptr<player::DataViewSection> shown)
    {
        section = std::move(shown);
        section->collectionResource = 0;
        section->startDataView = section->dataViews.front();
        app = std::make_unique<platform::Application>(std::make_shared<platform::ApplicationDelegate>());
        ASSERT_TRUE(app->configure({"player", "--home", home.homePath()}));
        app->launch();
        // Online pictures are kept under this test's home, from none.
        player::OnlineMediaManager::resetForTesting();
        // Maps draw no tiles here: no test asks a server off this machine.
        platform::TileSettings noTiles;
        noTiles.standard.reset();
        platform::TileSettings::setCurrent(noTiles);
        platform::TileSource::setShared(std::make_shared<platform::TileSource>(noTiles));
        app->window()->setRootViewController(navigation);
        player::SectionManager::sharedInstance().setNavigationController(navigation);
        navigation->pushViewController(player::SectionFactory::sectionViewController(section), false);
        host = showAppWindow(*app);
        ASSERT_TRUE(host);
    }
    // The data view shown on top of the section.
    platform::ViewController* top() const
    {
        auto* screen = dynamic_cast<player::DataViewSectionViewController*>(navigation->topViewController());
        return screen ? screen->dataViewNavigationController->topViewController() : nullptr;
    }
    // A point of the window, in points, on the screen.
    QPoint onScreen(const platform::Point& p) const
    {
        return host->mapToGlobal(QPoint(qRound(p.x * host->displayScale()), qRound(p.y * host->displayScale())));
    }

    // The window laid out and the app done with what it was about.
    void settle() const
    {
        app->window()->layoutIfNeeded();
        app->waitUntilIdle(30000, 0);
    }
    // A click of the X pointer on the middle of a view, once settled.
    void click(XTestInput& pointer, const platform::View& view)
    {
        settle();
        pointer.click(onScreen(view.convertPointTo(view.bounds().center(), nullptr)));
        settle();
    }

    TestHome home;
    std::shared_ptr<platform::ViewController> launcher = std::make_shared<platform::ViewController>();
    std::shared_ptr<player::SectionNavigationController> navigation
        = std::make_shared<player::SectionNavigationController>(launcher);
    std::shared_ptr<player::DataViewSection> section;
    std::unique_ptr<platform::Application> app;
    std::unique_ptr<platform::WindowHost> host;
};

} // namespace testsupport
