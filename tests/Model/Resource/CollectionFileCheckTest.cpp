#include "Model/Resource/CollectionFileCheck.h"

#include "support/CollectionFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

using Builder = CollectionDatabaseBuilder;

std::optional<QString> faultOf(const QByteArray& bytes)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("download"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QStringLiteral("the test could not write the file");
    file.close();
    return CollectionFileCheck::faultOf(path);
}

Builder shop()
{
    return CollectionFixture::sampleShop(1'700'000'000);
}

// A shop of `records` records whose rows fill many pages.
Builder manyRecords(int records)
{
    Builder db;
    db.field("name", FieldType::string).field("price", FieldType::number);
    for (int i = 1; i <= records; ++i)
        db.record(i, {{"name", QStringLiteral("Product %1 with a name long enough to take room").arg(i)},
                      {"price", i * 0.5}});
    return db;
}

quint32 pageSizeOf(const QByteArray& file)
{
    const quint32 size = qFromBigEndian<quint16>(file.constData() + 16);
    return size == 1 ? 65536 : size;
}

// The file as its header would have it hold `pages` pages.
QByteArray withPageCount(QByteArray file, quint32 pages)
{
    qToBigEndian<quint32>(pages, file.data() + 28);
    return file;
}

// One leaf page of the table `items`, past the root, zeroed: the records on it are gone.
QByteArray withALostPage(QByteArray file)
{
    const quint32 page = pageSizeOf(file);
    QTemporaryDir folder;
    const QString path = folder.filePath("f.db");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(file);
    out.close();
    SQLite::Database db(path.toStdString());
    const int root = db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 'items'").getInt();
    // The root of a table over many pages is an interior page; its first child is a leaf.
    const char* rootPage = file.constData() + (root - 1) * page;
    const quint32 child = qFromBigEndian<quint32>(file.constData() + (root - 1) * page
                                                  + qFromBigEndian<quint16>(rootPage + 12));
    file.replace(int((child - 1) * page), int(page), QByteArray(int(page), '\0'));
    return file;
}

} // namespace

TEST(CollectionFileCheckTest, AFileIsACollectionOnlyWhenEveryRecordReadsAndThePlayersTablesAreThere)
{
    const QByteArray whole = CollectionFixture::labelledDatabase("net");
    const QByteArray big = manyRecords(100'000).bytes();
    ASSERT_GT(big.size(), 4 << 20);
    const struct {
        const char* name;
        QByteArray file;
        std::optional<QString> fault; // the start of the reason given
    } cases[] = {
        {"a collection of one record", whole, std::nullopt},
        {"a shop with places and dates", shop().bytes(), std::nullopt},
        {"a big collection", big, std::nullopt},
        {"an empty file", "", "the file is empty"},
        {"an error page", "<html><body><h1>Service unavailable</h1></body></html>", "the file is not a database"},
        {"a database cut in half", big.left(big.size() / 2), "the file is cut short: "},
        {"a database cut inside its first page", whole.left(1000), "the file is cut short: "},
        {"a header that counts four billion pages", withPageCount(whole, 0xFFFFFFFF), "the file is cut short: "},
        {"a lost page of records", withALostPage(manyRecords(2000).bytes()), "database disk image is malformed"},
        {"no table of records", Builder().field("name", FieldType::string).sql("DROP TABLE items").bytes(),
         "it has no table items"},
        {"no table of fields", Builder().field("name", FieldType::string).withoutFieldsTable().bytes(),
         "it has no table fields"},
        {"records without their key",
         Builder().field("name", FieldType::string).sql("ALTER TABLE items RENAME COLUMN plovID TO id").bytes(),
         "the table items has no column plovID"},
        {"a field without its column",
         Builder().field("name", FieldType::string).fieldRow("colour", int(FieldType::string)).bytes(),
         "the table items has no column colour"},
        {"a place without its longitude",
         shop().sql("ALTER TABLE items DROP COLUMN place_lng").bytes(), "the table items has no column place_lng"},
        {"dates without their table", shop().sql("DROP TABLE datesets").bytes(), "it has no table datesets"},
        // Rows the player passes over name no column.
        {"field rows of another shape",
         Builder().field("name", FieldType::string).fieldRow(QVariant(), 1).fieldRow("x", "text").fieldRow("y", 99).bytes(),
         std::nullopt},
        {"a view named items",
         Builder().field("name", FieldType::string).sql("ALTER TABLE items RENAME TO stock")
             .sql("CREATE VIEW items AS SELECT * FROM stock").bytes(),
         "it has no table items"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fault = faultOf(c.file);
        if (!c.fault)
            EXPECT_EQ(fault, std::nullopt);
        else
            EXPECT_TRUE(fault && fault->startsWith(*c.fault)) << fault.value_or("(no fault)").toStdString();
    }
}

// SQLite's integrity check would recurse 40,000 levels and run out of stack.
TEST(CollectionFileCheckTest, AHostileDeepTreeIsRefusedWithoutRecursingThroughIt)
{
    const QByteArray hostile = hostileDeepCollection(40'000);
    ASSERT_GT(hostile.size(), 20'000'000);
    const auto fault = faultOf(hostile);
    ASSERT_TRUE(fault);
    EXPECT_EQ(*fault, "database disk image is malformed");
}

TEST(CollectionFileCheckTest, ACheckPastItsTimeLimitRefusesTheFile)
{
    const QByteArray file = manyRecords(5000).bytes();
    const auto saved = CollectionFileCheck::timeLimit();
    CollectionFileCheck::setTimeLimit(std::chrono::milliseconds(0));
    const auto fault = faultOf(file);
    CollectionFileCheck::setTimeLimit(saved);
    EXPECT_EQ(fault, "the check passed its time limit of 0 ms");
    EXPECT_EQ(faultOf(file), std::nullopt);
}
