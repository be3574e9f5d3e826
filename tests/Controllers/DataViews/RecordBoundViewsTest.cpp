// Views built for one record (a map pin and its callout, a gallery page, a
// look-around tile) keep showing and acting on that record when a write moves
// it to another row of the result, or takes it out of the result.

#include "Controllers/DataViews/ARMapDataViewViewController.h"
#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Controllers/DataViews/GalleryDataViewViewController.h"
#include "Controllers/DataViews/DetailDataViewViewController.h"
#include "Controllers/DataViews/OnlineMapDataViewViewController.h"
#include "Controllers/DataViews/WebDataViewViewController.h"
#include "Managers/ActionManager.h"
#include "Managers/CollectionManager.h"
#include "Model/Collection/CollectionFilter.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Element/TextElement.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Location/LocationSources.h"
#include "Platform/UI/Animator.h"
#include "Views/Maps/ARMapAnnotation.h"
#include "Views/Maps/OnlineMapCalloutView.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/CollectionFixture.h"
#include "support/ElementTexts.h"
#include "support/ElementViewHost.h"
#include "support/LocalHttpServer.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <functional>

using namespace player;
using namespace testsupport;

namespace {

constexpr int records = 5;
// P002, on row 2 while the order by rank holds.
constexpr qint64 p002 = 3;

std::shared_ptr<Action> setAction(const char* parameter)
{
    return std::make_shared<Action>(ActionType::set, QString::fromLatin1(parameter));
}

// The record's name, which marks its record done when tapped.
std::shared_ptr<VerticalContainerElement> recordTemplate()
{
    auto name = element<TextElement>();
    name->sourceType = SourceType::db;
    name->ref = QStringLiteral("name");
    name->action = setAction("(state)=1");
    return container({name});
}

MapCoordinate placeOf(qint64 key)
{
    return {10.0 + double(key), 20.0 + double(key)};
}

// Records P000 to P004 (keys 1 to 5), ranked in that order, each at its own place.
class RecordBoundViewsTest : public ::testing::Test {
public:
protected:
    void SetUp() override
    {
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        ASSERT_FALSE(platform::LocationSources::configure({QStringLiteral("--location"), QStringLiteral("12,22")}));
        CollectionDatabaseBuilder db;
        db.field("name", FieldType::string)
            .field("rank", FieldType::number)
            .field("state", FieldType::number)
            .field("place", FieldType::location)
            .field("url", FieldType::string);
        platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::wifi);
        for (qint64 key = 1; key <= records; ++key) {
            server.on(pageOf(key), [key](const LocalHttpServer::Request&) {
                return LocalHttpServer::Reply{
                    .body = QStringLiteral("<html><body>P%1</body></html>").arg(key - 1).toUtf8(),
                    .contentType = "text/html"};
            });
            db.record(key, {{"name", QStringLiteral("P%1").arg(key - 1, 3, 10, QLatin1Char('0'))},
                            {"rank", key - 1},
                            {"state", 0},
                            {"url", server.url(pageOf(key)).toString()},
                            {"place_lat", qint64(placeOf(key).latitude * 1e6)},
                            {"place_lng", qint64(placeOf(key).longitude * 1e6)}});
        }
        ASSERT_TRUE(db.write(stack.home.dataPath() + QStringLiteral("/things.db")));
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("things")}}));

        auto list = std::make_shared<ListDataView>();
        list->dataViewId = QStringLiteral("list");
        list->mainContainer = container({element<TextElement>()});
        auto map = std::make_shared<OnlineMapDataView>();
        map->dataViewId = QStringLiteral("map");
        map->locationField = QStringLiteral("place");
        map->zoom = 3;
        map->mainContainer = recordTemplate();
        auto gallery = std::make_shared<GalleryDataView>();
        gallery->dataViewId = QStringLiteral("gallery");
        gallery->mainImage = element<ImageElement>();
        gallery->mainImage->action = setAction("(state)=1");
        auto around = std::make_shared<ARMapDataView>();
        around->dataViewId = QStringLiteral("around");
        around->locationField = QStringLiteral("place");
        around->mainContainer = recordTemplate();
        section = std::make_shared<DataViewSection>(8);
        section->collectionResource = 0;
        section->orderField = QStringLiteral("rank");
        section->orderType = CollectionSort::ascending;
        auto detail = std::make_shared<DetailDataView>();
        detail->dataViewId = QStringLiteral("detail");
        detail->mainContainer = recordTemplate();
        auto web = std::make_shared<WebDataView>();
        web->dataViewId = QStringLiteral("web");
        web->field = QStringLiteral("url");
        section->dataViews = {list, map, gallery, around, detail, web};
        section->startDataView = list;
    }
    void TearDown() override
    {
        platform::NetworkMonitor::shared().resetForTesting();
        platform::LocationSources::resetForTesting();
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
    }

    platform::ViewController* open(const QString& dataViewId, int row)
    {
        screen = std::make_shared<DataViewSectionViewController>(section);
        stack.navigation->pushViewController(screen, false);
        ActionManager::sharedInstance().handle(
            std::make_shared<Action>(ActionType::view, dataViewId + QStringLiteral(" %1").arg(row)));
        platform::runMainLoopUntil([] { return platform::Animator::runningCount() == 0; });
        stack.window->layoutIfNeeded();
        return screen->dataViewNavigationController->topViewController();
    }
    CollectionResource& collection() const { return *section->collection(); }
    // What a bar button does: the write goes to the current record.
    void write(qint64 key, const char* parameter)
    {
        collection().seekKey(key);
        ActionManager::sharedInstance().handle(setAction(parameter));
        stack.window->layoutIfNeeded();
    }
    // The records marked done, read from the file, in or out of the result.
    std::vector<qint64> marked()
    {
        SQLite::Database file(collection().workingCopyPath()->toStdString(), SQLite::OPEN_READONLY, 5000);
        SQLite::Statement query(file, "SELECT plovID FROM items WHERE state = 1 ORDER BY plovID");
        std::vector<qint64> out;
        while (query.executeStep())
            out.push_back(query.getColumn(0).getInt64());
        return out;
    }

    static QString pageOf(qint64 key) { return QStringLiteral("/p%1").arg(key); }

    // Outlives the screens whose pages it serves.
    LocalHttpServer server;
    SectionStack stack;
    std::shared_ptr<DataViewSection> section;
    std::shared_ptr<DataViewSectionViewController> screen;
};

OnlineMapCalloutView* calloutOf(const platform::View& pinView)
{
    for (const auto& s : pinView.subviews())
        if (auto* c = dynamic_cast<OnlineMapCalloutView*>(s.get()))
            return c;
    return nullptr;
}

std::shared_ptr<MapAnnotation> pinAt(const platform::MapView& map, const MapCoordinate& place)
{
    for (const auto& a : map.annotations())
        if (auto pin = std::dynamic_pointer_cast<MapAnnotation>(a); pin && pin->coordinate() == place)
            return pin;
    return nullptr;
}

// The element view the user sees for the record at that place, or for the page shown.
using BoundView = ElementView* (*)(platform::ViewController& top, const MapCoordinate& place);

ElementView* calloutName(platform::ViewController& top, const MapCoordinate& place)
{
    auto& map = *dynamic_cast<OnlineMapDataViewViewController&>(top).mapView;
    auto pin = pinAt(map, place);
    if (!pin)
        return nullptr;
    if (map.selectedAnnotations().empty() || map.selectedAnnotations().front() != pin)
        map.selectAnnotation(pin, false);
    auto view = map.viewFor(pin.get());
    auto* callout = view ? calloutOf(*view) : nullptr;
    if (!callout || callout->containerView->childViews().empty())
        return nullptr;
    return callout->containerView->childViews()[0].get();
}

ElementView* shownPicture(platform::ViewController& top, const MapCoordinate&)
{
    auto& gallery = dynamic_cast<GalleryDataViewViewController&>(top);
    const auto pages = gallery.pageViewController->viewControllers();
    auto* page = pages.empty() ? nullptr : dynamic_cast<GalleryItemViewController*>(pages.front().get());
    return page ? page->imageElementView.get() : nullptr;
}

ElementView* tileName(platform::ViewController& top, const MapCoordinate& place)
{
    auto& ar = *dynamic_cast<ARMapDataViewViewController&>(top).arViewController;
    for (const auto& a : ar.annotations()) {
        const auto& at = a->location();
        if (std::abs(at.latitude - place.latitude) > 1e-9 || std::abs(at.longitude - place.longitude) > 1e-9)
            continue;
        auto tile = ar.annotationView(a.get());
        auto* column = tile && !tile->subviews().empty() ? dynamic_cast<ContainerElementView*>(tile->subviews()[0].get())
                                                         : nullptr;
        return column && !column->childViews().empty() ? column->childViews()[0].get() : nullptr;
    }
    return nullptr;
}

} // namespace

struct Screen {
    const char* dataView;
    BoundView bound;
    // A page shows a picture; callouts and tiles the name.
    bool showsName;
};

class RecordBoundScreenTest : public RecordBoundViewsTest, public ::testing::WithParamInterface<Screen> {};

// P002 shown (the selected pin's callout, the gallery page, its tile), a write
// ranks it last: the view still shows P002, a tap on it marks P002 and no
// other record, and the records around it keep their own views.
TEST_P(RecordBoundScreenTest, AWriteThatMovesTheRecordLeavesItsViewOnIt)
{
    const Screen& c = GetParam();
    auto* top = open(QString::fromLatin1(c.dataView), 2);
    ASSERT_TRUE(top);
    ASSERT_EQ(collection().keyAt(2), p002);

    write(p002, "(rank)=99");
    ASSERT_EQ(collection().keyAt(records - 1), p002);
    auto* view = c.bound(*top, placeOf(p002));
    ASSERT_TRUE(view);
    if (c.showsName) {
        EXPECT_EQ(firstText(*view), QStringLiteral("P002"));
    }
    view->handle(view->element()->action);
    EXPECT_EQ(marked(), std::vector<qint64>{p002});

    if (c.showsName) {
        // P003 now stands on P002's old row: its own view shows and marks it.
        auto* next = c.bound(*top, placeOf(p002 + 1));
        ASSERT_TRUE(next);
        EXPECT_EQ(firstText(*next), QStringLiteral("P003"));
        next->handle(next->element()->action);
        EXPECT_EQ(marked(), (std::vector<qint64>{p002, p002 + 1}));
    } else {
        // The page's neighbours are those of its record's new row: none after the last.
        auto& gallery = dynamic_cast<GalleryDataViewViewController&>(*top);
        auto& pager = *gallery.pageViewController;
        auto* source = pager.dataSource();
        auto& page = *pager.viewControllers().front();
        EXPECT_FALSE(source->viewControllerAfter(pager, page));
        auto before = std::dynamic_pointer_cast<GalleryItemViewController>(source->viewControllerBefore(pager, page));
        ASSERT_TRUE(before);
        ASSERT_TRUE(before->pageIndex);
        EXPECT_EQ(collection().keyAt(*before->pageIndex), records);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, RecordBoundScreenTest,
                         ::testing::Values(Screen{"map", calloutName, true}, Screen{"gallery", shownPicture, false},
                                           Screen{"around", tileName, true}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             return std::string(info.param.dataView);
                         });

// A map of the records not done, and a callout that marks its record done:
// the record leaves the map with its callout, and every other pin still
// opens its own record.
TEST_F(RecordBoundViewsTest, AWriteThatTakesTheRecordOutOfTheResultTakesItsPinAway)
{
    section->filters = {CollectionFilter::make("state", CollectionOperator::equals, "0")};
    auto* top = open(QStringLiteral("map"), 2);
    ASSERT_TRUE(top);
    auto& map = *dynamic_cast<OnlineMapDataViewViewController&>(*top).mapView;
    auto* name = calloutName(*top, placeOf(p002));
    ASSERT_TRUE(name);
    name->handle(name->element()->action);

    EXPECT_EQ(marked(), std::vector<qint64>{p002});
    EXPECT_EQ(collection().count(), records - 1);
    EXPECT_FALSE(pinAt(map, placeOf(p002)));
    EXPECT_TRUE(map.selectedAnnotations().empty());
    ASSERT_EQ(map.annotations().size(), size_t(records - 1));
    for (const auto& a : map.annotations()) {
        auto pin = std::static_pointer_cast<MapAnnotation>(a);
        EXPECT_EQ(pin->coordinate(), placeOf(*collection().keyAt(pin->index)));
    }
    auto* next = calloutName(*top, placeOf(p002 + 1));
    ASSERT_TRUE(next);
    EXPECT_EQ(firstText(*next), QStringLiteral("P003"));
    EXPECT_EQ(collection().keyAt(collection().currentPosition()), p002 + 1);
}

// A write whose result is read on in the background: the open callout's
// record is not among the first rows, so its pin waits for them and comes
// back selected, its callout on its record.
TEST_F(RecordBoundViewsTest, AnOpenCalloutWhoseRecordComesInTheBackgroundIsOpenAgainOnIt)
{
    auto* top = open(QStringLiteral("map"), 4);
    ASSERT_TRUE(top);
    auto& map = *dynamic_cast<OnlineMapDataViewViewController&>(*top).mapView;
    ASSERT_TRUE(calloutName(*top, placeOf(5)));
    {
        MainThreadReadOf one(1);
        write(1, "(rank)=99");
        EXPECT_FALSE(collection().isComplete());
        ASSERT_TRUE(MainThreadReadOf::waitForTheRest(collection()));
    }
    ASSERT_EQ(map.selectedAnnotations().size(), 1u);
    auto pin = std::static_pointer_cast<MapAnnotation>(map.selectedAnnotations().front());
    EXPECT_EQ(pin->coordinate(), placeOf(5));
    EXPECT_EQ(collection().keyAt(pin->index), 5);
    auto view = map.viewFor(pin.get());
    ASSERT_TRUE(view && calloutOf(*view));
    EXPECT_EQ(firstText(*calloutOf(*view)), QStringLiteral("P004"));
    EXPECT_EQ(map.annotations().size(), size_t(records));
}

// Back from a detail opened on a callout and walked on with next, the map's
// callout is the current record's, the one its bars act on.
TEST_F(RecordBoundViewsTest, BackFromADetailsNextTheCalloutIsTheCurrentRecords)
{
    auto* top = open(QStringLiteral("map"), 2);
    ASSERT_TRUE(top);
    auto& map = *dynamic_cast<OnlineMapDataViewViewController&>(*top).mapView;
    ASSERT_TRUE(calloutName(*top, placeOf(p002)));
    auto act = [](ActionType kind, const char* parameter = nullptr) {
        ActionManager::sharedInstance().handle(std::make_shared<Action>(
            kind, parameter ? std::optional<QString>(QString::fromLatin1(parameter)) : std::nullopt));
    };
    act(ActionType::view, "detail");
    ASSERT_NE(screen->dataViewNavigationController->topViewController(), top);
    act(ActionType::next);
    act(ActionType::back);
    ASSERT_EQ(screen->dataViewNavigationController->topViewController(), top);
    stack.window->layoutIfNeeded();

    ASSERT_EQ(collection().currentKey(), p002 + 1);
    ASSERT_EQ(map.selectedAnnotations().size(), 1u);
    auto pin = std::static_pointer_cast<MapAnnotation>(map.selectedAnnotations().front());
    EXPECT_EQ(pin->recordKey, p002 + 1);
    auto view = map.viewFor(pin.get());
    ASSERT_TRUE(view && calloutOf(*view));
    EXPECT_EQ(firstText(*calloutOf(*view)), QStringLiteral("P003"));
    auto old = map.viewFor(pinAt(map, placeOf(p002)).get());
    EXPECT_FALSE(old && calloutOf(*old));
}

// A closest-first list covered by a detail keeps the order it had; back on
// top it is measured again from where the user has walked to meanwhile.
TEST_F(RecordBoundViewsTest, AClosestFirstListComesBackMeasuredFromWhereTheUserIsNow)
{
    ASSERT_TRUE(CollectionFixture::placeDevice(placeOf(2).latitude, placeOf(2).longitude));
    section->orderField = QStringLiteral("place");
    section->orderType = CollectionSort::closer;
    auto* list = open(QStringLiteral("list"), 0);
    ASSERT_TRUE(list);
    ASSERT_EQ(collection().keyAt(0), 2);

    ActionManager::sharedInstance().handle(std::make_shared<Action>(ActionType::view, QStringLiteral("detail")));
    ASSERT_NE(screen->dataViewNavigationController->topViewController(), list);
    ASSERT_TRUE(CollectionFixture::placeDevice(placeOf(5).latitude, placeOf(5).longitude));
    write(3, "(state)=1");
    EXPECT_EQ(collection().keyAt(0), 2);
    ActionManager::sharedInstance().handle(std::make_shared<Action>(ActionType::back, std::nullopt));
    ASSERT_EQ(screen->dataViewNavigationController->topViewController(), list);
    EXPECT_EQ(collection().keyAt(0), 5);
    EXPECT_EQ(collection().keyAt(records - 1), 1);
    LocationManager::sharedInstance().resetForTesting();
}

// A search that finds nothing, read at once or in the background: once its
// result is in, no screen shows the record it showed before, the bars act on
// no record, and no spinner waits for one.
TEST_F(RecordBoundViewsTest, ASearchThatFindsNothingLeavesNoRecordOnAnyScreen)
{
    struct Case {
        const char* dataView;
        std::function<bool(platform::ViewController&)> showsARecord;
    };
    const Case cases[] = {
        {"gallery",
         [](platform::ViewController& top) {
             auto& gallery = dynamic_cast<GalleryDataViewViewController&>(top);
             const auto pages = gallery.pageViewController->viewControllers();
             auto* page = pages.empty() ? nullptr : dynamic_cast<GalleryItemViewController*>(pages.front().get());
             return page && (page->pageIndex || page->imageElementView);
         }},
        {"web",
         [this](platform::ViewController& top) {
             auto& web = dynamic_cast<WebDataViewViewController&>(top);
             return web.webView()->isLoading() || web.webView()->url() == server.url(pageOf(p002));
         }},
        {"map",
         [](platform::ViewController& top) {
             return !dynamic_cast<OnlineMapDataViewViewController&>(top).mapView->annotations().empty();
         }},
        {"around",
         [](platform::ViewController& top) {
             return !dynamic_cast<ARMapDataViewViewController&>(top).arViewController->annotations().empty();
         }},
        {"detail",
         [](platform::ViewController& top) {
             return !firstText(*dynamic_cast<DetailDataViewViewController&>(top).mainContainerView).isEmpty();
         }},
    };
    for (const bool background : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.dataView) + (background ? " read in the background" : " read at once"));
            auto* top = open(QString::fromLatin1(c.dataView), 2);
            ASSERT_TRUE(top);
            ASSERT_EQ(collection().currentKey(), p002);
            ASSERT_TRUE(platform::runMainLoopUntil([&] { return c.showsARecord(*top); }, 10000));
            {
                std::optional<MainThreadReadOf> nothingAtOnce;
                if (background)
                    nothingAtOnce.emplace(0);
                collection().setFilters(
                    CollectionFilterList{CollectionFilter::make("name", CollectionOperator::equals, "zzz")});
                ASSERT_EQ(collection().isComplete(), !background);
                ASSERT_TRUE(MainThreadReadOf::waitForTheRest(collection()));
            }
            EXPECT_EQ(collection().count(), 0);
            EXPECT_FALSE(collection().hasCurrentRecord());
            EXPECT_TRUE(platform::runMainLoopUntil([&] { return !c.showsARecord(*top); }));
            auto* data = dynamic_cast<DataViewViewController*>(top);
            EXPECT_TRUE(data->bottomBarsContainerView->isUserInteractionEnabled());
            stack.navigation->popViewController(false);
        }
    }
}
