/*
 * Tests of the data-view section screen over a five-record collection. Each test builds the
 * section's data views, pushes the section on a shared stack and checks where the collection's
 * cursor ends up, how the inner navigation stack moves, how actions are routed, and how list rows
 * and bars are laid out. SetUp writes the database and loads the resource table, and both SetUp
 * and TearDown reset the CollectionServices and CollectionManager singletons, so no collection or
 * current pointer passes from one test to the next. The ActionManager shared instance is the path
 * that view, back, next and prev actions take to the screens.
 */
#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Constants/Constants.h"
#include "Factories/SectionFactory.h"
#include "Generated/L10n.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Views/Element/ElementView.h"
#include "Managers/ActionManager.h"
#include "Managers/CollectionManager.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/LineElement.h"
#include "Model/Element/TextElement.h"
#include "Model/Resource/CollectionResource.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/ElementViewHost.h"
#include "support/ListRows.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// Subscribed to every kind a data-view screen hands on, so hand-offs can be seen.
class Catcher : public Actionable {
public:
    // Keeps the type of every action handed to it, in order, so a test can show that nothing
    // reached it by finding the list empty.
    void handle(const std::shared_ptr<Action>& action) override { kinds.push_back(action->actionType); }
    std::vector<ActionType> kinds;
};

// The helpers below build sections and screens and read back their state; every test drives them
// through the shared stack.
class DataViewSectionViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the database is written, so the collection the first section
        // opens is read from this test's file.
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string)
            .field(QStringLiteral("when"), FieldType::date)
            .field(QStringLiteral("place"), FieldType::location);
        // Keys 1 to 5 hold names P1 to P5. Latitudes step by 1e4 per record (record 1 gets 40e6 +
        // 1e4 = 40010000), so each map pin has a place of its own.
        for (int i = 1; i <= rows; ++i)
            db.record(i, {{QStringLiteral("name"), QStringLiteral("P%1").arg(i)},
                          {QStringLiteral("when"), QDateTime::currentSecsSinceEpoch()},
                          {QStringLiteral("place_lat"), 40e6 + i * 1e4},
                          {QStringLiteral("place_lng"), -3.7e6}});
        ASSERT_TRUE(db.write(stack.home.dataPath() + QStringLiteral("/products.db")));
        // Sections built with the default collection index 0 read this table entry.
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("products")}}));
    }
    void TearDown() override
    {
        // Clears state left by the section screens so the next test's SetUp starts empty.
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
    }

    // An id of nullopt gives a data view without an id, which push must refuse.
    static std::shared_ptr<ListDataView> list(std::optional<QString> id, bool search = false)
    {
        auto v = std::make_shared<ListDataView>();
        v->dataViewId = std::move(id);
        v->showSearch = search;
        // Two 7-point strips per row.
        v->mainContainer = container({element<LineElement>(), element<LineElement>()});
        return v;
    }
    // Every section has id 8, which the back test checks on the stack. Passing -1 as the
    // collection gives a section with no records. The first view given is the start view.
    static std::shared_ptr<DataViewSection> section(std::vector<std::shared_ptr<DataView>> views, int collection = 0)
    {
        auto s = std::make_shared<DataViewSection>(8);
        s->collectionResource = collection;
        s->dataViews = views;
        s->startDataView = views.empty() ? nullptr : views.front();
        return s;
    }
    // Pushed without animation, with a layout pass at once, so rows and bars have frames when the
    // caller checks them.
    std::shared_ptr<DataViewSectionViewController> show(const std::shared_ptr<DataViewSection>& s)
    {
        auto screen = std::dynamic_pointer_cast<DataViewSectionViewController>(SectionFactory::sectionViewController(s));
        EXPECT_TRUE(screen);
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        return screen;
    }
    // Ids from the bottom of the inner stack to its top, with "-" for a view that has none.
    static std::vector<QString> ids(const DataViewSectionViewController& screen)
    {
        std::vector<QString> out;
        for (const auto& c : screen.dataViewNavigationController->viewControllers())
            out.push_back(dynamic_cast<DataViewViewController&>(*c).dataView->dataViewId.value_or("-"));
        return out;
    }
    // Null when the top inner screen is not a list, which the tests assert before they use it.
    static ListDataViewViewController* topList(const DataViewSectionViewController& screen)
    {
        return dynamic_cast<ListDataViewViewController*>(screen.dataViewNavigationController->topViewController());
    }
    // An action with no argument, for kinds such as back, next and prev.
    static std::shared_ptr<Action> act(ActionType type) { return std::make_shared<Action>(type, std::nullopt); }

    static constexpr int rows = 5;
    SectionStack stack;
};

// Every screen that reads the records to draw them (rows, days, pins, tiles,
// pages, a record's page) leaves the record the user chose current, when it
// opens and when it redraws on "Set" or on a new result.
TEST_F(DataViewSectionViewControllerTest, EveryScreenThatReadsTheRecordsLeavesTheChosenOneCurrent)
{
    // A container with one text bound to the database field "name", so every reader must read
    // records to draw it.
    auto name = [] {
        auto text = element<TextElement>();
        text->sourceType = SourceType::db;
        text->ref = QStringLiteral("name");
        return container({text});
    };
    auto calendar = std::make_shared<CalendarDataView>();
    calendar->dateField = QStringLiteral("when");
    calendar->mainContainer = name();
    auto map = std::make_shared<OnlineMapDataView>();
    map->locationField = QStringLiteral("place");
    map->mainContainer = name();
    auto ar = std::make_shared<ARMapDataView>();
    ar->locationField = QStringLiteral("place");
    ar->mainContainer = name();
    auto gallery = std::make_shared<GalleryDataView>();
    gallery->mainImage = element<ImageElement>();
    auto detail = std::make_shared<DetailDataView>();
    detail->mainContainer = name();
    auto rowsOfNames = list(QStringLiteral("names"));
    rowsOfNames->mainContainer = name();
    const std::pair<const char*, std::shared_ptr<DataView>> readers[] = {
        {"names", rowsOfNames}, {"calendar", calendar}, {"map", map}, {"ar", ar}, {"gallery", gallery}, {"detail", detail},
    };
    // Positions 0 to 4 hold P1 to P5, so seek(2) chooses P3. After the view opens, after "Set",
    // and after a re-sort by name descending (P5 P4 P3 P2 P1), the current name must still be P3.
    for (const auto& [id, view] : readers) {
        SCOPED_TRACE(id);
        view->dataViewId = QString::fromLatin1(id);
        auto s = section({list(QStringLiteral("start")), view});
        auto screen = show(s);
        auto records = s->collection();
        records->seek(2);
        ActionManager::sharedInstance().handle(std::make_shared<Action>(ActionType::view, QString::fromLatin1(id)));
        stack.window->layoutIfNeeded();
        EXPECT_EQ(ids(*screen).back(), QString::fromLatin1(id));
        EXPECT_EQ(records->currentPosition(), 2);
        platform::NotificationCenter::defaultCenter().post(Constants::Notifications::setAction);
        records->update({}, QStringLiteral("name"), CollectionSort::descending);
        bool drained = false;
        // A block queued on the main queue runs after the blocks queued before it, so the flag
        // shows that work scheduled by the update has run.
        platform::DispatchQueue::main().async([&] { drained = true; });
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return drained; }));
        stack.window->layoutIfNeeded();
        EXPECT_EQ(records->string(QStringLiteral("name")), QStringLiteral("P3"));
        // Pops the section so each reader starts on a freshly built one.
        stack.navigation->popViewController(false);
    }
}

TEST_F(DataViewSectionViewControllerTest, OpeningPreparesTheCollectionMakesItCurrentAndListsEveryRow)
{
    auto s = section({list(QStringLiteral("all"))});
    auto screen = show(s);
    auto collection = s->collection();
    ASSERT_TRUE(collection);
    EXPECT_TRUE(collection->isPrepared());
    EXPECT_EQ(CollectionManager::current(), collection);
    EXPECT_EQ(screen->currentDataView, s->startDataView);
    EXPECT_EQ(screen->previousDataView, nullptr);

    auto* listScreen = topList(*screen);
    ASSERT_TRUE(listScreen);
    const auto rowViews = listRowViews(*listScreen);
    // The row count equals the record count: every record gets a row.
    ASSERT_EQ(rowViews.size(), size_t(rows));
    for (int r = 0; r < rows; ++r) {
        SCOPED_TRACE(r);
        auto* row = rowViews[r];
        // Each row has its own copy, bound to its row down to the leaves.
        EXPECT_NE(row->containerElement(), std::static_pointer_cast<ListDataView>(s->startDataView)->mainContainer);
        EXPECT_EQ(row->containerElement()->childs.at(1)->associatedRowPosition(), r);
        // Two 7-point strips make each row 14 high, so row r starts at 14 * r and five rows fill
        // 70.
        EXPECT_EQ(row->frame().height(), 14.0);
        EXPECT_EQ(listScreen->tableView->rectForRow(platform::IndexPath(r, 0)).y(), 14.0 * r);
    }
    // The template's position stays -1: building rows bound only the copies.
    EXPECT_EQ(std::static_pointer_cast<ListDataView>(s->startDataView)->mainContainer->associatedRowPosition(), -1);
    EXPECT_EQ(listScreen->tableView->contentSize().height, 14.0 * rows);
    // Building the rows left the cursor where it was.
    EXPECT_EQ(collection->currentPosition(), 0);
    // An empty label that is hidden and one that was never attached both count as no empty label.
    EXPECT_TRUE(listScreen->emptyLabel->isHidden() || !listScreen->emptyLabel->superview());
}

TEST_F(DataViewSectionViewControllerTest, ASecondScreenOnAPreparedCollectionUpdatesItAndAPopBringsBackItsQuery)
{
    auto s = section({list(QStringLiteral("all"))});
    show(s);
    auto collection = s->collection();
    // A search mode empties the result to 0 rows, so the second screen's full count shows that it
    // updated the collection.
    collection->startSearchMode();
    ASSERT_EQ(collection->count(), 0);
    auto second = show(s);
    EXPECT_EQ(collection->count(), rows);

    // The collection stops being current and another section is pushed, so the pop must restore
    // both the current pointer and the query.
    CollectionManager::setCurrent(nullptr);
    stack.navigation->pushViewController(SectionStack::screen(SectionStack::section(2)), false);
    // Another screen searches the same collection meanwhile.
    collection->startSearchMode();
    stack.navigation->popViewController(false);
    EXPECT_EQ(CollectionManager::current(), collection);
    EXPECT_EQ(collection->count(), rows);
    EXPECT_EQ(listRowViews(*topList(*second)).size(), size_t(rows));
}

// Two sections over one collection: each keeps its own search, whether the
// other is pushed over it and popped, or opened while it stays below.
TEST_F(DataViewSectionViewControllerTest, EachSectionOverACollectionKeepsItsOwnSearch)
{
    auto first = section({list(QStringLiteral("all"))});
    auto firstScreen = show(first);
    auto collection = first->collection();
    // The first section narrows its result to the single record P2.
    collection->setFilters(CollectionFilterList{CollectionFilter::make("name", CollectionOperator::equals, "P2")});
    ASSERT_EQ(collection->count(), 1);

    auto second = section({list(QStringLiteral("all"))});
    auto secondScreen = show(second);
    // The count drops back to 1 only if the pop restores the first section's filter over what the
    // second one left.
    EXPECT_EQ(collection->count(), rows) << "a section built anew lists its own result";
    collection->startSearchMode();
    stack.navigation->popViewController(false);
    EXPECT_EQ(collection->count(), 1);
    EXPECT_EQ(collection->string("name"), QStringLiteral("P2"));
    EXPECT_EQ(listRowViews(*topList(*firstScreen)).size(), 1u);

    // Again, the second one now searching when the first comes back by being opened.
    secondScreen = show(second);
    collection->setFilters(CollectionFilterList{CollectionFilter::make("name", CollectionOperator::equals, "P4")});
    // Going back by popToViewController rather than a single pop must also bring back P2.
    stack.navigation->popToViewController(firstScreen.get(), false);
    EXPECT_EQ(collection->string("name"), QStringLiteral("P2"));
    EXPECT_EQ(collection->count(), 1);
}

TEST_F(DataViewSectionViewControllerTest, PushPopAndPopToKeepCurrentAndPreviousAndLogAndTrackPushesOnly)
{
    auto s = section({list(QStringLiteral("S")), list(QStringLiteral("A")), list(QStringLiteral("B")), list(std::nullopt)});
    auto screen = show(s);
    LogCapture log;
    stack.tracker->events.clear();

    // Positions start at 0, so seek(3) makes the fourth record current. Push copies that position
    // into the pushed view's actualRowId.
    s->collection()->seek(3);
    screen->push(QStringLiteral("A"));
    EXPECT_EQ(s->dataView(QStringLiteral("A"))->actualRowId, 3);
    screen->push(QStringLiteral("B"));
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"S", "A", "B"}));
    EXPECT_EQ(screen->currentDataView, s->dataView(QStringLiteral("B")));
    EXPECT_EQ(screen->previousDataView, s->dataView(QStringLiteral("A")));
    // Only pushes are tracked, one event per view opened, in order.
    EXPECT_EQ(stack.tracker->events, QStringList({"Open View|View Name|A", "Open View|View Name|B"}));
    // Only the top data view takes next and prev.
    const auto takers = ActionManager::sharedInstance().subscribers({ActionType::next});
    ASSERT_EQ(takers.size(), 1u);
    EXPECT_EQ(dynamic_cast<DataViewViewController&>(*takers[0]).dataView, s->dataView(QStringLiteral("B")));
    // These log lines come from the push of A, when S was below it.
    EXPECT_TRUE(log.messages().contains("Previous dataview: S"));
    EXPECT_TRUE(log.messages().contains("Current dataview: A"));

    // Naming a data view already on the stack goes back to it, untracked.
    screen->push(QStringLiteral("A"));
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"S", "A"}));
    EXPECT_EQ(screen->currentDataView, s->dataView(QStringLiteral("A")));
    EXPECT_EQ(screen->previousDataView, s->startDataView);
    EXPECT_EQ(stack.tracker->events.size(), 2);

    // goBack reports true while a view sits above the start one and false once the start view is
    // on top.
    EXPECT_TRUE(screen->goBack());
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"S"}));
    EXPECT_EQ(screen->currentDataView, s->startDataView);
    EXPECT_EQ(screen->previousDataView, nullptr);
    EXPECT_FALSE(screen->goBack());

    // Unknown ids change nothing; a data view without id is logged as "-" and not tracked.
    screen->push(QStringLiteral("nope"));
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"S"}));
    screen->push(std::nullopt);
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"S"}));
    EXPECT_EQ(stack.tracker->events.size(), 2);
}

TEST_F(DataViewSectionViewControllerTest, BackPopsInnerViewsFirstThenLeavesTheSection)
{
    auto s = section({list(QStringLiteral("S")), list(QStringLiteral("A"))});
    auto screen = show(s);
    ASSERT_EQ(stack.stackIds(), std::vector<int>{8});
    // The argument names the view and then a row, so "A 2" opens A with actualRowId 2.
    ActionManager::sharedInstance().handle(std::make_shared<Action>(ActionType::view, QStringLiteral("A 2")));
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"S", "A"}));
    EXPECT_EQ(s->dataView(QStringLiteral("A"))->actualRowId, 2);

    // Back pops the inner view first; the section itself stays as the only entry, id 8, on the
    // outer stack.
    ActionManager::sharedInstance().handle(act(ActionType::back));
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"S"}));
    EXPECT_EQ(stack.stackIds(), std::vector<int>{8});

    EXPECT_EQ(ActionManager::sharedInstance().subscribers({ActionType::back}).size(), 1u);
    // On the start view the screen withdraws and back goes on to the dispatcher's own rules.
    screen->handle(act(ActionType::back));
    EXPECT_TRUE(ActionManager::sharedInstance().subscribers({ActionType::back}).empty());
    EXPECT_EQ(ids(*screen), (std::vector<QString>{"S"}));
}

TEST_F(DataViewSectionViewControllerTest, NextAndPrevMoveTheCursorAroundOnlyOnTheTopScreen)
{
    auto s = section({list(QStringLiteral("S"))});
    show(s);
    auto collection = s->collection();
    // From the last position (4), next wraps around to 0 and prev wraps back to 4.
    collection->seek(rows - 1);
    ActionManager::sharedInstance().handle(act(ActionType::next));
    EXPECT_EQ(collection->currentPosition(), 0);
    ActionManager::sharedInstance().handle(act(ActionType::prev));
    EXPECT_EQ(collection->currentPosition(), rows - 1);

    // Without a collection they do nothing, and other kinds go to the dispatcher.
    auto bare = section({list(QStringLiteral("S"))}, -1);
    auto screen = show(bare);
    auto* listScreen = topList(*screen);
    ASSERT_TRUE(listScreen);
    EXPECT_TRUE(listRowViews(*listScreen).empty());
    EXPECT_EQ(CollectionManager::current(), nullptr);
    // With no collection, next must leave everything as it was.
    listScreen->handle(act(ActionType::next));
    auto catcher = std::make_shared<Catcher>();
    ActionManager::sharedInstance().subscribe(catcher, {ActionType::filter});
    // The base class handler is called directly, so a filter that it passed on would reach the
    // catcher.
    listScreen->DataViewViewController::handle(act(ActionType::filter));
    EXPECT_TRUE(catcher->kinds.empty());
}

TEST_F(DataViewSectionViewControllerTest, SearchListStartsEmptyWithItsLabelAndFillsWhenTheCollectionIsUpdated)
{
    // A search list opens empty, with its label as the table's background and no separators.
    auto v = list(QStringLiteral("S"), true);
    v->searchBox = element<SearchBoxContainerElement>();
    auto s = section({v});
    auto screen = show(s);
    auto* listScreen = topList(*screen);
    ASSERT_TRUE(listScreen);
    auto& table = *listScreen->tableView;
    EXPECT_TRUE(listRowViews(*listScreen).empty());
    EXPECT_EQ(table.backgroundView(), listScreen->emptyLabel);
    EXPECT_FALSE(listScreen->emptyLabel->isHidden());
    EXPECT_EQ(listScreen->emptyLabel->text(), L10n::searchNoResults());
    EXPECT_EQ(table.separatorStyle(), platform::TableViewCellSeparatorStyle::none);
    // At the top of the table, centred.
    EXPECT_EQ(listScreen->emptyLabel->frame().y(), 0);
    // The label sits at the top of the table, its centre at half the table's width.
    EXPECT_DOUBLE_EQ(listScreen->emptyLabel->frame().midX(), table.frame().width() / 2);

    // An empty filter list matches every record, so all five rows appear and the label hides.
    s->collection()->setFilters(CollectionFilterList{});
    EXPECT_EQ(listRowViews(*listScreen).size(), size_t(rows));
    EXPECT_TRUE(listScreen->emptyLabel->isHidden());
    EXPECT_EQ(table.separatorStyle(), platform::TableViewCellSeparatorStyle::singleLine);

    // A record write announces itself with "Set"; the list follows it.
    s->collection()->startSearchMode();
    platform::NotificationCenter::defaultCenter().post(Constants::Notifications::setAction);
    EXPECT_TRUE(listRowViews(*listScreen).empty());
    EXPECT_FALSE(listScreen->emptyLabel->isHidden());
}

TEST_F(DataViewSectionViewControllerTest, ALinesTopBarsAndSearchBoxStackAboveTheRows)
{
    auto v = list(QStringLiteral("S"));
    // The first argument sets the bar's share of the view's width. In a 400-point view the 30 bar
    // is 120 wide; the test expects it centred, spanning 140 to 260.
    v->topBars = {element<BarElement>(100), element<BarElement>(30, HorizontalAlignment::left)};
    v->topBars[0]->childs = {element<LineElement>()};
    v->topBars[1]->childs = {element<LineElement>()};
    v->topBars[1]->contentAlignment.horizontal = HorizontalAlignment::center;
    v->bottomBars = {element<BarElement>(), element<BarElement>()};
    for (auto& bar : v->bottomBars)
        bar->childs = {element<LineElement>()};
    auto screen = show(section({v}));
    auto* listScreen = topList(*screen);
    ASSERT_TRUE(listScreen);
    const auto& bars = listScreen->topBarsContainerView->subviews();
    ASSERT_EQ(bars.size(), 2u);
    const double width = listScreen->view()->frame().width();
    // The top bars stack downward, and the table starts just under the container that holds them.
    EXPECT_EQ(bars[1]->frame().y(), bars[0]->frame().maxY());
    EXPECT_DOUBLE_EQ(bars[1]->frame().width(), width * 0.3);
    EXPECT_DOUBLE_EQ(bars[1]->frame().midX(), width / 2);
    EXPECT_EQ(listScreen->topBarsContainerView->frame().height(), bars[1]->frame().maxY());
    EXPECT_EQ(listScreen->tableView->frame().y(), listScreen->topBarsContainerView->frame().maxY());
    const auto& bottom = listScreen->bottomBarsContainerView->subviews();
    ASSERT_EQ(bottom.size(), 2u);
    // Added last bar first: the list's last bar touches the bottom.
    EXPECT_EQ(bottom[0]->frame().maxY(), listScreen->bottomBarsContainerView->frame().height());
    EXPECT_EQ(bottom[1]->frame().maxY(), bottom[0]->frame().y());
    EXPECT_EQ(listScreen->bottomBarsContainerView->frame().maxY(), listScreen->view()->frame().height());
    // The table ends where the bottom bars begin, and the bottom bars reach the foot of the view.
    EXPECT_EQ(listScreen->tableView->frame().maxY(), listScreen->bottomBarsContainerView->frame().y());
}

} // namespace
