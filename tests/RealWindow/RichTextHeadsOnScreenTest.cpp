/*
 * Checks in a real window that records whose HTML opens with a long prefix a reader never sees
 * still show their text, both in list rows and in a detail. The fixture's open writes a one-field
 * database of the three records, registers it as a resource table, loads one white shading and
 * shows a section holding the given data view. Each test then waits until the text element holds
 * its whole formatted text, settles, grabs the screen and counts bright pixels inside the element.
 * open must succeed before top() or brightPixels are used.
 */
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Model/Element/TextElement.h"
#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/HtmlText.h"
#include "Views/Element/TextElementView.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/CostlyHtml.h"
#include "support/DataViewSectionInWindow.h"
#include "support/ElementViewHost.h"
#include "support/ResourceTableLoader.h"
#include "support/ShadingWriter.h"
#include "support/StyledHtml.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// White, on the window's black.
std::shared_ptr<TextElement> nameText()
{
    auto text = element<TextElement>();
    // Index 0 is the only shading loaded in open, the solid white one.
    text->fontShading = 0;
    text->sourceType = SourceType::db;
    text->ref = QStringLiteral("name");
    return text;
}

// Records whose text opens with what a reader never sees: a pasted photo
// without alt, a word processor's style sheet, a comment.
class RichTextHeadsOnScreenTest : public DataViewSectionInWindow {
protected:
    // Each record's own paragraph comes after its hidden prefix, and the tests look for those
    // words in the label, so a prefix alone cannot pass.
    const QStringList names = {pastedPhoto() + QStringLiteral("<p>Photo caption one</p>") + article(30),
                               longStyleBlock() + QStringLiteral("<p>Styled report two</p>") + article(30),
                               longComment() + QStringLiteral("<p>Commented note three</p>") + article(30)};

    void open(std::shared_ptr<DataView> view)
    {
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string);
        // Records are numbered from 1 in the order of names, and the list test expects row n to
        // show names[n].
        for (int i = 0; i < names.size(); ++i)
            db.record(i + 1, {{QStringLiteral("name"), names[i]}});
        ASSERT_TRUE(db.write(home.dataPath() + QStringLiteral("/texts.db")));
        // The table name matches the database file written just above.
        ASSERT_TRUE(loadResourceTable({ResourceFixture{.type = 7, .name = QStringLiteral("texts")}}));
        ElementViewHost::loadShadings({ShadingFixture::solid(Qt::white)});
        auto shown = std::make_shared<DataViewSection>(8);
        shown->dataViews = {view};
        ASSERT_NO_FATAL_FAILURE(showSection(shown));
    }
    // Pixels of the text's colour inside `area` (points) of a grab of the window.
    int brightPixels(const platform::Rect& area) const
    {
        // Grabs the whole primary screen, so the area is mapped to screen pixels with onScreen
        // rather than read in window points.
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (const QByteArray dir = qgetenv("PLAYER_SCREENSHOT_DIR"); !dir.isEmpty())
            shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("rich-text-heads.png")));
        const QPoint from = onScreen(area.origin);
        const QPoint to = onScreen(platform::Point(area.maxX(), area.maxY()));
        int bright = 0;
        // Both loops are clamped to the image, so any part of the area off the screen is not
        // counted. A grey above 160 counts as the white text; for example, a 300 by 40 point area
        // at scale 1 holds at most 12000 such pixels, and the tests ask for more than 50.
        for (int y = std::max(0, from.y()); y < std::min(shot.height(), to.y()); ++y)
            for (int x = std::max(0, from.x()); x < std::min(shot.width(), to.x()); ++x)
                bright += qGray(shot.pixel(x, y)) > 160 ? 1 : 0;
        return bright;
    }
    // The label must hold formatted text that is no longer waiting for its form, contain the
    // record's first words and "Heading 20", and stand over 200 points tall, so a short beginning
    // shown in the text's place does not pass.
    static bool showsWhole(const TextElementView& view, const QString& first)
    {
        const auto& text = view.label().attributedText();
        return text && !platform::awaitsItsForm(*text) && view.label().text().contains(first)
            && view.label().text().contains(QStringLiteral("Heading 20")) && view.bounds().height() > 200;
    }
};

} // namespace

// Each list row shows its text, at once its first words and then the whole
// text, however much its record holds before them.
TEST_F(RichTextHeadsOnScreenTest, ListRowsShowTextsThatOpenWithWhatNoReaderSees)
{
    auto list = std::make_shared<ListDataView>();
    list->dataViewId = QStringLiteral("L");
    list->mainContainer = container({nameText()});
    ASSERT_NO_FATAL_FAILURE(open(list));
    auto& screen = dynamic_cast<ListDataViewViewController&>(*top());
    const QStringList first = {"Photo caption one", "Styled report two", "Commented note three"};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        // Scrolls without animation so the row is placed at once; its cell may only appear on a
        // later turn of the loop, hence the wait below.
        screen.tableView->scrollToRow(platform::IndexPath(row, 0), platform::TableViewScrollPosition::top, false);
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return screen.tableView->cellForRow(platform::IndexPath(row, 0)); }));
        auto shown = subviewsOfType<TextElementView>(*screen.tableView->cellForRow(platform::IndexPath(row, 0)));
        ASSERT_EQ(shown.size(), 1u);
        // Waits up to 60 seconds; on failure, prints the first 80 characters of what the label
        // holds.
        EXPECT_TRUE(platform::runMainLoopUntil([&] { return showsWhole(*shown[0], first[row]); }, 60000))
            << shown[0]->label().text().left(80).toStdString();
        settle();
        const platform::Rect area = shown[0]->convertRectTo(shown[0]->bounds(), nullptr);
        // Only the top 40 points are measured, where the first words are drawn, since the rest of
        // a tall row may lie below the table.
        EXPECT_GT(brightPixels(platform::Rect(area.minX(), area.minY(), area.width(), 40)), 50) << "nothing drawn";
    }
}

// A detail of such a record shows its text, never a blank screen.
TEST_F(RichTextHeadsOnScreenTest, ADetailShowsATextThatOpensWithAPastedPhoto)
{
    auto detail = std::make_shared<DetailDataView>();
    detail->dataViewId = QStringLiteral("D");
    detail->mainContainer = container({nameText()});
    ASSERT_NO_FATAL_FAILURE(open(detail));
    // This detail has no bar above it, so exactly one text element is expected.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return subviewsOfType<TextElementView>(*top()->view()).size() == 1; }));
    auto text = subviewsOfType<TextElementView>(*top()->view())[0];
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return showsWhole(*text, "Photo caption one"); }, 60000))
        << text->label().text().left(80).toStdString();
    settle();
    const platform::Rect area = text->convertRectTo(text->bounds(), nullptr);
    EXPECT_GT(brightPixels(platform::Rect(area.minX(), area.minY(), area.width(), 200)), 50) << "a blank screen";
}
