/*
 * Tests how TextElementView fills its label from text resources, global variables and collection
 * rows, and which notifications make it reload. The fixture writes a text store of named texts and
 * loads a resource table of text, image and font records plus one solid red shading. It resets the
 * text, resource and variable managers around each test, so no state carries over.
 * CountingTextView counts reloads, and tests post notifications on the default center and compare
 * the counts. Further tests cover HTML rendered into attributed text, deeply nested HTML shown as
 * plain text, and a table row whose HTML picture comes from a local HTTP server after the row was
 * first measured.
 */
#include "Views/Element/TextElementView.h"

#include "Constants/Constants.h"
#include "Factories/ElementFactory.h"
#include "Managers/ResourceManager.h"
#include "Managers/TextManager.h"
#include "Managers/VariableManager.h"
#include "Model/Resource/FontResource.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Utils/PlovTableView.h"
#include "Views/Element/VerticalContainerElementView.h"
#include "support/CollectionFixture.h"
#include "support/ElementViewHost.h"
#include "support/LocalHttpServer.h"
#include "support/LocationUsageRecorder.h"
#include "support/ResourceTableLoader.h"
#include "support/TextStoreWriter.h"

#include <QBuffer>
#include <QImage>
#include <QTextFrame>
#include <gtest/gtest.h>

using namespace player;
using platform::Color;
using testsupport::ResourceFixture;

namespace {

namespace N = Constants::Notifications;

// Matches the solid red shading that SetUp loads as shading 0, so tests that set fontShading = 0
// expect this colour.
const Color red(1, 0, 0, 1);

// Wraps one phrase in the given number of nested one-cell tables. For example, 2 gives
// "<table><tr><td><table><tr><td>Deep &amp; nested</td></tr></table></td></tr></table>".
QString deepTables(int levels)
{
    return QString("<table><tr><td>").repeated(levels) + "Deep &amp; nested" +
           QString("</td></tr></table>").repeated(levels);
}

// Counts the reloads that notifications cause.
class CountingTextView : public TextElementView {
public:
    using TextElementView::TextElementView;
    // Counts before delegating, so every reload is counted whether a test calls it or a
    // notification triggers it.
    void reloadText() override
    {
        ++reloads;
        TextElementView::reloadText();
    }
    int reloads = 0;
};

class TextElementViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each key is a ref the tests use; {location}, {locality} and {var.n} are the placeholders
        // that make a view follow location, placemark and variable updates.
        testsupport::writeTextStore(home.dataPath(), testsupport::textStore({
                                                         {"plain", "Hello world"},
                                                         {"location", "At {location} {var.n}"},
                                                         {"place", "In {locality} {var.n}"},
                                                         {"var", "Hi {var.n}"},
                                                         {"html", "<b>Bold</b>\nnext"},
                                                         {"entity", "Fish &amp; chips"},
                                                         {"bare", "Fish & chips"},
                                                         {"deep", deepTables(16)},
                                                     }));
        // Reset after the store is written and before any view is built, so the manager holds no
        // texts from an earlier test.
        TextManager::sharedInstance().resetForTesting();
        std::vector<ResourceFixture> records;
        for (const char* name : {"plain", "location", "place", "var", "html", "entity", "bare"})
            records.push_back(ResourceFixture::text(name));
        // Record order sets the ids: the seven texts take 0 to 6, the picture 7 and the font 8,
        // which is why tests use fontResource = 8.
        records.push_back(ResourceFixture::image("picture", "picture.png"));
        records.push_back(ResourceFixture::font("big", "DejaVu Sans", "big"));
        // Added after the font so that the font keeps id 8.
        records.push_back(ResourceFixture::text("deep"));
        ASSERT_TRUE(testsupport::loadResourceTable(records));
        // The only shading, so shading 0 is red and any other index has no shading.
        testsupport::ElementViewHost::loadShadings({testsupport::ShadingFixture::solid(Qt::red)});
        VariableManager::sharedInstance().resetForTesting();
    }
    void TearDown() override
    {
        ResourceManager::sharedInstance().resetForTesting();
        TextManager::sharedInstance().resetForTesting();
        VariableManager::sharedInstance().resetForTesting();
    }

    // The ref names a resource, a variable or a row field, depending on the source type.
    static std::shared_ptr<TextElement> text(const QString& ref, SourceType source = SourceType::res)
    {
        auto e = testsupport::element<TextElement>();
        e->ref = ref;
        e->sourceType = source;
        return e;
    }

    testsupport::TestHome home;
    testsupport::ElementViewHost host{300};
};

} // namespace

TEST_F(TextElementViewTest, PlainTextKeepsThePlatformLookAndFollowsNothing)
{
    auto view = std::make_shared<TextElementView>(text("plain"));
    host.show(view);
    EXPECT_EQ(view->label().text(), "Hello world");
    EXPECT_FALSE(view->label().attributedText());
    EXPECT_EQ(view->label().textColor(), Color::labelDefault());
    EXPECT_EQ(view->label().font(), platform::Font::defaultLabelFont());
    EXPECT_EQ(view->label().textAlignment(), platform::TextAlignment::left);
    EXPECT_EQ(view->label().numberOfLines(), 0);
    // Plain text has no placeholders, so the view follows no kind of update.
    EXPECT_FALSE(view->hasGlobalVariables() || view->hasCollectionVariables() || view->hasLocationVariables() ||
                 view->hasPlacemarkVariables());
    // The view is as tall as its text.
    EXPECT_GT(host.frameOf(*view).height(), 10);
    // The label fills the view's whole height, so any gap would show here.
    EXPECT_EQ(host.frameOf(*view).height(), host.frameOf(view->label()).height());
}

TEST_F(TextElementViewTest, FontColourAndAlignmentComeFromTheElement)
{
    const struct {
        HorizontalAlignment alignment;
        platform::TextAlignment expected;
    } cases[] = {{HorizontalAlignment::center, platform::TextAlignment::center},
                 {HorizontalAlignment::right, platform::TextAlignment::right}};
    for (const auto& c : cases) {
        auto e = text("plain");
        // Font record "big" and the red shading, both set up in SetUp.
        e->fontResource = 8;
        e->fontShading = 0;
        e->contentAlignment.horizontal = c.alignment;
        auto view = std::make_shared<TextElementView>(e);
        EXPECT_EQ(view->label().textAlignment(), c.expected);
        EXPECT_EQ(view->label().textColor(), red);
        // Compares against the font that the resource itself provides, not a font built by the
        // test.
        auto font = std::dynamic_pointer_cast<FontResource>(ResourceManager::sharedInstance().resource(8));
        ASSERT_TRUE(font);
        EXPECT_EQ(view->label().font(), font->systemFont());
    }
}

TEST_F(TextElementViewTest, UnavailableTextsStayEmpty)
{
    // An image resource, a missing name, and sources texts don't support.
    const std::shared_ptr<TextElement> elements[] = {text("picture"), text("nothing"),
                                                     text("plain", SourceType::variable),
                                                     text("plain", SourceType::text), text("name", SourceType::db)};
    // Each element leaves the label empty, and a posted setAction causes no reload, so none of
    // them registered an observer.
    for (const auto& e : elements) {
        CountingTextView view(e);
        EXPECT_EQ(view.label().text(), "");
        platform::NotificationCenter::defaultCenter().post(N::setAction);
        EXPECT_EQ(view.reloads, 0);
    }
}

TEST_F(TextElementViewTest, VariablesAreReplacedAndReloadOnSet)
{
    VariableManager::sharedInstance().put("var.n", "Ann");
    auto view = std::make_shared<CountingTextView>(text("var"));
    EXPECT_EQ(view->label().text(), "Hi Ann");
    EXPECT_TRUE(view->hasGlobalVariables());

    VariableManager::sharedInstance().put("var.n", "Bob");
    for (int i = 0; i < 3; ++i)
        platform::NotificationCenter::defaultCenter().post(N::setAction);
    EXPECT_EQ(view->label().text(), "Hi Bob");
    // Each reload re-registers; still one reload per notice.
    EXPECT_EQ(view->reloads, 3);
}

// The recorder collects the name of each caller that asks for the position.
TEST_F(TextElementViewTest, LocationTextAsksForThePositionOnceAndFollowsIt)
{
    testsupport::LocationUsageRecorder recorder;
    auto view = std::make_shared<CountingTextView>(text("location"));
    EXPECT_TRUE(view->hasLocationVariables());
    // A second load still yields one request in the drain below, so reloading does not ask again.
    view->reloadText();
    EXPECT_EQ(recorder.drain(), QStringList{"Text element view"});

    // The earlier reloads are discarded so that only the two posts below are counted. The count of
    // 1 shows that only one of the two notifications reloads the view.
    view->reloads = 0;
    VariableManager::sharedInstance().put("var.n", "now");
    platform::NotificationCenter::defaultCenter().post(N::locationUpdateNotification);
    platform::NotificationCenter::defaultCenter().post(N::placemarkUpdateNotification);
    EXPECT_EQ(view->reloads, 1);
    EXPECT_TRUE(view->label().text().endsWith("now"));
    // Following the update asked for the position once more, under the same name.
    EXPECT_EQ(recorder.drain(), QStringList{"Text element view"});
}

TEST_F(TextElementViewTest, PlaceTextReloadsOncePerPlaceUpdate)
{
    auto view = std::make_shared<CountingTextView>(text("place"));
    EXPECT_TRUE(view->hasPlacemarkVariables());
    auto& center = platform::NotificationCenter::defaultCenter();
    // These posts may reload the view, and each reload registers again; the count is reset
    // afterwards, so a single reload below shows that no observers were duplicated.
    for (int i = 0; i < 3; ++i) {
        center.post(N::setAction);
        center.post(N::myLocationAction);
    }
    view->reloads = 0;
    center.post(N::placemarkUpdateNotification);
    center.post(N::locationUpdateNotification);
    EXPECT_EQ(view->reloads, 1);
}

TEST_F(TextElementViewTest, HtmlIsRenderedInTheLabelsSizeAndTheShadingsColour)
{
    // Shading 0 is red; -1 has no shading and leaves the text black, as the colour check expects.
    for (int shading : {0, -1}) {
        SCOPED_TRACE(shading);
        auto e = text("html");
        e->fontShading = shading;
        e->fontResource = 8;
        auto view = std::make_shared<TextElementView>(e);
        const auto& attributed = view->label().attributedText();
        ASSERT_TRUE(attributed);
        const QString shown = attributed->string();
        EXPECT_TRUE(shown.startsWith("Bold")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar::LineSeparator) || shown.contains('\n') ||
                    shown.contains(QChar::ParagraphSeparator))
            << "the line break stays a break";
        EXPECT_EQ(attributed->colorAt(0), shading == 0 ? red : Color(0, 0, 0, 1));
        // The HTML is sized to the label's font, not to a size of its own.
        EXPECT_DOUBLE_EQ(attributed->pointSizeAt(0), view->label().font().pointSize());
    }

    // An escaped entity makes the text HTML, which is decoded into attributed text; a bare
    // ampersand does not, so "bare" stays plain text with the same visible result.
    auto entity = std::make_shared<TextElementView>(text("entity"));
    ASSERT_TRUE(entity->label().attributedText());
    EXPECT_EQ(entity->label().text(), "Fish & chips");
    auto bare = std::make_shared<TextElementView>(text("bare"));
    EXPECT_FALSE(bare->label().attributedText());
    EXPECT_EQ(bare->label().text(), "Fish & chips");
}

TEST_F(TextElementViewTest, RecordTextsFollowTheirRowOnReload)
{
    testsupport::CollectionFixture fixture;
    auto collection = fixture.load("shop", testsupport::CollectionFixture::sampleShop(1700000000));
    ASSERT_TRUE(collection);
    collection->prepare();
    CollectionManager::setCurrent(collection);

    // "name" is a field of the sample collection and "missing" is not, which is why one label gets
    // a value and the other stays empty.
    auto templateTree = testsupport::container({text("name", SourceType::db), text("missing", SourceType::db)});
    auto row = std::static_pointer_cast<VerticalContainerElement>(templateTree->copy());
    // The collection's cursor and the row's position are moved together; the view reads the row
    // the position names.
    collection->seek(0);
    row->setAssociatedRowPosition(0);
    auto view = std::static_pointer_cast<VerticalContainerElementView>(ElementFactory::elementView(row));
    auto name = std::static_pointer_cast<TextElementView>(view->childViews()[0]);
    auto missing = std::static_pointer_cast<TextElementView>(view->childViews()[1]);
    EXPECT_EQ(name->label().text(), "Apple");
    EXPECT_EQ(missing->label().text(), "");

    collection->seek(1);
    row->setAssociatedRowPosition(1);
    // The reload picks up row 1, the second record.
    view->reload();
    EXPECT_EQ(name->label().text(), "Banana");

    // A collection without the field clears a reloaded label.
    missing->label().setText("stale");
    view->reload();
    EXPECT_EQ(missing->label().text(), "");
}

// Sixteen nested tables would be too heavy to lay out, so the view shows their text plainly, still
// coloured by the shading.
TEST_F(TextElementViewTest, HtmlThatWouldHoldTheWindowShowsAsPlainTextInTheShadingsColour)
{
    auto e = text("deep");
    e->fontShading = 0;
    auto view = std::make_shared<TextElementView>(e);
    const auto& attributed = view->label().attributedText();
    ASSERT_TRUE(attributed);
    // Laid out as HTML, the tables would put the words on lines of their own.
    EXPECT_EQ(attributed->string(), "Deep & nested");
    EXPECT_TRUE(attributed->document().rootFrame()->childFrames().isEmpty()) << "no tables";
    EXPECT_EQ(attributed->colorAt(0), red);
}

namespace {

// One row of the app's list: the record's HTML field in a text element.
class HtmlFieldRows : public platform::TableViewDataSource {
public:
    // A single row whose cell holds a db text element for the "about" field.
    int numberOfRowsInSection(platform::TableView&, int) override { return 1; }
    std::shared_ptr<platform::TableViewCell> cellForRowAt(platform::TableView&, const platform::IndexPath&) override
    {
        auto cell = std::make_shared<platform::TableViewCell>();
        auto e = testsupport::element<TextElement>();
        e->ref = QStringLiteral("about");
        e->sourceType = SourceType::db;
        // Keeps the view from the latest call so the test can inspect it; each call replaces it.
        text = std::static_pointer_cast<TextElementView>(ElementFactory::elementView(e));
        cell->contentView()->addSubview(text);
        // Pinned to every edge of the cell's content view, so the row's height follows the text's
        // height.
        text->makeConstraints([](platform::ConstraintMaker& make) { make.edges().equalToSuperview(); });
        return cell;
    }
    std::shared_ptr<TextElementView> text;
};

// Counts pixels with grey below 80 in the area, bottom and right edges included; QRect(0, 0, 300,
// 20) scans y 0 to 19 and x 0 to 299, which is 6000 pixels.
int darkPixels(const QImage& image, const QRect& area)
{
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 80)
                ++dark;
    return dark;
}

} // namespace

TEST_F(TextElementViewTest, ARowsOnlinePictureThatArrivesLaterMeasuresTheRowAgainAndKeepsItsText)
{
    testsupport::LocalHttpServer server;
    // The picture comes only after the row was measured with the caption alone.
    server.on("/pic.png", server.held([](const testsupport::LocalHttpServer::Request&) {
        QImage image(200, 160, QImage::Format_RGB32);
        image.fill(Qt::yellow);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return testsupport::LocalHttpServer::Reply{.body = bytes, .contentType = "image/png"};
    }));
    testsupport::CollectionFixture fixture;
    testsupport::CollectionDatabaseBuilder db;
    db.field("about", FieldType::string);
    // A caption paragraph above an image served by the local server, so the image loads only after
    // the response is released.
    db.record(1, {{"about", "<p>Caption words</p><p><img src='" + server.url("/pic.png").toString() + "'></p>"}});
    auto collection = fixture.load("rows", db);
    ASSERT_TRUE(collection);
    collection->prepare();
    CollectionManager::setCurrent(collection);
    collection->seek(0);

    auto table = std::make_shared<PlovTableView>(platform::Rect(0, 0, 300, 400));
    host.root->addSubview(table);
    HtmlFieldRows rows;
    table->setDataSource(&rows);
    host.layout();
    ASSERT_TRUE(rows.text);
    ASSERT_TRUE(rows.text->label().text().contains("Caption words"));
    // Measured while the image response is still held.
    const double captionOnly = table->rectForRow(platform::IndexPath(0, 0)).height();
    EXPECT_LT(captionOnly, 60);

    // Lets the held picture response go out, so the row can grow.
    server.release();
    // The caption's line over the picture's 160 pixels, 120 points at the text's 72 dpi.
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        host.layout();
        return table->rectForRow(platform::IndexPath(0, 0)).height() >= 140;
    }, 15000));
    auto* cell = table->cellForRow(platform::IndexPath(0, 0));
    ASSERT_TRUE(cell);
    // The cell was resized along with the row, not just the table's bookkeeping.
    EXPECT_EQ(cell->frame(), table->rectForRow(platform::IndexPath(0, 0)));
    EXPECT_GE(rows.text->frame().height(), rows.text->label().intrinsicContentSize().height);
    // The caption is still drawn at the top of its row.
    const QImage shot = platform::OffscreenRenderer::render(*table, 1);
    // More than 40 dark pixels in the top 20 rows mean the caption is still drawn there.
    EXPECT_GT(darkPixels(shot, QRect(0, 0, 300, 20)), 40);
    // The table holds a raw pointer to rows, a local, so it is detached before rows goes out of
    // scope.
    table->setDataSource(nullptr);
    table->removeFromSuperview();
}
