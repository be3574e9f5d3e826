#include "Constants/Constants.h"
#include "Controllers/DataViews/CalendarDataViewViewController.h"
#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Controllers/DataViews/DetailDataViewViewController.h"
#include "Controllers/DataViews/GalleryDataViewViewController.h"
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Controllers/DataViews/OnlineMapDataViewViewController.h"
#include "Controllers/SectionNavigationController.h"
#include "Controllers/ShopSectionViewController.h"
#include "Factories/SectionFactory.h"
#include "Managers/CollectionManager.h"
#include "Managers/LocationManager.h"
#include "Managers/SectionManager.h"
#include "Managers/VariableManager.h"
#include "Model/Collection/CollectionFilter.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/TextElement.h"
#include "Model/Resource/CollectionResource.h"
#include "Model/Section/MapAnnotation.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Location/FixedLocationSource.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/Animator.h"
#include "Platform/UI/Map/TileSource.h"
#include "Platform/UI/Window.h"
#include "Views/Element/ImageElementView.h"
#include "Views/Element/TextElementView.h"
#include "Views/Maps/OnlineMapCalloutView.h"
#include "support/ActionRecorders.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/CollectionFixture.h"
#include "support/DataViewSectionInWindow.h"
#include "support/ElementViewHost.h"
#include "support/LoadedModel.h"
#include "support/RealWindow.h"
#include "support/ResourceTableLoader.h"
#include "support/TestHome.h"
#include "support/XTestInput.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <functional>
#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

constexpr int records = 6;

// Record i is named P00i and has a picture of its own colour.
QColor colourOf(int record)
{
    return QColor::fromHsv(record * 360 / records, 255, 230);
}

QString nameOf(int record)
{
    return QStringLiteral("P00%1").arg(record);
}

std::shared_ptr<TextElement> fieldText(const QString& field, std::shared_ptr<Action> action = nullptr)
{
    auto text = element<TextElement>();
    text->sourceType = SourceType::db;
    text->ref = field;
    text->action = std::move(action);
    return text;
}

std::shared_ptr<ImageElement> picture(SourceType source, const QString& ref, std::shared_ptr<Action> action = nullptr)
{
    auto image = element<ImageElement>();
    image->sourceType = source;
    image->ref = ref;
    image->action = std::move(action);
    return image;
}

std::shared_ptr<Action> act(ActionType type, const QString& parameter = {})
{
    return std::make_shared<Action>(type, parameter.isEmpty() ? std::nullopt : std::optional<QString>(parameter));
}

// Each screen that reads the collection, in the app's window on a real X
// display: what a user sees of a record and what its buttons act on.
class CurrentRecordOnScreenTest : public DataViewSectionInWindow {
protected:
    void SetUp() override
    {
        DataViewSectionInWindow::SetUp();
        ASSERT_TRUE(mouse.usable());
    }

    // Records P000 to P005 dated today, placed ever farther north of the
    // equator in the order 3, 1, 4, 0, 5, 2, with a shop's columns.
    void writeRecords()
    {
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string)
            .field(QStringLiteral("label"), FieldType::string)
            .field(QStringLiteral("photo"), FieldType::image)
            .field(QStringLiteral("when"), FieldType::date)
            .field(QStringLiteral("place"), FieldType::location)
            .field(QStringLiteral("price"), FieldType::number)
            .field(QStringLiteral("amount"), FieldType::number)
            .field(QStringLiteral("subtotal"), FieldType::number)
            .field(QStringLiteral("reference"), FieldType::string);
        const int north[records] = {3, 1, 5, 0, 2, 4};
        std::vector<ResourceFixture> resources{ResourceFixture{.type = 7, .name = QStringLiteral("records")}};
        for (int i = 0; i < records; ++i) {
            const QString colour = QStringLiteral("colour%1").arg(i);
            QImage image(100, 60, QImage::Format_RGB32);
            image.fill(colourOf(i));
            ASSERT_TRUE(image.save(home.dataPath() + QStringLiteral("/%1.png").arg(colour)));
            resources.push_back(ResourceFixture::image(colour, colour + QStringLiteral(".png")));
            db.record(i + 1, {{QStringLiteral("name"), nameOf(i)},
                              {QStringLiteral("label"), QStringLiteral("Name: (name)")},
                              {QStringLiteral("photo"), colour},
                              {QStringLiteral("when"), QDateTime::currentSecsSinceEpoch()},
                              {QStringLiteral("place_lat"), 1e6 * (1 + north[i])},
                              {QStringLiteral("place_lng"), 1e6},
                              {QStringLiteral("price"), qint64(2)},
                              {QStringLiteral("amount"), qint64(0)},
                              {QStringLiteral("subtotal"), 0.0},
                              {QStringLiteral("reference"), QStringLiteral("R%1").arg(i)}});
        }
        QImage button(120, 40, QImage::Format_RGB32);
        button.fill(Qt::white);
        ASSERT_TRUE(button.save(home.dataPath() + QStringLiteral("/button.png")));
        resources.push_back(ResourceFixture::image(QStringLiteral("button"), QStringLiteral("button.png")));
        ASSERT_TRUE(db.write(home.dataPath() + QStringLiteral("/records.db")));
        ASSERT_TRUE(loadResourceTable(resources));
    }
    // A record's page: its picture, "Name: " and its name (a text that
    // redraws on "Set"), and a button that runs `action`.
    static std::shared_ptr<DetailDataView> detail(std::shared_ptr<Action> action)
    {
        auto view = std::make_shared<DetailDataView>();
        view->dataViewId = QStringLiteral("detail");
        view->mainContainer = container({picture(SourceType::db, QStringLiteral("photo")),
                                         fieldText(QStringLiteral("label")),
                                         picture(SourceType::res, QStringLiteral("button"), std::move(action))});
        return view;
    }
    // A row that opens the record's page.
    static std::shared_ptr<VerticalContainerElement> row()
    {
        return container({fieldText(QStringLiteral("name"), act(ActionType::view, QStringLiteral("detail")))});
    }
    void open(std::shared_ptr<DataViewSection> shown)
    {
        ASSERT_NO_FATAL_FAILURE(showSection(std::move(shown)));
        settle();
    }
    void settle() const { app->waitUntilIdle(30000, 0); }

    using DataViewSectionInWindow::onScreen;
    QPoint onScreen(const platform::View& view) const { return onScreen(view.convertPointTo(view.bounds().center(), nullptr)); }
    void click(const platform::View& view)
    {
        app->window()->layoutIfNeeded();
        mouse.click(onScreen(view));
        settle();
    }
    // The nth view of a kind under `view`, depth first.
    template <typename V>
    static V* find(platform::View& view, int nth = 0)
    {
        std::vector<V*> found;
        std::function<void(platform::View&)> walk = [&](platform::View& v) {
            if (auto* hit = dynamic_cast<V*>(&v))
                found.push_back(hit);
            for (const auto& child : v.subviews())
                walk(*child);
        };
        walk(view);
        return nth < int(found.size()) ? found[size_t(nth)] : nullptr;
    }
    // Which record's colour the screen shows in the middle of the view, once
    // it shows `expected` or, failing that, after a few seconds.
    int colourOnScreen(const platform::View& view, int expected) const
    {
        int seen = -1;
        platform::runMainLoopUntil(
            [&] {
                app->window()->layoutIfNeeded();
                const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                saveShot(shot);
                const QColor pixel = shot.pixelColor(onScreen(view));
                seen = -1;
                for (int i = 0; i < records; ++i) {
                    const QColor c = colourOf(i);
                    if (std::abs(c.red() - pixel.red()) + std::abs(c.green() - pixel.green())
                            + std::abs(c.blue() - pixel.blue())
                        < 30)
                        seen = i;
                }
                return seen == expected;
            });
        return seen;
    }
    void saveShot(const QImage& shot) const
    {
        if (const QByteArray dir = qgetenv("PLAYER_SCREENSHOT_DIR"); !dir.isEmpty())
            shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(
                QStringLiteral("current-record-%1.png")
                    .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()))));
    }
    // A tap on a row's text, once the rows have settled, opens that record's page.
    void openRow(platform::TableView& table, int row)
    {
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] {
                settle();
                app->window()->layoutIfNeeded();
                return int(table.visibleCells().size()) > row && !table.visibleCells()[size_t(row)]->frame().isEmpty();
            }));
        click(*find<TextElementView>(*table.visibleCells()[size_t(row)]));
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return dynamic_cast<DetailDataViewViewController*>(top()); }));
    }
    // The record's page on top shows record `shown`, picture and name, and its
    // actions act on it.
    void expectPageShowsAndActsOn(int shown)
    {
        auto* page = dynamic_cast<DetailDataViewViewController*>(top());
        ASSERT_TRUE(page && page->mainContainerView);
        auto* photo = find<ImageElementView>(*page->mainContainerView);
        auto* name = find<TextElementView>(*page->mainContainerView);
        ASSERT_TRUE(photo && name);
        EXPECT_EQ(colourOnScreen(*photo, shown), shown);
        EXPECT_EQ(name->label().text(), QStringLiteral("Name: ") + nameOf(shown));
        EXPECT_EQ(section->collection()->string(QStringLiteral("name")), nameOf(shown));
    }

    XTestInput mouse;
};

} // namespace

// A calendar row opens its record's page; the page's button sets a variable,
// on which the calendar below redraws every row of the day.
TEST_F(CurrentRecordOnScreenTest, ACalendarRedrawnUnderARecordsPageLeavesThatRecordCurrent)
{
    writeRecords();
    auto calendar = std::make_shared<CalendarDataView>();
    calendar->dataViewId = QStringLiteral("calendar");
    calendar->dateField = QStringLiteral("when");
    calendar->mainContainer = row();
    auto s = std::make_shared<DataViewSection>(8);
    s->dataViews = {calendar, detail(act(ActionType::set, QStringLiteral("{var.k}=1")))};
    open(s);
    auto* days = dynamic_cast<CalendarDataViewViewController*>(top());
    ASSERT_TRUE(days);
    ASSERT_NO_FATAL_FAILURE(openRow(*days->tableView, 1));
    expectPageShowsAndActsOn(1);
    auto* page = dynamic_cast<DetailDataViewViewController*>(top());
    ASSERT_TRUE(page);
    click(*find<ImageElementView>(*page->mainContainerView, 1));
    EXPECT_TRUE(platform::runMainLoopUntil(
        [] { return VariableManager::sharedInstance().getString(QStringLiteral("var.k")) == QStringLiteral("1"); }));
    expectPageShowsAndActsOn(1);
}

// A drag builds the pages on both sides; the page shown is the record the
// bars act on.
TEST_F(CurrentRecordOnScreenTest, TheGalleryPageShownIsTheCurrentRecord)
{
    writeRecords();
    auto gallery = std::make_shared<GalleryDataView>();
    gallery->dataViewId = QStringLiteral("gallery");
    gallery->mainImage = picture(SourceType::db, QStringLiteral("photo"));
    auto s = std::make_shared<DataViewSection>(8);
    s->dataViews = {gallery};
    open(s);
    auto* pages = dynamic_cast<GalleryDataViewViewController*>(top());
    ASSERT_TRUE(pages);
    auto& pager = *pages->pageViewController->view();
    auto shownPage = [&] {
        auto shown = pages->pageViewController->viewControllers();
        auto* page = shown.empty() ? nullptr : dynamic_cast<GalleryItemViewController*>(shown.front().get());
        return page && page->pageIndex ? *page->pageIndex : -1;
    };
    const QPoint middle = onScreen(pager);
    const int width = qRound(pager.bounds().width() * host->displayScale());
    struct Step {
        const char* name;
        int dx;
        int page;
    };
    for (const Step& step : {Step{"on", -width * 3 / 4, 1}, Step{"on again", -width * 3 / 4, 2},
                             Step{"back", width * 3 / 4, 1}, Step{"a little", -width / 10, 1}}) {
        SCOPED_TRACE(step.name);
        mouse.drag(middle - QPoint(step.dx / 2, 0), middle + QPoint(step.dx / 2, 0));
        auto& scroll = *pages->pageViewController->scrollView();
        platform::runMainLoopUntil(
            [&] { return shownPage() == step.page && !scroll.isDragging() && !scroll.isDecelerating(); });
        settle();
        EXPECT_EQ(shownPage(), step.page);
        EXPECT_EQ(colourOnScreen(pager, step.page), step.page);
        EXPECT_EQ(section->collection()->string(QStringLiteral("name")), nameOf(step.page));
    }
}

// A gallery opened before any of its rows is in shows the first record's
// picture once it arrives, and its bar then acts on that record.
TEST_F(CurrentRecordOnScreenTest, AGalleryOpenedBeforeItsRowsShowsTheFirstRecordWhenItComes)
{
    writeRecords();
    auto gallery = std::make_shared<GalleryDataView>();
    gallery->dataViewId = QStringLiteral("gallery");
    gallery->mainImage = picture(SourceType::db, QStringLiteral("photo"));
    auto bar = element<BarElement>();
    bar->childs = {picture(SourceType::res, QStringLiteral("button"), act(ActionType::set, QStringLiteral("(amount)=1")))};
    gallery->bottomBars = {bar};
    auto s = std::make_shared<DataViewSection>(8);
    s->dataViews = {gallery};
    {
        MainThreadReadOf nothingAtOnce(0);
        open(s);
        ASSERT_TRUE(MainThreadReadOf::waitForTheRest(*section->collection()));
    }
    auto* pages = dynamic_cast<GalleryDataViewViewController*>(top());
    ASSERT_TRUE(pages);
    EXPECT_EQ(colourOnScreen(*pages->pageViewController->view(), 0), 0);
    auto* button = find<ImageElementView>(*pages->bottomBarsContainerView);
    ASSERT_TRUE(button);
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        app->window()->layoutIfNeeded();
        return button->bounds().height() > 0 && pages->bottomBarsContainerView->isUserInteractionEnabled();
    }));
    click(*button);
    EXPECT_TRUE(platform::runMainLoopUntil(
        [&] { return section->collection()->intValue(QStringLiteral("amount"), 0) == 1; }, 5000));
}

// A record's page opened from a list sorted by distance before the first
// position came: the position sorts the list again under the page.
TEST_F(CurrentRecordOnScreenTest, AListSortedAgainByTheFirstPositionLeavesTheOpenRecordCurrent)
{
    writeRecords();
    auto list = std::make_shared<ListDataView>();
    list->dataViewId = QStringLiteral("list");
    list->mainContainer = row();
    auto s = std::make_shared<DataViewSection>(8);
    s->orderField = QStringLiteral("place");
    s->orderType = CollectionSort::closer;
    s->dataViews = {list, detail(act(ActionType::noOperation))};
    open(s);
    auto* rows = dynamic_cast<ListDataViewViewController*>(top());
    ASSERT_TRUE(rows);
    // Unsorted until a position comes: row 2 is P002.
    ASSERT_NO_FATAL_FAILURE(openRow(*rows->tableView, 2));
    expectPageShowsAndActsOn(2);

    int updates = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Constants::Notifications::collectionUpdated, platform::ObserverQueue::posting,
        [&](const platform::Notification&) { ++updates; });
    auto& location = LocationManager::sharedInstance();
    location.setSource(std::make_shared<platform::FixedLocationSource>(platform::Location{0, 1}));
    // The list asked for a position when it showed; this asks two seconds on.
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(3);
    location.setClock([later] { return later; });
    const auto realClock = qScopeGuard([&] { location.setClock(nullptr); });
    platform::NotificationCenter::defaultCenter().post(Constants::Notifications::locationUsageNotification);
    const bool sorted = platform::runMainLoopUntil([&] { return updates > 0; });
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_TRUE(sorted);
    settle();
    // P003, the nearest, is first in the list now.
    EXPECT_EQ(section->collection()->string(QStringLiteral("name"), 0), nameOf(3));
    expectPageShowsAndActsOn(2);
}

// Buy on a product's page opens the cart; back on the page, it names the
// product it shows.
TEST_F(CurrentRecordOnScreenTest, BackFromTheCartTheProductsPageShowsAndActsOnItsProduct)
{
    writeRecords();
    auto products = std::make_shared<ListDataView>();
    products->dataViewId = QStringLiteral("products");
    products->mainContainer = row();
    auto cart = std::make_shared<ListDataView>();
    cart->dataViewId = QStringLiteral("cart");
    cart->mainContainer = container({fieldText(QStringLiteral("name"), act(ActionType::back))});
    auto s = std::make_shared<ShopSection>(15);
    s->currency = QStringLiteral("EUR");
    s->dataViews = {products, detail(act(ActionType::buy)), cart};
    open(s);
    auto* rows = dynamic_cast<ListDataViewViewController*>(top());
    ASSERT_TRUE(rows);
    ASSERT_NO_FATAL_FAILURE(openRow(*rows->tableView, 5));
    expectPageShowsAndActsOn(5);
    auto* page = dynamic_cast<DetailDataViewViewController*>(top());
    ASSERT_TRUE(page && page->mainContainerView);
    click(*find<ImageElementView>(*page->mainContainerView, 1));
    ListDataViewViewController* inCart = nullptr;
    ASSERT_TRUE(platform::runMainLoopUntil(
        [&] {
            inCart = dynamic_cast<ListDataViewViewController*>(top());
            return inCart && inCart->dataView->dataViewId == QStringLiteral("cart");
        }));
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !inCart->tableView->visibleCells().empty(); }));
    click(*find<TextElementView>(*inCart->tableView->visibleCells()[0]));
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return dynamic_cast<DetailDataViewViewController*>(top()); }));
    expectPageShowsAndActsOn(5);
}

// A pin's callout stays its record's after the cursor moved on: it shows that
// record after a redraw, and its buttons act on it.
TEST_F(CurrentRecordOnScreenTest, AMapCalloutShowsAndActsOnItsPinsRecord)
{
    writeRecords();
    auto map = std::make_shared<OnlineMapDataView>();
    map->dataViewId = QStringLiteral("map");
    map->locationField = QStringLiteral("place");
    map->zoom = 3;
    map->mainContainer = container({fieldText(QStringLiteral("name"), act(ActionType::filter, QStringLiteral("name")))});
    auto s = std::make_shared<DataViewSection>(8);
    s->dataViews = {map};
    open(s);
    auto* screen = dynamic_cast<OnlineMapDataViewViewController*>(top());
    ASSERT_TRUE(screen && screen->mapView);
    std::shared_ptr<platform::Annotation> middle;
    for (const auto& a : screen->mapView->annotations())
        if (auto pin = std::dynamic_pointer_cast<MapAnnotation>(a); pin && pin->index == 0)
            middle = pin;
    ASSERT_TRUE(middle);
    screen->mapView->selectAnnotation(middle, false);
    settle();
    auto pinView = screen->mapView->viewFor(middle.get());
    ASSERT_TRUE(pinView);
    auto* callout = find<OnlineMapCalloutView>(*pinView);
    ASSERT_TRUE(callout);
    auto* name = find<TextElementView>(*callout);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->label().text(), nameOf(0));

    // Next twice on the record's page, and back.
    section->collection()->moveToNext();
    section->collection()->moveToNext();
    platform::NotificationCenter::defaultCenter().post(Constants::Notifications::setAction);
    settle();
    saveShot(QGuiApplication::primaryScreen()->grabWindow(0).toImage());
    EXPECT_EQ(name->label().text(), nameOf(0));
    // What the callout's action finds current when it runs.
    auto taker = std::make_shared<RecordingSubscriber>();
    QStringList actedOn;
    taker->onHandle = [&](const auto&) { actedOn << section->collection()->string(QStringLiteral("name")).value_or("-"); };
    ActionManager::sharedInstance().subscribe(taker, {ActionType::filter});
    click(*name);
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return !actedOn.isEmpty(); }));
    ActionManager::sharedInstance().unsubscribe(taker.get());
    EXPECT_EQ(actedOn, QStringList{nameOf(0)});
}

// "Done" on a record's page, opened from a list of the records not done: the
// record leaves the list, the page stays on it, and a second tap acts on it.
TEST_F(CurrentRecordOnScreenTest, ARecordsPageKeepsItsRecordWhenAWriteTakesItOutOfTheList)
{
    writeRecords();
    auto list = std::make_shared<ListDataView>();
    list->dataViewId = QStringLiteral("list");
    list->mainContainer = row();
    auto s = std::make_shared<DataViewSection>(8);
    s->filters = {CollectionFilter::make(QStringLiteral("amount"), CollectionOperator::equals, QStringLiteral("0"))};
    s->dataViews = {list, detail(act(ActionType::set, QStringLiteral("(amount)=1")))};
    open(s);
    auto* rows = dynamic_cast<ListDataViewViewController*>(top());
    ASSERT_TRUE(rows);
    ASSERT_NO_FATAL_FAILURE(openRow(*rows->tableView, 2));
    expectPageShowsAndActsOn(2);
    auto* page = dynamic_cast<DetailDataViewViewController*>(top());
    ASSERT_TRUE(page && page->mainContainerView);
    for (int tap = 1; tap <= 2; ++tap) {
        SCOPED_TRACE(tap);
        // The click comes through the X server: wait for the write it makes.
        const auto written = section->collection()->resultGeneration();
        click(*find<ImageElementView>(*page->mainContainerView, 1));
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return section->collection()->resultGeneration() != written; }));
        settle();
        EXPECT_EQ(section->collection()->count(), records - 1);
        expectPageShowsAndActsOn(2);
        EXPECT_EQ(section->collection()->intValue(QStringLiteral("amount")), 1);
    }
    // No other record was touched: every one but P002 is still in the list.
    for (int r = 0; r < records - 1; ++r)
        EXPECT_EQ(section->collection()->intValue(QStringLiteral("amount"), r), 0);
}

// Swipe to a record, open its page, walk on twice with next, come back: the
// gallery shows the record its bars now act on.
TEST_F(CurrentRecordOnScreenTest, TheGalleryComesBackOnTheRecordItsBarsActOn)
{
    writeRecords();
    auto gallery = std::make_shared<GalleryDataView>();
    gallery->dataViewId = QStringLiteral("gallery");
    gallery->mainImage = picture(SourceType::db, QStringLiteral("photo"));
    auto s = std::make_shared<DataViewSection>(8);
    s->dataViews = {gallery, detail(act(ActionType::noOperation))};
    open(s);
    auto* pages = dynamic_cast<GalleryDataViewViewController*>(top());
    ASSERT_TRUE(pages);
    auto& pager = *pages->pageViewController->view();
    const QPoint middle = onScreen(pager);
    const int width = qRound(pager.bounds().width() * host->displayScale());
    mouse.drag(middle + QPoint(width * 3 / 8, 0), middle - QPoint(width * 3 / 8, 0));
    ASSERT_TRUE(platform::runMainLoopUntil(
        [&] { return section->collection()->currentPosition() == 1 && !pages->pageViewController->scrollView()->isDecelerating(); },
        3000));
    settle();
    ASSERT_EQ(colourOnScreen(pager, 1), 1);

    ActionManager::sharedInstance().handle(act(ActionType::view, QStringLiteral("detail")));
    settle();
    expectPageShowsAndActsOn(1);
    for (int step = 0; step < 2; ++step)
        ActionManager::sharedInstance().handle(act(ActionType::next));
    settle();
    expectPageShowsAndActsOn(3);
    ActionManager::sharedInstance().handle(act(ActionType::back));
    settle();
    ASSERT_EQ(top(), pages);
    EXPECT_EQ(colourOnScreen(pager, 3), 3);
    EXPECT_EQ(section->collection()->string(QStringLiteral("name")), nameOf(3));
}

// "Near me" (a gallery and its record's page) and "All places" (a list) are
// anchors over the same records: the user swipes the gallery to P001 and
// opens its page, opens "All places", clicks P002 and reads its page, then
// opens "Near me" again: its page shows P001, and so does the gallery.
TEST_F(CurrentRecordOnScreenTest, ASectionOpenedAgainShowsItsRecordAfterAClickInAnother)
{
    writeRecords();
    auto gallery = std::make_shared<GalleryDataView>();
    gallery->dataViewId = QStringLiteral("gallery");
    gallery->mainImage = picture(SourceType::db, QStringLiteral("photo"));
    auto nearMe = std::make_shared<DataViewSection>(8);
    nearMe->anchor = true;
    nearMe->dataViews = {gallery, detail(act(ActionType::noOperation))};
    open(nearMe);
    auto* pages = dynamic_cast<GalleryDataViewViewController*>(top());
    ASSERT_TRUE(pages);
    auto& pager = *pages->pageViewController->view();
    const QPoint middle = onScreen(pager);
    const int width = qRound(pager.bounds().width() * host->displayScale());
    mouse.drag(middle + QPoint(width * 3 / 8, 0), middle - QPoint(width * 3 / 8, 0));
    ASSERT_TRUE(platform::runMainLoopUntil(
        [&] { return section->collection()->currentPosition() == 1 && !pages->pageViewController->scrollView()->isDecelerating(); },
        3000));
    settle();
    ActionManager::sharedInstance().handle(act(ActionType::view, QStringLiteral("detail")));
    settle();
    expectPageShowsAndActsOn(1);

    auto list = std::make_shared<ListDataView>();
    list->dataViewId = QStringLiteral("list");
    list->mainContainer = row();
    auto allPlaces = std::make_shared<DataViewSection>(9);
    allPlaces->anchor = true;
    allPlaces->collectionResource = 0;
    allPlaces->dataViews = {list, detail(act(ActionType::noOperation))};
    allPlaces->startDataView = list;
    SectionManager::sharedInstance().openSection(allPlaces);
    settle();
    auto* rows = dynamic_cast<ListDataViewViewController*>(top());
    ASSERT_TRUE(rows);
    ASSERT_NO_FATAL_FAILURE(openRow(*rows->tableView, 2));
    expectPageShowsAndActsOn(2);
    ActionManager::sharedInstance().handle(act(ActionType::back));
    settle();

    SectionManager::sharedInstance().openSection(nearMe);
    settle();
    expectPageShowsAndActsOn(1);
    ActionManager::sharedInstance().handle(act(ActionType::back));
    settle();
    ASSERT_EQ(top(), pages);
    EXPECT_EQ(colourOnScreen(pager, 1), 1);
}

// A map ordered by a field its callout writes: P003's callout (its pin the
// lowest, room above it) ranks P003 last; the callout still shows P003 and
// marks it, and P004's pin, now on P003's old row, opens P004.
TEST_F(CurrentRecordOnScreenTest, AMapCalloutFollowsItsRecordThroughAWriteThatMovesIt)
{
    writeRecords();
    auto map = std::make_shared<OnlineMapDataView>();
    map->dataViewId = QStringLiteral("map");
    map->locationField = QStringLiteral("place");
    map->zoom = 3;
    map->mainContainer = container({fieldText(QStringLiteral("name"), act(ActionType::set, QStringLiteral("(amount)=1"))),
                                    picture(SourceType::res, QStringLiteral("button"),
                                            act(ActionType::set, QStringLiteral("(subtotal)=99")))});
    auto s = std::make_shared<DataViewSection>(8);
    s->orderField = QStringLiteral("subtotal");
    s->orderType = CollectionSort::ascending;
    s->dataViews = {map};
    open(s);
    auto* screen = dynamic_cast<OnlineMapDataViewViewController*>(top());
    ASSERT_TRUE(screen && screen->mapView);
    auto& records = *section->collection();
    auto pinOf = [&](qint64 key) -> std::shared_ptr<MapAnnotation> {
        for (const auto& a : screen->mapView->annotations())
            if (auto pin = std::dynamic_pointer_cast<MapAnnotation>(a); pin && records.keyAt(pin->index) == key)
                return pin;
        return nullptr;
    };
    auto calloutName = [&](qint64 key) -> TextElementView* {
        auto pin = pinOf(key);
        auto pinView = pin ? screen->mapView->viewFor(pin.get()) : nullptr;
        auto* callout = pinView ? find<OnlineMapCalloutView>(*pinView) : nullptr;
        return callout ? find<TextElementView>(*callout) : nullptr;
    };
    // A pin moves while the map glides to it: a click waits until it stands still.
    auto clickStill = [&](const platform::View& view) {
        ASSERT_TRUE(platform::runMainLoopUntil([] { return platform::Animator::runningCount() == 0; }));
        click(view);
    };
    const qint64 p003 = 4;
    ASSERT_EQ(records.keyAt(3), p003);
    auto p003View = screen->mapView->viewFor(pinOf(p003).get());
    ASSERT_TRUE(p003View);
    clickStill(*p003View);
    // The click reaches the app through the X server: each step waits for what it does.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return calloutName(p003); }));
    EXPECT_EQ(calloutName(p003)->label().text(), nameOf(3));

    auto* bump = find<ImageElementView>(*find<OnlineMapCalloutView>(*p003View));
    ASSERT_TRUE(bump);
    clickStill(*bump);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return records.keyAt(records.count() - 1) == p003; }));
    saveShot(QGuiApplication::primaryScreen()->grabWindow(0).toImage());
    auto* name = calloutName(p003);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->label().text(), nameOf(3));
    clickStill(*name);
    auto amountOf = [&](qint64 key) { return records.intValue(QStringLiteral("amount"), *records.rowOfKey(key)); };
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return amountOf(p003) == 1; }));
    EXPECT_EQ(amountOf(p003 + 1), 0);

    // The callout closed, P004's pin opens P004.
    screen->mapView->deselectAnnotation(pinOf(p003), false);
    auto p004View = screen->mapView->viewFor(pinOf(p003 + 1).get());
    ASSERT_TRUE(p004View);
    clickStill(*p004View);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return calloutName(p003 + 1); }));
    EXPECT_EQ(calloutName(p003 + 1)->label().text(), nameOf(4));
    EXPECT_EQ(records.keyAt(records.currentPosition()), p003 + 1);
}
