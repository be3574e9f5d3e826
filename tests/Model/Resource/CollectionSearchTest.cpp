#include "Managers/CollectionManager.h"
#include "Model/Resource/CollectionResource.h"
#include "support/CollectionFixture.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

const QString composedCafe = QStringLiteral("Caf\u00E9 du Port");
const QString decomposedCafe = QStringLiteral("Cafe\u0301 de la Gare");

// Names in several alphabets, accented Latin stored composed and decomposed.
const QStringList allNames = {QStringLiteral("Москва центр"), QStringLiteral("École Normale"), composedCafe,
                              decomposedCafe, QStringLiteral("Große Straße"), QStringLiteral("ΟΔΥΣΣΕΥΣ"),
                              QStringLiteral("Αθήνα"), QStringLiteral("50% off_sale"), QStringLiteral("500 items"),
                              QStringLiteral("O'Brien"), QStringLiteral("Say (name) aloud"), QStringLiteral("Plain"),
                              QStringLiteral("İstanbul Merkez"), QStringLiteral("istanbul sahil"),
                              QStringLiteral("Istanbul Liman"), QStringLiteral("KADIKÖY"), QStringLiteral("ISPARTA"),
                              QStringLiteral("İzmir Konak"), QStringLiteral("Ｔｏｋｙｏ Tower"),
                              QStringLiteral("\u0132sselmeer"), QStringLiteral("Profile"),
                              QStringLiteral("Like \U0001F44D\U0001F3FD"),
                              QStringLiteral("Family \U0001F468\u200D\U0001F469\u200D\U0001F467"),
                              QStringLiteral("Flags \U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7")};

CollectionDatabaseBuilder places()
{
    CollectionDatabaseBuilder db;
    db.field("name", FieldType::string).field("price", FieldType::number);
    for (int i = 0; i < allNames.size(); ++i)
        db.record(i + 1, {{"name", allNames[i]}, {"price", qint64(i)}});
    return db;
}

class CollectionSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        collection = fx.load("places", places());
        ASSERT_TRUE(collection);
        ASSERT_TRUE(collection->prepare({}, std::nullopt, CollectionSort::none));
    }

    // Searches as a search box does: the typed words under "q".
    void search(CollectionOperator op, const QString& typed)
    {
        auto box = std::make_shared<CollectionFilter>();
        box->conditions.push_back(
            std::make_shared<CollectionFilterCondition>("name", std::nullopt, op, "{q}", QStringLiteral("q")));
        collection->setFilters(CollectionFilterList{box->prepare({{"q", typed}})});
        ASSERT_TRUE(MainThreadReadOf::waitForTheRest(*collection));
    }

    QStringList names()
    {
        QStringList out;
        for (int i = 0; i < collection->count(); ++i)
            out << collection->string("name", i).value_or(QString());
        return out;
    }

    CollectionFixture fx;
    std::shared_ptr<CollectionResource> collection;
};

} // namespace

TEST_F(CollectionSearchTest, FindsItsRecordsInEveryAlphabetAndForm)
{
    struct Case {
        CollectionOperator op;
        QString typed;
        QStringList found;
    };
    const auto includes = CollectionOperator::includes;
    const Case cases[] = {
        {includes, QStringLiteral("москва"), {QStringLiteral("Москва центр")}},
        {includes, QStringLiteral("ЦЕНТР"), {QStringLiteral("Москва центр")}},
        {includes, QStringLiteral("école"), {QStringLiteral("École Normale")}},
        {CollectionOperator::startsWith, QStringLiteral("ÉCOLE"), {QStringLiteral("École Normale")}},
        {includes, QStringLiteral("caf\u00E9"), {composedCafe, decomposedCafe}},
        {includes, QStringLiteral("CAFE\u0301"), {composedCafe, decomposedCafe}},
        // An accent belongs to its letter: "cafe" is not "café" cut short.
        {includes, QStringLiteral("cafe"), {}},
        {includes, QStringLiteral("PORT"), {composedCafe}},
        // Full folding: ß is ss, and a final sigma is a sigma.
        {includes, QStringLiteral("strasse"), {QStringLiteral("Große Straße")}},
        {CollectionOperator::equals, QStringLiteral("οδυσσευς"), {QStringLiteral("ΟΔΥΣΣΕΥΣ")}},
        {includes, QStringLiteral("ΑΘΉΝΑ"), {QStringLiteral("Αθήνα")}},
        {CollectionOperator::equals, QStringLiteral("athens"), {}},
        // Wildcards and quotes are what they look like.
        {includes, QStringLiteral("50%"), {QStringLiteral("50% off_sale")}},
        {includes, QStringLiteral("f_s"), {QStringLiteral("50% off_sale")}},
        {includes, QStringLiteral("%"), {QStringLiteral("50% off_sale")}},
        {CollectionOperator::equals, QStringLiteral("o'brien"), {QStringLiteral("O'Brien")}},
        // The four Turkish i's are one letter, in ASCII text and beyond it.
        {includes, QStringLiteral("istanbul"),
         {QStringLiteral("İstanbul Merkez"), QStringLiteral("istanbul sahil"), QStringLiteral("Istanbul Liman")}},
        {includes, QStringLiteral("İstanbul"),
         {QStringLiteral("İstanbul Merkez"), QStringLiteral("istanbul sahil"), QStringLiteral("Istanbul Liman")}},
        {includes, QStringLiteral("ISTANBUL M"), {QStringLiteral("İstanbul Merkez")}},
        {includes, QStringLiteral("kadıköy"), {QStringLiteral("KADIKÖY")}},
        {CollectionOperator::equals, QStringLiteral("ısparta"), {QStringLiteral("ISPARTA")}},
        {CollectionOperator::startsWith, QStringLiteral("izmir"), {QStringLiteral("İzmir Konak")}},
        {CollectionOperator::startsWith, QStringLiteral("İZMİR KONAK"), {QStringLiteral("İzmir Konak")}},
        // Fullwidth letters and ligatures are their plain letters.
        {includes, QStringLiteral("tokyo"), {QStringLiteral("Ｔｏｋｙｏ Tower")}},
        {includes, QStringLiteral("ｐｌａｉｎ"), {QStringLiteral("Plain")}},
        {CollectionOperator::startsWith, QStringLiteral("ijssel"), {QStringLiteral("\u0132sselmeer")}},
        {includes, QStringLiteral("\uFB01le"), {QStringLiteral("Profile")}},
        // A skin tone is the emoji; half an emoji or a flag is no match.
        {includes, QStringLiteral("\U0001F44D"), {QStringLiteral("Like \U0001F44D\U0001F3FD")}},
        {includes, QStringLiteral("\U0001F44D\U0001F3FF"), {QStringLiteral("Like \U0001F44D\U0001F3FD")}},
        {includes, QStringLiteral("\U0001F469"), {}},
        {includes, QStringLiteral("\U0001F1EA\U0001F1EB"), {}},
        {includes, QStringLiteral("\U0001F1EB\U0001F1F7"),
         {QStringLiteral("Flags \U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7")}},
        // No words narrow nothing, whatever the alphabet.
        {includes, QString(), allNames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        search(c.op, c.typed);
        EXPECT_EQ(names(), c.found);
    }
}

// What the user types is searched as it stands: a placeholder in it is no
// field of the current record.
TEST_F(CollectionSearchTest, TypedPlaceholdersAreSearchedLiterally)
{
    CollectionManager::setCurrent(collection);
    search(CollectionOperator::includes, QStringLiteral("(name)"));
    EXPECT_EQ(names(), QStringList{QStringLiteral("Say (name) aloud")});
    // A filter of the app's own still reads the current record.
    collection->setFilters(
        CollectionFilterList{CollectionFilter::make("name", CollectionOperator::equals, QStringLiteral("(name)"))});
    EXPECT_EQ(names(), QStringList{QStringLiteral("Say (name) aloud")});
}

// Pasted text far longer than any name is searched, never failing into
// leaving the last result on screen.
TEST_F(CollectionSearchTest, AHugeSearchRunsAndAnswers)
{
    search(CollectionOperator::includes, QStringLiteral("москва"));
    ASSERT_EQ(collection->count(), 1);
    search(CollectionOperator::includes, QStringLiteral("Ж").repeated(30000));
    EXPECT_EQ(collection->count(), 0);
    EXPECT_FALSE(fx.log.contains("Could not prepare collection"));
    // A cut never splits a letter from its accent.
    search(CollectionOperator::startsWith, QStringLiteral("a").repeated(999) + QStringLiteral("e\u0301\u0301"));
    const auto sentence = collection->currentSqlSentence();
    ASSERT_TRUE(sentence);
    EXPECT_EQ(std::get<QString>(sentence->parameters.back()), QStringLiteral("a").repeated(999));
}
