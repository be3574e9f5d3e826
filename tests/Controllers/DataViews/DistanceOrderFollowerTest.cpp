// A closest-first data view asks for the position itself while it is shown,
// and orders its records from where the user is, also with no text on screen
// that needs the position.

#include "Controllers/DataViews/DetailDataViewViewController.h"
#include "Controllers/DataViews/DistanceOrderFollower.h"
#include "Controllers/DataViews/GalleryDataViewViewController.h"
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Controllers/DataViews/OnlineMapDataViewViewController.h"
#include "Controllers/DataViews/WebDataViewViewController.h"
#include "Managers/LocationManager.h"
#include "Model/Section/MapAnnotation.h"
#include "Model/Element/BarElement.h"
#include "Model/Element/ImageElement.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Location/FixedLocationSource.h"
#include "Platform/Location/NmeaLocationSource.h"
#include "Utils/LocationUsage.h"
#include "Views/Element/ElementActionDispatch.h"
#include "Views/Maps/OnlineMapCalloutView.h"
#include "support/DataViewSectionOnStack.h"
#include "support/CollectionFixture.h"
#include "support/ElementTexts.h"
#include "support/ListRows.h"
#include "support/LocalHttpServer.h"
#include "support/TouchDriver.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

constexpr int records = 8;
// P000 (key 1) to P007 (key 8), one hundredth of a degree apart going north.
platform::Location placeOf(qint64 key)
{
    return {45.0 + 0.01 * double(key - 1), 7.0};
}
// Beside a record's place, a little to the north.
platform::Location besideOf(qint64 key)
{
    return {placeOf(key).latitude + 0.001, 7.0};
}

// One RMC sentence a tenth of a second after the one before.
QByteArray rmc(int index, const platform::Location& at)
{
    const double minutes = (at.latitude - 45.0) * 60.0;
    const QString body = QStringLiteral("GPRMC,1200%1.%2,A,45%3,N,00700.0000,E,0.0,0.0,141226,,,A")
                             .arg(index / 10, 2, 10, QLatin1Char('0'))
                             .arg((index % 10) * 10, 2, 10, QLatin1Char('0'))
                             .arg(minutes, 7, 'f', 4, QLatin1Char('0'));
    char sum = 0;
    for (const char c : body.toLatin1())
        sum = char(sum ^ c);
    return "$" + body.toLatin1() + "*" + QByteArray::number(uchar(sum), 16).toUpper().rightJustified(2, '0') + "\r\n";
}

// A section of the products ordered closest first by their place, over
// `views` and opening on the first.
std::shared_ptr<DataViewSection> closestFirst(std::vector<std::shared_ptr<DataView>> views)
{
    auto section = std::make_shared<DataViewSection>(8);
    section->collectionResource = 0;
    section->orderField = QStringLiteral("place");
    section->orderType = CollectionSort::closer;
    section->startDataView = views.front();
    section->dataViews = std::move(views);
    return section;
}

class DistanceOrderFollowerTest : public DataViewSectionOnStack {
protected:
    void SetUp() override
    {
        DataViewSectionOnStack::SetUp();
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string)
            .field(QStringLiteral("where"), FieldType::string)
            .field(QStringLiteral("place"), FieldType::location)
            .field(QStringLiteral("url"), FieldType::string);
        platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::wifi);
        for (qint64 key = 1; key <= records; ++key) {
            const QString name = QStringLiteral("P%1").arg(key - 1, 3, 10, QLatin1Char('0'));
            server.on(QStringLiteral("/") + name, [name](const LocalHttpServer::Request&) {
                return LocalHttpServer::Reply{.body = ("<html><body>" + name + "</body></html>").toUtf8(),
                                              .contentType = "text/html"};
            });
            db.record(key, {{QStringLiteral("name"), name},
                            {QStringLiteral("where"), QStringLiteral("At {location}")},
                            {QStringLiteral("url"), server.url(QStringLiteral("/") + name).toString()},
                            {QStringLiteral("place_lat"), qint64(placeOf(key).latitude * 1e6)},
                            {QStringLiteral("place_lng"), qint64(placeOf(key).longitude * 1e6)}});
        }
        ASSERT_NO_FATAL_FAILURE(writeProducts(db));
        // Every notice passes the service's two seconds.
        LocationManager::sharedInstance().setClock([this] { return now = now.addSecs(3); });
    }
    void TearDown() override
    {
        DistanceOrderFollower::setAskIntervalForTesting(0);
        DataViewSectionOnStack::TearDown();
        LocationManager::sharedInstance().resetForTesting();
        platform::NetworkMonitor::shared().resetForTesting();
    }

    // The first fix, asked for as the app's decoding does.
    bool firstFix()
    {
        LocationUsage::post(QStringLiteral("test"));
        return platform::runMainLoopUntil(
            [] { return LocationManager::sharedInstance().currentLocation().has_value(); }, 5000);
    }
    // A closest-first section of a list, a gallery and a map, opening on `start`.
    void showClosestFirst(const QString& start, bool locationText)
    {
        auto list = std::make_shared<ListDataView>();
        list->dataViewId = QStringLiteral("list");
        list->mainContainer = container({fieldText()});
        auto gallery = std::make_shared<GalleryDataView>();
        gallery->dataViewId = QStringLiteral("gallery");
        gallery->mainImage = element<ImageElement>();
        auto map = std::make_shared<OnlineMapDataView>();
        map->dataViewId = QStringLiteral("map");
        map->locationField = QStringLiteral("place");
        map->mainContainer = container({fieldText()});
        auto detail = std::make_shared<DetailDataView>();
        detail->dataViewId = QStringLiteral("detail");
        detail->mainContainer = container({fieldText()});
        auto web = std::make_shared<WebDataView>();
        web->dataViewId = QStringLiteral("web");
        web->field = QStringLiteral("url");
        std::vector<std::shared_ptr<DataView>> views{list, gallery, map, detail, web};
        if (locationText) {
            auto bar = element<BarElement>();
            bar->childs = {fieldText(QStringLiteral("where"))};
            for (auto& view : views)
                view->bottomBars = {bar};
        }
        std::rotate(views.begin(), std::find_if(views.begin(), views.end(), [&](const auto& v) {
                        return v->dataViewId == start;
                    }),
                    views.end());
        section = closestFirst(views);
        screen = std::make_shared<DataViewSectionViewController>(section);
        stack->navigation->pushViewController(screen, false);
        stack->window->layoutIfNeeded();
    }
    // To another section and back.
    void awayAndBack()
    {
        stack->navigation->pushViewController(SectionStack::screen(SectionStack::section(3)), false);
        stack->window->layoutIfNeeded();
        stack->navigation->popViewController(false);
        stack->window->layoutIfNeeded();
    }
    std::optional<qint64> nearest() const { return collection()->keyAt(0); }
    // What the top row of the list shows.
    QString firstRow(ListDataViewViewController& list) const
    {
        stack->window->layoutIfNeeded();
        const auto rows = listRowViews(list);
        return rows.empty() ? QString() : firstText(*rows.front());
    }

    // A walk from beside P007 to beside P000, replayed from a recorded track
    // by the location service, which has its first fix when this returns.
    void startWalk()
    {
        track = walkDir.filePath(QStringLiteral("walk.nmea"));
        QFile file(track);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int step = 0; step < records; ++step)
            file.write(rmc(step, besideOf(records - step)));
        file.close();
        auto& service = LocationManager::sharedInstance();
        service.resetForTesting();
        service.setClock([this] { return now = now.addSecs(3); });
        service.setSource(std::make_shared<platform::NmeaLocationSource>(track));
        // The same track replayed beside the service's, started just after
        // it: once this one has walked it all, so has the user.
        probe = std::make_shared<platform::NmeaLocationSource>(track);
        probed.reset();
        ASSERT_TRUE(firstFix());
        askProbe();
        ASSERT_NEAR(service.currentLocation()->latitude, besideOf(records).latitude, 1e-6);
    }
    bool walkEnded()
    {
        return platform::runMainLoopUntil([&] {
            askProbe();
            return probed && std::abs(probed->latitude - besideOf(1).latitude) < 1e-6;
        }, 10000);
    }
    void askProbe()
    {
        if (asking)
            return;
        asking = true;
        // The answer may come after the test: a replay answers a later ask on the loop's next turn.
        std::weak_ptr<int> alive = probeAlive;
        probe->requestLocation(
            5000,
            [this, alive](const platform::Location& l) {
                if (alive.lock())
                    probed = l, asking = false;
            },
            [this, alive](const platform::LocationError&, const auto&) {
                if (alive.lock())
                    asking = false;
            });
    }

    // The name the screen on top shows for its one record: the page the
    // gallery shows (the record its picture is bound to), the detail's text,
    // the web page's address, the open callout's text.
    QString shownRecord()
    {
        stack->window->layoutIfNeeded();
        auto* shown = top();
        if (auto* gallery = dynamic_cast<GalleryDataViewViewController*>(shown)) {
            const auto pages = gallery->pageViewController->viewControllers();
            auto* page = pages.empty() ? nullptr : dynamic_cast<GalleryItemViewController*>(pages.front().get());
            if (!page || !page->imageElementView)
                return {};
            const auto key = collection()->keyAt(page->imageElementView->element()->associatedRowPosition());
            return key && key == page->recordKey ? nameOf(*key) : QString();
        }
        if (auto* detail = dynamic_cast<DetailDataViewViewController*>(shown))
            return detail->mainContainerView ? firstText(*detail->mainContainerView) : QString();
        if (auto* web = dynamic_cast<WebDataViewViewController*>(shown))
            return web->webView()->url().path().mid(1);
        if (auto* map = dynamic_cast<OnlineMapDataViewViewController*>(shown)) {
            const auto selected = map->mapView->selectedAnnotations();
            auto view = selected.empty() ? nullptr : map->mapView->viewFor(selected.front().get());
            for (const auto& sub : view ? view->subviews() : std::vector<std::shared_ptr<platform::View>>{})
                if (auto* callout = dynamic_cast<OnlineMapCalloutView*>(sub.get()))
                    return firstText(*callout);
        }
        return {};
    }
    static QString nameOf(qint64 key) { return QStringLiteral("P%1").arg(key - 1, 3, 10, QLatin1Char('0')); }
    bool shows(const QString& name)
    {
        return platform::runMainLoopUntil([&] { return shownRecord() == name; });
    }

    QDateTime now = QDateTime::currentDateTimeUtc();
    // Outlives the screens whose pages it serves.
    LocalHttpServer server;
    QTemporaryDir walkDir;
    QString track;
    std::shared_ptr<platform::NmeaLocationSource> probe;
    std::optional<platform::Location> probed;
    bool asking = false;
    std::shared_ptr<int> probeAlive = std::make_shared<int>();
};

struct WalkCase {
    const char* name;
    const char* start;
    // Pushed on the start view before the walk.
    const char* pushed;
    bool locationText;
};

// A walk from beside P007 to beside P000, replayed from a recorded track.
// Shown again after it, the list, the gallery, or the list of a section that
// opens on a map, starts with P000: the screen asked where the user is, even
// with no text on screen that needs the position.
TEST_F(DistanceOrderFollowerTest, AClosestFirstScreenShownAgainAfterAWalkStartsWithWhatIsNearestNow)
{
    const WalkCase cases[] = {
        {"list", "list", nullptr, false},
        {"list with a location text", "list", nullptr, true},
        {"gallery", "gallery", nullptr, false},
        {"list of a map", "map", "list", false},
    };
    QTemporaryDir dir;
    const QString track = dir.filePath(QStringLiteral("walk.nmea"));
    {
        QFile file(track);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int step = 0; step < records; ++step)
            file.write(rmc(step, besideOf(records - step)));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& service = LocationManager::sharedInstance();
        service.resetForTesting();
        service.setClock([this] { return now = now.addSecs(3); });
        service.setSource(std::make_shared<platform::NmeaLocationSource>(track));
        // The same track replayed beside the service's, started just after
        // it: once this one has walked it all, so has the user.
        auto probe = std::make_shared<platform::NmeaLocationSource>(track);
        ASSERT_TRUE(firstFix());
        std::optional<platform::Location> probed;
        bool asking = false;
        auto alive = std::make_shared<int>();
        auto askProbe = [&] {
            if (asking)
                return;
            asking = true;
            probe->requestLocation(
                5000,
                [&, weak = std::weak_ptr<int>(alive)](const platform::Location& l) {
                    if (weak.lock())
                        probed = l, asking = false;
                },
                [&, weak = std::weak_ptr<int>(alive)](const platform::LocationError&, const auto&) {
                    if (weak.lock())
                        asking = false;
                });
        };
        askProbe();
        ASSERT_NEAR(service.currentLocation()->latitude, besideOf(records).latitude, 1e-6);

        showClosestFirst(QString::fromLatin1(c.start), c.locationText);
        if (c.pushed)
            act(ActionType::view, QString::fromLatin1(c.pushed));
        ASSERT_EQ(nearest(), records);

        ASSERT_TRUE(platform::runMainLoopUntil([&] {
            askProbe();
            return probed && std::abs(probed->latitude - besideOf(1).latitude) < 1e-6;
        }, 10000));
        awayAndBack();
        EXPECT_TRUE(platform::runMainLoopUntil([&] { return nearest() == 1; }));
        if (auto* list = dynamic_cast<ListDataViewViewController*>(top())) {
            EXPECT_EQ(firstRow(*list), QStringLiteral("P000"));
        }
        stack->navigation->popViewController(false);
    }
}

// While the list is shown it keeps asking; a new position orders it again,
// but not while a finger is on it: the rows change once it is lifted.
TEST_F(DistanceOrderFollowerTest, AShownListFollowsTheUserButNotUnderTheFinger)
{
    auto source = std::make_shared<platform::FixedLocationSource>(besideOf(records));
    LocationManager::sharedInstance().setSource(source);
    ASSERT_TRUE(firstFix());
    showClosestFirst(QStringLiteral("list"), false);
    auto* list = dynamic_cast<ListDataViewViewController*>(top());
    ASSERT_TRUE(list);
    ASSERT_EQ(nearest(), records);

    DistanceOrderFollower::setAskIntervalForTesting(50);
    const platform::Point onRow = list->tableView->convertPointTo({20, 10}, stack->window.get());
    stack->window->sendTouch(platform::TouchPhase::began, onRow);
    source->setLocation(besideOf(1));
    ASSERT_TRUE(platform::runMainLoopUntil([] {
        return std::abs(LocationManager::sharedInstance().currentLocation()->latitude - besideOf(1).latitude) < 1e-6;
    }, 5000));
    // Until the follower has tried again with the finger still down.
    bool retried = false;
    platform::DispatchQueue::main().asyncAfter(DistanceOrderFollower::restCheckMs * 2, [&] { retried = true; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return retried; }));
    EXPECT_EQ(nearest(), records);
    EXPECT_EQ(firstRow(*list), QStringLiteral("P007"));

    stack->window->sendTouch(platform::TouchPhase::ended, onRow);
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return nearest() == 1; }));
    EXPECT_EQ(firstRow(*list), QStringLiteral("P000"));
}

} // namespace

namespace {

struct OpenCase {
    const char* name;
    const char* start;
    // Opened from the start view after the walk, by a bar's view action.
    const char* opened;
    // The row the view action names, as a row's own tap does.
    std::optional<int> row;
    // The section screen is left before the walk and built anew after it.
    bool rebuilt;
    bool turnsPages;
    // Next is given on the screen before it is left.
    bool pagedOn = false;
};

} // namespace

// A screen of one record of the closest-first result, built anew after a
// walk from beside P007 to beside P000, opens on P000, and next goes on to
// the next nearest; a row the user named opens on that record.
TEST_F(DistanceOrderFollowerTest, AScreenOfOneRecordOpenedAfterAWalkShowsTheNearest)
{
    const OpenCase cases[] = {
        {"gallery opened from the list", "list", "gallery", std::nullopt, false, true},
        {"gallery built anew", "gallery", nullptr, std::nullopt, true, true},
        {"gallery paged on, left and built anew", "gallery", nullptr, std::nullopt, true, true, true},
        {"detail built anew", "detail", nullptr, std::nullopt, true, true},
        {"web page built anew", "web", nullptr, std::nullopt, true, true},
        {"detail opened from the list", "list", "detail", std::nullopt, false, true},
        {"web page opened from the list", "list", "web", std::nullopt, false, true},
        {"callout opened from the list", "list", "map", std::nullopt, false, false},
        {"gallery opened on a row", "list", "gallery", 3, false, true},
        {"detail opened on a row", "list", "detail", 3, false, true},
    };
    DistanceOrderFollower::setAskIntervalForTesting(50);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startWalk());
        showClosestFirst(QString::fromLatin1(c.start), false);
        ASSERT_EQ(nearest(), records);
        if (!c.opened) {
            ASSERT_TRUE(shows(QStringLiteral("P007")));
        }
        if (c.pagedOn) {
            act(ActionType::next);
            ASSERT_TRUE(shows(QStringLiteral("P006")));
        }
        if (c.rebuilt) {
            stack->navigation->popViewController(false);
            screen.reset();
        }
        ASSERT_TRUE(walkEnded());
        // Something on screen asks where the user is now.
        ASSERT_TRUE(platform::runMainLoopUntil([] {
            LocationUsage::post(QStringLiteral("test"));
            return std::abs(LocationManager::sharedInstance().currentLocation()->latitude - besideOf(1).latitude)
                < 1e-6;
        }, 5000));
        if (c.rebuilt)
            showClosestFirst(QString::fromLatin1(c.start), false);
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return nearest() == 1; }));
        if (c.opened)
            act(ActionType::view, QString::fromLatin1(c.opened) + (c.row ? QStringLiteral(" %1").arg(*c.row) : QString()));

        const int row = c.row.value_or(0);
        EXPECT_TRUE(shows(nameOf(*collection()->keyAt(row)))) << shownRecord().toStdString();
        EXPECT_EQ(nameOf(*collection()->keyAt(0)), QStringLiteral("P000"));
        if (c.turnsPages) {
            act(ActionType::next);
            EXPECT_TRUE(shows(nameOf(*collection()->keyAt(row + 1)))) << shownRecord().toStdString();
        }
        stack->navigation->popViewController(false);
        screen.reset();
    }
}

namespace {

struct BackCase {
    const char* name;
    // The screen of one record the record is opened from, and what opens.
    const char* start;
    const char* opened;
    // Next is given on it first.
    bool pagedOn = false;
};

} // namespace

// A record opened from a screen of one record (its page, detail, web page or
// the map's callout) is the user's choice: after a walk from beside P007 to
// beside P000 while the opened screen is on top, Back comes to the record
// opened, in a result ordered from where the user is now.
TEST_F(DistanceOrderFollowerTest, BackReturnsToTheRecordOpened)
{
    const BackCase cases[] = {
        {"gallery's first page", "gallery", "detail"},
        {"gallery paged on", "gallery", "detail", true},
        {"gallery opening a web page", "gallery", "web"},
        {"detail", "detail", "web"},
        {"web page", "web", "detail"},
        {"map callout", "map", "detail"},
    };
    DistanceOrderFollower::setAskIntervalForTesting(50);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startWalk());
        showClosestFirst(QString::fromLatin1(c.start), false);
        ASSERT_EQ(nearest(), records);
        QString opened = QStringLiteral("P007");
        if (auto* map = dynamic_cast<OnlineMapDataViewViewController*>(top())) {
            for (const auto& annotation : map->mapView->annotations())
                if (auto pin = std::dynamic_pointer_cast<MapAnnotation>(annotation); pin && pin->recordKey == records)
                    map->mapView->selectAnnotation(pin, false);
        }
        if (c.pagedOn) {
            act(ActionType::next);
            opened = QStringLiteral("P006");
        }
        ASSERT_TRUE(shows(opened)) << shownRecord().toStdString();
        auto* start = top();
        act(ActionType::view, QString::fromLatin1(c.opened));
        ASSERT_NE(top(), start);
        ASSERT_TRUE(shows(opened)) << shownRecord().toStdString();

        ASSERT_TRUE(walkEnded());
        ASSERT_TRUE(platform::runMainLoopUntil([] {
            LocationUsage::post(QStringLiteral("test"));
            return std::abs(LocationManager::sharedInstance().currentLocation()->latitude - besideOf(1).latitude)
                < 1e-6;
        }, 5000));
        act(ActionType::back);
        ASSERT_EQ(top(), start);
        if (dynamic_cast<GalleryDataViewViewController*>(top())) {
            // Shown again, the gallery orders its records from here.
            EXPECT_TRUE(platform::runMainLoopUntil([&] { return nearest() == 1; }));
        }
        EXPECT_TRUE(shows(opened)) << shownRecord().toStdString();
        stack->navigation->popViewController(false);
        screen.reset();
    }
}

namespace {

struct ChoiceCase {
    const char* name;
    // A row of the list section is tapped: its action opens the record's
    // detail (read, then Back), or the gallery's section.
    bool tapped;
    bool rowOpensGallery;
    // What the gallery's section shows once the walk has ended.
    const char* shown;
};

} // namespace

// A list section over the products stays on the stack, as a tab does, while
// a gallery section over the same records opens above it; the user walks from
// beside P007 to beside P000. The gallery opens on a record chosen in the
// list only when the tap on that record's row opened it; after a tap whose
// detail was read, or none, it opens on the nearest.
TEST_F(DistanceOrderFollowerTest, ASectionOpensOnARecordChosenOnItOrForItOnly)
{
    const ChoiceCase cases[] = {
        {"untouched list", false, false, "P000"},
        {"row tapped, its detail read", true, false, "P000"},
        {"row tapped to open the gallery", true, true, "P005"},
    };
    DistanceOrderFollower::setAskIntervalForTesting(50);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startWalk());
        auto row = container({fieldText()});
        row->action = c.rowOpensGallery ? std::make_shared<Action>(ActionType::section, QStringLiteral("9"))
                                        : std::make_shared<Action>(ActionType::view, QStringLiteral("detail"));
        auto list = std::make_shared<ListDataView>();
        list->dataViewId = QStringLiteral("list");
        list->mainContainer = row;
        auto detail = std::make_shared<DetailDataView>();
        detail->dataViewId = QStringLiteral("detail");
        detail->mainContainer = container({fieldText()});
        auto listSection = closestFirst({list, detail});
        listSection->anchor = true;
        auto listScreen = std::make_shared<DataViewSectionViewController>(listSection);
        stack->navigation->pushViewController(listScreen, false);
        section = listSection;
        screen = listScreen;
        stack->window->layoutIfNeeded();
        ASSERT_EQ(nearest(), records);

        auto gallery = std::make_shared<GalleryDataView>();
        gallery->dataViewId = QStringLiteral("gallery");
        gallery->mainImage = element<ImageElement>();
        auto gallerySection = closestFirst({gallery});
        gallerySection->sectionId = 9;
        auto openGallery = [&] {
            screen = std::make_shared<DataViewSectionViewController>(gallerySection);
            section = gallerySection;
            stack->navigation->pushViewController(screen, false);
            stack->window->layoutIfNeeded();
        };
        // The section action as the app's section table would take it.
        setElementActionHandlerForTesting([&](const std::shared_ptr<Action>& action) {
            if (action->actionType == ActionType::section)
                openGallery();
            else
                ActionManager::sharedInstance().handle(action);
        });
        struct Restore {
            ~Restore() { setElementActionHandlerForTesting({}); }
        } restore;
        if (c.tapped) {
            auto* rows = dynamic_cast<ListDataViewViewController*>(top());
            ASSERT_TRUE(rows);
            const auto shownRows = listRowViews(*rows);
            ASSERT_GT(shownRows.size(), 2u);
            ASSERT_EQ(firstText(*shownRows[2]), QStringLiteral("P005"));
            TouchDriver(*stack->window).tap(TouchDriver::centerOf(*shownRows[2]));
            if (!c.rowOpensGallery) {
                ASSERT_TRUE(shows(QStringLiteral("P005")));
                act(ActionType::back);
                ASSERT_EQ(top(), rows);
            }
        }
        ASSERT_TRUE(walkEnded());
        ASSERT_TRUE(platform::runMainLoopUntil([] {
            LocationUsage::post(QStringLiteral("test"));
            return std::abs(LocationManager::sharedInstance().currentLocation()->latitude - besideOf(1).latitude)
                < 1e-6;
        }, 5000));
        // To the gallery's tab, unless the tap opened it.
        if (screen == listScreen)
            openGallery();
        EXPECT_TRUE(platform::runMainLoopUntil([&] { return nearest() == 1; }));
        EXPECT_TRUE(shows(QString::fromLatin1(c.shown))) << shownRecord().toStdString();
        // Next goes on from the record shown, in the order from here.
        const int at = *collection()->rowOfKey(QString::fromLatin1(c.shown).mid(1).toInt() + 1);
        act(ActionType::next);
        EXPECT_TRUE(shows(nameOf(*collection()->keyAt(at + 1)))) << shownRecord().toStdString();
        stack->navigation->popToViewController(stack->launcher.get(), false);
        screen.reset();
    }
}

namespace {

// A positioning service in a void: each request fails as a time-out does,
// until `found` is set.
class VoidSource : public platform::LocationSource {
public:
    VoidSource() : LocationSource(platform::AuthorizationStatus::authorizedWhenInUse) {}
    std::optional<platform::Location> found;
    void find(const platform::Location& place)
    {
        found = place;
        found->timestamp = QDateTime::currentDateTimeUtc();
    }
    // The service has a fix that nobody asked for.
    void reportOnItsOwn(platform::Location place)
    {
        place.timestamp = QDateTime::currentDateTimeUtc();
        noteFix(place);
    }

protected:
    void start(const std::shared_ptr<platform::LocationRequest>& request) override
    {
        platform::DispatchQueue::main().async([request, fix = found] {
            if (fix)
                request->fulfil(*fix);
            else
                request->fail({platform::LocationError::Code::timeout, QStringLiteral("No position arrived")});
        });
    }
};

} // namespace

// After a void in which a request failed, the position is back beside P000:
// a closest-first list the user opens then starts with P000 at once, and a
// list already shown follows the first fix the service has on its own.
TEST_F(DistanceOrderFollowerTest, AfterAVoidAScreenJustOpenedAndTheFirstFixAreTakenAtOnce)
{
    for (const bool opened : {true, false}) {
        SCOPED_TRACE(opened ? "list opened after the void" : "list shown through the void");
        auto source = std::make_shared<VoidSource>();
        source->find(besideOf(records));
        auto& service = LocationManager::sharedInstance();
        service.resetForTesting();
        // The clock stands still: the wait after the failure never runs out.
        service.setClock([this] { return now; });
        service.setSource(source);
        ASSERT_TRUE(firstFix());
        DistanceOrderFollower::setAskIntervalForTesting(50);
        if (!opened) {
            showClosestFirst(QStringLiteral("list"), false);
            ASSERT_EQ(nearest(), records);
        }

        source->found.reset();
        now = now.addSecs(3);
        LocationUsage::post(QStringLiteral("test"));
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return source->isBackingOff(); }));
        now = now.addSecs(3);
        if (opened) {
            source->find(besideOf(1));
            showClosestFirst(QStringLiteral("list"), false);
        } else {
            source->reportOnItsOwn(besideOf(1));
        }
        auto* list = dynamic_cast<ListDataViewViewController*>(top());
        ASSERT_TRUE(list);
        EXPECT_TRUE(platform::runMainLoopUntil([&] { return firstRow(*list) == QStringLiteral("P000"); }))
            << firstRow(*list).toStdString();
        DistanceOrderFollower::setAskIntervalForTesting(0);
        stack->navigation->popViewController(false);
        screen.reset();
    }
}

namespace {

constexpr int manyRecords = 20000;

// R00000 (key 1) to R19999, a hundred-thousandth of a degree apart going north.
platform::Location rowPlace(qint64 key)
{
    return {45.0 + 1e-5 * double(key - 1), 7.0};
}

class ClosestFirstListTest : public DataViewSectionOnStack {
protected:
    void SetUp() override
    {
        DataViewSectionOnStack::SetUp();
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string).field(QStringLiteral("place"), FieldType::location);
        for (qint64 key = 1; key <= manyRecords; ++key)
            db.record(key, {{QStringLiteral("name"), QStringLiteral("R%1").arg(key - 1, 5, 10, QLatin1Char('0'))},
                            {QStringLiteral("place_lat"), qint64(rowPlace(key).latitude * 1e6)},
                            {QStringLiteral("place_lng"), qint64(rowPlace(key).longitude * 1e6)}});
        ASSERT_NO_FATAL_FAILURE(writeProducts(db));
        auto& service = LocationManager::sharedInstance();
        service.setClock([this] { return now = now.addSecs(3); });
        service.setSource(source);
        LocationUsage::post(QStringLiteral("test"));
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return service.currentLocation().has_value(); }));
    }
    void TearDown() override
    {
        DataViewSectionOnStack::TearDown();
        LocationManager::sharedInstance().resetForTesting();
    }
    // The user is now at the place, as the source tells whoever asks it.
    void moveTo(const platform::Location& place)
    {
        source->setLocation(place);
        bool answered = false;
        source->requestLocation(5000, [&](const platform::Location&) { answered = true; }, {});
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return answered; }));
    }
    // A screen of one record, showing its name.
    static std::shared_ptr<DetailDataView> nameDetail()
    {
        auto detail = std::make_shared<DetailDataView>();
        detail->dataViewId = QStringLiteral("detail");
        detail->mainContainer = container({fieldText()});
        return detail;
    }
    // The rows the list shows, after a layout pass.
    std::vector<ContainerElementView*> rowsShown() const { return listRowViews(*list()); }
    ListDataViewViewController* list() const { return dynamic_cast<ListDataViewViewController*>(
        screen->dataViewNavigationController->viewControllers().front().get()); }

    std::shared_ptr<platform::FixedLocationSource> source =
        std::make_shared<platform::FixedLocationSource>(rowPlace(1));
    QDateTime now = QDateTime::currentDateTimeUtc();
};

} // namespace

// A re-sort of 20,000 records read in the background leaves the rows shown
// until the new ones are in: the list never goes blank, and a tap meanwhile
// opens the record its row shows.
TEST_F(ClosestFirstListTest, AReSortKeepsTheRowsShownAndTheirTapsUntilTheNewOnesAreIn)
{
    auto name = fieldText();
    name->action = std::make_shared<Action>(ActionType::view, QStringLiteral("detail"));
    auto listView = std::make_shared<ListDataView>();
    listView->dataViewId = QStringLiteral("list");
    listView->mainContainer = container({name});
    section = closestFirst({listView, nameDetail()});
    screen = std::make_shared<DataViewSectionViewController>(section);
    stack->navigation->pushViewController(screen, false);
    ASSERT_TRUE(MainThreadReadOf::waitForTheRest(*collection()));
    stack->window->layoutIfNeeded();
    ASSERT_FALSE(rowsShown().empty());
    ASSERT_EQ(firstText(*rowsShown().front()), QStringLiteral("R00000"));

    // Nothing of the new order is read on the main thread.
    MainThreadReadOf none(0);
    const struct {
        qint64 beside;
        const char* first;
    } walks[] = {{manyRecords, "R19999"}, {1, "R00000"}};
    for (const auto& walk : walks) {
        ASSERT_NO_FATAL_FAILURE(moveTo(rowPlace(walk.beside)));
        collection()->measureAgain();
        ASSERT_FALSE(collection()->isComplete());
        size_t fewest = rowsShown().size();
        ASSERT_TRUE(platform::runMainLoopUntil([&] {
            fewest = std::min(fewest, rowsShown().size());
            return collection()->isComplete();
        }, 20000));
        EXPECT_GT(fewest, 0u) << walk.first;
        EXPECT_EQ(firstText(*rowsShown().front()), QString::fromLatin1(walk.first));
    }

    ASSERT_NO_FATAL_FAILURE(moveTo(rowPlace(manyRecords / 2)));
    collection()->measureAgain();
    ASSERT_FALSE(collection()->isComplete());
    const auto rows = rowsShown();
    ASSERT_GT(rows.size(), 3u);
    const QString tapped = firstText(*rows[2]);
    TouchDriver(*stack->window).tap(TouchDriver::centerOf(*rows[2]));
    auto* opened = dynamic_cast<DetailDataViewViewController*>(top());
    ASSERT_TRUE(opened);
    stack->window->layoutIfNeeded();
    EXPECT_EQ(firstText(*opened->mainContainerView), tapped);
    ASSERT_TRUE(MainThreadReadOf::waitForTheRest(*collection()));
    stack->window->layoutIfNeeded();
    EXPECT_EQ(firstText(*opened->mainContainerView), tapped);
    EXPECT_EQ(collection()->currentKey(), tapped.mid(1).toLongLong() + 1);
}

// A screen of one record built anew after a walk opens on the nearest record
// also when the new order of 20,000 records takes long enough to come in the
// background: what the screen holds while it comes is no choice of the user.
TEST_F(ClosestFirstListTest, AScreenOfOneRecordBuiltAnewDuringALongReSortOpensOnTheNearest)
{
    section = closestFirst({nameDetail()});
    const auto shown = [&] {
        stack->window->layoutIfNeeded();
        auto* opened = dynamic_cast<DetailDataViewViewController*>(top());
        return opened && opened->mainContainerView ? firstText(*opened->mainContainerView) : QString();
    };
    const auto build = [&] {
        screen = std::make_shared<DataViewSectionViewController>(section);
        stack->navigation->pushViewController(screen, false);
    };
    build();
    ASSERT_TRUE(MainThreadReadOf::waitForTheRest(*collection()));
    ASSERT_EQ(shown(), QStringLiteral("R00000"));
    stack->navigation->popViewController(false);
    screen.reset();

    ASSERT_NO_FATAL_FAILURE(moveTo(rowPlace(manyRecords)));
    MainThreadReadOf none(0);
    build();
    ASSERT_FALSE(collection()->isComplete());
    ASSERT_TRUE(MainThreadReadOf::waitForTheRest(*collection()));
    ASSERT_EQ(collection()->keyAt(0), manyRecords);
    EXPECT_EQ(shown(), QStringLiteral("R19999"));
}
