/*
 * Shows a list of fifteen place names in Cyrillic, Latin, Greek, Turkish, fullwidth, Devanagari
 * and Thai text, with a search box above it. The test types into the box through XTestInput on a
 * real X display and checks which rows remain. SetUp writes the records and builds a text field
 * whose reference q feeds an includes condition on name, plus an image button whose action
 * filters. search clicks into the field, waits for focus, clears it, types key by key and clicks
 * the button. shows then polls until the list's row texts equal the expected names exactly.
 */
#include "Controllers/DataViews/ListDataViewViewController.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/SearchBoxContainerElement.h"
#include "Model/Element/TextElement.h"
#include "Model/Element/TextFieldElement.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Table/TableView.h"
#include "Views/Element/ImageElementView.h"
#include "Views/Element/TextElementView.h"
#include "Views/Element/TextFieldElementView.h"
#include "support/CollectionDatabaseBuilder.h"
#include "support/DataViewSectionInWindow.h"
#include "support/ElementViewHost.h"
#include "support/ViewFinder.h"
#include "support/XTestInput.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// A list of places named in several alphabets, with a search box whose
// words the user types on a real X display.
class SearchOnScreenTest : public DataViewSectionInWindow {
protected:
    void SetUp() override
    {
        DataViewSectionInWindow::SetUp();
        // Every step types or clicks through the X test extension, so nothing can run without it.
        ASSERT_TRUE(keys.usable());
        CollectionDatabaseBuilder db;
        db.field(QStringLiteral("name"), FieldType::string);
        const QString names[] = {QStringLiteral("Москва центр"), QStringLiteral("École Normale"),
                                 QStringLiteral("Caf\u00E9 du Port"), QStringLiteral("Cafe\u0301 de la Gare"),
                                 QStringLiteral("Αθήνα"), QStringLiteral("Plain"),
                                 QStringLiteral("İstanbul Merkez"), QStringLiteral("istanbul sahil"),
                                 QStringLiteral("KADIKÖY"), QStringLiteral("Ｔｏｋｙｏ Tower"),
                                 QString::fromUtf8("Thumbs \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD up"),
                                 QStringLiteral("किताबें नई"), QStringLiteral("दिल्ली"),
                                 QStringLiteral("กรุงเทพมหานคร"), QStringLiteral("Королёв")};
        // Records get keys 1 to 15 in the order of names.
        for (int i = 0; i < int(std::size(names)); ++i)
            db.record(i + 1, {{QStringLiteral("name"), names[i]}});
        ASSERT_NO_FATAL_FAILURE(loadCollectionAndButton(db, QStringLiteral("places")));

        auto field = element<TextFieldElement>(60);
        field->reference = QStringLiteral("q");
        auto byName = std::make_shared<CollectionFilter>();
        // The condition's value {q} and its last argument name the field's reference q, which ties
        // the typed text to an includes match on name.
        byName->conditions.push_back(std::make_shared<CollectionFilterCondition>(
            QStringLiteral("name"), std::nullopt, CollectionOperator::includes, QStringLiteral("{q}"),
            QStringLiteral("q")));
        auto go = element<ImageElement>(30);
        go->sourceType = SourceType::res;
        go->ref = QStringLiteral("button");
        // Tapping this image runs the filter action.
        go->action = std::make_shared<Action>(ActionType::filter, std::nullopt);
        auto box = container<SearchBoxContainerElement>({field, go});
        box->filters = {byName};
        auto name = element<TextElement>();
        name->sourceType = SourceType::db;
        name->ref = QStringLiteral("name");
        auto list = std::make_shared<ListDataView>();
        list->dataViewId = QStringLiteral("places");
        list->searchBox = box;
        list->mainContainer = container({name});
        auto s = std::make_shared<DataViewSection>(8);
        s->dataViews = {list};
        ASSERT_NO_FATAL_FAILURE(showSection(s));
        // Lets the list finish showing before a test types.
        settle();
    }

    // Clicks go through the same XTestInput that types, so pointer and keys act on one display.
    void click(const platform::View& view) { DataViewSectionInWindow::click(keys, view); }
    // Clears the box, types the text key by key and taps the search button.
    void search(const QString& text)
    {
        auto* list = dynamic_cast<ListDataViewViewController*>(top());
        ASSERT_TRUE(list);
        auto* field = findView<TextFieldElementView>(*list->view());
        ASSERT_TRUE(field);
        click(*field);
        // Keys go where the keyboard's focus is once the click has put it there.
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] { return field->textField().isFirstResponder() && QGuiApplication::focusWindow(); }));
        // Twenty BackSpaces exceed the longest text typed here, eight keys, so each search starts
        // from an empty field.
        for (int i = 0; i < 20; ++i)
            keys.press(0xff08); // BackSpace
        for (const char32_t c : text.toStdU32String())
            keys.press(c < 0x100 ? c : 0x1000000 + c);
        // The typed text must reach the field before the button reads it.
        settle();
        click(*findView<ImageElementView>(*list->view()));
    }
    QStringList shownNames()
    {
        auto* list = dynamic_cast<ListDataViewViewController*>(top());
        // Gives an empty list when the top screen is not the list.
        return list ? shownRowTexts(*list) : QStringList();
    }
    bool shows(const QStringList& expected)
    {
        // Each poll settles first, so rows from the last search have been rebuilt. The match must
        // be exact, in order and with nothing extra.
        return platform::runMainLoopUntil([&] {
            settle();
            return shownNames() == expected;
        });
    }

    XTestInput keys;
};

} // namespace

// Each word typed key by key, as a keyboard of its language gives it.
TEST_F(SearchOnScreenTest, TypedWordsFindTheirRecordsInEveryAlphabet)
{
    const QStringList istanbul = {QStringLiteral("İstanbul Merkez"), QStringLiteral("istanbul sahil")};
    const struct {
        QString typed;
        QStringList shown;
    } cases[] = {
        {QStringLiteral("москва"), {QStringLiteral("Москва центр")}},
        {QStringLiteral("istanbul"), istanbul},
        {QStringLiteral("CAF\u00C9"), {QStringLiteral("Caf\u00E9 du Port"), QStringLiteral("Cafe\u0301 de la Gare")}},
        {QStringLiteral("İSTANBUL"), istanbul},
        {QStringLiteral("αθήνα"), {QStringLiteral("Αθήνα")}},
        // Greek capitals go without tonos, and Russian writes ё as е.
        {QStringLiteral("ΑΘΗΝΑ"), {QStringLiteral("Αθήνα")}},
        {QStringLiteral("королев"), {QStringLiteral("Королёв")}},
        {QStringLiteral("kadıköy"), {QStringLiteral("KADIKÖY")}},
        {QStringLiteral("école"), {QStringLiteral("École Normale")}},
        {QStringLiteral("ＰＬＡＩＮ"), {QStringLiteral("Plain")}},
        {QStringLiteral("tokyo"), {QStringLiteral("Ｔｏｋｙｏ Tower")}},
        {QString::fromUtf8("\xF0\x9F\x91\x8D"), {QString::fromUtf8("Thumbs \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD up")}},
    };
    // Searches follow one another on the same screen, each clearing the field first. Both istanbul
    // and İSTANBUL expect the two Istanbul rows, and CAFÉ expects both the precomposed and the
    // combining-accent café.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ASSERT_NO_FATAL_FAILURE(search(c.typed));
        EXPECT_TRUE(shows(c.shown)) << shownNames().join(u'|').toStdString();
    }
}

// A Hindi or Thai word typed key by key, a search at each key: its record
// stays on screen at every key, a vowel sign or a virama still to come.
TEST_F(SearchOnScreenTest, AWordTypedKeyByKeyKeepsItsRecordShown)
{
    const struct {
        QString word;
        QString shown;
    } words[] = {
        {QStringLiteral("दिल्ली"), QStringLiteral("दिल्ली")},
        {QStringLiteral("किताब"), QStringLiteral("किताबें नई")},
        {QStringLiteral("กรุงเทพ"), QStringLiteral("กรุงเทพมหานคร")},
    };
    for (const auto& w : words) {
        const std::u32string keys = w.word.toStdU32String();
        // Every prefix of code points is a search of its own. दिल्ली gives six searches, one
        // ending in the virama, and กรุงเทพ gives seven.
        for (size_t typed = 1; typed <= keys.size(); ++typed) {
            const QString soFar = QString::fromStdU32String(keys.substr(0, typed));
            SCOPED_TRACE(soFar.toStdString());
            // A failed search stops the test, since later prefixes would start from a field in an
            // unknown state.
            ASSERT_NO_FATAL_FAILURE(search(soFar));
            EXPECT_TRUE(shows({w.shown})) << shownNames().join(u'|').toStdString();
        }
    }
}
