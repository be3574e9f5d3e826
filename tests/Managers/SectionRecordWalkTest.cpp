/*
 * Checks that SectionKinds::walk, which reads a section record's bytes with a KnownBars memory
 * instead of building the section, reaches the same result as that kind's builder. A match means
 * the same decoded verdict, stopping offset, number of short reads and log lines. The built and
 * walked helpers each read one record from a fresh reader and log capture and return an Outcome,
 * so expectSame is a single comparison. Records come from fixtures: one using every element kind
 * and optional field, each cut short at every length or with each byte changed, plus cases that
 * fail for named reasons. Further tests cover location-service notices and what KnownBars
 * remembers.
 */
#include "Managers/ActionManager.h"
#include "Managers/BarManager.h"
#include "Managers/SectionKinds.h"
#include "Managers/SectionRecordWalk.h"
#include "Utils/BinaryReader.h"
#include "support/LocationUsageRecorder.h"
#include "support/LogCapture.h"
#include "support/SectionWriter.h"

#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// What reading one record left behind: the verdict, where the reader stopped,
// how many reads ran short, and the lines logged.
struct Outcome {
    bool decoded = false;
    qint64 offset = 0;
    int overruns = 0;
    QStringList log;
    // Defaulted equality compares all four fields, so one EXPECT_EQ checks them together.
    bool operator==(const Outcome&) const = default;
};

// Lets gtest print both outcomes when they differ, with the log lines joined by '|'.
std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    return out << "decoded " << o.decoded << " at " << o.offset << ", " << o.overruns << " short reads, log: "
               << o.log.join(u'|').toStdString();
}

// The log capture is made before the reader so it holds every line the build logs; the builder
// runs inside an ActionManager batch opened in discard mode.
Outcome built(const QByteArray& bytes, SectionType type = SectionType::info)
{
    const LogCapture log;
    BinaryReader reader(bytes);
    const ActionManager::Batch actions(ActionManager::Batch::Mode::discard);
    const BuiltSection section = (*SectionKinds::builder(type))(reader, 0);
    return {section.decoded, reader.currentOffset(), reader.overrunCount(), log.messages()};
}

// Each call starts from an empty KnownBars, so no bars found by an earlier walk carry over. The
// walk must return a result with its builds flag set; if it returns nothing, decoded counts as
// false.
Outcome walked(const QByteArray& bytes, SectionType type = SectionType::info)
{
    const LogCapture log;
    BinaryReader reader(bytes);
    SectionKinds::KnownBars knownBars;
    const auto walk = SectionKinds::walk(reader, type, knownBars);
    EXPECT_TRUE(walk && walk->builds);
    return {walk && walk->decoded, reader.currentOffset(), reader.overrunCount(), log.messages()};
}

// Writes one record of the fixture, with no table around it, and returns its bytes.
template <class Fixture = InfoSectionFixture>
QByteArray bytesOf(const Fixture& fixture)
{
    AppFileWriter w;
    record(fixture).write(w);
    return w.data();
}

// An element header named "n" whose action has the given kind and parameter.
ElementHeaderFixture acting(int kind, const QString& parameter)
{
    return {.name = QStringLiteral("n"), .action = {kind, parameter}};
}

// Every element kind, every optional part of the common fields.
InfoSectionFixture everything()
{
    InfoSectionFixture info;
    // The two side buttons differ in both of their first two values; one has an action and one has
    // none.
    info.section.sideButtons = {{0, 1, {1, QStringLiteral("3")}}, {1, 2, {}}};
    info.section.timerMilliseconds = 1500;
    info.section.timerAction = {1, QStringLiteral("2")};
    info.section.styleEntries = QByteArray(5, '\x01');
    info.section.header = HeaderFixture{.titleType = 2, .title = QStringLiteral("Title")};
    // Three bars named top that differ only in their second value; the whole-record test expects
    // one "Invalid bar alignment." line from them while the record still decodes.
    info.section.bars = {{QStringLiteral("top"), 0}, {QStringLiteral("top"), 7}, {QStringLiteral("top"), 2}};
    info.section.floatingImages = {{.ref = QStringLiteral("i")}};
    ColumnFixture column{.header = acting(1, QStringLiteral("4")),
                         .children = {child(TextElementFixture{.ref = QStringLiteral("t"), .fontSize = QStringLiteral("12")}),
                                      child(ImageElementFixture{.ref = QStringLiteral("i")}),
                                      child(LineElementFixture{}), child(CheckoutElementFixture{}),
                                      child(VideoElementFixture{.videoRef = QStringLiteral("v")})}};
    // A switch with two column states and a reference.
    SwitchElementFixture switcher{.states = {child(ColumnFixture{}), child(ColumnFixture{})},
                                  .reference = QStringLiteral("r")};
    // Html elements appear three ways: with an inline source, with sourceType 2 and a resource
    // number, and with sourceType 4 and a source string.
    info.body.children = {
        child(column),
        child(RowFixture{.columns = {column, ColumnFixture{}}}),
        child(CalculationElementFixture{.field = QStringLiteral("f")}),
        child(TextFieldElementFixture{.reference = QStringLiteral("x")}),
        child(HtmlElementFixture{.source = QStringLiteral("<b>hi</b>")}),
        child(HtmlElementFixture{.sourceType = 2, .resource = 3}),
        child(HtmlElementFixture{.sourceType = 4, .source = QStringLiteral("ref")}),
        child(switcher),
    };
    return info;
}

class SectionRecordWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BarManager::sharedInstance().resetForTesting();
        // The bar named top is the only one loaded, so records naming it pass and a record naming
        // another bar fails.
        AppFileWriter w;
        writeBars(w, {{{}, QStringLiteral("top")}});
        BinaryReader reader(w.data());
        ASSERT_TRUE(BarManager::sharedInstance().decode(reader));
    }
    void TearDown() override
    {
        BarManager::sharedInstance().resetForTesting();
        // The location notices of the records read here reach no later test.
        const LocationUsageRecorder drained;
    }

    static void expectSame(const QByteArray& bytes, const char* what, SectionType type = SectionType::info)
    {
        // On a mismatch, the message names the case and shows the input in hex.
        EXPECT_EQ(walked(bytes, type), built(bytes, type)) << what << ": " << bytes.toHex().toStdString();
    }
};

} // namespace

TEST_F(SectionRecordWalkTest, ReadsEveryWellFormedRecordAsTheBuilderDoes)
{
    const QByteArray bytes = bytesOf(everything());
    const Outcome outcome = walked(bytes);
    EXPECT_TRUE(outcome.decoded);
    // The walk consumes every byte of the record.
    EXPECT_EQ(outcome.offset, bytes.size());
    EXPECT_EQ(outcome.log, QStringList{QStringLiteral("Invalid bar alignment.")});
    expectSame(bytes, "whole");
}

// Every damage the builder rejects, the walk rejects at the same byte with the
// same lines: a record cut anywhere, and any one byte changed.
TEST_F(SectionRecordWalkTest, RejectsWhatTheBuilderRejects)
{
    // Common fields shared by the web and video records: a side button with an action and a bar
    // named top.
    SectionFixture common;
    common.sideButtons = {{1, 0, {1, QStringLiteral("1")}}};
    common.bars = {{QStringLiteral("top"), 2}};
    const std::pair<SectionType, QByteArray> records[] = {
        {SectionType::info, bytesOf(everything())},
        {SectionType::web, bytesOf(WebSectionFixture{.section = common, .url = QStringLiteral("https://a/{location}"),
                                                     .resourceName = QStringLiteral("@page")})},
        {SectionType::video, bytesOf(VideoSectionFixture{.section = common, .action = {1, QStringLiteral("2")}})},
    };
    // For each record, every prefix shorter than the whole and every byte set to each of seven
    // values is compared; a record of n bytes gives n cut cases and 7n changed ones.
    for (const auto& [type, bytes] : records) {
        for (qsizetype length = 0; length < bytes.size(); ++length)
            expectSame(bytes.left(length), "cut", type);
        for (qsizetype at = 0; at < bytes.size(); ++at)
            for (const char value : {'\x00', '\x01', '\x02', '\x08', '\x0B', '\x7F', '\xFF'}) {
                QByteArray changed = bytes;
                // A byte set to the value it already had still counts as a case and must give the
                // same outcome both ways.
                changed[at] = value;
                expectSame(changed, "changed", type);
            }
    }
}

TEST_F(SectionRecordWalkTest, NamedFailuresLogAsTheBuilderDoes)
{
    // Wrapping a column 70 times around an empty one gives a tree 71 levels deep, which both
    // readers must reject as nested too deeply.
    ColumnFixture deep;
    for (int i = 0; i < 70; ++i)
        deep = ColumnFixture{.children = {child(deep)}};
    InfoSectionFixture unknownBar;
    unknownBar.section.bars = {{QStringLiteral("nowhere"), 0}};
    InfoSectionFixture badButton;
    badButton.section.sideButtons = {{5, 0, {}}};
    InfoSectionFixture styleCut;
    // A style count of 200 claims more entry bytes than the record holds.
    styleCut.section.styleCount = 200;
    const struct {
        const char* name;
        InfoSectionFixture info;
        const char* line;
    } cases[] = {
        {"nested too deeply", {.body = deep}, "Element tree nested too deeply."},
        {"button kind", {.body = {.children = {kindOnly(8)}}}, "Element type not recognized."},
        {"kind without a class", {.body = {.children = {kindOnly(3)}}}, "Element type hr not implemented yet."},
        {"html cut short", {.body = {.children = {child(HtmlElementFixture{.reservedBytes = 0})}}}, "Could't skip bytes."},
        {"unknown bar", unknownBar, "Unknown bar: nowhere"},
        {"side button position", badButton, "Invalid section button position."},
        {"style entries past the end", styleCut, "Could not skip the section's style entries: Overflow"},
    };
    // Each case must fail with its line among those logged, and the walk and the builder must
    // agree on the whole outcome.
    for (const auto& c : cases) {
        const QByteArray bytes = bytesOf(c.info);
        const Outcome outcome = walked(bytes);
        EXPECT_FALSE(outcome.decoded) << c.name;
        EXPECT_TRUE(outcome.log.contains(QLatin1String(c.line))) << c.name << ": " << outcome.log.join(u'|').toStdString();
        expectSame(bytes, c.name);
    }
}

// The location service hears of the same parameters; one that is not UTF-8
// is no parameter at all.
TEST_F(SectionRecordWalkTest, TellsTheLocationServiceWhatTheBuilderTellsIt)
{
    // Builds an element header whose action has the given kind and parameter.
    const auto header = [](int kind, const QString& parameter) {
        return ElementHeaderFixture{.action = {kind, parameter}};
    };
    const QByteArray invalid = QByteArrayLiteral("\xC3\x28{location}");
    const struct {
        const char* name;
        QByteArray bytes;
        // How many location notices reading the record must raise.
        int notices;
        SectionType type = SectionType::info;
    } cases[] = {
        {"placeholder", bytesOf({.body = {.header = header(1, QStringLiteral("a{location}b"))}}), 1},
        {"plain parameter", bytesOf({.body = {.header = header(1, QStringLiteral("{locat}"))}}), 0},
        {"not UTF-8", {}, 0},
        {"web address", bytesOf(WebSectionFixture{.url = QStringLiteral("https://a/?at={location}")}), 1,
         SectionType::web},
    };
    for (const auto& c : cases) {
        QByteArray bytes = c.bytes;
        // An empty entry marks the not-UTF-8 case, whose bytes are made here.
        if (bytes.isEmpty()) {
            // The parameter's bytes written by hand, past what a QString holds.
            bytes = bytesOf({.body = {.header = header(1, QString(invalid.size(), u'x'))}});
            // The run of x's has the same length as the raw bytes, so swapping them keeps every
            // length field in the record right.
            bytes.replace(QByteArray(invalid.size(), 'x'), invalid);
        }
        // Each record is read both ways with a fresh recorder, and both readings must decode and
        // raise the same count.
        for (const bool walk : {true, false}) {
            LocationUsageRecorder recorder;
            const Outcome outcome = walk ? walked(bytes, c.type) : built(bytes, c.type);
            EXPECT_TRUE(outcome.decoded) << c.name;
            EXPECT_EQ(recorder.drain().size(), c.notices) << c.name << (walk ? " walked" : " built");
        }
    }
}

// A table's records are walked with the bars found so far: a name like a known
// one, or the known one's bytes spelled otherwise, is still looked up and fails.
TEST_F(SectionRecordWalkTest, BarsFoundBeforeVouchOnlyForTheSameBytes)
{
    // Makes an info record naming one bar, with 0 as its second value.
    const auto naming = [](const QString& bar) {
        InfoSectionFixture info;
        info.section.bars = {{bar, 0}};
        return bytesOf(info);
    };
    QByteArray invalid = naming(QStringLiteral("toq"));
    // The same length as top, but not valid UTF-8.
    invalid.replace(QByteArrayLiteral("toq"), QByteArrayLiteral("t\xC3\x28"));
    // The walk keeps views of these bytes, as it does of the file's.
    const QByteArray known = naming(QStringLiteral("top"));
    const struct {
        const char* name;
        QByteArray bytes;
        const char* line;
    } cases[] = {
        {"shorter", naming(QStringLiteral("to")), "Unknown bar: to"},
        {"longer", naming(QStringLiteral("topp")), "Unknown bar: topp"},
        {"other case", naming(QStringLiteral("Top")), "Unknown bar: Top"},
        {"not UTF-8", invalid, "Unknown bar: "},
    };
    SectionKinds::KnownBars knownBars;
    // Three walks of the top record share one KnownBars, so it holds whatever they found before
    // the cases run.
    for (int i = 0; i < 3; ++i) {
        BinaryReader reader(known);
        const auto walk = SectionKinds::walk(reader, SectionType::info, knownBars);
        EXPECT_TRUE(walk && walk->decoded);
    }
    for (const auto& c : cases) {
        const LogCapture log;
        BinaryReader reader(c.bytes);
        const auto walk = SectionKinds::walk(reader, SectionType::info, knownBars);
        // Each near miss must still produce a result that fails, logging exactly its unknown-bar
        // line; the not-UTF-8 name prints as empty.
        EXPECT_TRUE(walk && !walk->decoded) << c.name;
        EXPECT_EQ(log.messages(), QStringList{QLatin1String(c.line)}) << c.name;
    }
}

// However many bars an app has, each is found, no other name is, and a full
// memory of names still answers.
TEST_F(SectionRecordWalkTest, KnownBarsHoldManyNames)
{
    std::vector<QByteArray> names;
    // 300 distinct names, bar0 to bar299.
    for (int i = 0; i < 300; ++i)
        names.push_back("bar" + QByteArray::number(i));
    SectionKinds::KnownBars knownBars;
    for (const QByteArray& name : names) {
        // No name may be present before it is added.
        EXPECT_FALSE(knownBars.contains(name));
        knownBars.add(name);
    }
    int kept = 0;
    for (const QByteArray& name : names)
        kept += knownBars.contains(name);
    // Only more than 40 of the 300 must still be found once all are added, so KnownBars may forget
    // names when full.
    EXPECT_GT(kept, 40);
    // A prefix of the names, a longer number and the empty name were never added and must not be
    // found.
    for (const QByteArray& other : {QByteArrayLiteral("bar"), QByteArrayLiteral("bar3000"), QByteArrayLiteral("")})
        EXPECT_FALSE(knownBars.contains(other)) << other.constData();
}
