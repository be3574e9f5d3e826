/*
 * Checks the shared SectionManager, which decodes a section table into records and builds each
 * section when it is first looked up, by id, by a name from section.title or by an identifier from
 * section.id, then keeps the built object. The fixture resets the manager and the bar manager
 * around each test; useDataFiles writes both files into a fresh TestHome and resets the manager so
 * it reads them. outline and actionsOf turn a built section into comparable text and into the list
 * of actions its elements hold. The tests compare a lazy build with an eager one, race lookups
 * across threads, and cover appended tables, default styles, the start section, counts, ids,
 * names, failing records, current and previous sections, and web page detection.
 */
#include "Constants/Constants.h"
#include "Managers/ActionManager.h"
#include "Managers/BarManager.h"
#include "Managers/SectionKinds.h"
#include "Managers/SectionManager.h"
#include "Model/Element/ImageElement.h"
#include "Model/Element/TextElement.h"
#include "Model/Header/Header.h"
#include "Model/Section/InfoSection.h"
#include "Model/Section/VideoSection.h"
#include "Model/Section/WebSection.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Utils/BinaryReader.h"
#include "support/LogCapture.h"
#include "support/DataViewWriter.h"
#include "support/MenuWriter.h"
#include "support/ResourceTableLoader.h"
#include "support/SectionWriter.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <thread>
#include <typeinfo>

using namespace player;
using namespace testsupport;

namespace {

class SectionManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager().resetForTesting();
        // Resetting the bar manager keeps bars from an earlier test from changing whether a
        // record's bar is known, which decides whether a record fails.
        BarManager::sharedInstance().resetForTesting();
    }
    void TearDown() override
    {
        home.reset();
        manager().resetForTesting();
    }
    static SectionManager& manager() { return SectionManager::sharedInstance(); }

    // Writes the two data files and lets the registry read them.
    void useDataFiles(const QByteArray& titles, const QByteArray& ids)
    {
        // Each call makes a new home, dropping one an earlier call made.
        home = std::make_unique<TestHome>();
        auto write = [&](const char* name, const QByteArray& bytes) {
            QFile file(home->dataPath() + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write("section.title", titles);
        write("section.id", ids);
        // The reset comes after the files are written so the manager takes its names from them;
        // the missing-file test resets again after a removal for the same reason.
        manager().resetForTesting();
    }

    static bool decodeTable(const SectionTableFixture& table, qint64* end = nullptr)
    {
        AppFileWriter w;
        writeSectionTable(w, table);
        BinaryReader reader(w.data());
        bool ok = manager().decode(reader);
        // The end offset is reported even when decoding fails, for tests that check how far the
        // reader got.
        if (end)
            *end = reader.currentOffset();
        return ok;
    }

    std::unique_ptr<TestHome> home;
};

// Each element gives one line: indentation by depth, the class name from typeid, the action type
// or -1, the parameter ("-" if absent, "none" with no action), the width percentage and the
// background shading; containers then recurse one level deeper. typeid names are only compared
// within one run, so the spelling the compiler gives them doesn't matter.
void outlineTree(const Element& element, QStringList& lines, int depth)
{
    const auto& action = element.action;
    lines << QStringLiteral("%1%2 %3 %4 %5 %6")
                 .arg(QString(depth, u' '), QLatin1String(typeid(element).name()))
                 .arg(action ? int(action->actionType) : -1)
                 .arg(action ? action->parameter.value_or(QStringLiteral("-")) : QStringLiteral("none"))
                 .arg(element.perWidth)
                 .arg(element.backgroundShading);
    if (auto container = dynamic_cast<const ContainerElement*>(&element))
        for (const auto& child : container->childs)
            outlineTree(*child, lines, depth + 1);
}

// What a screen is made from, as text two builds can be compared by.
QStringList outline(const Section& section)
{
    // The four header lines are the type code, the id, the name and the header title, each with a
    // filler when missing.
    QStringList lines{QString::number(int(section.sectionType)), QString::number(section.sectionId),
                      section.sectionName.value_or(QStringLiteral("-")),
                      section.header ? section.header->title.value_or(QStringLiteral("-")) : QStringLiteral("none")};
    // Only info sections add element lines and only web sections add their URL; other kinds give
    // just the four header lines.
    if (auto info = dynamic_cast<const InfoSection*>(&section); info && info->mainContainer)
        outlineTree(*info->mainContainer, lines, 0);
    if (auto web = dynamic_cast<const WebSection*>(&section))
        lines << web->urlString.value_or(QStringLiteral("-"));
    return lines;
}

// Every action a section's records hold: its element tree's and a video's own.
std::vector<std::shared_ptr<Action>> actionsOf(const Section& section)
{
    std::vector<std::shared_ptr<Action>> actions;
    // The walk records every element's action as it stands, so the list has one entry per element
    // visited plus a video's action.
    std::function<void(const Element&)> walk = [&](const Element& element) {
        actions.push_back(element.action);
        if (auto container = dynamic_cast<const ContainerElement*>(&element))
            for (const auto& child : container->childs)
                walk(*child);
    };
    if (auto info = dynamic_cast<const InfoSection*>(&section); info && info->mainContainer)
        walk(*info->mainContainer);
    if (auto video = dynamic_cast<const VideoSection*>(&section))
        actions.push_back(video->action);
    return actions;
}

} // namespace

TEST_F(SectionManagerTest, ASectionIsBuiltOnceOnItsFirstLookupSilentlyAndAsAnEagerBuildWouldBe)
{
    // Three titles and three identifiers, one line per record in table order.
    useDataFiles("Home\nSite\nFilm\n", "home\nsite\nfilm\n");
    ActionManager::sharedInstance().resetForTesting();
    InfoSectionFixture info;
    info.section.header = HeaderFixture{.titleType = 2, .title = QStringLiteral("Welcome")};
    info.body.header.action = {1, QStringLiteral("2")};
    info.body.children = {
        child(TextElementFixture{.header = {.action = {6, QStringLiteral("https://example.org/?at={location}")},
                                            .perWidth = 60},
                                 .ref = QStringLiteral("t1")}),
        child(RowFixture{.columns = {ColumnFixture{.children = {child(LineElementFixture{
                                                       .header = {.action = {1, QStringLiteral("1")}}})}}}})};
    VideoSectionFixture video;
    video.action = {1, QStringLiteral("0")};
    AppFileWriter w;
    writeSectionTable(w, {0, -1, {record(info), record(WebSectionFixture{{}, QStringLiteral("https://example.org/{location}")}),
                                  record(video)}});

    QStringList consumers;
    // The observer runs on the posting queue and keeps the consumer field of each location usage
    // notification.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, Constants::Notifications::locationUsageNotification, platform::ObserverQueue::posting,
        [&](const platform::Notification& n) { consumers << n.userInfo.value("consumer").toString(); });
    // Posted events are flushed so that notifications queued during the decode reach the observer
    // before the check.
    auto runPosted = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    LogCapture loadLog;
    BinaryReader reader(w.data());
    ASSERT_TRUE(manager().decode(reader));
    runPosted();
    // Loading tells the location service what the records need, once.
    EXPECT_EQ(consumers, (QStringList{"action parameter", "web section"}));
    // At load the info record is decoded once, as the log line shows, even though the section
    // isn't kept from that pass.
    EXPECT_EQ(loadLog.count(QStringLiteral("Decoding section of type: info")), 1);
    // The records checked at load are dropped; none of their actions stays behind.
    EXPECT_TRUE(ActionManager::sharedInstance().actions().empty());

    LogCapture buildLog;
    const auto home = manager().sectionById(0);
    ASSERT_TRUE(std::dynamic_pointer_cast<InfoSection>(home));
    // A second lookup returns the same pointer, so the section was built once and kept.
    EXPECT_EQ(manager().sectionById(0), home);
    EXPECT_EQ(manager().sectionByName(QStringLiteral("Home")), home);
    // Name and identifier come from the same line of the two data files, so both find the section
    // with id 0.
    EXPECT_EQ(manager().sectionByIdentifier(QStringLiteral("home")), home);
    // Asking for all sections builds the ones not yet built and returns them in id order.
    const auto sections = manager().sections();
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0], home);
    EXPECT_EQ(manager().sectionById(2), sections[2]);
    runPosted();
    // Building on lookup logs nothing, and the consumer count stays at 2, so building doesn't
    // report location use again.
    EXPECT_TRUE(buildLog.entries().empty()) << buildLog.messages().join(u'\n').toStdString();
    EXPECT_EQ(consumers.size(), 2);

    // The manager keeps the actions of the sections that are kept, each once.
    std::vector<std::shared_ptr<Action>> expected;
    for (const auto& section : sections) {
        const auto actions = actionsOf(*section);
        expected.insert(expected.end(), actions.begin(), actions.end());
    }
    auto kept = ActionManager::sharedInstance().actions();
    // The info tree holds five elements (the main container, the text, the row, its column and the
    // line) and the video adds its own action, giving six.
    EXPECT_EQ(expected.size(), 6u);
    // Both lists are sorted by pointer so the comparison ignores the order in which the manager
    // stored them.
    std::sort(expected.begin(), expected.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, expected);

    // The same bytes built eagerly give the same section.
    BinaryReader again(w.data());
    // These three shorts are the table's six-byte header, the same six bytes a table with no
    // records is read up to in EmptyOrNegativeCount; the byte after them is the first record's
    // type code.
    again.readShort();
    again.readShort();
    again.readShort();
    ASSERT_EQ(again.readByte(), int(SectionType::info));
    auto eager = (*SectionKinds::builder(SectionType::info))(again, 0).section;
    ASSERT_TRUE(eager);
    // The test sets type and name itself so the outline compares only what the builder made
    // against the lazily built section.
    eager->sectionType = SectionType::info;
    eager->sectionName = QStringLiteral("Home");
    EXPECT_EQ(outline(*home), outline(*eager));
    // Four header lines plus five element lines give nine.
    EXPECT_EQ(outline(*home).size(), 9);
    // The web URL is kept with its placeholder as written; nothing fills in {location} at build
    // time.
    EXPECT_EQ(std::dynamic_pointer_cast<WebSection>(sections[1])->urlString,
              QStringLiteral("https://example.org/{location}"));
    // The observer's lambda captures locals by reference, so it has to be removed before they go
    // out of scope.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// 300 web records are looked up by four threads at once; all threads must receive the same
// objects, so each section is built only once under the race.
TEST_F(SectionManagerTest, LookupsFromSeveralThreadsGetTheSameSections)
{
    SectionTableFixture table;
    for (int i = 0; i < 300; ++i)
        table.records.push_back(record(WebSectionFixture{{}, QStringLiteral("https://example.org/%1").arg(i)}));
    ASSERT_TRUE(decodeTable(table));
    std::vector<std::vector<std::shared_ptr<Section>>> seen(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            // Each thread walks the table from another place, so builds race.
            for (int i = 0; i < 300; ++i)
                seen[t].push_back(manager().sectionById((i + int(t) * 75) % 300));
            // Thread t's list starts at id t*75; rotating its last t*75 entries to the front puts
            // id i back at index i, e.g. for t = 1 the entry at index 225 holds id 0 and becomes
            // first.
            std::rotate(seen[t].begin(), seen[t].end() - int(t) * 75, seen[t].end());
        });
    for (auto& thread : threads)
        thread.join();
    for (size_t t = 1; t < seen.size(); ++t)
        EXPECT_EQ(seen[t], seen[0]) << t;
    auto web = std::dynamic_pointer_cast<WebSection>(seen[0][123]);
    ASSERT_TRUE(web);
    EXPECT_EQ(web->sectionId, 123);
    EXPECT_EQ(web->urlString, QStringLiteral("https://example.org/123"));
}

// A second table adds its sections after those of the first rather than replacing them.
TEST_F(SectionManagerTest, ASecondTableLeavesTheSectionsOfTheFirstAsTheirOwnBytesSay)
{
    ASSERT_TRUE(decodeTable({0, -1, {record(WebSectionFixture{{}, QStringLiteral("https://first.example")})}}));
    ASSERT_TRUE(decodeTable({0, -1, {record(WebSectionFixture{{}, QStringLiteral("https://second.example")})}}));
    const auto sections = manager().sections();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<WebSection>(sections[0])->urlString, QStringLiteral("https://first.example"));
    EXPECT_EQ(std::dynamic_pointer_cast<WebSection>(sections[1])->urlString, QStringLiteral("https://second.example"));
    // Both tables give a section id 0, and lookup by id finds the one decoded later.
    EXPECT_EQ(manager().sectionById(0), sections[1]);
}

TEST_F(SectionManagerTest, DefaultStylesBlock)
{
    AppFileWriter w;
    DefaultStylesFixture styles;
    // 300 goes into a field wider than a byte, and the check shows it comes back whole.
    styles.section = {9, 1, 2, 3, 4, 5, 6, 300, QStringLiteral("medium")};
    writeDefaultStyles(w, styles);
    w.u8(0x7F);
    BinaryReader reader(w.data());
    EXPECT_TRUE(manager().decodeDefaultStyles(reader));
    EXPECT_EQ(reader.readUnsignedByte(), 0x7F);
    auto style = Section::defaultStyle();
    ASSERT_TRUE(style);
    EXPECT_EQ(style->backgroundShading, 9);
    EXPECT_EQ(style->lineDownShading, 2);
    EXPECT_EQ(style->fontBoldResource, 6);
    EXPECT_EQ(style->fontFileResource, 300);
    EXPECT_EQ(style->fontSize, QStringLiteral("medium"));
}

TEST_F(SectionManagerTest, WrongMarkersFailTheBlock)
{
    struct Case {
        DefaultStylesFixture fixture;
        const char* line;
    };
    DefaultStylesFixture calendar;
    // Each case changes a single kind's marker to a value the decoder refuses.
    calendar.calendarMarker = 16;
    DefaultStylesFixture imageMap;
    imageMap.imageMapMarker = 4;
    DefaultStylesFixture feed;
    feed.feedMarker = 7;
    const Case cases[] = {
        {calendar, "Número de estilos de Calendar Menu Section es incorrecto."},
        {imageMap, "Número de estilos de Image Map Section es incorrecto."},
        {feed, "Número de estilos de RSS Feed Section es incorrecto."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture log;
        AppFileWriter w;
        writeDefaultStyles(w, c.fixture);
        BinaryReader reader(w.data());
        EXPECT_FALSE(manager().decodeDefaultStyles(reader));
        // The messages are matched in full, in the language they are logged in, and each must
        // appear once.
        EXPECT_EQ(log.count(QString::fromUtf8(c.line)), 1);
        // The general section style is decoded before the failing marker and stays set after the
        // failure.
        EXPECT_TRUE(Section::defaultStyle());
        // The reader stops before the end, so the block's remaining bytes are left unread.
        EXPECT_LT(reader.currentOffset(), w.size());
    }
}

TEST_F(SectionManagerTest, StartSection)
{
    struct Case {
        int start;
        int fallback;
        int expected;
    };
    // A start id of 0 or more is used as given, -1 falls back to the second field, both -1 give 0,
    // and -2 is kept, e.g. {-1, 3} gives 3 and {-2, 4} gives -2.
    for (const auto& c : {Case{5, 9, 5}, Case{-1, 3, 3}, Case{-1, -1, 0}, Case{-2, 4, -2}}) {
        manager().resetForTesting();
        EXPECT_TRUE(decodeTable({c.start, c.fallback}));
        EXPECT_EQ(manager().startSectionId(), c.expected);
    }
}

TEST_F(SectionManagerTest, EmptyOrNegativeCount)
{
    for (int count : {0, -4}) {
        qint64 end = 0;
        // The count is 0 or negative, so the record written after the header is never read and the
        // reader ends at byte 6, after the three 16-bit header fields.
        EXPECT_TRUE(decodeTable({0, -1, {codeOnly(3)}, count}, &end));
        EXPECT_EQ(end, 6);
        EXPECT_TRUE(manager().sections().empty());
    }
}

TEST_F(SectionManagerTest, RecordsKeepTheirIndexAsId)
{
    useDataFiles("Home\nIntro\nSite\n", "home\nintro\nsite\n");
    LogCapture log;
    qint64 end = 0;
    // Records keep their index as id: the code-only records at indexes 1 and 4 give no section, so
    // the table yields three sections with ids 0, 2 and 3.
    EXPECT_TRUE(decodeTable({0, -1,
                             {record(InfoSectionFixture{}), codeOnly(1),
                              record(WebSectionFixture{{}, QStringLiteral("https://example.org")}),
                              record(VideoSectionFixture{}), codeOnly(50)}},
                            &end));
    EXPECT_EQ(manager().sections().size(), 3u);
    auto web = std::dynamic_pointer_cast<WebSection>(manager().sectionById(2));
    ASSERT_TRUE(web);
    EXPECT_EQ(web->sectionId, 2);
    EXPECT_EQ(web->sectionType, SectionType::web);
    // The web record is third, so it takes the third title line; the code-only record at index 1
    // still uses up the second line.
    EXPECT_EQ(web->sectionName, QStringLiteral("Site"));
    EXPECT_FALSE(manager().sectionById(1));
    EXPECT_FALSE(manager().sectionById(-1));
    EXPECT_TRUE(std::dynamic_pointer_cast<InfoSection>(manager().sectionByName(QStringLiteral("Home"))));
    EXPECT_EQ(manager().sectionByIdentifier(QStringLiteral("site")), web);
    // Names are matched exactly, so "home", the identifier, doesn't find the section titled
    // "Home".
    EXPECT_FALSE(manager().sectionByName(QStringLiteral("home")));
    // The video record lies past the last line (the empty one after the final line feed).
    auto video = manager().sectionById(3);
    ASSERT_TRUE(video);
    // The empty line after the final feed gives a name that is present but empty, unlike a record
    // past the last line, which gets none.
    EXPECT_EQ(video->sectionName, QString());
    EXPECT_TRUE(log.contains(QStringLiteral("Decoding section of type: web")));
}

// Elements naming a resource hold the resource table's own name, not a copy
// each; a name no resource has is read as it stands.
TEST_F(SectionManagerTest, BuiltElementsShareTheNamesOfTheirResources)
{
    ASSERT_TRUE(loadResourceTable({ResourceFixture::text(QStringLiteral("greeting")),
                                   ResourceFixture::image(QStringLiteral("logo"), QStringLiteral("logo.png"))}));
    InfoSectionFixture info;
    info.body.children = {child(TextElementFixture{.ref = QStringLiteral("greeting")}),
                          child(ImageElementFixture{.ref = QStringLiteral("logo")}),
                          child(TextElementFixture{.ref = QStringLiteral("nowhere")})};
    ASSERT_TRUE(decodeTable({0, -1, {record(info)}}));
    const auto section = std::dynamic_pointer_cast<InfoSection>(manager().sectionById(0));
    ASSERT_TRUE(section && section->mainContainer);
    const auto& children = section->mainContainer->childs;
    ASSERT_EQ(children.size(), 3u);
    const auto greeting = std::dynamic_pointer_cast<TextElement>(children[0]);
    const auto logo = std::dynamic_pointer_cast<ImageElement>(children[1]);
    const auto nowhere = std::dynamic_pointer_cast<TextElement>(children[2]);
    ASSERT_TRUE(greeting && logo && nowhere);
    auto& resources = ResourceManager::sharedInstance();
    ASSERT_EQ(greeting->ref, QStringLiteral("greeting"));
    // The element's name shares its storage with the resource's own name, so both point to the
    // same characters.
    EXPECT_EQ(greeting->ref->constData(), resources.resource(QStringLiteral("greeting"))->name()->constData());
    ASSERT_EQ(logo->ref, QStringLiteral("logo"));
    EXPECT_EQ(logo->ref->constData(), resources.resource(QStringLiteral("logo"))->name()->constData());
    // A name that no resource has is kept as it was read.
    EXPECT_EQ(nowhere->ref, QStringLiteral("nowhere"));
    // The fixture's TearDown resets only the section and bar managers, so the resource table
    // loaded here is cleared here.
    resources.resetForTesting();
}

TEST_F(SectionManagerTest, DataFilesWithCarriageReturnsAndShortFiles)
{
    useDataFiles("Home\r\nShop\r\n", "h1\r\n");
    // Carriage returns are removed, and the line feed that ends the file leaves an empty third
    // name.
    EXPECT_EQ(manager().sectionNames(), (QStringList{"Home", "Shop", ""}));
    // The identifiers file has one line, so only id 0 gets an identifier.
    EXPECT_TRUE(decodeTable({0, -1, {record(InfoSectionFixture{}), record(InfoSectionFixture{}),
                                     record(InfoSectionFixture{}), record(InfoSectionFixture{})}}));
    EXPECT_EQ(manager().sectionByName(QStringLiteral("Shop")), manager().sectionById(1));
    EXPECT_EQ(manager().sectionByIdentifier(QStringLiteral("h1")), manager().sectionById(0));
    // Past the end of both files: no name, not reachable by name or id.
    auto last = manager().sectionById(3);
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->sectionName);
    // The empty third name still finds the section at id 2.
    EXPECT_EQ(manager().sectionByName(QString()), manager().sectionById(2));
}

TEST_F(SectionManagerTest, MissingFilesGiveNoNames)
{
    useDataFiles("", "");
    // The title file is removed after it was read, so the manager is reset again to read the data
    // files without it.
    QFile::remove(home->dataPath() + "/section.title");
    manager().resetForTesting();
    EXPECT_TRUE(manager().sectionNames().isEmpty());
    EXPECT_TRUE(decodeTable({0, -1, {record(InfoSectionFixture{})}}));
    // With no title file, a built section has no name at all.
    EXPECT_FALSE(manager().sectionById(0)->sectionName);
}

TEST_F(SectionManagerTest, SameNameTwiceFindsTheLaterSection)
{
    useDataFiles("Same\nSame", "a\nb");
    EXPECT_TRUE(decodeTable({0, -1, {record(InfoSectionFixture{}), record(InfoSectionFixture{})}}));
    // Like resource names, the later of two sections with the same name wins the name, while both
    // stay in the table.
    EXPECT_EQ(manager().sectionByName(QStringLiteral("Same")), manager().sectionById(1));
    EXPECT_EQ(manager().sections().size(), 2u);
}

TEST_F(SectionManagerTest, AFailingRecordFailsTheTable)
{
    InfoSectionFixture unknownBar;
    unknownBar.section.bars = {{QStringLiteral("Nowhere"), 0}};
    LogCapture log;
    // The third record names a bar the bar manager doesn't know, so decoding fails at index 2 and
    // the fourth record is never read.
    EXPECT_FALSE(decodeTable({0, -1, {record(InfoSectionFixture{}), record(WebSectionFixture{}),
                                      record(unknownBar), record(InfoSectionFixture{})}}));
    const QStringList loadLines = log.messages();
    EXPECT_EQ(log.count(QStringLiteral("Unknown bar: Nowhere")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Could not decode section 2.")), 1);
    // Records 0 to 2 are kept, the failing one included; only the record after it is missing.
    EXPECT_EQ(manager().sections().size(), 3u);
    EXPECT_FALSE(manager().sectionById(3));
    // Building the failed record afterwards repeats none of its lines.
    ASSERT_TRUE(manager().sectionById(2));
    // The failed record builds on lookup without logging its load errors a second time.
    EXPECT_EQ(log.messages(), loadLines);
}

TEST_F(SectionManagerTest, ATableCutShortFails)
{
    AppFileWriter w;
    writeSectionTable(w, {0, -1, {record(InfoSectionFixture{}), record(InfoSectionFixture{})}});
    QByteArray cut = w.data();
    // Dropping the last byte leaves the second record incomplete, so decoding fails at index 1.
    cut.chop(1); // the last section's closing byte
    BinaryReader reader(cut);
    LogCapture log;
    EXPECT_FALSE(manager().decode(reader));
    EXPECT_TRUE(log.contains(QStringLiteral("Could not decode section 1.")));
}

TEST_F(SectionManagerTest, UnknownKindsFailTheTable)
{
    // Codes 8, 0, 16, 51 and -3 are each refused as a section type, and the refusal stops the
    // table there.
    for (int code : {8, 0, 16, 51, -3}) {
        SCOPED_TRACE(code);
        manager().resetForTesting();
        LogCapture log;
        qint64 end = 0;
        EXPECT_FALSE(decodeTable({0, -1, {record(InfoSectionFixture{}), codeOnly(code), codeOnly(1)}}, &end));
        EXPECT_EQ(log.count(QStringLiteral("Invalid section type.")), 1);
        // Only the info record before the refused code is kept; the record after it is never read.
        EXPECT_EQ(manager().sections().size(), 1u);
    }
}

TEST_F(SectionManagerTest, CurrentAndPreviousSection)
{
    EXPECT_TRUE(decodeTable({0, -1, {record(InfoSectionFixture{}), record(InfoSectionFixture{})}}));
    // Current and previous are set by the caller and read back as given.
    manager().setCurrentSection(manager().sectionById(1));
    manager().setPreviousSection(manager().sectionById(0));
    EXPECT_EQ(manager().currentSection()->sectionId, 1);
    EXPECT_EQ(manager().previousSection()->sectionId, 0);
}

// Whether the app will show pages, known from the table without building a section.
TEST_F(SectionManagerTest, TellsWhetherATableShowsWebPages)
{
    const DataViewFixture list{};
    // A data view of type 8 with a URL field is the one data view kind the cases count as showing
    // pages.
    const DataViewFixture web{.type = 8, .field = QStringLiteral("url")};
    const struct {
        const char* name;
        std::vector<SectionRecord> records;
        bool showsPages;
    } cases[] = {
        {"info only", {record(InfoSectionFixture{})}, false},
        {"a web section", {record(InfoSectionFixture{}), record(WebSectionFixture{})}, true},
        {"a feed", {record(FeedSectionFixture{})}, true},
        {"list data views", {record(DataViewSectionFixture{.dataViews = {list}})}, false},
        {"a web data view", {record(DataViewSectionFixture{.dataViews = {list, web}})}, true},
        {"a shop", {record(ShopSectionFixture{})}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager().resetForTesting();
        // Only the records are set, so start and fallback keep the fixture's defaults.
        ASSERT_TRUE(decodeTable({.records = c.records}));
        // A web section, a feed, a type 8 data view or a shop makes the table show pages; info
        // sections and list data views do not.
        EXPECT_EQ(manager().showsWebPages(), c.showsPages);
    }
}
