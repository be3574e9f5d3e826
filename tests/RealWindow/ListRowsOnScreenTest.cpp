#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Controllers/SectionNavigationController.h"
#include "Managers/CollectionManager.h"
#include "Managers/SectionManager.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/TextElement.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/Window.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/ElementViewHost.h"
#include "support/LoadedModel.h"
#include "support/ResourceTableLoader.h"
#include "support/RealWindow.h"
#include "support/TestHome.h"
#include "support/XTestInput.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace player;
using namespace testsupport;

namespace {

constexpr int records = 40;

std::shared_ptr<TextElement> fieldText(const QString& field)
{
    auto text = element<TextElement>();
    text->sourceType = SourceType::db;
    text->ref = field;
    return text;
}

// A catalogue in the app's desktop window on a real X display (xvfb): rows of a
// tall picture, red and blue by turns, beside three lines of text, whose
// pictures come after the rows were built.
class ListRowsOnScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetLoadedModel();
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        for (const auto& [name, colour] : {std::pair{"red", Qt::red}, std::pair{"blue", Qt::blue}}) {
            QImage picture(100, 150, QImage::Format_RGB32);
            picture.fill(colour);
            ASSERT_TRUE(picture.save(home.dataPath() + QStringLiteral("/%1.png").arg(QLatin1String(name))));
        }
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string).field(QStringLiteral("photo"), FieldType::image);
        for (int i = 1; i <= records; ++i)
            db.record(i, {{QStringLiteral("name"), QStringLiteral("Product %1").arg(i)},
                          {QStringLiteral("photo"), i % 2 ? QStringLiteral("red") : QStringLiteral("blue")}});
        ASSERT_TRUE(db.write(home.dataPath() + QStringLiteral("/products.db")));
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("products")},
                                       ResourceFixture::image(QStringLiteral("red"), QStringLiteral("red.png")),
                                       ResourceFixture::image(QStringLiteral("blue"), QStringLiteral("blue.png"))}));

        app = std::make_unique<platform::Application>(std::make_shared<platform::ApplicationDelegate>());
        ASSERT_TRUE(app->configure({"player", "--home", home.homePath()}));
        app->launch();
        app->window()->setRootViewController(navigation);
        SectionManager::sharedInstance().setNavigationController(navigation);

        auto photo = element<ImageElement>();
        photo->sourceType = SourceType::db;
        photo->ref = QStringLiteral("photo");
        auto list = std::make_shared<ListDataView>();
        list->dataViewId = QStringLiteral("L");
        list->mainContainer = container(
            {container<HorizontalContainerElement>(
                {container({photo}, 30),
                 container({fieldText("name"), fieldText("name"), fieldText("name")}, 70)})});
        section = std::make_shared<DataViewSection>(8);
        section->collectionResource = 0;
        section->dataViews = {list};
        section->startDataView = list;
        navigation->pushViewController(std::make_shared<DataViewSectionViewController>(section), false);

        host = testsupport::showAppWindow(*app);
        ASSERT_TRUE(host);
    }
    void TearDown() override
    {
        if (app)
            app->window()->setUpdateRequestHandler(nullptr);
        host.reset();
        navigation.reset();
        app.reset();
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        resetLoadedModel();
    }

    ListDataViewViewController& list() const
    {
        auto* screen = dynamic_cast<DataViewSectionViewController*>(navigation->topViewController());
        return dynamic_cast<ListDataViewViewController&>(*screen->dataViewNavigationController->topViewController());
    }
    // A point of the window, in points, on the screen.
    QPoint onScreen(const platform::Point& p) const
    {
        return host->mapToGlobal(QPoint(qRound(p.x * host->displayScale()), qRound(p.y * host->displayScale())));
    }

    // The heights, in screen pixels, of the pictures wholly inside the table,
    // read down the middle of the picture column of a grab of the screen.
    std::vector<int> pictureHeights(const QImage& shot) const
    {
        const auto& table = *list().tableView;
        const platform::Rect area = table.convertRectTo(table.bounds(), nullptr);
        const int x = onScreen(platform::Point(area.width() * 0.15, 0)).x();
        const int top = onScreen(area.origin).y() + 1;
        const int bottom = onScreen(platform::Point(0, area.maxY())).y() - 1;
        auto kind = [&](int y) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                return 1;
            if (c.blue() > 200 && c.red() < 60 && c.green() < 60)
                return 2;
            return 0;
        };
        std::vector<int> heights;
        int start = top;
        for (int y = top + 1; y <= bottom; ++y) {
            if (kind(y) == kind(y - 1))
                continue;
            // A run that begins and ends inside the table, between other colours.
            if (kind(y - 1) != 0 && start > top)
                heights.push_back(y - start);
            start = y;
        }
        return heights;
    }
    // Whether the screen shows at least two whole pictures, each of its full height.
    bool picturesWhole(const QImage& shot, int expected) const
    {
        const auto heights = pictureHeights(shot);
        return heights.size() >= 2
            && std::all_of(heights.begin(), heights.end(), [&](int h) { return std::abs(h - expected) <= 3; });
    }

    TestHome home;
    std::shared_ptr<platform::ViewController> launcher = std::make_shared<platform::ViewController>();
    std::shared_ptr<SectionNavigationController> navigation = std::make_shared<SectionNavigationController>(launcher);
    std::shared_ptr<DataViewSection> section;
    std::unique_ptr<platform::Application> app;
    std::unique_ptr<platform::WindowHost> host;
};

} // namespace

TEST_F(ListRowsOnScreenTest, ScrolledRowsShowTheirWholePictures)
{
    XTestInput mouse;
    ASSERT_TRUE(mouse.usable());
    const auto& table = *list().tableView;
    const platform::Rect area = table.convertRectTo(table.bounds(), nullptr);
    ASSERT_GT(area.height(), 400);
    // 100 by 150 at 30 % of the row's width, taller than the texts beside it;
    // less the separator under each row.
    const int expected = qRound(area.width() * 0.3 * 1.5 * host->displayScale()) - 1;
    mouse.moveTo(onScreen(area.center()));

    QImage shot;
    auto settled = [&] {
        app->waitUntilIdle(5000);
        platform::runMainLoopUntil(
            [&] {
                shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                return picturesWhole(shot, expected);
            },
            3000);
        if (const QByteArray dir = qgetenv("PLAYER_SCREENSHOT_DIR"); !dir.isEmpty())
            shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("list-rows-%1.png").arg(table.contentOffset().y)));
    };
    settled();
    ASSERT_TRUE(picturesWhole(shot, expected)) << ::testing::PrintToString(pictureHeights(shot));

    // Down into rows built ahead of the screen and rows built only now, and back.
    for (const int notches : {3, 5, 12, 20, -9, -25}) {
        SCOPED_TRACE(notches);
        const double before = table.contentOffset().y;
        mouse.wheel(notches);
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return table.contentOffset().y != before; }, 3000));
        settled();
        EXPECT_TRUE(picturesWhole(shot, expected))
            << "at " << table.contentOffset().y << ": " << ::testing::PrintToString(pictureHeights(shot));
    }
}
