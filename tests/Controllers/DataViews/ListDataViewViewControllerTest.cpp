/*
 * Checks the list data view controller against an 80-record database with name, label, state,
 * clip, photo and link fields. The fixture also sets up a local server that answers a portrait
 * picture after a delay, a text store, images, and an empty clip file per row, all in the resource
 * table. show() builds a section with list "L" and detail "D", pushes it and returns the list
 * controller. Helpers find text views, map visible cells to rows and measure how far each cell's
 * content reaches. The tests cover what reused cells show, which switch state and video each row
 * keeps, and rows growing to content that arrives late. They also cover background reading, the
 * selection flash, "set" and "filter" reloads and separators. A parameterised suite turns every
 * row's switch with a set sent from three places.
 */
#include "Controllers/DataViews/ListDataViewViewController.h"

#include "Constants/Constants.h"
#include "Controllers/DataViews/DataViewNavigationController.h"
#include "Controllers/DataViews/DataViewSectionViewController.h"
#include "Controllers/DataViews/DetailDataViewViewController.h"
#include "Managers/ActionManager.h"
#include "Managers/CollectionManager.h"
#include "Managers/OnlineMediaManager.h"
#include "Managers/TextManager.h"
#include "Managers/VariableManager.h"
#include "Model/Collection/CollectionServices.h"
#include "Model/Element/TextElement.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/SwitchElement.h"
#include "Model/Element/VideoElement.h"
#include "Utils/ViewSearch.h"
#include "Views/Element/ImageElementView.h"
#include "Views/Element/SwitchElementView.h"
#include "Views/Element/TextElementView.h"
#include "Views/Element/VideoElementView.h"
#include "support/ActionRecorders.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/CollectionFixture.h"
#include "support/ElementViewHost.h"
#include "support/ListRows.h"
#include "support/LocalHttpServer.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionStack.h"
#include "support/TextStoreWriter.h"
#include "support/TouchDriver.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

using namespace player;
using namespace testsupport;

namespace {

// Builds a text that reads a database field; with opensDetail it carries a "view D" action, the
// detail view's id, so a tap on it pushes the detail.
std::shared_ptr<TextElement> fieldText(const QString& field, bool opensDetail = false)
{
    auto text = element<TextElement>();
    text->sourceType = SourceType::db;
    text->ref = field;
    if (opensDetail)
        text->action = std::make_shared<Action>(ActionType::view, QStringLiteral("D"));
    return text;
}

// Depth-first search that also tests the view itself; returns the first text view found, or null.
const TextElementView* textView(const platform::View& view)
{
    if (auto* text = dynamic_cast<const TextElementView*>(&view))
        return text;
    for (const auto& child : view.subviews())
        if (auto* found = textView(*child))
            return found;
    return nullptr;
}

QString textOf(const platform::View& view)
{
    const auto* text = textView(view);
    // An empty string when there is no text view, so a comparison fails instead of dereferencing
    // null.
    return text ? text->label().text() : QString();
}

class ListDataViewViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string)
            .field(QStringLiteral("label"), FieldType::string)
            .field(QStringLiteral("state"), FieldType::number)
            .field(QStringLiteral("clip"), FieldType::video)
            .field(QStringLiteral("photo"), FieldType::image)
            .field(QStringLiteral("link"), FieldType::remote);
        // Online pictures come a while after they are asked for.
        OnlineMediaManager::resetForTesting();
        // Sleeps 150 ms before replying with a 100 by 150 PNG, so online pictures arrive after
        // their rows are first built.
        server.on(QStringLiteral("/portrait.png"), [](const LocalHttpServer::Request&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return LocalHttpServer::Reply{.body = pngBytes(100, 150), .contentType = "image/png"};
        });
        // Ids run 1 to 80 but positions 0 to 79, so position r holds name P(r+1), state stateOf(r)
        // and clip(r). The label "is (name)" is expected to show "is P(r+1)".
        for (int i = 1; i <= rows; ++i)
            db.record(i, {{QStringLiteral("name"), QStringLiteral("P%1").arg(i)},
                          {QStringLiteral("label"), QStringLiteral("is (name)")},
                          {QStringLiteral("state"), stateOf(i - 1)},
                          {QStringLiteral("clip"), QStringLiteral("clip%1").arg(i - 1)},
                          {QStringLiteral("photo"), i % 5 ? QStringLiteral("portrait") : QStringLiteral("missing")},
                          {QStringLiteral("link"), i % 5 ? server.url(QStringLiteral("/portrait.png")).toString()
                                                         : QStringLiteral("missing")}});
        ASSERT_TRUE(db.write(stack.home.dataPath() + QStringLiteral("/products.db")));
        QImage thumb(40, 30, QImage::Format_RGB32);
        thumb.fill(Qt::yellow);
        ASSERT_TRUE(thumb.save(stack.home.dataPath() + QStringLiteral("/thumb.png")));
        QImage portrait(100, 150, QImage::Format_RGB32);
        portrait.fill(Qt::red);
        ASSERT_TRUE(portrait.save(stack.home.dataPath() + QStringLiteral("/portrait.png")));
        // The text "where" mixes the location and the variable var.n; the text-change test grows
        // it through var.n.
        writeTextStore(stack.home.dataPath(), textStore({{QStringLiteral("where"), QStringLiteral("At {location} {var.n}")}}));
        TextManager::sharedInstance().resetForTesting();
        VariableManager::sharedInstance().resetForTesting();
        std::vector<ResourceFixture> resources{ResourceFixture{.type = 7, .name = QStringLiteral("products")},
                                               ResourceFixture::text(QStringLiteral("where")),
                                               ResourceFixture::image(QStringLiteral("thumb"), QStringLiteral("thumb.png")),
                                               ResourceFixture::image(QStringLiteral("portrait"), QStringLiteral("portrait.png"))};
        // One empty file per row, clip0.avi to clip79.avi, each registered as resource "clip<r>"
        // so a row's clip field resolves to its own file.
        for (int r = 0; r < rows; ++r) {
            QFile clip(stack.home.dataPath() + QStringLiteral("/clip%1.avi").arg(r));
            ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
            resources.push_back(ResourceFixture::addressed(10, QStringLiteral("clip%1").arg(r),
                                                           QStringLiteral("clip%1.avi").arg(r)));
        }
        ASSERT_TRUE(loadResourceTable(resources));
    }
    void TearDown() override
    {
        CollectionServices::shared().resetForTesting();
        CollectionManager::resetForTesting();
        // The separators test sets a default style for every section, so it is cleared here.
        Section::setDefaultStyle(std::nullopt);
        TextManager::sharedInstance().resetForTesting();
        VariableManager::sharedInstance().resetForTesting();
        OnlineMediaManager::resetForTesting();
    }

    // Encodes the picture in memory for the server's reply body.
    static QByteArray pngBytes(int width, int height)
    {
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }
    // 7·row mod 3 gives 0, 1, 2 for rows 0, 1, 2 and then repeats; row 4 gives 28 mod 3 = 1.
    static int stateOf(int row) { return (row * 7) % 3; }

    // A list whose rows show the name, opening the detail on a tap, and a text
    // whose placeholder reads the row's name; or rows of the given template.
    ListDataViewViewController& show(bool search = false, std::shared_ptr<VerticalContainerElement> rowTemplate = nullptr)
    {
        auto list = std::make_shared<ListDataView>();
        list->dataViewId = QStringLiteral("L");
        list->showSearch = search;
        list->mainContainer = rowTemplate
            ? rowTemplate
            : container({fieldText(QStringLiteral("name"), true), fieldText(QStringLiteral("label"))});
        auto detail = std::make_shared<DetailDataView>();
        detail->dataViewId = QStringLiteral("D");
        detail->mainContainer = container({fieldText(QStringLiteral("name"))});
        // Stored in the fixture so tests can reach the section's collection and data views after
        // show returns.
        section = std::make_shared<DataViewSection>(8);
        section->collectionResource = 0;
        section->dataViews = {list, detail};
        section->startDataView = list;
        screen = std::make_shared<DataViewSectionViewController>(section);
        // Pushed without animation, then laid out, so the table has rows and cells when show
        // returns.
        stack.navigation->pushViewController(screen, false);
        stack.window->layoutIfNeeded();
        // The list is the section's start view, so it is the navigation stack's top after the
        // push.
        auto* shown = dynamic_cast<ListDataViewViewController*>(screen->dataViewNavigationController->topViewController());
        EXPECT_TRUE(shown);
        return *shown;
    }
    int cellsBuilt(const ListDataViewViewController& list) const
    {
        int cells = 0;
        // Counts every cell the table holds, hidden or not, which is every cell built so far.
        for (const auto& s : list.tableView->subviews())
            cells += dynamic_cast<platform::TableViewCell*>(s.get()) != nullptr;
        return cells;
    }
    // Each row in sight shows its own record.
    void expectRowsShowTheirRecords(ListDataViewViewController& list)
    {
        const auto rowViews = listRowViews(list);
        ASSERT_FALSE(rowViews.empty());
        for (auto* row : rowViews) {
            const int r = row->containerElement()->associatedRowPosition();
            SCOPED_TRACE(r);
            // Child 0 is the name and child 1 the label, so position r must show "P(r+1)" and "is
            // P(r+1)".
            EXPECT_EQ(textOf(*row->childViews().at(0)), QStringLiteral("P%1").arg(r + 1));
            EXPECT_EQ(textOf(*row->childViews().at(1)), QStringLiteral("is P%1").arg(r + 1));
        }
    }

    // Every row in sight and in the margins shows all of its content and no
    // more: pictures and videos at their full `ratio` of height to width (a
    // missing picture takes no room), and the cell ending where its lowest
    // element view ends.
    void expectRowsAsTallAsTheirContent(ListDataViewViewController& list, double ratio)
    {
        list.view()->layoutIfNeeded();
        const auto cells = shownCells(list);
        ASSERT_FALSE(cells.empty());
        for (const auto& [row, cell] : cells) {
            SCOPED_TRACE(row);
            int tall = 0;
            forEachLeaf(*cell->contentView(), [&](platform::View& leaf) {
                // In the cell's coordinates, so heights and bottoms compare with the cell frame.
                const platform::Rect frame = leaf.convertRectTo(leaf.bounds(), cell);
                if (dynamic_cast<ImageElementView*>(&leaf) || dynamic_cast<VideoElementView*>(&leaf)) {
                    ++tall;
                    const auto* image = dynamic_cast<ImageElementView*>(&leaf);
                    // A video view counts as shown; an image view counts only once it holds an
                    // image.
                    const bool shown = !image || image->imageView().image();
                    // With ratio 1.5, a picture 30 wide must be 45 tall; a missing picture must be
                    // 0 tall.
                    EXPECT_NEAR(frame.height(), shown ? frame.width() * ratio : 0, 0.01);
                }
            });
            // The row templates here hold exactly one picture or video per row.
            EXPECT_EQ(tall, 1);
            EXPECT_NEAR(cell->frame().height(), contentBottom(*cell), 0.01);
            // The cell frame must match the table's rect for the row, so the table's row height
            // agrees with the cell.
            EXPECT_EQ(cell->frame(), list.tableView->rectForRow(platform::IndexPath(row, 0)));
        }
    }
    // Where the cell's lowest element view ends, in the cell.
    static double contentBottom(platform::TableViewCell& cell)
    {
        double bottom = 0;
        forEachLeaf(*cell.contentView(), [&](platform::View& leaf) {
            // The greatest maxY over the leaves, or 0 when the cell has none.
            bottom = std::max(bottom, leaf.convertRectTo(leaf.bounds(), &cell).maxY());
        });
        return bottom;
    }
    // The element views that hold no other element view.
    static void forEachLeaf(platform::View& view, const std::function<void(platform::View&)>& fn)
    {
        for (const auto& child : view.subviews()) {
            // Image, video and text views are leaves and are not searched further; any other view
            // is searched through.
            if (dynamic_cast<ImageElementView*>(child.get()) || dynamic_cast<VideoElementView*>(child.get())
                || dynamic_cast<TextElementView*>(child.get()))
                fn(*child);
            else
                forEachLeaf(*child, fn);
        }
    }
    // The cells of the rows in sight and in the margins, by row.
    static std::map<int, platform::TableViewCell*> shownCells(ListDataViewViewController& list)
    {
        std::map<int, platform::TableViewCell*> cells;
        for (const auto& s : list.tableView->subviews())
            if (auto* cell = dynamic_cast<platform::TableViewCell*>(s.get()); cell && !cell->isHidden())
                if (const auto path = list.tableView->indexPath(*cell))
                    cells[path->row] = cell;
        return cells;
    }

    // Eighty rows, many more than fit on screen, so scrolling far down forces cells to be reused.
    static constexpr int rows = 80;
    // Declared before stack, so it is destroyed after the views that load pictures from it.
    LocalHttpServer server;
    SectionStack stack;
    std::shared_ptr<DataViewSection> section;
    std::shared_ptr<DataViewSectionViewController> screen;
};

} // namespace

TEST_F(ListDataViewViewControllerTest, ScrollingReusesCellsAndATapOnAReusedCellActsOnItsNewRow)
{
    auto& list = show();
    auto collection = section->collection();
    ASSERT_TRUE(collection);
    EXPECT_EQ(list.tableView->numberOfRows(0), rows);
    EXPECT_EQ(list.tableView->estimatedRowHeight(), ListDataViewViewController::estimatedRowHeight);
    // The user's row, which building rows must not move.
    collection->seek(2);

    const platform::Point middle = TouchDriver::centerOf(*list.tableView);
    // Twelve wheel events of 300, 3600 points in all, are expected to bring rows past 40 into
    // sight.
    for (int turn = 0; turn < 12; ++turn)
        stack.window->sendWheel(middle, 0, 300);
    stack.window->layoutIfNeeded();
    const auto shown = list.tableView->indexPathsForVisibleRows();
    ASSERT_FALSE(shown.empty());
    EXPECT_GT(shown.front().row, 40);
    const int built = cellsBuilt(list);
    // Fewer than 30 cells for the rows scrolled through means cells were reused, not built per
    // row.
    EXPECT_LT(built, 30);
    expectRowsShowTheirRecords(list);
    EXPECT_EQ(collection->currentPosition(), 2);

    // A cell showing a row past every cell ever built has been reused.
    auto rowViews = listRowViews(list);
    ContainerElementView* reused = nullptr;
    // Keeps the last row in sight at or past built + 20.
    for (auto* row : rowViews)
        if (row->containerElement()->associatedRowPosition() >= built + 20)
            reused = row;
    ASSERT_TRUE(reused);
    const int row = reused->containerElement()->associatedRowPosition();
    TouchDriver finger(*stack.window);
    // The tap lands on the name text, which carries the "view D" action.
    finger.tap(TouchDriver::centerOf(*reused->childViews().at(0)));

    // The tap moves the cursor to the reused cell's new row, not the row it was built for.
    EXPECT_EQ(collection->currentPosition(), row);
    auto* detail = dynamic_cast<DetailDataViewViewController*>(screen->dataViewNavigationController->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(section->dataView(QStringLiteral("D"))->actualRowId, row);
    ASSERT_TRUE(detail->mainContainerView);
    // The detail shows the tapped row's name, P(row + 1).
    EXPECT_EQ(textOf(*detail->mainContainerView), QStringLiteral("P%1").arg(row + 1));
}

TEST_F(ListDataViewViewControllerTest, ReusedRowsShowTheSwitchStateAndPlayTheVideoOfTheirOwnRecord)
{
    auto stateSwitch = element<SwitchElement>();
    // Texts give the rows their height.
    for (int i = 0; i < 3; ++i)
        stateSwitch->childs.push_back(fieldText(QStringLiteral("name")));
    // Bound to the state field, each switch shows the child at index stateOf(row).
    stateSwitch->field = QStringLiteral("state");
    auto clip = element<VideoElement>();
    clip->videoSrcType = SourceType::db;
    clip->videoRef = QStringLiteral("clip");
    clip->thumbRef = QStringLiteral("thumb");
    auto& list = show(false, container({stateSwitch, clip}));
    auto collection = section->collection();
    ASSERT_TRUE(collection);

    // Child 1 of each row is the video.
    auto videoOf = [](ContainerElementView& row) { return dynamic_cast<VideoElementView*>(row.childViews().at(1).get()); };
    auto first = listRowViews(list);
    ASSERT_FALSE(first.empty());
    // A row that was playing its video before its cell went to another record.
    ASSERT_TRUE(videoOf(*first[0]));
    // Starts the first row's video, clip0, so a later cell built from this one would carry a
    // player.
    videoOf(*first[0])->videoTapped();
    ASSERT_TRUE(videoOf(*first[0])->avPlayer());
    EXPECT_TRUE(videoOf(*first[0])->avPlayer()->url().path().endsWith(QStringLiteral("/clip0.avi")));
    // Moves the cursor away from row 0; scrolling must leave it at 5.
    collection->seek(5);

    const platform::Point middle = TouchDriver::centerOf(*list.tableView);
    // Seven notches of 300, 2100 points down, past every row first built.
    for (int turn = 0; turn < 7; ++turn)
        stack.window->sendWheel(middle, 0, 300);
    const auto rowViews = listRowViews(list);
    ASSERT_FALSE(rowViews.empty());
    // The first row in sight is past all the first rows, so its cell came from reuse.
    ASSERT_GT(rowViews.front()->containerElement()->associatedRowPosition(), int(first.size()));
    for (auto* row : rowViews) {
        const int r = row->containerElement()->associatedRowPosition();
        SCOPED_TRACE(r);
        auto* switchView = dynamic_cast<SwitchElementView*>(row->childViews().at(0).get());
        ASSERT_TRUE(switchView);
        ASSERT_EQ(switchView->subviews().size(), 1u);
        EXPECT_EQ(std::static_pointer_cast<ElementView>(switchView->subviews()[0])->element(),
                  switchView->switchElement()->childs[size_t(stateOf(r))]);
        // Also when the state is the one its cell showed for another record.
        EXPECT_EQ(textOf(*switchView), QStringLiteral("P%1").arg(r + 1));
        auto* video = videoOf(*row);
        ASSERT_TRUE(video);
        // A reused cell must not keep the player of the record it showed before.
        EXPECT_FALSE(video->avPlayer());
        video->videoTapped();
        ASSERT_TRUE(video->avPlayer());
        // A tap plays the row's own clip, clip<r>.avi.
        EXPECT_TRUE(video->avPlayer()->url().path().endsWith(QStringLiteral("/clip%1.avi").arg(r)));
    }
    EXPECT_EQ(collection->currentPosition(), 5);
}

TEST_F(ListDataViewViewControllerTest, RowsASetTurnedTallAreAsTallAsTheirRecordsStateWhenTheyComeBack)
{
    // A switch that follows the record's state: one line, four lines or two.
    auto lines = [](int count) {
        std::vector<std::shared_ptr<Element>> texts;
        for (int i = 0; i < count; ++i)
            texts.push_back(fieldText(i % 2 ? QStringLiteral("label") : QStringLiteral("name")));
        return container(texts);
    };
    auto stateSwitch = element<SwitchElement>();
    // State 0 has one line, 1 has four, 2 has two, so with stateOf's 0, 1, 2 cycle neighbouring
    // rows differ in height.
    stateSwitch->childs = {lines(1), lines(4), lines(2)};
    stateSwitch->field = QStringLiteral("state");
    // The reference "sw" is what the set action "{sw} 1" names.
    stateSwitch->reference = QStringLiteral("sw");
    auto& list = show(false, container({stateSwitch}));
    auto shownState = [](platform::TableViewCell& cell) {
        auto* view = subviewOf<SwitchElementView>(*cell.contentView()).get();
        const auto& childs = view->switchElement()->childs;
        auto shown = std::static_pointer_cast<ElementView>(view->subviews().at(0))->element();
        // The index of the shown child among the switch's children.
        return int(std::find(childs.begin(), childs.end(), shown) - childs.begin());
    };
    auto expectRowsAsTallAsTheirLines = [&] {
        list.view()->layoutIfNeeded();
        const auto cells = shownCells(list);
        ASSERT_FALSE(cells.empty());
        for (const auto& [row, cell] : cells) {
            SCOPED_TRACE(row);
            EXPECT_NEAR(cell->frame().height(), contentBottom(*cell), 0.01);
            EXPECT_EQ(cell->frame(), list.tableView->rectForRow(platform::IndexPath(row, 0)));
        }
    };
    expectRowsAsTallAsTheirLines();

    // A set turns every row to four lines; rows whose cells are bound again,
    // to their own record or another, take their record's state back.
    ActionManager::sharedInstance().handle(std::make_shared<Action>(ActionType::set, QStringLiteral("{sw} 1")));
    expectRowsAsTallAsTheirLines();
    for (const auto& [row, cell] : shownCells(list))
        ASSERT_EQ(shownState(*cell), 1) << row;
    const platform::Point middle = TouchDriver::centerOf(*list.tableView);
    // Down 150 and back, then 3000 down and 3000 back in steps of 1500, which ends at the top.
    for (const double step : {150.0, -150.0, 1500.0, 1500.0, -1500.0, -1500.0}) {
        SCOPED_TRACE(step);
        stack.window->sendWheel(middle, 0, step);
        expectRowsAsTallAsTheirLines();
    }
    ASSERT_EQ(list.tableView->contentOffset().y, 0);
    int fromRecord = 0;
    for (const auto& [row, cell] : shownCells(list))
        fromRecord += shownState(*cell) == stateOf(row) && stateOf(row) != 1;
    EXPECT_GT(fromRecord, 0) << "no row took its record's state back";
}

TEST_F(ListDataViewViewControllerTest, AListWhoseRowsAreReadInTheBackgroundGrowsToEveryRecord)
{
    // While it lives, the list starts with no rows; waitForTheRest waits for the collection's
    // remaining records, after which all 80 must be rows.
    MainThreadReadOf limit(0);
    auto& list = show();
    EXPECT_EQ(list.tableView->numberOfRows(0), 0);
    ASSERT_TRUE(MainThreadReadOf::waitForTheRest(*section->collection()));
    EXPECT_EQ(list.tableView->numberOfRows(0), rows);
    expectRowsShowTheirRecords(list);
}

TEST_F(ListDataViewViewControllerTest, ARowsBackgroundOnlyFlashesTheSelection)
{
    auto& list = show();
    auto* cell = list.tableView->cellForRow(platform::IndexPath(1, 0));
    ASSERT_TRUE(cell);
    TouchDriver finger(*stack.window);
    // Right of the texts, which hug their words.
    const platform::Rect frame = cell->convertRectTo(cell->bounds(), nullptr);
    // Five points in from the cell's right edge, away from the texts, so no text's action handles
    // the tap.
    finger.tap(platform::Point(frame.maxX() - 5, frame.midY()));
    EXPECT_FALSE(list.tableView->indexPathForSelectedRow());
    // The selected background flashes and then hides by itself, and the list stays on top.
    EXPECT_FALSE(cell->selectedBackgroundView()->isHidden());
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return cell->selectedBackgroundView()->isHidden(); }));
    EXPECT_EQ(screen->dataViewNavigationController->topViewController(), &list);
}

TEST_F(ListDataViewViewControllerTest, SetAfterARecordWriteShowsTheNewValueAndEachRowKeepsItsOwnRecord)
{
    auto& list = show();
    auto collection = section->collection();
    // Writes "Changed" into record position 3's name and moves the cursor to 1, away from it.
    collection->setValue(QStringLiteral("Changed"), QStringLiteral("name"), 3);
    collection->seek(1);
    // The set notification reloads rows without a set action; each row must read its own record.
    platform::NotificationCenter::defaultCenter().post(Constants::Notifications::setAction);

    const auto rowViews = listRowViews(list);
    ASSERT_GT(rowViews.size(), 4u);
    EXPECT_EQ(textOf(*rowViews[3]->childViews().at(0)), QStringLiteral("Changed"));
    // Texts that follow "Set" themselves read their own row, not the user's.
    EXPECT_EQ(textOf(*rowViews[3]->childViews().at(1)), QStringLiteral("is Changed"));
    EXPECT_EQ(textOf(*rowViews[0]->childViews().at(1)), QStringLiteral("is P1"));
    EXPECT_EQ(textOf(*rowViews[2]->childViews().at(1)), QStringLiteral("is P3"));
    EXPECT_EQ(collection->currentPosition(), 1);

    // "filter" reloads the rows from the result as it stands.
    collection->startSearchMode();
    list.handle(std::make_shared<Action>(ActionType::filter, std::nullopt));
    EXPECT_TRUE(listRowViews(list).empty());
    collection->setFilters(CollectionFilterList{});
    const auto again = listRowViews(list);
    ASSERT_GT(again.size(), 4u);
    EXPECT_EQ(textOf(*again[0]->childViews().at(0)), QStringLiteral("P1"));
    EXPECT_EQ(textOf(*again[3]->childViews().at(0)), QStringLiteral("Changed"));
}

TEST_F(ListDataViewViewControllerTest, SeparatorsTakeTheDefaultStylesLineColourAndAListWithoutSearchHasNoBackground)
{
    // Shading 0 is red and 1 is blue, so lineDownShading 1 gives a blue separator, (0, 0, 1, 1).
    ElementViewHost::loadShadings({ShadingFixture::solid(Qt::red), ShadingFixture::solid(Qt::blue)});
    SectionStyle style;
    style.lineDownShading = 1;
    Section::setDefaultStyle(style);
    auto& list = show();
    EXPECT_EQ(list.tableView->separatorColor(), platform::Color(0, 0, 1, 1));
    EXPECT_EQ(list.tableView->backgroundView(), nullptr);
    auto* cell = list.tableView->cellForRow(platform::IndexPath(0, 0));
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->separatorView()->isHidden());
    // The separator runs the cell's full width from its left edge.
    EXPECT_EQ(cell->separatorView()->frame().x(), 0);
    EXPECT_EQ(cell->separatorView()->frame().width(), cell->frame().width());
    EXPECT_EQ(cell->reuseIdentifier(), ListDataViewViewController::cellReuseIdentifier());
}

TEST_F(ListDataViewViewControllerTest, RowsGrowToPicturesThatCameAfterTheyWereBuiltInSightInTheMarginOrAway)
{
    // A catalogue row: an online portrait picture beside three lines, taller
    // than they are; every fifth record names no picture.
    auto picture = element<ImageElement>();
    picture->sourceType = SourceType::db;
    picture->ref = QStringLiteral("link");
    auto words = container({fieldText(QStringLiteral("name")), fieldText(QStringLiteral("label")),
                            fieldText(QStringLiteral("name"))}, 70);
    auto& list = show(false, container({container<HorizontalContainerElement>({container({picture}, 30), words})}));
    // Built as rows of three lines, the pictures still to come.
    ASSERT_GT(shownCells(list).size(), 8u);
    // After a layout pass, which may build rows whose pictures are still to come.
    auto picturesIn = [&] {
        list.view()->layoutIfNeeded();
        for (const auto& [row, cell] : shownCells(list)) {
            auto* image = subviewOf<ImageElementView>(*cell->contentView()).get();
            // The picture of the row's own record, or none for a record without one.
            if (!image || image->activityIndicator() || !image->imageView().image() != (row % 5 == 4))
                return false;
            // A row handed a picture is measured again on the main queue's next turn.
            if (std::abs(cell->frame().height() - contentBottom(*cell)) > 0.01)
                return false;
        }
        return true;
    };
    // Scrolled away before the first rows' pictures came, and back to them.
    const platform::Point middle = TouchDriver::centerOf(*list.tableView);
    // Scrolls away at once, before the server's 150 ms replies reach the first rows.
    stack.window->sendWheel(middle, 0, 1500);
    ASSERT_TRUE(platform::runMainLoopUntil(picturesIn));
    // 1.5 is the portrait's height over width, 150 / 100.
    expectRowsAsTallAsTheirContent(list, 1.5);
    // Scrolls 3000 up from 1500, past the top, which stops at offset 0.
    stack.window->sendWheel(middle, 0, -3000);
    ASSERT_TRUE(platform::runMainLoopUntil(picturesIn));
    EXPECT_EQ(list.tableView->contentOffset().y, 0);
    expectRowsAsTallAsTheirContent(list, 1.5);

    // The first pictures make the rows in sight grow, leaving some of the first
    // cells in the margin below and pushing others out, whose pictures then
    // come while they wait for reuse.
    for (const double step : {120.0, 200.0, 400.0, 900.0, -900.0, -400.0, -200.0, -120.0}) {
        SCOPED_TRACE(step);
        stack.window->sendWheel(middle, 0, step);
        ASSERT_TRUE(platform::runMainLoopUntil(picturesIn));
        expectRowsAsTallAsTheirContent(list, 1.5);
    }
}

TEST_F(ListDataViewViewControllerTest, RowsGrowToATextThatChangedAfterTheyWereMeasured)
{
    // A text that follows the position changes with no reload of the list.
    auto where = element<TextElement>();
    where->ref = QStringLiteral("where");
    // Set before show so the rows are first measured with one line of text.
    VariableManager::sharedInstance().put(QStringLiteral("var.n"), QStringLiteral("here"));
    auto& list = show(false, container({fieldText(QStringLiteral("name")), where}));
    list.view()->layoutIfNeeded();
    const double before = list.tableView->rectForRow(platform::IndexPath(0, 0)).height();

    // Five lines, so a row's text must end lower than twice its first height.
    VariableManager::sharedInstance().put(QStringLiteral("var.n"), QStringLiteral("here\nand\nthere\nand\nback"));
    // Only this notification tells the list the text changed; nothing reloads the rows.
    platform::NotificationCenter::defaultCenter().post(Constants::Notifications::locationUpdateNotification);
    list.view()->layoutIfNeeded();
    const auto cells = shownCells(list);
    ASSERT_FALSE(cells.empty());
    for (const auto& [row, cell] : cells) {
        SCOPED_TRACE(row);
        const double bottom = contentBottom(*cell);
        EXPECT_GT(bottom, before * 2);
        EXPECT_NEAR(cell->frame().height(), bottom, 0.01);
    }
}

TEST_F(ListDataViewViewControllerTest, AVideoRowIsAsTallAsItsThumbnail)
{
    auto clip = element<VideoElement>();
    clip->videoSrcType = SourceType::db;
    clip->videoRef = QStringLiteral("clip");
    clip->thumbRef = QStringLiteral("thumb");
    auto& list = show(false, container({clip, fieldText(QStringLiteral("name"))}));
    auto thumbnailsIn = [&] {
        list.view()->layoutIfNeeded();
        for (const auto& [row, cell] : shownCells(list)) {
            auto* video = subviewOf<VideoElementView>(*cell->contentView()).get();
            if (!video || !video->thumbnailView().image())
                return false;
        }
        return true;
    };
    // 40 by 30, across the row.
    ASSERT_TRUE(platform::runMainLoopUntil(thumbnailsIn));
    // The thumbnail is 40 by 30, so across the row its height is 0.75 of the width.
    expectRowsAsTallAsTheirContent(list, 0.75);
    // Scrolls 700 down so newly built or reused cells must size to their thumbnails too.
    stack.window->sendWheel(TouchDriver::centerOf(*list.tableView), 0, 700);
    ASSERT_TRUE(platform::runMainLoopUntil(thumbnailsIn));
    expectRowsAsTallAsTheirContent(list, 0.75);
}

namespace {

// Where a set that turns every row's switch comes from.
enum class SetFrom {
    rowTap,    // a tap on a row, whose action it is
    childTap,  // a tap on a text inside a row's switch
    elsewhere, // a section timer or a bar button, the user's row elsewhere
};

struct RowSwitchCase {
    const char* name;
    SetFrom from;
    bool bound; // the switch follows the record's state until the set
    double scrolled; // points down the list first; far down is the end
};

// gtest calls this to print a parameter, so failures name the case rather than dumping its bytes.
void PrintTo(const RowSwitchCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListRowSwitchTest : public ListDataViewViewControllerTest, public ::testing::WithParamInterface<RowSwitchCase> {
protected:
    // The texts below a view, top first.
    static QStringList texts(const platform::View& view)
    {
        QStringList found;
        // Stops at a text view and returns its own text without searching below it.
        if (auto* text = dynamic_cast<const TextElementView*>(&view))
            return {text->label().text()};
        for (const auto& child : view.subviews())
            found += texts(*child);
        return found;
    }
};

} // namespace

TEST_P(ListRowSwitchTest, AfterASetEachRowsSwitchShowsItsOwnRecord)
{
    const RowSwitchCase& c = GetParam();
    // Each call builds a fresh action that sets "sw" to 1.
    auto setTo1 = [] { return std::make_shared<Action>(ActionType::set, QStringLiteral("{sw} 1")); };
    // States of one, two and three lines of the record's name and a text that reads it.
    auto lines = [&](int count) {
        std::vector<std::shared_ptr<Element>> texts;
        for (int i = 0; i < count; ++i) {
            auto text = fieldText(i % 2 ? QStringLiteral("label") : QStringLiteral("name"));
            // With childTap every text carries the set, so a tap on a text inside a switch sends
            // it.
            if (c.from == SetFrom::childTap)
                text->action = setTo1();
            texts.push_back(text);
        }
        return container(texts);
    };
    auto stateSwitch = element<SwitchElement>();
    // After the set every switch must show child 1: two lines, name and label.
    stateSwitch->childs = {lines(1), lines(2), lines(3)};
    stateSwitch->reference = QStringLiteral("sw");
    if (c.bound)
        stateSwitch->field = QStringLiteral("state");
    // Each switch runs its own action after the change, on its own record. (An
    // action makes the switch take taps too, in place of the row.)
    if (c.from != SetFrom::rowTap)
        stateSwitch->action = std::make_shared<Action>(ActionType::filter, QStringLiteral("{self}"));
    auto followUps = std::make_shared<RecordingSubscriber>();
    QStringList actedOn;
    // Records the name at the cursor when each filter runs, or "-" if none, to prove each switch
    // acted on its own record.
    followUps->onHandle = [&](const auto&) { actedOn << section->collection()->string(QStringLiteral("name")).value_or("-"); };
    ActionManager::sharedInstance().subscribe(followUps, {ActionType::filter});
    auto row = container({stateSwitch});
    if (c.from == SetFrom::rowTap)
        row->action = setTo1();
    auto& list = show(false, row);
    auto collection = section->collection();
    ASSERT_TRUE(collection);
    // 5000 points down, far enough that the rows in sight are past 40.
    if (c.scrolled > 0)
        stack.window->sendWheel(TouchDriver::centerOf(*list.tableView), 0, c.scrolled);
    auto switchOf = [](ContainerElementView& row) {
        return dynamic_cast<SwitchElementView*>(row.childViews().at(0).get());
    };
    const auto before = listRowViews(list);
    ASSERT_GT(before.size(), 4u);
    const int first = before.front()->containerElement()->associatedRowPosition();
    // Far down, cells have come back for other records.
    ASSERT_EQ(first > 40, c.scrolled > 0) << first;

    // The user's row: in the middle of the screen, and one whose switch the set turns.
    ContainerElementView* tapped = nullptr;
    // From the middle on, the first row the set will turn; with bound switches, rows already in
    // state 1 are skipped because nothing changes for them.
    for (size_t i = before.size() / 2; i < before.size() && !tapped; ++i)
        if (!c.bound || stateOf(before[i]->containerElement()->associatedRowPosition()) != 1)
            tapped = before[i];
    ASSERT_TRUE(tapped);
    const int chosen = tapped->containerElement()->associatedRowPosition();
    QStringList turned;
    // Every row in sight whose switch changes; each must appear in actedOn.
    for (auto* row : before)
        if (!c.bound || stateOf(row->containerElement()->associatedRowPosition()) != 1)
            turned << QStringLiteral("P%1").arg(row->containerElement()->associatedRowPosition() + 1);
    if (c.from == SetFrom::elsewhere) {
        // A set from elsewhere goes to whichever record the cursor is on, so the cursor is put on
        // chosen first.
        collection->seek(chosen);
        ActionManager::sharedInstance().handle(setTo1());
    } else {
        TouchDriver finger(*stack.window);
        // Taps the first text in the chosen row's switch; for rowTap the switch has no action, so
        // the row takes the tap.
        finger.tap(TouchDriver::centerOf(*textView(*switchOf(*tapped))));
    }
    // Unsubscribed before the checks so no later filter adds to actedOn.
    ActionManager::sharedInstance().unsubscribe(followUps.get());
    // Every switch turned ran its action on its own record, and the row the
    // user is on is still the current record for the bars' actions.
    for (const QString& name : c.from != SetFrom::rowTap ? turned : QStringList())
        EXPECT_TRUE(actedOn.contains(name)) << name.toStdString() << " in " << actedOn.join(u' ').toStdString();
    EXPECT_EQ(collection->currentPosition(), chosen);

    const auto after = listRowViews(list);
    ASSERT_GT(after.size(), 4u);
    for (auto* row : after) {
        const int r = row->containerElement()->associatedRowPosition();
        SCOPED_TRACE(r);
        auto* switchView = switchOf(*row);
        ASSERT_TRUE(switchView);
        ASSERT_EQ(switchView->subviews().size(), 1u);
        EXPECT_EQ(std::static_pointer_cast<ElementView>(switchView->subviews()[0])->element(),
                  switchView->switchElement()->childs[1]);
        // Child 1 holds a name and a label text, so row r reads "P(r+1)|is P(r+1)".
        EXPECT_EQ(texts(*switchView).join(u'|').toStdString(), QStringLiteral("P%1|is P%1").arg(r + 1).toStdString());
    }
}

// Each case is named after its own name field through the last lambda.
INSTANTIATE_TEST_SUITE_P(
    Sets, ListRowSwitchTest,
    ::testing::Values(RowSwitchCase{"RowTapAtTheTop", SetFrom::rowTap, false, 0},
                      RowSwitchCase{"ChildTapAtTheTop", SetFrom::childTap, false, 0},
                      RowSwitchCase{"TimerAtTheTop", SetFrom::elsewhere, false, 0},
                      RowSwitchCase{"ChildTapOnBoundSwitches", SetFrom::childTap, true, 0},
                      RowSwitchCase{"ChildTapFarDown", SetFrom::childTap, false, 5000},
                      RowSwitchCase{"TimerOnBoundSwitchesFarDown", SetFrom::elsewhere, true, 5000}),
    [](const ::testing::TestParamInfo<RowSwitchCase>& info) { return std::string(info.param.name); });
