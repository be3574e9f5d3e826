#include "Controllers/DataViews/DetailDataViewViewController.h"
#include "Controllers/DataViews/GalleryDataViewViewController.h"
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Controllers/DataViews/WebDataViewViewController.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/ActivityIndicator.h"
#include "Views/Element/TextElementView.h"
#include "support/CollectionFixture.h"
#include "support/DataViewSectionOnStack.h"
#include "support/ElementTexts.h"
#include "support/LocalHttpServer.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <functional>

using namespace player;
using namespace testsupport;

namespace {

// Five records P0 to P4 (keys 1 to 5), each with a page of its own, in a
// section that lists those with state 0; a detail, a gallery and a web view.
class DataViewRecordTest : public DataViewSectionOnStack {
public:
    explicit DataViewRecordTest(int records = 5) : records(records) {}

protected:
    void SetUp() override
    {
        DataViewSectionOnStack::SetUp();
        platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::wifi);
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string)
            .field(QStringLiteral("state"), FieldType::number)
            .field(QStringLiteral("url"), FieldType::string)
            .field(QStringLiteral("label"), FieldType::string);
        for (int i = 0; i < records; ++i) {
            const QString page = QStringLiteral("/p%1").arg(i);
            if (i < 5)
                server.on(page, [i](const LocalHttpServer::Request&) {
                    return LocalHttpServer::Reply{
                        .body = QStringLiteral("<html><body>P%1</body></html>").arg(i).toUtf8(),
                        .contentType = "text/html"};
                });
            db.record(i + 1, {{QStringLiteral("name"), QStringLiteral("P%1").arg(i)},
                              {QStringLiteral("state"), 0},
                              {QStringLiteral("url"), server.url(page).toString()},
                              {QStringLiteral("label"), QStringLiteral("Name: (name)")}});
        }
        ASSERT_NO_FATAL_FAILURE(writeProducts(db));

        auto list = std::make_shared<ListDataView>();
        list->dataViewId = QStringLiteral("L");
        list->mainContainer = container({fieldText()});
        auto detail = std::make_shared<DetailDataView>();
        detail->dataViewId = QStringLiteral("D");
        detail->mainContainer = container({fieldText(), fieldText(QStringLiteral("label"))});
        auto bar = element<BarElement>();
        bar->childs = {fieldText()};
        detail->topBars = {bar};
        auto gallery = std::make_shared<GalleryDataView>();
        gallery->dataViewId = QStringLiteral("G");
        gallery->mainImage = element<ImageElement>();
        auto web = std::make_shared<WebDataView>();
        web->dataViewId = QStringLiteral("W");
        web->field = QStringLiteral("url");
        showSection({list, detail, gallery, web},
                    {CollectionFilter::make(QStringLiteral("state"), CollectionOperator::equals, QStringLiteral("0"))});
    }
    void TearDown() override
    {
        platform::NetworkMonitor::shared().resetForTesting();
        DataViewSectionOnStack::TearDown();
    }

    // What the file holds, on a connection of its own.
    int stateOf(const QString& name) const
    {
        SQLite::Database db(collection()->workingCopyPath()->toStdString(), SQLite::OPEN_READONLY, 5000);
        SQLite::Statement q(db, "SELECT state FROM items WHERE name = ?");
        q.bind(1, name.toStdString());
        return q.executeStep() ? q.getColumn(0).getInt() : -1;
    }
    bool showsPage(WebDataViewViewController& web, int record)
    {
        const QUrl page = server.url(QStringLiteral("/p%1").arg(record));
        return platform::runMainLoopUntil(
            [&] { return web.webView()->url() == page && !web.webView()->isLoading(); }, 10000);
    }

    const int records;
    LocalHttpServer server;
};

// "Done" on a record of a list of records not done: the record leaves the
// list, the detail stays on it.
TEST_F(DataViewRecordTest, ADetailKeepsItsRecordThroughWritesThatTakeItOutOfTheList)
{
    act(ActionType::view, QStringLiteral("D 2"));
    auto* detail = dynamic_cast<DetailDataViewViewController*>(top());
    ASSERT_TRUE(detail && detail->mainContainerView);
    auto shows = [&](const QString& name) {
        return firstText(*detail->mainContainerView) == name && firstText(*detail->topBarsContainerView) == name;
    };
    ASSERT_TRUE(shows("P2"));

    act(ActionType::set, QStringLiteral("(state)=1"));
    EXPECT_TRUE(shows("P2"));
    EXPECT_EQ(collection()->count(), 4);
    // A second tap acts on the same record.
    act(ActionType::set, QStringLiteral("(state)=2"));
    EXPECT_TRUE(shows("P2"));
    EXPECT_EQ(stateOf("P2"), 2);
    EXPECT_EQ(stateOf("P0"), 0);

    // Next and prev go on from where it stood: P0 P1 [P2] P3 P4.
    act(ActionType::next);
    EXPECT_TRUE(shows("P3"));
    act(ActionType::set, QStringLiteral("(state)=1")); // P0 P1 [P3] P4
    EXPECT_TRUE(shows("P3"));
    act(ActionType::prev);
    EXPECT_TRUE(shows("P1"));
    act(ActionType::set, QStringLiteral("(state)=1"));
    EXPECT_TRUE(shows("P1"));
    EXPECT_EQ(stateOf("P1"), 1);

    // Back on the list, whose rows no longer hold it: its first row is current.
    act(ActionType::back);
    ASSERT_TRUE(dynamic_cast<ListDataViewViewController*>(top()));
    EXPECT_FALSE(collection()->isCurrentOutsideResult());
    EXPECT_EQ(collection()->string(QStringLiteral("name")), QStringLiteral("P0"));
    EXPECT_EQ(collection()->count(), 2);
}

// A screen that comes back on top after a walk through records in a detail
// above it shows the record its bars now act on.
TEST_F(DataViewRecordTest, AScreenThatComesBackOnTopShowsTheCurrentRecord)
{
    struct Case {
        const char* screen;
        std::function<bool(platform::ViewController*, int record)> shows;
    };
    const Case cases[] = {
        {"G",
         [](platform::ViewController* top, int record) {
             auto* gallery = dynamic_cast<GalleryDataViewViewController*>(top);
             const auto pages = gallery ? gallery->pageViewController->viewControllers()
                                        : std::vector<std::shared_ptr<platform::ViewController>>{};
             auto* page = pages.empty() ? nullptr : dynamic_cast<GalleryItemViewController*>(pages.front().get());
             return page && page->pageIndex == record;
         }},
        {"W",
         [this](platform::ViewController* top, int record) {
             auto* web = dynamic_cast<WebDataViewViewController*>(top);
             return web && showsPage(*web, record);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        act(ActionType::view, QStringLiteral("%1 1").arg(QLatin1String(c.screen)));
        auto* opened = top();
        ASSERT_TRUE(c.shows(opened, 1));
        act(ActionType::view, QStringLiteral("D"));
        act(ActionType::next);
        act(ActionType::next);
        act(ActionType::back);
        ASSERT_EQ(top(), opened);
        EXPECT_EQ(collection()->string(QStringLiteral("name")), QStringLiteral("P3"));
        EXPECT_TRUE(c.shows(opened, 3));
        act(ActionType::back);
        ASSERT_TRUE(dynamic_cast<ListDataViewViewController*>(top()));
    }
}

// Next and prev on the web view show the page of the record they move to; back
// then leaves, the pages of the record before being no history of this one's.
TEST_F(DataViewRecordTest, TheWebViewsNextAndPrevLoadTheNewRecordsPage)
{
    act(ActionType::view, QStringLiteral("W 1"));
    auto* web = dynamic_cast<WebDataViewViewController*>(top());
    ASSERT_TRUE(web);
    ASSERT_TRUE(showsPage(*web, 1));
    act(ActionType::next);
    EXPECT_TRUE(showsPage(*web, 2));
    act(ActionType::prev);
    act(ActionType::prev);
    EXPECT_TRUE(showsPage(*web, 0));
    act(ActionType::prev); // around to the last
    EXPECT_TRUE(showsPage(*web, 4));
    EXPECT_FALSE(web->webView()->canGoBack());
    act(ActionType::back);
    EXPECT_TRUE(dynamic_cast<ListDataViewViewController*>(top()));
}

// A gallery or web view opened on a result none of whose rows is in yet
// shows a spinner and takes no bar taps; the first row to arrive is the
// record it shows, and its bars then act.
TEST_F(DataViewRecordTest, AScreenOpenedBeforeItsRowsShowsTheFirstRecordWhenItComes)
{
    auto bar = element<BarElement>();
    bar->childs = {fieldText()};
    struct Case {
        const char* screen;
        std::function<bool(platform::ViewController*)> showsFirst;
    };
    const Case cases[] = {
        {"G",
         [](platform::ViewController* top) {
             auto& gallery = dynamic_cast<GalleryDataViewViewController&>(*top);
             const auto pages = gallery.pageViewController->viewControllers();
             auto* page = pages.empty() ? nullptr : dynamic_cast<GalleryItemViewController*>(pages.front().get());
             return page && page->pageIndex == 0 && page->recordKey == 1 && page->imageElementView;
         }},
        {"W", [this](platform::ViewController* top) {
             return showsPage(dynamic_cast<WebDataViewViewController&>(*top), 0);
         }},
    };
    const auto spinning = [](platform::ViewController* top) {
        for (const auto& v : top->view()->subviews())
            if (auto* spinner = dynamic_cast<platform::ActivityIndicator*>(v.get()))
                return spinner->isAnimating();
        return false;
    };
    bool others = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        for (auto& view : section->dataViews)
            if (view->dataViewId == QLatin1String(c.screen)) {
                view->bottomBars = {bar};
                section->startDataView = view;
            }
        // Another sentence, read from its first row in the background.
        others = !others;
        section->filters = {CollectionFilter::make(QStringLiteral("state"), CollectionOperator::lessThan,
                                                   others ? QStringLiteral("1") : QStringLiteral("2"))};
        // No record current before: the screen opens with none.
        collection()->startSearchMode();
        ASSERT_FALSE(collection()->hasCurrentRecord());
        MainThreadReadOf nothingAtOnce(0);
        auto opened = std::make_shared<DataViewSectionViewController>(section);
        stack->navigation->pushViewController(opened, false);
        stack->window->layoutIfNeeded();
        auto* shown = opened->dataViewNavigationController->topViewController();
        auto* data = dynamic_cast<DataViewViewController*>(shown);
        ASSERT_TRUE(data);
        ASSERT_FALSE(collection()->isComplete());
        ASSERT_EQ(collection()->count(), 0);
        EXPECT_TRUE(spinning(shown));
        EXPECT_FALSE(data->bottomBarsContainerView->isUserInteractionEnabled());

        ASSERT_TRUE(MainThreadReadOf::waitForTheRest(*collection()));
        EXPECT_TRUE(c.showsFirst(shown));
        EXPECT_FALSE(spinning(shown));
        EXPECT_TRUE(data->bottomBarsContainerView->isUserInteractionEnabled());
        stack->navigation->popViewController(false);
    }
}

// More records than the main thread reads at once.
class DataViewBigRecordTest : public DataViewRecordTest {
public:
    DataViewBigRecordTest() : DataViewRecordTest(3000) {}
};

// The rest of the result is read in the background after a write: the
// detail's texts, placeholders inside them included, stay its record's.
TEST_F(DataViewBigRecordTest, ADetailsTextsStayItsRecordsWhileTheResultIsReadAfterAWrite)
{
    ASSERT_TRUE(MainThreadReadOf::waitForTheRest(*collection()));
    act(ActionType::view, QStringLiteral("D 2"));
    auto* detail = dynamic_cast<DetailDataViewViewController*>(top());
    ASSERT_TRUE(detail && detail->mainContainerView);
    auto label = [&] {
        auto* text = dynamic_cast<TextElementView*>(detail->mainContainerView->childViews().at(1).get());
        return text ? text->label().text() : QString();
    };
    ASSERT_EQ(label(), QStringLiteral("Name: P2"));
    MainThreadReadOf nothingAtOnce(0);
    for (const char* write : {"(url)=x", "(state)=1"}) {
        SCOPED_TRACE(write);
        act(ActionType::set, QString::fromLatin1(write));
        EXPECT_EQ(label(), QStringLiteral("Name: P2"));
        EXPECT_EQ(firstText(*detail->topBarsContainerView), QStringLiteral("P2"));
        ASSERT_TRUE(MainThreadReadOf::waitForTheRest(*collection()));
        EXPECT_EQ(label(), QStringLiteral("Name: P2"));
        EXPECT_EQ(collection()->string(QStringLiteral("name")), QStringLiteral("P2"));
    }
}

} // namespace
