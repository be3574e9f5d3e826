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

namespace {

// Searches one collection of the given names, each stored composed (NFC)
// and decomposed (NFD), and answers the names found, composed.
class ScriptSearch {
public:
    explicit ScriptSearch(const QStringList& names)
    {
        CollectionDatabaseBuilder db;
        db.field("name", FieldType::string);
        int id = 0;
        for (const QString& name : names) {
            db.record(++id, {{"name", name.normalized(QString::NormalizationForm_C)}});
            db.record(++id, {{"name", name.normalized(QString::NormalizationForm_D)}});
        }
        collection_ = fx_.load("places", db);
    }

    bool ready() const { return collection_ && collection_->prepare({}, std::nullopt, CollectionSort::none); }

    QStringList found(CollectionOperator op, const QString& typed)
    {
        auto box = std::make_shared<CollectionFilter>();
        box->conditions.push_back(
            std::make_shared<CollectionFilterCondition>("name", std::nullopt, op, "{q}", QStringLiteral("q")));
        collection_->setFilters(CollectionFilterList{box->prepare({{"q", typed}})});
        if (!MainThreadReadOf::waitForTheRest(*collection_))
            return {QStringLiteral("(no answer)")};
        QStringList out;
        for (int i = 0; i < collection_->count(); ++i)
            out << collection_->string("name", i).value_or(QString()).normalized(QString::NormalizationForm_C);
        return out;
    }

private:
    CollectionFixture fx_;
    std::shared_ptr<CollectionResource> collection_;
};

// Each name twice: once stored composed, once decomposed.
QStringList twice(const QStringList& names)
{
    QStringList out;
    for (const QString& name : names)
        out << name << name;
    return out;
}

} // namespace

// A word's start finds its records in every script, stored composed or not.
// Where vowels, viramas and tones are marks on the letter before them, a word
// typed so far finds the records its whole would; an accent of an alphabet
// still counts, and an emoji's parts are no emoji of their own.
TEST(CollectionSearchScriptsTest, AWordsStartFindsItsRecordsInEveryScript)
{
    const auto includes = CollectionOperator::includes;
    const auto startsWith = CollectionOperator::startsWith;
    struct Search {
        CollectionOperator op;
        QString typed;
        QStringList found;
    };
    struct Script {
        const char* name;
        QStringList names;
        std::vector<Search> searches;
    };
    const Script scripts[] = {
        {"Devanagari",
         {QStringLiteral("किताब घर"), QStringLiteral("किताबें नई"), QStringLiteral("दिल्ली"), QStringLiteral("रामायण"),
          QStringLiteral("हिंदी")},
         {{includes, QStringLiteral("किताब"), twice({QStringLiteral("किताब घर"), QStringLiteral("किताबें नई")})},
          {includes, QStringLiteral("दिल"), twice({QStringLiteral("दिल्ली")})},
          {includes, QStringLiteral("दिल्"), twice({QStringLiteral("दिल्ली")})},
          {startsWith, QStringLiteral("राम"), twice({QStringLiteral("रामायण")})},
          {startsWith, QStringLiteral("हि"), twice({QStringLiteral("हिंदी")})},
          // No word begins with a vowel sign.
          {includes, QStringLiteral("\u093Fताब"), {}}}},
        {"Bengali",
         {QStringLiteral("কলকাতা বন্দর"), QStringLiteral("কিছু"), QStringLiteral("বোন")},
         {{startsWith, QStringLiteral("কল"), twice({QStringLiteral("কলকাতা বন্দর")})},
          {startsWith, QStringLiteral("ক"), twice({QStringLiteral("কলকাতা বন্দর"), QStringLiteral("কিছু")})},
          {includes, QStringLiteral("বোন"), twice({QStringLiteral("বোন")})},
          {includes, QStringLiteral("ব"), twice({QStringLiteral("কলকাতা বন্দর"), QStringLiteral("বোন")})}}},
        {"Tamil",
         {QStringLiteral("சென்னை"), QStringLiteral("தமிழ்நாடு"), QStringLiteral("கொழும்பு")},
         {{startsWith, QStringLiteral("சென்"), twice({QStringLiteral("சென்னை")})},
          {startsWith, QStringLiteral("தமி"), twice({QStringLiteral("தமிழ்நாடு")})},
          {startsWith, QStringLiteral("த"), twice({QStringLiteral("தமிழ்நாடு")})},
          {startsWith, QStringLiteral("கொ"), twice({QStringLiteral("கொழும்பு")})},
          {startsWith, QStringLiteral("க"), twice({QStringLiteral("கொழும்பு")})}}},
        {"Thai",
         {QStringLiteral("กรุงเทพมหานคร"), QStringLiteral("เชียงใหม่"), QStringLiteral("ก่อน"),
          QStringLiteral("น้ำตก")},
         {{startsWith, QStringLiteral("กร"), twice({QStringLiteral("กรุงเทพมหานคร")})},
          {startsWith, QStringLiteral("ก"), twice({QStringLiteral("กรุงเทพมหานคร"), QStringLiteral("ก่อน")})},
          {includes, QStringLiteral("ใหม่"), twice({QStringLiteral("เชียงใหม่")})},
          {startsWith, QStringLiteral("น้"), twice({QStringLiteral("น้ำตก")})},
          {startsWith, QStringLiteral("น้ำ"), twice({QStringLiteral("น้ำตก")})}}},
        {"Greek",
         {QStringLiteral("ΑΘΗΝΑ"), QStringLiteral("Αθήνα Πλάκα"), QStringLiteral("Ευβοϊκός"),
          QStringLiteral("Ἀθῆναι")},
         {{includes, QStringLiteral("Αθήνα"), twice({QStringLiteral("ΑΘΗΝΑ"), QStringLiteral("Αθήνα Πλάκα")})},
          {includes, QStringLiteral("ΑΘΗΝΑ"), twice({QStringLiteral("ΑΘΗΝΑ"), QStringLiteral("Αθήνα Πλάκα")})},
          {includes, QStringLiteral("ευβοικος"), twice({QStringLiteral("Ευβοϊκός")})},
          {includes, QStringLiteral("ἀθῆναι"), twice({QStringLiteral("Ἀθῆναι")})}}},
        {"Cyrillic",
         {QStringLiteral("Королёв"), QStringLiteral("КОРОЛЕВ"), QStringLiteral("Йошкар-Ола"), QStringLiteral("Київ")},
         {{includes, QStringLiteral("королев"), twice({QStringLiteral("Королёв"), QStringLiteral("КОРОЛЕВ")})},
          {includes, QStringLiteral("Королёв"), twice({QStringLiteral("Королёв"), QStringLiteral("КОРОЛЕВ")})},
          // Й and Ї are letters of their own, not И and І with an accent.
          {includes, QStringLiteral("йошкар"), twice({QStringLiteral("Йошкар-Ола")})},
          {includes, QStringLiteral("иошкар"), {}},
          {includes, QStringLiteral("киів"), {}}}},
        {"Arabic",
         {QStringLiteral("القاهرة"), QStringLiteral("أبوظبي"), QStringLiteral("مكة")},
         {{startsWith, QStringLiteral("القا"), twice({QStringLiteral("القاهرة")})},
          {startsWith, QStringLiteral("أبو"), twice({QStringLiteral("أبوظبي")})},
          {includes, QStringLiteral("مك"), twice({QStringLiteral("مكة")})}}},
        {"Hebrew",
         {QStringLiteral("ירושלים"), QStringLiteral("תל אביב"), QStringLiteral("שָׁלוֹם")},
         {{startsWith, QStringLiteral("ירוש"), twice({QStringLiteral("ירושלים")})},
          {includes, QStringLiteral("אביב"), twice({QStringLiteral("תל אביב")})},
          // Points typed in another order are the same pointed word.
          {includes, QStringLiteral("ש\u05C1\u05B8לו\u05B9ם"), twice({QStringLiteral("שָׁלוֹם")})}}},
        {"CJK",
         {QStringLiteral("東京タワー"), QStringLiteral("ｶﾞｲﾄﾞ"), QStringLiteral("서울")},
         {{startsWith, QStringLiteral("東京"), twice({QStringLiteral("東京タワー")})},
          {includes, QStringLiteral("ガイド"), twice({QStringLiteral("ｶﾞｲﾄﾞ")})},
          {startsWith, QStringLiteral("서"), twice({QStringLiteral("서울")})}}},
        {"emoji",
         {QStringLiteral("Like \U0001F44D\U0001F3FD"), QStringLiteral("Family \U0001F468\u200D\U0001F469\u200D\U0001F467"),
          QStringLiteral("Flags \U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"), QStringLiteral("Keycap 1\uFE0F\u20E3")},
         {{includes, QStringLiteral("\U0001F44D"), twice({QStringLiteral("Like \U0001F44D\U0001F3FD")})},
          {includes, QStringLiteral("\U0001F468"), {}},
          {includes, QStringLiteral("\U0001F1EA\U0001F1EB"), {}},
          {includes, QStringLiteral("\U0001F1EB\U0001F1F7"), twice({QStringLiteral("Flags \U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7")})},
          {includes, QStringLiteral("1"), {}},
          {includes, QStringLiteral("1\uFE0F\u20E3"), twice({QStringLiteral("Keycap 1\uFE0F\u20E3")})}}},
    };
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.name);
        ScriptSearch search(script.names);
        ASSERT_TRUE(search.ready());
        for (const auto& s : script.searches) {
            SCOPED_TRACE(s.typed.toStdString());
            EXPECT_EQ(search.found(s.op, s.typed), s.found);
            // Typed decomposed, the word is the same.
            EXPECT_EQ(search.found(s.op, s.typed.normalized(QString::NormalizationForm_D)), s.found);
        }
    }
}

// One record of a million flag letters: the flags are paired from the run's
// start at its far end, and the search answers (a walk back over the run
// from each place a flag might start would take hours).
TEST(CollectionSearchScriptsTest, AnyRunOfFlagsIsPairedFromItsStart)
{
    const QString germany = QStringLiteral("\U0001F1E9\U0001F1EA");
    const QString run = germany.repeated(500000);
    ScriptSearch search({run + QStringLiteral("\U0001F1EB\U0001F1F7"), QStringLiteral("x") + run});
    ASSERT_TRUE(search.ready());
    EXPECT_EQ(search.found(CollectionOperator::includes, QStringLiteral("\U0001F1EB\U0001F1F7")).size(), 2);
    EXPECT_TRUE(search.found(CollectionOperator::includes, QStringLiteral("\U0001F1EA\U0001F1E9")).isEmpty());
    EXPECT_TRUE(search.found(CollectionOperator::includes, QStringLiteral("\U0001F1EA\U0001F1EB")).isEmpty());
}
