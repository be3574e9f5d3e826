// Two anchor sections over the same 20,000 places, "Near me" and "All
// places", share the collection's cursor: a screen the user comes back to
// shows the record it showed, whatever was tapped on the other meanwhile.

#include "Controllers/DataViews/DetailDataViewViewController.h"
#include "Controllers/DataViews/GalleryDataViewViewController.h"
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Controllers/DataViews/OnlineMapDataViewViewController.h"
#include "Controllers/DataViews/WebDataViewViewController.h"
#include "Managers/LocationManager.h"
#include "Managers/SectionManager.h"
#include "Model/Element/ImageElement.h"
#include "Model/Section/MapAnnotation.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Platform/Foundation/RunLoop.h"
#include "Views/Element/ElementActionDispatch.h"
#include "Views/Maps/OnlineMapCalloutView.h"
#include "support/CollectionFixture.h"
#include "support/DataViewSectionOnStack.h"
#include "support/ElementTexts.h"
#include "support/ListRows.h"
#include "support/LocalHttpServer.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

constexpr int places = 20000;

QString nameOf(qint64 key)
{
    return QStringLiteral("P%1").arg(key - 1, 5, 10, QLatin1Char('0'));
}

// What the screen that shows a record shows in "Near me".
enum class Kind { galleryPage, detail, webPage, mapCallout, listChoice };

struct ReturnCase {
    const char* name;
    Kind kind;
    bool closestFirst;
    // Back out of "All places" rather than "Near me" chosen again from the menu.
    bool byBack;
};

class ScreenReturnTest : public DataViewSectionOnStack {
protected:
    void SetUp() override
    {
        DataViewSectionOnStack::SetUp();
        platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::wifi);
        server.onPrefix(QStringLiteral("/"), [](const LocalHttpServer::Request& request) {
            return LocalHttpServer::Reply{.body = ("<html><body>" + request.path.mid(1) + "</body></html>").toUtf8(),
                                          .contentType = "text/html"};
        });
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string)
            .field(QStringLiteral("place"), FieldType::location)
            .field(QStringLiteral("url"), FieldType::string);
        // Stored in no order of theirs; P00000 lies nearest the user, P19999 farthest.
        for (int i = 0; i < places; ++i) {
            const qint64 key = 1 + (qint64(i) * 7919) % places;
            db.record(key, {{QStringLiteral("name"), nameOf(key)},
                            {QStringLiteral("url"), server.url(QStringLiteral("/") + nameOf(key)).toString()},
                            {QStringLiteral("place_lat"), qint64((45.0 + 0.00001 * double(key)) * 1e6)},
                            {QStringLiteral("place_lng"), qint64(7.0 * 1e6)}});
        }
        ASSERT_NO_FATAL_FAILURE(writeProducts(db));
        ASSERT_TRUE(CollectionFixture::placeDevice(44.9, 7.0));
        setElementActionHandlerForTesting([this](const std::shared_ptr<Action>& action) {
            // The section table of the app: "All places" is section 9.
            if (action->actionType == ActionType::section && action->parameter == QStringLiteral("9"))
                SectionManager::sharedInstance().openSection(allPlaces);
            else
                ActionManager::sharedInstance().handle(action);
        });
    }
    void TearDown() override
    {
        setElementActionHandlerForTesting({});
        stack->navigation->popToViewController(stack->launcher.get(), false);
        DataViewSectionOnStack::TearDown();
        LocationManager::sharedInstance().resetForTesting();
        platform::NetworkMonitor::shared().resetForTesting();
    }

    std::shared_ptr<DataViewSection> anchorSection(int id, std::vector<std::shared_ptr<DataView>> views,
                                                   bool closestFirst)
    {
        auto s = std::make_shared<DataViewSection>(id);
        s->anchor = true;
        s->collectionResource = 0;
        s->orderField = closestFirst ? QStringLiteral("place") : QStringLiteral("name");
        s->orderType = closestFirst ? CollectionSort::closer : CollectionSort::ascending;
        s->startDataView = views.front();
        s->dataViews = std::move(views);
        return s;
    }
    static std::shared_ptr<DataView> named(std::shared_ptr<DataView> view, const char* id)
    {
        view->dataViewId = QString::fromLatin1(id);
        return view;
    }
    // A list whose rows open the record's detail.
    std::shared_ptr<DataView> list()
    {
        auto rows = std::make_shared<ListDataView>();
        rows->mainContainer = container({fieldText()});
        rows->mainContainer->action = std::make_shared<Action>(ActionType::view, QStringLiteral("detail"));
        return named(rows, "list");
    }
    std::shared_ptr<DataView> detail()
    {
        auto one = std::make_shared<DetailDataView>();
        one->mainContainer = container({fieldText()});
        return named(one, "detail");
    }

    void build(const ReturnCase& c)
    {
        auto gallery = std::make_shared<GalleryDataView>();
        gallery->mainImage = element<ImageElement>();
        auto web = std::make_shared<WebDataView>();
        web->field = QStringLiteral("url");
        auto map = std::make_shared<OnlineMapDataView>();
        map->locationField = QStringLiteral("place");
        map->mainContainer = container({fieldText()});
        auto rows = list();
        std::vector<std::shared_ptr<DataView>> views{named(gallery, "gallery"), detail(), named(web, "web"),
                                                     named(map, "map")};
        if (c.kind == Kind::mapCallout)
            std::swap(views[0], views[3]);
        if (c.kind == Kind::listChoice)
            views.insert(views.begin(), rows);
        nearMe = anchorSection(8, views, c.closestFirst);
        allPlaces = anchorSection(9, {list(), detail()}, c.closestFirst);
    }

    DataViewSectionViewController* shownSection() const
    {
        return dynamic_cast<DataViewSectionViewController*>(stack->navigation->topViewController());
    }
    platform::ViewController* shownView() const
    {
        auto* s = shownSection();
        return s && s->dataViewNavigationController ? s->dataViewNavigationController->topViewController() : nullptr;
    }
    std::shared_ptr<CollectionResource> places_() const { return nearMe->collection(); }

    // The record the screen on top shows: the gallery's page (the record its
    // picture is bound to), the detail's text, the web page's address, the
    // open callout's text.
    QString shownRecord()
    {
        stack->window->layoutIfNeeded();
        auto* shown = shownView();
        if (auto* gallery = dynamic_cast<GalleryDataViewViewController*>(shown)) {
            const auto pages = gallery->pageViewController->viewControllers();
            auto* page = pages.empty() ? nullptr : dynamic_cast<GalleryItemViewController*>(pages.front().get());
            if (!page || !page->imageElementView)
                return {};
            const auto key = places_()->keyAt(page->imageElementView->element()->associatedRowPosition());
            return key && key == page->recordKey ? nameOf(*key) : QString();
        }
        if (auto* one = dynamic_cast<DetailDataViewViewController*>(shown))
            return one->mainContainerView ? firstText(*one->mainContainerView) : QString();
        if (auto* web = dynamic_cast<WebDataViewViewController*>(shown))
            return web->webView()->url().path().mid(1);
        if (auto* map = dynamic_cast<OnlineMapDataViewViewController*>(shown)) {
            const auto selected = map->mapView->selectedAnnotations();
            auto view = selected.empty() ? nullptr : map->mapView->viewFor(selected.front().get());
            for (const auto& sub : view ? view->subviews() : std::vector<std::shared_ptr<platform::View>>{})
                if (auto* callout = dynamic_cast<OnlineMapCalloutView*>(sub.get()))
                    return firstText(*callout);
            return {};
        }
        return {};
    }
    bool shows(const QString& name)
    {
        return platform::runMainLoopUntil([&] { return shownRecord() == name; });
    }
    // Taps the row that shows `name` among the first rows of the list on top.
    void tapRow(const QString& name)
    {
        auto* rows = dynamic_cast<ListDataViewViewController*>(shownView());
        ASSERT_TRUE(rows);
        ASSERT_TRUE(platform::runMainLoopUntil([&] {
            for (auto* row : listRowViews(*rows))
                if (firstText(*row) == name)
                    return true;
            return false;
        }));
        for (auto* row : listRowViews(*rows))
            if (firstText(*row) == name) {
                TouchDriver(*stack->window).tap(TouchDriver::centerOf(*row));
                return;
            }
    }
    void openSection(const std::shared_ptr<DataViewSection>& s)
    {
        SectionManager::sharedInstance().openSection(s);
        stack->window->layoutIfNeeded();
        ASSERT_TRUE(shownSection() && shownSection()->section == s);
    }

    LocalHttpServer server;
    std::shared_ptr<DataViewSection> nearMe;
    std::shared_ptr<DataViewSection> allPlaces;
};

} // namespace

// "Near me" shows P00001 (a page turned, a record opened from it, the pin's
// callout, a row chosen); the user opens "All places", taps P00002 and reads
// its detail, then comes back to "Near me" by Back or from the menu: it shows
// P00001 still, and so does the gallery beneath a record opened from it.
TEST_F(ScreenReturnTest, AScreenComeBackToShowsTheRecordItShowed)
{
    const ReturnCase cases[] = {
        {"gallery paged on, menu", Kind::galleryPage, false, false},
        {"gallery paged on, closest first, Back", Kind::galleryPage, true, true},
        {"detail, menu", Kind::detail, false, false},
        {"detail, closest first, menu", Kind::detail, true, false},
        {"detail, Back", Kind::detail, false, true},
        {"web page, closest first, Back", Kind::webPage, true, true},
        {"web page, menu", Kind::webPage, false, false},
        {"map callout, menu", Kind::mapCallout, false, false},
        {"map callout, closest first, Back", Kind::mapCallout, true, true},
        {"list's chosen row, closest first, menu", Kind::listChoice, true, false},
        {"list's chosen row, Back", Kind::listChoice, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(c);
        ASSERT_NO_FATAL_FAILURE(openSection(nearMe));
        const QString mine = nameOf(2);
        switch (c.kind) {
        case Kind::galleryPage:
        case Kind::detail:
        case Kind::webPage:
            ASSERT_TRUE(shows(nameOf(1))) << shownRecord().toStdString();
            act(ActionType::next);
            if (c.kind != Kind::galleryPage)
                act(ActionType::view, QString::fromLatin1(c.kind == Kind::detail ? "detail" : "web"));
            break;
        case Kind::mapCallout: {
            auto* map = dynamic_cast<OnlineMapDataViewViewController*>(shownView());
            ASSERT_TRUE(map);
            for (const auto& annotation : map->mapView->annotations())
                if (auto pin = std::dynamic_pointer_cast<MapAnnotation>(annotation); pin && pin->recordKey == 2)
                    map->mapView->selectAnnotation(pin, false);
            break;
        }
        case Kind::listChoice:
            ASSERT_NO_FATAL_FAILURE(tapRow(mine));
            break;
        }
        ASSERT_TRUE(shows(mine)) << shownRecord().toStdString();
        if (c.kind == Kind::listChoice)
            act(ActionType::back);

        ASSERT_NO_FATAL_FAILURE(openSection(allPlaces));
        ASSERT_NO_FATAL_FAILURE(tapRow(nameOf(3)));
        ASSERT_TRUE(shows(nameOf(3))) << shownRecord().toStdString();
        if (c.byBack) {
            act(ActionType::back);
            act(ActionType::back);
            ASSERT_EQ(shownSection()->section, nearMe);
        } else {
            act(ActionType::back);
            ASSERT_NO_FATAL_FAILURE(openSection(nearMe));
        }
        // The list's bars act on the row chosen on it: its detail opens on it.
        if (c.kind == Kind::listChoice) {
            ASSERT_TRUE(dynamic_cast<ListDataViewViewController*>(shownView()));
            act(ActionType::view, QStringLiteral("detail"));
        }
        EXPECT_TRUE(shows(mine)) << shownRecord().toStdString();
        if (c.kind == Kind::detail || c.kind == Kind::webPage) {
            act(ActionType::back);
            ASSERT_TRUE(dynamic_cast<GalleryDataViewViewController*>(shownView()));
            EXPECT_TRUE(shows(mine)) << shownRecord().toStdString();
        }
        // Next goes on from it.
        if (c.kind == Kind::galleryPage || c.kind == Kind::detail || c.kind == Kind::webPage) {
            act(ActionType::next);
            EXPECT_TRUE(shows(nameOf(3))) << shownRecord().toStdString();
        }
        stack->navigation->popToViewController(stack->launcher.get(), false);
        SectionManager::sharedInstance().setCurrentSection(nullptr);
    }
}

// In "All places" the user writes to the record a detail or web page of "Near
// me" shows, which leaves it out of that section's result (its address no
// longer starts with "http"): coming back, the screen
// still shows that record, as it would after a write while it showed; the
// gallery beneath, Back, opens on the first of its result.
TEST_F(ScreenReturnTest, ARecordLeftOutOfTheResultElsewhereStaysOnItsScreen)
{
    const ReturnCase cases[] = {
        {"detail, menu", Kind::detail, false, false},
        {"detail, closest first, Back", Kind::detail, true, true},
        {"web page, closest first, menu", Kind::webPage, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(c);
        nearMe->filters = {
            CollectionFilter::make(QStringLiteral("url"), CollectionOperator::startsWith, QStringLiteral("http"))};
        ASSERT_NO_FATAL_FAILURE(openSection(nearMe));
        ASSERT_TRUE(shows(nameOf(1))) << shownRecord().toStdString();
        act(ActionType::next);
        act(ActionType::view, QString::fromLatin1(c.kind == Kind::detail ? "detail" : "web"));
        ASSERT_TRUE(shows(nameOf(2))) << shownRecord().toStdString();

        ASSERT_NO_FATAL_FAILURE(openSection(allPlaces));
        ASSERT_NO_FATAL_FAILURE(tapRow(nameOf(2)));
        ASSERT_TRUE(shows(nameOf(2))) << shownRecord().toStdString();
        act(ActionType::set, QStringLiteral("(url)=gone"));
        act(ActionType::back);
        if (c.byBack)
            act(ActionType::back);
        else
            ASSERT_NO_FATAL_FAILURE(openSection(nearMe));
        ASSERT_EQ(shownSection()->section, nearMe);
        EXPECT_TRUE(shows(nameOf(2))) << shownRecord().toStdString();
        // Its bars act on it too.
        EXPECT_EQ(places_()->currentKey(), 2);
        act(ActionType::back);
        EXPECT_TRUE(shows(nameOf(1))) << shownRecord().toStdString();
        places_()->setValueOfRecord(server.url(QStringLiteral("/") + nameOf(2)).toString(), QStringLiteral("url"), 2);
        stack->navigation->popToViewController(stack->launcher.get(), false);
        SectionManager::sharedInstance().setCurrentSection(nullptr);
    }
}
