/*
 * Checks how an Action is built: read from the app's binary data, or made from script names,
 * arrays and type strings. Action::make reads a kind byte and, only for kinds that carry one, a
 * length-prefixed parameter, so the kind table decides how far the reader moves. ActionTypes maps
 * raw bytes and script names to ActionType. fromArray and fromTypeString fall back to noOperation
 * for names they do not know. While an Action::Pool's Scope lives, equal decoded records share one
 * Action, except route records and records of kind 15. Decoding a record that uses location posts
 * a usage notice, so that test drains the main queue before and after decoding.
 */
#include "Model/Action/Action.h"
#include "Utils/BinaryReader.h"
#include "support/ActionWriter.h"
#include "support/SectionWriter.h"
#include "support/TestHome.h"
#include <QFile>
#include "Managers/SectionManager.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"

#include <gtest/gtest.h>

using namespace player;
using testsupport::AppFileWriter;

namespace {
// Each call reads from the start of the writer's bytes.
BinaryReader readerOf(const AppFileWriter& w) { return BinaryReader(w.data()); }
} // namespace

TEST(ActionTest, RecordLengthFollowsTheKind)
{
    struct Case {
        int kindByte;
        ActionType expected;
        bool readsParameter;
    };
    // Values outside the table (36, 37, 47, 254) and 255, which fromRawValue maps to undefined,
    // all decode as noOperation and consume only the kind byte.
    const Case cases[] = {
        {0, ActionType::noOperation, false}, {8, ActionType::zoom, false},
        {9, ActionType::setLang, true},      {12, ActionType::myLocation, false},
        {36, ActionType::noOperation, false}, {37, ActionType::noOperation, false},
        {47, ActionType::noOperation, false}, {254, ActionType::noOperation, false},
        {255, ActionType::noOperation, false}, {46, ActionType::file, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kindByte);
        // Kind byte, then "ab" as a string, then a marker byte.
        AppFileWriter w;
        w.u8(c.kindByte).string(QStringLiteral("ab")).u8(0x7E);
        auto reader = readerOf(w);
        auto action = Action::make(reader);
        EXPECT_EQ(action->actionType, c.expected);
        if (c.readsParameter) {
            EXPECT_EQ(action->parameter, QStringLiteral("ab"));
            // One kind byte plus a length byte plus the two characters of "ab" end at offset 4.
            EXPECT_EQ(reader.currentOffset(), 4);
        } else {
            EXPECT_FALSE(action->parameter.has_value());
            EXPECT_EQ(reader.currentOffset(), 1);
            EXPECT_EQ(reader.readUnsignedByte(), 2); // the string's length byte is the next field
        }
    }
}

TEST(ActionTest, ExactlyTwelveKindsCarryNoParameter)
{
    QList<ActionType> withoutParameter;
    // Scans every byte value. fromRawValue gives nothing for gaps such as 36, so the list holds
    // only real kinds, in raw order.
    for (int raw = 0; raw <= 255; ++raw)
        if (auto t = ActionTypes::fromRawValue(raw); t && !ActionTypes::hasParameter(*t))
            withoutParameter << *t;
    const QList<ActionType> expected{ActionType::noOperation, ActionType::select, ActionType::back,
                                     ActionType::end,         ActionType::zoom,   ActionType::update,
                                     ActionType::myLocation,  ActionType::cart,   ActionType::checkout,
                                     ActionType::next,        ActionType::prev,   ActionType::privacy};
    EXPECT_EQ(withoutParameter, expected);
    EXPECT_FALSE(ActionTypes::fromRawValue(36));
    EXPECT_FALSE(ActionTypes::fromRawValue(-1));
    // 255 is a kind even though maxValue is 46, so the range of defined kinds is not contiguous.
    EXPECT_EQ(ActionTypes::fromRawValue(255), ActionType::undefined);
    EXPECT_EQ(ActionTypes::minValue, 0);
    EXPECT_EQ(ActionTypes::maxValue, 46);
}

TEST(ActionTest, SectionParameterIsKeptAsStoredAndEmptyReadsAbsent)
{
    AppFileWriter w;
    // A record with an empty string is read as having no parameter, while a non-empty section name
    // is kept unchanged. Reading both records ends exactly at the end of the data.
    testsupport::writeAction(w, {1, QStringLiteral("My Section")});
    testsupport::writeAction(w, {43, QString()});
    auto reader = readerOf(w);
    auto section = Action::make(reader);
    auto toast = Action::make(reader);
    EXPECT_EQ(section->actionType, ActionType::section);
    EXPECT_EQ(section->parameter, QStringLiteral("My Section"));
    EXPECT_EQ(toast->actionType, ActionType::toast);
    EXPECT_FALSE(toast->parameter.has_value());
    EXPECT_EQ(reader.currentOffset(), reader.length());
}

TEST(ActionTest, TypeFromScriptName)
{
    struct Case {
        const char* name;
        std::optional<ActionType> expected;
    };
    // Script names are matched case-sensitively and need not equal the enum names: update names
    // setLang, mylocation is all lower case and noop names noOperation. The words undefined and an
    // empty string are not names, and update has no script name of its own.
    const Case cases[] = {
        {"update", ActionType::setLang},
        {"setLang", std::nullopt},
        {"myLocation", std::nullopt},
        {"mylocation", ActionType::myLocation},
        {"Toast", std::nullopt},
        {"toast", ActionType::toast},
        {"enabletrigger", std::nullopt},
        {"enableTrigger", ActionType::enableTrigger},
        {"noop", ActionType::noOperation},
        {"undefined", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActionTypes::type(QString::fromLatin1(c.name)), c.expected) << c.name;
    EXPECT_FALSE(ActionTypes::scriptName(ActionType::update));
    EXPECT_EQ(ActionTypes::scriptName(ActionType::adWall), QStringLiteral("adwall"));
}

TEST(ActionTest, FromScriptStatement)
{
    // A single element gives an empty but present parameter. Extra elements are joined with the
    // separator token between them. An unknown first name becomes noOperation but keeps its
    // parameter, and an empty array gives noOperation with none.
    auto single = Action::fromArray({QStringLiteral("toast")});
    EXPECT_EQ(single->actionType, ActionType::toast);
    EXPECT_EQ(single->parameter, QString());

    auto joined = Action::fromArray({QStringLiteral("toast"), QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(joined->parameter, QStringLiteral("a;PLOV_PARAM_SEPARATOR;b"));

    auto unknown = Action::fromArray({QStringLiteral("nosuch"), QStringLiteral("x")});
    EXPECT_EQ(unknown->actionType, ActionType::noOperation);
    EXPECT_EQ(unknown->parameter, QStringLiteral("x"));

    auto empty = Action::fromArray({});
    EXPECT_EQ(empty->actionType, ActionType::noOperation);
    EXPECT_FALSE(empty->parameter.has_value());
}

TEST(ActionTest, CopiesAreDistinctWithEqualFields)
{
    Action source(ActionType::share, QStringLiteral("text"));
    auto copy = source.copy();
    EXPECT_NE(copy.get(), &source);
    EXPECT_EQ(copy->actionType, ActionType::share);
    EXPECT_EQ(copy->parameter, source.parameter);

    // withParameter returns a new Action with the source's type and only the parameter replaced.
    auto reparam = Action::withParameter(source, QStringLiteral("other"));
    EXPECT_EQ(reparam->actionType, ActionType::share);
    EXPECT_EQ(reparam->parameter, QStringLiteral("other"));
}

TEST(ActionTest, LocationUsageIsPostedForLocationRecords)
{
    struct Case {
        testsupport::ActionFixture action;
        bool posts;
    };
    // Kind 12 (myLocation) and kind 14 post a notice. A toast (43) posts only when its text holds
    // {location}, matched case-sensitively, and a section record never posts.
    const Case cases[] = {
        {{.kind = 14}, true},
        {{.kind = 12}, true},
        {{43, QStringLiteral("At {location} now")}, true},
        {{43, QStringLiteral("At {Location} now")}, false},
        {{.kind = 1, .parameter = QStringLiteral("2")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action.kind);
        // Notices queued by earlier work are not this record's.
        bool settled = false;
        platform::DispatchQueue::main().async([&] { settled = true; });
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return settled; }));
        QStringList consumers;
        // The local variable's address only serves as the observer's key. It is removed below, so
        // later cases see only their own notices.
        int owner = 0;
        platform::NotificationCenter::defaultCenter().addObserver(
            &owner, QStringLiteral("LocationUsageNotification"), platform::ObserverQueue::posting,
            [&](const platform::Notification& n) { consumers << n.userInfo.value("consumer").toString(); });
        AppFileWriter w;
        testsupport::writeAction(w, c.action);
        BinaryReader reader(w.data());
        Action::make(reader);
        // Anything posted by the decoder is queued before this marker.
        bool drained = false;
        platform::DispatchQueue::main().async([&] { drained = true; });
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return drained; }));
        platform::NotificationCenter::defaultCenter().removeObserver(&owner);
        EXPECT_EQ(consumers, c.posts ? QStringList{"action parameter"} : QStringList{});
    }
}

TEST(ActionTest, FromTypeStringNamesSectionsByName)
{
    testsupport::TestHome home;
    {
        // Intro is index 0 and Home index 1, matching the two section records.
        QFile titles(home.dataPath() + "/section.title");
        ASSERT_TRUE(titles.open(QIODevice::WriteOnly));
        titles.write("Intro\nHome\n");
    }
    SectionManager::sharedInstance().resetForTesting();
    AppFileWriter w;
    testsupport::writeSectionTable(w, {.records = {testsupport::record(testsupport::InfoSectionFixture{}),
                                                   testsupport::record(testsupport::InfoSectionFixture{})}});
    BinaryReader reader(w.data());
    ASSERT_TRUE(SectionManager::sharedInstance().decode(reader));
    auto homeAction = Action::fromTypeString(QStringLiteral("section"), QStringLiteral("Home"));
    EXPECT_EQ(homeAction->actionType, ActionType::section);
    EXPECT_EQ(homeAction->parameter, QStringLiteral("1"));
    // Title matching is case-sensitive, so "home" finds nothing and becomes -1, as does a missing
    // name.
    EXPECT_EQ(Action::fromTypeString(QStringLiteral("section"), QStringLiteral("home"))->parameter,
              QStringLiteral("-1"));
    EXPECT_EQ(Action::fromTypeString(QStringLiteral("section"), std::nullopt)->parameter, QStringLiteral("-1"));

    auto toast = Action::fromTypeString(QStringLiteral("toast"), std::nullopt);
    EXPECT_EQ(toast->actionType, ActionType::toast);
    EXPECT_FALSE(toast->parameter);

    // The type name is case-sensitive as well. An unknown one gives noOperation and drops the
    // parameter it was given.
    auto bad = Action::fromTypeString(QStringLiteral("Toast"), QStringLiteral("x"));
    EXPECT_EQ(bad->actionType, ActionType::noOperation);
    EXPECT_FALSE(bad->parameter);
    SectionManager::sharedInstance().resetForTesting();
}

TEST(ActionTest, APoolGivesEqualRecordsOneActionButRoutesAndSharesTheirOwn)
{
    AppFileWriter w;
    // Section "5" appears three times, the last time after the pool ends. Kinds 14 and 15 repeat
    // with equal parameters, and 0 and 255 close the pooled run.
    const testsupport::ActionFixture records[] = {
        {1, QStringLiteral("5")}, {1, QStringLiteral("5")}, {1, QStringLiteral("6")}, {6, QStringLiteral("5")},
        {14, QStringLiteral("x")}, {14, QStringLiteral("x")}, {15, QStringLiteral("y")}, {15, QStringLiteral("y")},
        {0}, {255}, {1, QStringLiteral("5")},
    };
    for (const auto& record : records)
        testsupport::writeAction(w, record);
    auto reader = readerOf(w);
    std::vector<std::shared_ptr<Action>> read;
    {
        Action::Pool pool;
        const Action::Pool::Scope scope(pool);
        // Reads all but the last record while the pool's scope is active.
        for (size_t i = 0; i + 1 < std::size(records); ++i)
            read.push_back(Action::make(reader));
    }
    // Outside the scope every record is its own again.
    read.push_back(Action::make(reader));

    EXPECT_EQ(read[0], read[1]);
    EXPECT_EQ(read[0]->actionType, ActionType::section);
    EXPECT_EQ(read[0]->parameter, QStringLiteral("5"));
    EXPECT_NE(read[0], read[2]);
    EXPECT_EQ(read[2]->parameter, QStringLiteral("6"));
    // The same parameter with a different kind is a different record.
    EXPECT_NE(read[0], read[3]);
    EXPECT_EQ(read[3]->actionType, ActionType::browser);
    // Equal route records are not shared, and neither are the equal kind-15 records, so each of
    // them gets its own Action.
    EXPECT_NE(read[4], read[5]);
    EXPECT_EQ(read[5]->actionType, ActionType::route);
    EXPECT_NE(read[6], read[7]);
    EXPECT_EQ(read[7]->parameter, QStringLiteral("y"));
    // An unknown kind reads as a no-operation, like the real one.
    EXPECT_EQ(read[8], read[9]);
    EXPECT_EQ(read[9]->actionType, ActionType::noOperation);
    EXPECT_NE(read[10], read[0]);
    EXPECT_EQ(read[10]->parameter, QStringLiteral("5"));
    // No read went past the end of the data.
    EXPECT_FALSE(reader.overran());
}
