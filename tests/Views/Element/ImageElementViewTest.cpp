/*
 * Checks how ImageElementView finds and shows its picture. The sources covered are shipped
 * resources, a variable naming a local file, a record field naming a resource or an address, and
 * online pictures fetched from a local HTTP server. A picture fills the view's width at its aspect
 * ratio, and no picture means zero height and no loading indicator. Reloading replaces the picture
 * in place and lays out again only if the size changes. An answer for a row the view no longer
 * shows is dropped. A late picture makes its table row be measured again. The fixture writes three
 * PNGs into the fixture home's data path, loads a resource table naming them, and clears variables
 * and resources around each test.
 */
#include "Views/Element/ImageElementView.h"

#include "Factories/ElementFactory.h"
#include "Managers/OnlineMediaManager.h"
#include "Managers/ResourceManager.h"
#include "Managers/VariableManager.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/ActivityIndicator.h"
#include "Views/Element/TextElementView.h"
#include "Utils/PlovTableView.h"
#include "Views/Element/VerticalContainerElementView.h"
#include "support/CollectionFixture.h"
#include "support/ElementViewHost.h"
#include "support/GeometryPrinters.h"
#include "support/LocalHttpServer.h"
#include "support/ResourceTableLoader.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

using namespace player;
using platform::Rect;
using testsupport::ResourceFixture;

namespace {

class ImageElementViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // At 200 by 100, a width of 300 gives a height of 150. The 40-by-40 square gives 300 by
        // 300.
        writePng("wide.png", 200, 100, Qt::red);
        writePng("wide-blue.png", 200, 100, Qt::blue);
        writePng("square.png", 40, 40, Qt::green);
        // Three image resources and one text resource, the last of which must never show as a
        // picture.
        ASSERT_TRUE(testsupport::loadResourceTable({
            ResourceFixture::image("wide", "wide.png"),
            ResourceFixture::image("wide-blue", "wide-blue.png"),
            ResourceFixture::image("square", "square.png"),
            ResourceFixture::text("words"),
        }));
        // Variables are cleared before each test so a value put by an earlier test is not seen.
        VariableManager::sharedInstance().resetForTesting();
    }
    void TearDown() override
    {
        ResourceManager::sharedInstance().resetForTesting();
        VariableManager::sharedInstance().resetForTesting();
    }

    void writePng(const QString& name, int w, int h, Qt::GlobalColor color)
    {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(color);
        // The file goes where the resource table's pictures are read from.
        ASSERT_TRUE(image.save(fixture.home.dataPath() + '/' + name));
    }

    static std::shared_ptr<ImageElement> image(std::optional<QString> ref, SourceType source = SourceType::res)
    {
        auto e = testsupport::element<ImageElement>();
        e->ref = std::move(ref);
        e->sourceType = source;
        return e;
    }

    // Shown in a column of the host, the first answer delivered.
    std::shared_ptr<ImageElementView> show(const std::shared_ptr<ImageElement>& e)
    {
        // The column around the element gives the view the host's width to fill.
        auto column = std::static_pointer_cast<VerticalContainerElementView>(
            ElementFactory::elementView(testsupport::container({e})));
        host.show(column);
        auto view = std::static_pointer_cast<ImageElementView>(column->childViews()[0]);
        // The indicator disappears once an answer has been delivered, so waiting for that means
        // the picture, if any, is in place.
        EXPECT_TRUE(platform::runMainLoopUntil([&] { return !view->activityIndicator(); }));
        // The layout runs after the answer, so the frames reflect the picture's size.
        host.layout();
        return view;
    }

    // Its home is the bundle the pictures are read from.
    testsupport::CollectionFixture fixture;
    testsupport::ElementViewHost host{300};
};

} // namespace

TEST_F(ImageElementViewTest, PictureFillsTheWidthAtItsAspectRatio)
{
    // A shipped picture is there as soon as the view is made, without a turn
    // of the main queue: whatever paints first measures the screen with it.
    auto made = std::static_pointer_cast<ImageElementView>(ElementFactory::elementView(image("wide")));
    // The shipped picture is set as soon as the view is made.
    EXPECT_TRUE(made->imageView().image());
    EXPECT_FALSE(made->activityIndicator());

    auto view = show(image("wide"));
    ASSERT_TRUE(view->imageView().image());
    EXPECT_EQ(view->imageView().contentMode(), platform::ContentMode::scaleAspectFit);
    // 200 by 100 at a width of 300 gives 150.
    EXPECT_EQ(host.frameOf(view->imageView()), Rect(0, 0, 300, 150));
    EXPECT_EQ(host.frameOf(*view), Rect(0, 0, 300, 150));
}

TEST_F(ImageElementViewTest, NoPictureMeansNoHeightAndNoIndicator)
{
    const std::shared_ptr<ImageElement> cases[] = {
        image("missing"),
        image("words"), // a text resource
        image(std::nullopt),
        image("wide", SourceType::http),
        image("wide", SourceType::file),
        image("wide", SourceType::exp),
        image("wide", SourceType::text),
        image("photo", SourceType::db), // no current collection
        image("var.unset", SourceType::variable),
    };
    for (const auto& e : cases) {
        // The trace shows the ref, or "-" when there is none, and the source type's number.
        SCOPED_TRACE((e->ref.value_or("-") + ' ' + QString::number(int(e->sourceType))).toStdString());
        auto view = show(e);
        EXPECT_FALSE(view->imageView().image());
        // Without a picture the view takes no height.
        EXPECT_EQ(host.frameOf(*view).height(), 0);
        // Only the image view is left, with no indicator beside it.
        EXPECT_EQ(view->subviews().size(), 1u);
    }
}

TEST_F(ImageElementViewTest, VariableNamesALocalFile)
{
    // The variable's value is a file name inside the data path.
    VariableManager::sharedInstance().put("var.pic", "square.png");
    auto view = show(image("var.pic", SourceType::variable));
    ASSERT_TRUE(view->imageView().image());
    // The 40-by-40 square fills 300 by 300.
    EXPECT_EQ(host.frameOf(*view), Rect(0, 0, 300, 300));
}

TEST_F(ImageElementViewTest, RecordFieldsNameAResourceOrAnAddress)
{
    testsupport::CollectionDatabaseBuilder db;
    db.field("pic", FieldType::image).field("link", FieldType::remote).field("label", FieldType::string);
    // Row 0 has a resource name in pic, text that is no address in link, and a resource name in a
    // plain string field. Row 1 names a resource that does not exist and has no link.
    db.record(1, {{"pic", "wide"}, {"link", "not a url"}, {"label", "wide"}});
    db.record(2, {{"pic", "nothing"}});
    auto collection = fixture.load("pics", db);
    ASSERT_TRUE(collection);
    collection->prepare();
    CollectionManager::setCurrent(collection);
    collection->seek(0);

    EXPECT_TRUE(show(image("pic", SourceType::db))->imageView().image());
    const struct {
        QString field;
        int row;
    } failing[] = {{"label", 0}, {"link", 0}, {"unknown", 0}, {"pic", 1}, {"link", 1}};
    for (const auto& c : failing) {
        SCOPED_TRACE(c.field.toStdString());
        collection->seek(c.row);
        EXPECT_FALSE(show(image(c.field, SourceType::db))->imageView().image());
    }
}

// A picture bound to a record (a row, a page, a callout) shows that record's
// when it is built or reloaded, wherever the cursor stands.
TEST_F(ImageElementViewTest, APictureBoundToARecordShowsItsOwn)
{
    testsupport::CollectionDatabaseBuilder db;
    db.field("pic", FieldType::image);
    db.record(1, {{"pic", "wide"}}).record(2, {{"pic", "nothing"}});
    auto collection = fixture.load("pics", db);
    ASSERT_TRUE(collection);
    collection->prepare();
    CollectionManager::setCurrent(collection);
    // The cursor stands on row 1, whose picture does not exist, while the element is bound to row
    // 0.
    collection->seek(1);
    auto bound = image("pic", SourceType::db);
    bound->setAssociatedRowPosition(0);
    auto view = show(bound);
    EXPECT_TRUE(view->imageView().image());
    view->reloadContent();
    // Waits after the reload for the picture to be set again.
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return view->imageView().image() != nullptr; }));
    // Neither building nor reloading moved the cursor.
    EXPECT_EQ(collection->currentPosition(), 1);
}

TEST_F(ImageElementViewTest, ReloadRelaysOutOnlyWhenTheSizeChanges)
{
    testsupport::CollectionDatabaseBuilder db;
    db.field("pic", FieldType::image);
    db.record(1, {{"pic", "wide"}}).record(2, {{"pic", "wide-blue"}}).record(3, {{"pic", "square"}});
    auto collection = fixture.load("pics", db);
    ASSERT_TRUE(collection);
    collection->prepare();
    CollectionManager::setCurrent(collection);
    collection->seek(0);

    auto column = std::static_pointer_cast<VerticalContainerElementView>(
        ElementFactory::elementView(testsupport::container({image("pic", SourceType::db)})));
    host.show(column);
    auto view = std::static_pointer_cast<ImageElementView>(column->childViews()[0]);
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !view->activityIndicator(); }));
    host.layout();
    const auto first = view->imageView().image();
    ASSERT_TRUE(first);

    // The same record again ("Set"): the picture is replaced in place.
    column->reload();
    // Reloading the same record keeps the very same image object.
    EXPECT_EQ(view->imageView().image(), first);
    // The kept picture answers at once, on the main queue: after it, this.
    bool answered = false;
    // This block is queued after the reload's answer, so by the time it has run that answer has
    // been delivered.
    platform::DispatchQueue::main().async([&] { answered = true; });
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return answered; }));
    EXPECT_TRUE(view->imageView().image());
    // The size did not change, so neither view needs a layout pass.
    EXPECT_FALSE(column->needsLayout() || view->needsLayout()) << "same size: no layout pass";
    EXPECT_EQ(host.frameOf(*view), Rect(0, 0, 300, 150));

    // Another record's picture at hand: shown at once, in the same room.
    collection->seek(1);
    column->reload();
    ASSERT_TRUE(view->imageView().image());
    // The blue picture has the same 200-by-100 size and is set at once, with no wait.
    EXPECT_EQ(view->imageView().image()->pixels().pixelColor(0, 0), QColor(Qt::blue));
    host.layout();
    EXPECT_EQ(host.frameOf(*view), Rect(0, 0, 300, 150));

    collection->seek(2);
    column->reload();
    // The square differs in size and arrives later, so this waits for a width of 40 before laying
    // out again.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { auto i = view->imageView().image(); return i && i->size().width == 40; }));
    host.layout();
    // The square at a width of 300 takes 300 by 300.
    EXPECT_EQ(host.frameOf(*view), Rect(0, 0, 300, 300));
    EXPECT_EQ(view->subviews().size(), 1u) << "no indicator during a reload";
}

TEST_F(ImageElementViewTest, PreferredWidthIsTheElementsShareOfTheScreen)
{
    // The preferred width comes from the main screen, not from the host.
    const double screen = platform::Screen::main().bounds().width();
    for (int perWidth : {0, 50, 100}) {
        auto e = image("wide");
        e->perWidth = static_cast<int16_t>(perWidth);
        // perWidth is a percentage: 0 gives 0 and 50 gives half the screen's width.
        EXPECT_DOUBLE_EQ(preferredImageWidth(*e), screen * perWidth / 100.0);
    }
}

TEST_F(ImageElementViewTest, ContainerReloadReachesTextsAndImagesThroughRows)
{
    testsupport::CollectionDatabaseBuilder db;
    db.field("pic", FieldType::image).field("label", FieldType::string);
    db.record(1, {{"pic", "wide"}, {"label", "one"}}).record(2, {{"pic", "square"}, {"label", "two"}});
    auto collection = fixture.load("pics", db);
    ASSERT_TRUE(collection);
    collection->prepare();
    CollectionManager::setCurrent(collection);
    collection->seek(0);

    auto cell = [] {
        auto text = testsupport::element<TextElement>();
        text->sourceType = SourceType::db;
        text->ref = "label";
        // Each cell is a column at 50 percent holding a text and an image, both read from the
        // current record.
        return testsupport::container({text, image("pic", SourceType::db)}, 50);
    };
    // Two cells in a row give two levels of nesting below the outer column.
    auto row = testsupport::container<HorizontalContainerElement>({cell(), cell()});
    auto column = std::static_pointer_cast<ContainerElementView>(ElementFactory::elementView(testsupport::container({row})));
    host.show(column);

    std::vector<std::shared_ptr<TextElementView>> texts;
    std::vector<std::shared_ptr<ImageElementView>> images;
    auto rowView = std::static_pointer_cast<ContainerElementView>(column->childViews()[0]);
    for (const auto& cellView : rowView->childViews()) {
        auto c = std::static_pointer_cast<ContainerElementView>(cellView);
        texts.push_back(std::static_pointer_cast<TextElementView>(c->childViews()[0]));
        images.push_back(std::static_pointer_cast<ImageElementView>(c->childViews()[1]));
    }
    // Both cells first show row 0's wide picture.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return images[0]->imageView().image() && images[1]->imageView().image(); }));

    collection->seek(1);
    // Reloading the outer column has to reach the texts and images inside the row's cells.
    column->reload();
    ASSERT_TRUE(platform::runMainLoopUntil(
        [&] {
            // Cleared until the other record's picture comes.
            auto square = [](const ImageElementView& v) { return v.imageView().image() && v.imageView().image()->size().width == 40; };
            return square(*images[0]) && square(*images[1]);
        }));
    // Neither cell is bound, so both read row 1, the record now under the cursor.
    EXPECT_EQ(texts[0]->label().text(), "two");
    EXPECT_EQ(texts[1]->label().text(), "two");
}

namespace {

// Encodes an image of the given size and colour as PNG in memory, for the server's replies.
QByteArray pngBytes(int w, int h, Qt::GlobalColor color)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Two rows of the app's table: a block of a chosen height, then a 10-point strip over a picture.
class PictureRows : public platform::TableViewDataSource {
public:
    explicit PictureRows(double firstHeight) : firstHeight_(firstHeight) {}
    // Two rows, whatever the section.
    int numberOfRowsInSection(platform::TableView&, int) override { return 2; }
    std::shared_ptr<platform::TableViewCell> cellForRowAt(platform::TableView&, const platform::IndexPath& path) override
    {
        auto cell = std::make_shared<platform::TableViewCell>();
        platform::View* content = cell->contentView().get();
        auto block = std::make_shared<platform::View>();
        content->addSubview(block);
        // Row 0 is a block of the chosen height. Row 1 starts with a 10-point strip.
        const double height = path.row == 0 ? firstHeight_ : 10;
        block->makeConstraints([&](platform::ConstraintMaker& make) {
            make.top().left().right().equalToSuperview();
            make.height().equalTo(height);
            // Pinning row 0's block to the bottom makes its row exactly firstHeight tall. Row 1's
            // bottom is pinned through the picture instead.
            if (path.row == 0)
                make.bottom().equalToSuperview();
        });
        if (path.row == 1) {
            auto e = testsupport::element<ImageElement>();
            // late names the online resource that each pass of the measuring test loads.
            e->ref = QStringLiteral("late");
            // The picture is kept so the test can watch its indicator and image.
            picture = std::static_pointer_cast<ImageElementView>(ElementFactory::elementView(e));
            content->addSubview(picture);
            picture->makeConstraints([&](platform::ConstraintMaker& make) {
                make.top().equalTo(block->bottomAnchor());
                make.left().right().bottom().equalToSuperview();
            });
        }
        return cell;
    }
    std::shared_ptr<ImageElementView> picture;

private:
    double firstHeight_;
};

} // namespace

TEST_F(ImageElementViewTest, AnAnswerForARowTheViewNoLongerShowsIsDropped)
{
    // Clears what the online media manager kept, so both pictures are fetched from the server.
    OnlineMediaManager::resetForTesting();
    testsupport::LocalHttpServer server;
    // The first row's picture comes only when the test lets it.
    server.on("/slow.png", server.held([](const testsupport::LocalHttpServer::Request&) {
        return testsupport::LocalHttpServer::Reply{.body = pngBytes(200, 100, Qt::red), .contentType = "image/png"};
    }));
    // This picture is answered at once.
    server.reply("/fast.png", 200, pngBytes(40, 40, Qt::blue));
    testsupport::CollectionDatabaseBuilder db;
    db.field("link", FieldType::remote);
    db.record(1, {{"link", server.url("/slow.png").toString()}}).record(2, {{"link", server.url("/fast.png").toString()}});
    auto collection = fixture.load("pics", db);
    ASSERT_TRUE(collection);
    collection->prepare();
    CollectionManager::setCurrent(collection);
    collection->seek(0);

    auto row = testsupport::container({image("link", SourceType::db)});
    // The view is first bound to row 0, whose link is the held one.
    row->setAssociatedRowPosition(0);
    auto column = std::static_pointer_cast<ContainerElementView>(ElementFactory::elementView(row));
    host.show(column);
    auto view = std::static_pointer_cast<ImageElementView>(column->childViews()[0]);

    // The view is bound to the second row before the first row's answer came.
    row->setAssociatedRowPosition(1);
    collection->seek(1);
    column->reload();
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return view->imageView().image() != nullptr; }));
    // The square from row 1's link is shown.
    EXPECT_EQ(view->imageView().image()->size().width, 40);

    server.release();
    // The late answer still ends the loading look, and nothing else.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !view->activityIndicator(); }));
    // The late red 200-by-100 picture did not replace the square.
    EXPECT_EQ(view->imageView().image()->size().width, 40);
    host.layout();
    // Still the square's 300 by 300.
    EXPECT_EQ(host.frameOf(*view), Rect(0, 0, 300, 300));
    OnlineMediaManager::resetForTesting();
}

TEST_F(ImageElementViewTest, APictureMeasuresItsTableRowAgainInSightPartlyInSightOrInTheMarginBelow)
{
    // The picture's row wholly in sight, partly below the bottom, and in the margin below the table's 100 points.
    for (const double firstHeight : {50.0, 95.0, 110.0}) {
        SCOPED_TRACE(firstHeight);
        // An online picture, not kept from before, that comes after its row was measured.
        OnlineMediaManager::resetForTesting();
        testsupport::LocalHttpServer server;
        server.on("/late.png", server.held([](const testsupport::LocalHttpServer::Request&) {
            return testsupport::LocalHttpServer::Reply{.body = pngBytes(200, 100, Qt::red), .contentType = "image/png"};
        }));
        ResourceFixture late = ResourceFixture::image("late", server.url("/late.png").toString());
        late.onlineByte = 1;
        ASSERT_TRUE(testsupport::loadResourceTable({late}));
        // The table is 300 wide and 100 tall.
        auto table = std::make_shared<PlovTableView>(Rect(0, 0, 300, 100));
        host.root->addSubview(table);
        PictureRows rows(firstHeight);
        table->setDataSource(&rows);
        // This layout makes the cells, which sets rows.picture.
        host.layout();
        ASSERT_TRUE(rows.picture);
        // Before the picture arrives, row 1 is only the 10-point strip.
        EXPECT_EQ(table->rectForRow(platform::IndexPath(1, 0)), Rect(0, firstHeight, 300, 10));
        server.release();
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return !rows.picture->activityIndicator(); }));
        ASSERT_TRUE(rows.picture->imageView().image());
        host.layout();
        // 200 by 100 at the row's width of 300, under the 10-point strip.
        EXPECT_EQ(table->rectForRow(platform::IndexPath(1, 0)), Rect(0, firstHeight, 300, 10 + 150));
        EXPECT_EQ(table->cellForRow(platform::IndexPath(1, 0))->frame(), Rect(0, firstHeight, 300, 160));
        // Measuring the row again did not scroll the table.
        EXPECT_EQ(table->contentOffset().y, 0);
        // The table is not left in the middle of an update.
        EXPECT_FALSE(table->isUpdating);
        // The data source is cleared because rows is destroyed at the end of each pass, while the
        // table keeps a raw pointer to it.
        table->setDataSource(nullptr);
        table->removeFromSuperview();
    }
    // Clears what the online media manager kept, so later tests start with nothing.
    OnlineMediaManager::resetForTesting();
}
