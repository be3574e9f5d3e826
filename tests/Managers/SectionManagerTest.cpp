#include "Managers/BarManager.h"
#include "Managers/SectionManager.h"
#include "Model/Section/InfoSection.h"
#include "Model/Section/VideoSection.h"
#include "Model/Section/WebSection.h"
#include "Utils/BinaryReader.h"
#include "support/LogCapture.h"
#include "support/SectionWriter.h"
#include "support/TestHome.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class SectionManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager().resetForTesting();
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
        home = std::make_unique<TestHome>();
        auto write = [&](const char* name, const QByteArray& bytes) {
            QFile file(home->dataPath() + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write("section.title", titles);
        write("section.id", ids);
        manager().resetForTesting();
    }

    static bool decodeTable(const SectionTableFixture& table, qint64* end = nullptr)
    {
        AppFileWriter w;
        writeSectionTable(w, table);
        BinaryReader reader(w.data());
        bool ok = manager().decode(reader);
        if (end)
            *end = reader.currentOffset();
        return ok;
    }

    std::unique_ptr<TestHome> home;
};

} // namespace

TEST_F(SectionManagerTest, DefaultStylesBlock)
{
    AppFileWriter w;
    DefaultStylesFixture styles;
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
        EXPECT_EQ(log.count(QString::fromUtf8(c.line)), 1);
        EXPECT_TRUE(Section::defaultStyle());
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
    EXPECT_EQ(web->sectionName, QStringLiteral("Site"));
    EXPECT_FALSE(manager().sectionById(1));
    EXPECT_FALSE(manager().sectionById(-1));
    EXPECT_TRUE(std::dynamic_pointer_cast<InfoSection>(manager().sectionByName(QStringLiteral("Home"))));
    EXPECT_EQ(manager().sectionByIdentifier(QStringLiteral("site")), web);
    EXPECT_FALSE(manager().sectionByName(QStringLiteral("home")));
    // The video record lies past the last line (the empty one after the final line feed).
    auto video = manager().sectionById(3);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->sectionName, QString());
    EXPECT_TRUE(log.contains(QStringLiteral("Decoding section of type: web")));
}

TEST_F(SectionManagerTest, DataFilesWithCarriageReturnsAndShortFiles)
{
    useDataFiles("Home\r\nShop\r\n", "h1\r\n");
    EXPECT_EQ(manager().sectionNames(), (QStringList{"Home", "Shop", ""}));
    EXPECT_TRUE(decodeTable({0, -1, {record(InfoSectionFixture{}), record(InfoSectionFixture{}),
                                     record(InfoSectionFixture{}), record(InfoSectionFixture{})}}));
    EXPECT_EQ(manager().sectionByName(QStringLiteral("Shop")), manager().sectionById(1));
    EXPECT_EQ(manager().sectionByIdentifier(QStringLiteral("h1")), manager().sectionById(0));
    // Past the end of both files: no name, not reachable by name or id.
    auto last = manager().sectionById(3);
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->sectionName);
    EXPECT_EQ(manager().sectionByName(QString()), manager().sectionById(2));
}

TEST_F(SectionManagerTest, MissingFilesGiveNoNames)
{
    useDataFiles("", "");
    QFile::remove(home->dataPath() + "/section.title");
    manager().resetForTesting();
    EXPECT_TRUE(manager().sectionNames().isEmpty());
    EXPECT_TRUE(decodeTable({0, -1, {record(InfoSectionFixture{})}}));
    EXPECT_FALSE(manager().sectionById(0)->sectionName);
}

TEST_F(SectionManagerTest, SameNameTwiceFindsTheLaterSection)
{
    useDataFiles("Same\nSame", "a\nb");
    EXPECT_TRUE(decodeTable({0, -1, {record(InfoSectionFixture{}), record(InfoSectionFixture{})}}));
    EXPECT_EQ(manager().sectionByName(QStringLiteral("Same")), manager().sectionById(1));
    EXPECT_EQ(manager().sections().size(), 2u);
}

TEST_F(SectionManagerTest, AFailingRecordFailsTheTable)
{
    InfoSectionFixture unknownBar;
    unknownBar.section.bars = {{QStringLiteral("Nowhere"), 0}};
    EXPECT_FALSE(decodeTable({0, -1, {record(InfoSectionFixture{}), record(WebSectionFixture{}),
                                      record(unknownBar), record(InfoSectionFixture{})}}));
    EXPECT_EQ(manager().sections().size(), 3u);
    EXPECT_FALSE(manager().sectionById(3));
}

TEST_F(SectionManagerTest, ATableCutShortFails)
{
    AppFileWriter w;
    writeSectionTable(w, {0, -1, {record(InfoSectionFixture{}), record(InfoSectionFixture{})}});
    QByteArray cut = w.data();
    cut.chop(1); // the last section's closing byte
    BinaryReader reader(cut);
    LogCapture log;
    EXPECT_FALSE(manager().decode(reader));
    EXPECT_TRUE(log.contains(QStringLiteral("Could not decode section 1.")));
}

TEST_F(SectionManagerTest, UnknownKindsFailTheTable)
{
    for (int code : {8, 0, 16, 51, -3}) {
        SCOPED_TRACE(code);
        manager().resetForTesting();
        LogCapture log;
        qint64 end = 0;
        EXPECT_FALSE(decodeTable({0, -1, {record(InfoSectionFixture{}), codeOnly(code), codeOnly(1)}}, &end));
        EXPECT_EQ(log.count(QStringLiteral("Invalid section type.")), 1);
        EXPECT_EQ(manager().sections().size(), 1u);
    }
}

TEST_F(SectionManagerTest, CurrentAndPreviousSection)
{
    EXPECT_TRUE(decodeTable({0, -1, {record(InfoSectionFixture{}), record(InfoSectionFixture{})}}));
    manager().setCurrentSection(manager().sectionById(1));
    manager().setPreviousSection(manager().sectionById(0));
    EXPECT_EQ(manager().currentSection()->sectionId, 1);
    EXPECT_EQ(manager().previousSection()->sectionId, 0);
}
