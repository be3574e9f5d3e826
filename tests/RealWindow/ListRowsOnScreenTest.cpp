#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Controllers/SectionNavigationController.h"
#include "Managers/ActionManager.h"
#include "Managers/CollectionManager.h"
#include "Managers/OnlineMediaManager.h"
#include "Managers/SectionManager.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/SwitchElement.h"
#include "Model/Element/TextElement.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/Window.h"
#include "Utils/ViewSearch.h"
#include "Views/Element/ImageElementView.h"
#include "Views/Element/SwitchElementView.h"
#include "Views/Element/TextElementView.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/DataViewSectionInWindow.h"
#include "support/ElementViewHost.h"
#include "support/LoadedModel.h"
#include "support/LocalHttpServer.h"
#include "support/PngBytes.h"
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
#include <chrono>
#include <cstdlib>
#include <thread>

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

std::shared_ptr<ImageElement> fieldPicture(const QString& field)
{
    auto photo = element<ImageElement>();
    photo->sourceType = SourceType::db;
    photo->ref = field;
    return photo;
}

// Lists in the app's desktop window on a real X display (xvfb), whose rows
// are told apart by the colours of their pictures.
class ListRowsOnScreenTest : public DataViewSectionInWindow {
protected:
    void savePicture(const QString& name, int width, int height, const QColor& colour)
    {
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(home.dataPath() + QStringLiteral("/%1.png").arg(name)));
    }
    // A low and a tall picture in red and in blue: "red-low", "red-tall", "blue-low", "blue-tall".
    std::vector<ResourceFixture> lowAndTallPictures()
    {
        std::vector<ResourceFixture> resources;
        for (const auto& [name, colour] : {std::pair{"red", Qt::red}, std::pair{"blue", Qt::blue}}) {
            for (const auto& [kind, height] : {std::pair{"low", 15}, std::pair{"tall", 40}}) {
                const QString file = QStringLiteral("%1-%2").arg(QLatin1String(name), QLatin1String(kind));
                savePicture(file, 100, height, colour);
                resources.push_back(ResourceFixture::image(file, file + QStringLiteral(".png")));
            }
        }
        return resources;
    }
    // Record i's pictures in its fields "low" and "tall": red and blue by turns.
    static QVariantMap lowAndTallOf(int record)
    {
        const QString colour = record % 2 ? QStringLiteral("red") : QStringLiteral("blue");
        return {{QStringLiteral("low"), colour + QStringLiteral("-low")},
                {QStringLiteral("tall"), colour + QStringLiteral("-tall")}};
    }
    // A switch "sw" between the record's low picture, a tap on which sets
    // every row's switch to 1, and its tall one.
    static std::shared_ptr<SwitchElement> lowOrTallSwitch()
    {
        auto low = fieldPicture(QStringLiteral("low"));
        low->action = std::make_shared<Action>(ActionType::set, QStringLiteral("{sw} 1"));
        auto states = container<SwitchElement>({low, fieldPicture(QStringLiteral("tall"))});
        states->reference = QStringLiteral("sw");
        return states;
    }
    // The app's window showing a list of the records, one row of `rowTemplate` each.
    void open(CollectionDatabaseBuilder& db, std::vector<ResourceFixture> resources,
              std::shared_ptr<VerticalContainerElement> rowTemplate)
    {
        ASSERT_TRUE(db.write(home.dataPath() + QStringLiteral("/products.db")));
        resources.insert(resources.begin(), ResourceFixture{.type = 7, .name = QStringLiteral("products")});
        ASSERT_TRUE(loadResourceTable(resources));
        auto list = std::make_shared<ListDataView>();
        list->dataViewId = QStringLiteral("L");
        list->mainContainer = std::move(rowTemplate);
        auto shown = std::make_shared<DataViewSection>(8);
        shown->dataViews = {list};
        showSection(shown);
    }
    // A catalogue: rows of a tall picture, red and blue by turns, beside three
    // lines of text, whose pictures come after the rows were built.
    void openCatalogue()
    {
        savePicture(QStringLiteral("red"), 100, 150, Qt::red);
        savePicture(QStringLiteral("blue"), 100, 150, Qt::blue);
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string).field(QStringLiteral("photo"), FieldType::image);
        for (int i = 1; i <= records; ++i)
            db.record(i, {{QStringLiteral("name"), QStringLiteral("Product %1").arg(i)},
                          {QStringLiteral("photo"), i % 2 ? QStringLiteral("red") : QStringLiteral("blue")}});
        open(db,
             {ResourceFixture::image(QStringLiteral("red"), QStringLiteral("red.png")),
              ResourceFixture::image(QStringLiteral("blue"), QStringLiteral("blue.png"))},
             container({container<HorizontalContainerElement>(
                 {container({fieldPicture(QStringLiteral("photo"))}, 30),
                  container({fieldText("name"), fieldText("name"), fieldText("name")}, 70)})}));
    }
    ListDataViewViewController& list() const { return dynamic_cast<ListDataViewViewController&>(*top()); }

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

    // Waits until nothing but requests is under way and the screen is drawn, then grabs it.
    QImage settledShot() const
    {
        app->waitUntilIdle(30000, 0);
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    }
    // Scrolls by wheel notches over the table and waits for the offset to move.
    void scroll(XTestInput& mouse, int notches) const
    {
        const auto& table = *list().tableView;
        const double before = table.contentOffset().y;
        mouse.wheel(notches);
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return table.contentOffset().y != before; }))
            << notches << " notches from " << before << " of " << table.maximumContentOffset().y;
    }
    void saveShot(const QImage& shot, const QString& name) const
    {
        if (const QByteArray dir = qgetenv("PLAYER_SCREENSHOT_DIR"); !dir.isEmpty())
            shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
    }
};

} // namespace

TEST_F(ListRowsOnScreenTest, ScrolledRowsShowTheirWholePictures)
{
    openCatalogue();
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
        app->waitUntilIdle(30000);
        platform::runMainLoopUntil(
            [&] {
                shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                return picturesWhole(shot, expected);
            });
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
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return table.contentOffset().y != before; }))
            << notches << " notches from " << before << " of " << table.maximumContentOffset().y;
        settled();
        EXPECT_TRUE(picturesWhole(shot, expected))
            << "at " << table.contentOffset().y << ": " << ::testing::PrintToString(pictureHeights(shot));
    }
}

TEST_F(ListRowsOnScreenTest, RowsFollowTheirSwitchesSetByATapOrATimer)
{
    // Each row's switch shows a low picture or, set to 1, a tall one, red and
    // blue by turns; a tap on a low picture sets the switch of every row.
    const std::vector<ResourceFixture> resources = lowAndTallPictures();
    CollectionDatabaseBuilder db;
    db.field(QStringLiteral("low"), FieldType::image).field(QStringLiteral("tall"), FieldType::image);
    for (int i = 1; i <= records; ++i) {
        db.record(i, lowAndTallOf(i));
    }
    auto states = lowOrTallSwitch();
    open(db, resources, container({states}));

    XTestInput mouse;
    ASSERT_TRUE(mouse.usable());
    auto& table = *list().tableView;
    const platform::Rect area = table.convertRectTo(table.bounds(), nullptr);
    ASSERT_GT(area.height(), 400);
    // Across the row, less the separator under it.
    const int lowHeight = qRound(area.width() * 0.15 * host->displayScale()) - 1;
    const int tallHeight = qRound(area.width() * 0.4 * host->displayScale()) - 1;
    mouse.moveTo(onScreen(area.center()));
    QImage shot;
    auto whole = [&](int expected) {
        const bool ok = platform::runMainLoopUntil(
            [&] {
                shot = settledShot();
                return picturesWhole(shot, expected);
            });
        saveShot(shot, QStringLiteral("list-switch-%1.png").arg(table.contentOffset().y));
        return ok;
    };
    ASSERT_TRUE(whole(lowHeight)) << ::testing::PrintToString(pictureHeights(shot));
    // Every row measured with its low picture, down to the end and back.
    mouse.wheel(100);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return table.contentOffset().y >= table.maximumContentOffset().y; }));
    ASSERT_TRUE(whole(lowHeight)) << ::testing::PrintToString(pictureHeights(shot));
    mouse.wheel(-100);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return table.contentOffset().y <= 0; }));
    ASSERT_TRUE(whole(lowHeight)) << ::testing::PrintToString(pictureHeights(shot));

    // A tap on the first row's picture: the rows in sight, those measured
    // before and those never shown, as tall as their new pictures.
    const platform::Rect first = table.convertRectTo(table.rectForRow(platform::IndexPath(0, 0)), nullptr);
    mouse.click(onScreen(first.center()));
    EXPECT_TRUE(whole(tallHeight)) << "after the tap: " << ::testing::PrintToString(pictureHeights(shot));
    mouse.moveTo(onScreen(area.center()));
    for (const int notches : {4, 10, 25, -12, -40}) {
        SCOPED_TRACE(notches);
        scroll(mouse, notches);
        EXPECT_TRUE(whole(tallHeight)) << "at " << table.contentOffset().y << ": "
                                       << ::testing::PrintToString(pictureHeights(shot));
    }

    // A section timer's set while the list is partly scrolled.
    scroll(mouse, 12);
    ActionManager::sharedInstance().handle(std::make_shared<Action>(ActionType::set, QStringLiteral("{sw} 0")));
    EXPECT_TRUE(whole(lowHeight)) << "after the timer: " << ::testing::PrintToString(pictureHeights(shot));
    for (const int notches : {-5, 30, -100}) {
        SCOPED_TRACE(notches);
        scroll(mouse, notches);
        EXPECT_TRUE(whole(lowHeight)) << "at " << table.contentOffset().y << ": "
                                      << ::testing::PrintToString(pictureHeights(shot));
    }
}

TEST_F(ListRowsOnScreenTest, RowsBoundToTheirRecordsStateAreAsTallAsWhatTheyShowAfterASet)
{
    // Each row's switch shows, by its record's state, a low picture or a tall
    // one (every fourth record), red and blue by turns; a tap on a low picture
    // sets the switch of every row to the tall one, and a row bound again to a
    // record takes that record's state back.
    const std::vector<ResourceFixture> resources = lowAndTallPictures();
    CollectionDatabaseBuilder db;
    db.field(QStringLiteral("low"), FieldType::image)
        .field(QStringLiteral("tall"), FieldType::image)
        .field(QStringLiteral("state"), FieldType::number);
    auto stateOf = [](int row) { return row % 4 == 3 ? 1 : 0; };
    for (int i = 1; i <= records; ++i) {
        QVariantMap values = lowAndTallOf(i);
        values.insert(QStringLiteral("state"), stateOf(i - 1));
        db.record(i, values);
    }
    auto states = lowOrTallSwitch();
    states->field = QStringLiteral("state");
    open(db, resources, container({states}));

    XTestInput mouse;
    ASSERT_TRUE(mouse.usable());
    auto& table = *list().tableView;
    const platform::Rect area = table.convertRectTo(table.bounds(), nullptr);
    ASSERT_GT(area.height(), 400);
    mouse.moveTo(onScreen(area.center()));
    // The rows wholly in sight, by row, where the window shows them.
    auto rowsInSight = [&] {
        std::vector<std::pair<int, platform::Rect>> rows;
        for (const auto& path : table.indexPathsForVisibleRows()) {
            const platform::Rect row = table.convertRectTo(table.rectForRow(path), nullptr);
            if (row.y() >= area.y() && row.maxY() <= area.maxY())
                rows.emplace_back(path.row, row);
        }
        return rows;
    };
    // Whether the row's switch shows the tall picture.
    auto showsTall = [&](int row) {
        auto* cell = table.cellForRow(platform::IndexPath(row, 0));
        auto* view = cell ? subviewOf<SwitchElementView>(*cell->contentView()).get() : nullptr;
        return view && !view->subviews().empty()
            && std::static_pointer_cast<ElementView>(view->subviews().front())->element() == view->switchElement()->childs[1];
    };
    // The rows, of those wholly in sight, whose picture does not reach down to
    // the separator at their bottom, on a grab drawn from their present places;
    // and the rows whose cells are not as tall as their pictures.
    std::vector<int> blank;
    std::vector<int> unlike;
    int grabs = 0;
    auto asTallAsTheyShow = [&](const QString& when) {
        const bool ok = platform::runMainLoopUntil(
            [&] {
                const auto before = rowsInSight();
                const QImage shot = settledShot();
                if (rowsInSight() != before || before.size() < 2)
                    return false;
                ++grabs;
                blank.clear();
                unlike.clear();
                for (const auto& [row, rect] : before) {
                    const int x = onScreen(platform::Point(area.width() * 0.15, 0)).x();
                    const int top = onScreen(rect.origin).y();
                    const int bottom = onScreen(platform::Point(0, rect.maxY())).y();
                    int y = top + 1;
                    auto coloured = [&](int at) {
                        const QColor c = shot.pixelColor(x, at);
                        return (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                            || (c.blue() > 200 && c.red() < 60 && c.green() < 60);
                    };
                    while (y < bottom && coloured(y))
                        ++y;
                    // Less the separator and a pixel of rounding at either end.
                    if (bottom - y > 2)
                        blank.push_back(row);
                    auto* cell = table.cellForRow(platform::IndexPath(row, 0));
                    auto* picture = cell ? subviewOf<ImageElementView>(*cell->contentView()).get() : nullptr;
                    const platform::View* shown = picture ? &picture->imageView() : nullptr;
                    if (!shown || cell->frame() != table.rectForRow(platform::IndexPath(row, 0))
                        || std::abs(shown->convertRectTo(shown->bounds(), cell).maxY() - cell->frame().height()) > 0.5)
                        unlike.push_back(row);
                }
                saveShot(shot, QStringLiteral("list-state-%1.png").arg(grabs));
                return blank.empty() && unlike.empty();
            });
        EXPECT_TRUE(ok) << when.toStdString() << " at " << table.contentOffset().y
                        << ": rows with a blank band " << ::testing::PrintToString(blank)
                        << ", rows not as tall as their pictures " << ::testing::PrintToString(unlike);
    };
    asTallAsTheyShow(QStringLiteral("first screen"));

    // A tap on the first row's low picture turns every row in sight tall.
    ASSERT_FALSE(showsTall(0));
    const platform::Rect first = table.convertRectTo(table.rectForRow(platform::IndexPath(0, 0)), nullptr);
    mouse.click(onScreen(first.center()));
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return showsTall(0); }));
    asTallAsTheyShow(QStringLiteral("after the tap"));
    mouse.moveTo(onScreen(area.center()));
    // Just past the rows in sight and back, as their cells wait in the pool;
    // then far enough that cells come back for other records, and back.
    for (const int notches : {8, -8, 15, 30, -20, -60}) {
        scroll(mouse, notches);
        asTallAsTheyShow(QStringLiteral("after %1 notches").arg(notches));
    }
    int fromRecord = 0;
    for (const auto& [row, rect] : rowsInSight())
        fromRecord += stateOf(row) == 0 && !showsTall(row);
    EXPECT_GT(fromRecord, 0) << "no row took its record's low picture back";
}

namespace {

constexpr int longList = 1000;

// Record i's own colour, unlike that of any other of a long list's records
// and any colour the list draws itself (never a grey).
QColor recordColour(int record)
{
    const int k = (record - 1) % longList;
    return QColor(30 + k % 10 * 20, 45 + k / 10 % 10 * 20, 60 + k / 100 * 18);
}

// The record whose colour a pixel shows, or 0.
int recordOf(const QColor& pixel)
{
    for (int record = 1; record <= longList; ++record) {
        const QColor c = recordColour(record);
        if (std::abs(pixel.red() - c.red()) <= 2 && std::abs(pixel.green() - c.green()) <= 2
            && std::abs(pixel.blue() - c.blue()) <= 2)
            return record;
    }
    return 0;
}

} // namespace

TEST_F(ListRowsOnScreenTest, AReusedRowNeverShowsAnotherRecordsPicture)
{
    // Each record's picture in its own colour, from a server that answers late.
    LocalHttpServer server;
    server.onPrefix(QStringLiteral("/pictures/"), [](const LocalHttpServer::Request& request) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const int record = request.path.section(u'/', -1).section(u'.', 0, 0).toInt();
        return LocalHttpServer::Reply{.body = testsupport::pngBytes(100, 150, recordColour(record)), .contentType = "image/png"};
    });
    CollectionDatabaseBuilder db;
    db.field(QStringLiteral("name"), FieldType::string).field(QStringLiteral("photo"), FieldType::remote);
    for (int i = 1; i <= records; ++i)
        db.record(i, {{QStringLiteral("name"), QStringLiteral("Product %1").arg(i)},
                      {QStringLiteral("photo"), server.url(QStringLiteral("/pictures/%1.png").arg(i)).toString()}});
    open(db, {},
         container({container<HorizontalContainerElement>(
             {container({fieldPicture(QStringLiteral("photo"))}, 30),
              container({fieldText("name"), fieldText("name"), fieldText("name")}, 70)})}));

    XTestInput mouse;
    ASSERT_TRUE(mouse.usable());
    auto& table = *list().tableView;
    const platform::Rect area = table.convertRectTo(table.bounds(), nullptr);
    mouse.moveTo(onScreen(area.center()));
    const double pictureHeight = area.width() * 0.3 * 1.5;
    int grabs = 0;
    // Grabs the screen again and again until every row wholly in sight shows
    // its own picture; no grab may show a row with another record's.
    auto ownPicturesOnly = [&](const QString& when) {
        // The rows in sight and where the window shows them; asking may lay the table out.
        auto rowsInSight = [&] {
            std::vector<std::pair<int, platform::Rect>> rows;
            for (const auto& path : table.indexPathsForVisibleRows())
                rows.emplace_back(path.row, table.convertRectTo(table.rectForRow(path), nullptr));
            return rows;
        };
        bool otherPicture = false;
        const bool ownEverywhere = platform::runMainLoopUntil([&] {
            const auto before = rowsInSight();
            const QImage shot = settledShot();
            // A grab drawn from other places than the rows now have (a picture
            // came meanwhile) says nothing of which row shows what.
            if (rowsInSight() != before)
                return false;
            ++grabs;
            bool own = true;
            for (const auto& [index, row] : before) {
                const platform::IndexPath path(index, 0);
                // The part of the row's picture column in sight, also while the
                // row is shorter than its picture.
                const double top = std::max(row.y(), area.y());
                const double bottom = std::min(row.y() + std::min(row.height(), pictureHeight), area.maxY());
                if (bottom - top < 4)
                    continue;
                const QPoint at = onScreen(platform::Point(area.width() * 0.15, (top + bottom) / 2));
                const int shown = recordOf(shot.pixelColor(at));
                if (shown != 0 && shown != path.row + 1) {
                    saveShot(shot, QStringLiteral("list-other-picture-%1.png").arg(grabs));
                    ADD_FAILURE() << when.toStdString() << ": row " << path.row << " shows record " << shown
                                  << "'s picture";
                    otherPicture = true;
                    return true;
                }
                own = own && shown == path.row + 1;
            }
            return own;
        }, 60000);
        if (!otherPicture) {
            EXPECT_TRUE(ownEverywhere) << when.toStdString() << ": the pictures did not all come";
        }
    };
    ownPicturesOnly(QStringLiteral("first screen"));
    if (HasFailure())
        return;
    // Far enough that cells come back for other records, and back.
    for (const int notches : {15, 30, 30, -20, -60}) {
        scroll(mouse, notches);
        ownPicturesOnly(QStringLiteral("after %1 notches").arg(notches));
        if (HasFailure())
            return;
    }
}

namespace {

// The views of class T below a view, top first.
template <class T>
void collect(const platform::View& view, std::vector<T*>& found)
{
    for (const auto& child : view.subviews()) {
        if (auto* match = dynamic_cast<T*>(child.get()))
            found.push_back(match);
        collect(*child, found);
    }
}

// How a set turns the switch of every row.
enum class SetBy {
    tap,   // on the picture inside a row's switch
    timer, // the section's, while the user's row is elsewhere
};

struct OwnRecordCase {
    const char* name;
    SetBy by;
    int notches; // of the wheel down the list first
};

void PrintTo(const OwnRecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListRowsSetOnScreenTest : public ListRowsOnScreenTest, public ::testing::WithParamInterface<OwnRecordCase> {};

} // namespace

TEST_P(ListRowsSetOnScreenTest, EachRowShowsItsOwnRecordBesideAndInsideItsSwitchAfterASet)
{
    const OwnRecordCase& c = GetParam();
    // A long list whose records each have a picture in their own colour.
    LocalHttpServer server;
    server.onPrefix(QStringLiteral("/pictures/"), [](const LocalHttpServer::Request& request) {
        const int record = request.path.section(u'/', -1).section(u'.', 0, 0).toInt();
        return LocalHttpServer::Reply{.body = testsupport::pngBytes(100, 40, recordColour(record)), .contentType = "image/png"};
    });
    CollectionDatabaseBuilder db;
    db.field(QStringLiteral("name"), FieldType::string).field(QStringLiteral("photo"), FieldType::remote);
    for (int i = 1; i <= longList; ++i)
        db.record(i, {{QStringLiteral("name"), QStringLiteral("Product %1").arg(i)},
                      {QStringLiteral("photo"), server.url(QStringLiteral("/pictures/%1.png").arg(i)).toString()}});
    // The record's picture beside a switch that shows it again, small above
    // the record's name, a tap on which sets every row's switch to 1, or large.
    auto small = fieldPicture(QStringLiteral("photo"));
    small->perWidth = 40;
    small->action = std::make_shared<Action>(ActionType::set, QStringLiteral("{sw} 1"));
    auto large = fieldPicture(QStringLiteral("photo"));
    large->perWidth = 80;
    auto states = container<SwitchElement>({container({small, fieldText(QStringLiteral("name"))}),
                                            container({large, fieldText(QStringLiteral("name"))})});
    states->reference = QStringLiteral("sw");
    open(db, {},
         container({container<HorizontalContainerElement>(
             {container({fieldPicture(QStringLiteral("photo"))}, 30), container({states}, 70)})}));

    XTestInput mouse;
    ASSERT_TRUE(mouse.usable());
    auto& table = *list().tableView;
    const platform::Rect area = table.convertRectTo(table.bounds(), nullptr);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return table.numberOfRows(0) == longList; }));
    mouse.moveTo(onScreen(area.center()));
    if (c.notches != 0) {
        scroll(mouse, c.notches);
        // Until the wheel's last notch has moved the list.
        double offset = -1;
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] {
                const double now = table.contentOffset().y;
                app->waitUntilIdle(30000, 0);
                return std::exchange(offset, now) == now;
            },
            60000));
    }
    // The rows wholly in sight and where the window shows them.
    auto rowsInSight = [&] {
        std::vector<std::pair<int, platform::Rect>> rows;
        for (const auto& path : table.indexPathsForVisibleRows()) {
            const platform::Rect row = table.convertRectTo(table.rectForRow(path), nullptr);
            if (row.y() >= area.y() && row.maxY() <= area.maxY())
                rows.emplace_back(path.row, row);
        }
        return rows;
    };
    // Grabs the screen until every row wholly in sight shows its own record's
    // colour at the middle of each of its pictures and its own name in its
    // texts; says which rows show whose.
    int grabs = 0;
    auto ownRecordsEverywhere = [&](const QString& when) {
        QStringList others;
        const bool ok = platform::runMainLoopUntil(
            [&] {
                const auto before = rowsInSight();
                const QImage shot = settledShot();
                if (rowsInSight() != before || before.size() < 3)
                    return false;
                ++grabs;
                others.clear();
                for (const auto& [row, rect] : before) {
                    auto* cell = table.cellForRow(platform::IndexPath(row, 0));
                    if (!cell)
                        return false;
                    std::vector<ImageElementView*> pictures;
                    collect(*cell->contentView(), pictures);
                    if (pictures.size() != 2)
                        return false;
                    for (auto* picture : pictures) {
                        const auto& shown = picture->imageView();
                        const QPoint at = onScreen(shown.convertPointTo(shown.bounds().center(), nullptr));
                        if (const int record = recordOf(shot.pixelColor(at)); record != row + 1)
                            others << QStringLiteral("row %1's picture at x %2 shows record %3").arg(row).arg(at.x()).arg(record);
                    }
                    std::vector<TextElementView*> texts;
                    collect(*cell->contentView(), texts);
                    for (auto* text : texts)
                        if (text->label().text() != QStringLiteral("Product %1").arg(row + 1))
                            others << QStringLiteral("row %1 reads \"%2\"").arg(row).arg(text->label().text());
                }
                saveShot(shot, QStringLiteral("list-own-record-%1-%2.png").arg(QLatin1String(c.name)).arg(grabs));
                return others.isEmpty();
            });
        EXPECT_TRUE(ok) << when.toStdString() << " at " << table.contentOffset().y << ": "
                        << others.join(QStringLiteral("; ")).toStdString();
    };
    ownRecordsEverywhere(QStringLiteral("before the set"));
    if (HasFailure())
        return;

    const auto before = rowsInSight();
    ASSERT_FALSE(before.empty());
    // Far down, rows are shown by cells that first showed other records.
    EXPECT_EQ(before.front().first > 100, c.notches > 0) << before.front().first;
    auto* collection = section->collection().get();
    ASSERT_TRUE(collection);
    auto switchOf = [&](int row) {
        auto* cell = table.cellForRow(platform::IndexPath(row, 0));
        return cell ? subviewOf<SwitchElementView>(*cell->contentView()) : nullptr;
    };
    if (c.by == SetBy::tap) {
        // The first row's small picture.
        auto view = switchOf(before.front().first);
        ASSERT_TRUE(view);
        auto picture = subviewOf<ImageElementView>(*view);
        ASSERT_TRUE(picture);
        mouse.click(onScreen(picture->convertPointTo(picture->bounds().center(), nullptr)));
    } else {
        // The user's row is the list's last.
        collection->seek(longList - 1);
        auto* screen = dynamic_cast<DataViewSectionViewController*>(navigation->topViewController());
        ASSERT_TRUE(screen);
        platform::DispatchQueue::main().asyncAfter(10, [screen] {
            screen->handle(std::make_shared<Action>(ActionType::set, QStringLiteral("{sw} 1")));
        });
    }
    // Every row in sight turned, those the set made taller pushed out of it.
    auto turned = [&] {
        const auto rows = rowsInSight();
        return !rows.empty() && std::all_of(rows.begin(), rows.end(), [&](const auto& row) {
            auto view = switchOf(row.first);
            return view && view->switchElement()->currentValue == 1;
        });
    };
    ASSERT_TRUE(platform::runMainLoopUntil(turned));
    ownRecordsEverywhere(QStringLiteral("after the set"));
}

INSTANTIATE_TEST_SUITE_P(Sets, ListRowsSetOnScreenTest,
                         ::testing::Values(OwnRecordCase{"TapNearTheTop", SetBy::tap, 0},
                                           OwnRecordCase{"TimerNearTheTop", SetBy::timer, 0},
                                           OwnRecordCase{"TapAfterAFarScroll", SetBy::tap, 900},
                                           OwnRecordCase{"TimerAfterAFarScroll", SetBy::timer, 900}),
                         [](const ::testing::TestParamInfo<OwnRecordCase>& info) { return std::string(info.param.name); });
