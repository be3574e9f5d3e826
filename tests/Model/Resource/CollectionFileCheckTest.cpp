#include "Model/Resource/CollectionFileCheck.h"

#include "support/CollectionFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <functional>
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

// The file as it stands once `edit` has run on a copy of it at `path`;
// nothing when the edit failed.
QByteArray afterEdit(const QByteArray& file, const std::function<void(const std::string& path)>& edit)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("f.db");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        return {};
    out.close();
    try {
        edit(path.toStdString());
    } catch (const std::exception&) {
        return {};
    }
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// One leaf page of the table `items`, past the root, zeroed: the records on it are gone.
QByteArray withALostPage(QByteArray file)
{
    const quint32 page = pageSizeOf(file);
    int root = 0;
    if (afterEdit(file, [&](const std::string& path) {
            root = SQLite::Database(path).execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 'items'").getInt();
        }).isEmpty())
        return {};
    // The root of a table over many pages is an interior page; its first child is a leaf.
    const char* rootPage = file.constData() + (root - 1) * page;
    const quint32 child = qFromBigEndian<quint32>(file.constData() + (root - 1) * page
                                                  + qFromBigEndian<quint16>(rootPage + 12));
    file.replace(int((child - 1) * page), int(page), QByteArray(int(page), '\0'));
    return file;
}

// Edits the schema as SQLite itself would refuse to: `edit` runs with the
// schema writable, and the file is opened anew after it.
QByteArray withSchemaEdit(const QByteArray& file, const char* edit, const char* after = nullptr)
{
    return afterEdit(file, [&](const std::string& path) {
        {
            SQLite::Database db(path, SQLite::OPEN_READWRITE);
            db.exec("PRAGMA writable_schema = ON");
            db.exec(edit);
        }
        if (after)
            SQLite::Database(path, SQLite::OPEN_READWRITE).exec(after);
    });
}

// Four records and an index on their names whose entries no longer match
// the table: record 2 went while the index was out of the schema.
QByteArray withAStaleIndex()
{
    Builder db;
    db.field("name", FieldType::string);
    for (int i = 1; i <= 4; ++i)
        db.record(i, {{"name", QStringLiteral("Product %1").arg(i)}});
    const QByteArray indexed = db.sql("CREATE INDEX byName ON items (name)").bytes();
    return afterEdit(indexed, [](const std::string& path) {
        std::string sql;
        int root = 0;
        {
            SQLite::Database db(path, SQLite::OPEN_READWRITE);
            root = db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 'byName'").getInt();
            sql = db.execAndGet("SELECT sql FROM sqlite_master WHERE name = 'byName'").getString();
            db.exec("PRAGMA writable_schema = ON; DELETE FROM sqlite_master WHERE name = 'byName'");
        }
        SQLite::Database(path, SQLite::OPEN_READWRITE).exec("DELETE FROM items WHERE plovID = 2");
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        db.exec("PRAGMA writable_schema = ON");
        SQLite::Statement insert(db, "INSERT INTO sqlite_master VALUES ('index', 'byName', 'items', ?, ?)");
        insert.bind(1, root);
        insert.bind(2, sql);
        insert.exec();
    });
}

// What a fault reads as, for messages.
std::string said(const std::optional<QString>& fault)
{
    return fault ? fault->toStdString() : "(taken)";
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
         "it holds a view (items)"},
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

// Nothing the file brings may run when the player reads or writes it: each
// kind of schema object that makes SQLite evaluate something of the file's is
// refused, with its name, before any record is read (a generated column of
// 0.1 s a row kept the start waiting for minutes). Plain tables and indexes,
// as the service makes them, are taken.
TEST(CollectionFileCheckTest, OnlyPlainTablesAndIndexesAreTaken)
{
    const auto named = [](const char* sql) { return Builder().field("name", FieldType::string)
                                                 .record(1, {{"name", "a"}}).record(2, {{"name", "b"}}).sql(sql).bytes(); };
    const struct {
        const char* name;
        QByteArray file;
        std::optional<QString> fault;
    } cases[] = {
        {"indexes on every table, unique ones and a table without row ids",
         shop().sql("CREATE INDEX byName ON items (name COLLATE NOCASE DESC, price)")
             .sql("CREATE UNIQUE INDEX byKey ON items (plovID)").sql("CREATE INDEX byField ON fields (name)")
             .sql("CREATE INDEX byRecord ON datesets (plovID, date)")
             .sql("CREATE TABLE notes (id TEXT PRIMARY KEY, body TEXT DEFAULT 'none' CONSTRAINT c UNIQUE) WITHOUT ROWID")
             .sql("CREATE TABLE \"check\" ([default] DEFAULT -1, `trigger` DEFAULT CURRENT_TIMESTAMP) -- CHECK (1)")
             .sql("CREATE INDEX \"view (x)\" ON notes (body)")
             .sql("CREATE TABLE defaults (a DEFAULT (0), b DEFAULT ((-1.5)), c DEFAULT ('(x)'), d DEFAULT (NULL), "
                  "e DEFAULT (x'00'))")
             .bytes(),
         std::nullopt},
        {"a virtual generated column",
         named("ALTER TABLE items ADD COLUMN slow AS (instr(hex(zeroblob(4000000)), 'x'))"),
         "the table items has a generated column slow"},
        {"a stored generated column",
         named("CREATE TABLE sums (a, b GENERATED ALWAYS AS (a * 2) STORED)"),
         "the table sums has a generated column b"},
        {"a trigger that never ends",
         named("CREATE TRIGGER forever AFTER UPDATE ON items BEGIN UPDATE items SET name = (WITH RECURSIVE c(x) AS "
               "(SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c) WHERE plovID = old.plovID; END"),
         "it holds a trigger (forever)"},
        {"a view", named("CREATE VIEW cheap AS SELECT * FROM items"), "it holds a view (cheap)"},
        {"a virtual table", named("CREATE VIRTUAL TABLE places USING rtree(id, x0, x1)"),
         "it holds a virtual table (places)"},
        {"a CHECK constraint", named("CREATE TABLE LocationTable (id INTEGER PRIMARY KEY, lon REAL CHECK (lon < 1e9), lat REAL)"),
         "the table LocationTable has a CHECK constraint"},
        {"a default computed on insert",
         named("CREATE TABLE LocationTable (id INTEGER PRIMARY KEY, lon REAL, lat REAL, "
               "note DEFAULT (hex(zeroblob(100000))))"),
         "the table LocationTable has a default made by an expression"},
        {"a default of constants joined by an operator", named("CREATE TABLE sums (a DEFAULT (1 + 2))"),
         "the table sums has a default made by an expression"},
        {"an index on an expression", named("CREATE INDEX byLength ON items (length(name))"),
         "the index byLength is on an expression"},
        {"a partial index", named("CREATE INDEX some ON items (name) WHERE name > 'a'"), "the index some is partial"},
        {"a collation the player lacks",
         withSchemaEdit(named("CREATE TABLE notes (body TEXT)"),
                        "UPDATE sqlite_master SET sql = 'CREATE TABLE notes (body TEXT COLLATE fancy)' WHERE name = 'notes'"),
         "the column body of the table notes sorts by an unknown collation fancy"},
        {"a trigger stored as a table",
         withSchemaEdit(named("CREATE TABLE log (x)"),
                        "UPDATE sqlite_master SET sql = 'CREATE TRIGGER log AFTER UPDATE ON items BEGIN SELECT 1; END', "
                        "rootpage = 0 WHERE name = 'log'"),
         "malformed database schema (log)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.isEmpty());
        EXPECT_EQ(said(faultOf(c.file)), said(c.fault));
    }
}

// Every index of the tables the lists read is walked through to its rows; one
// that SQLite can't walk, or that names other rows than its table holds, would
// fail the lists for good with "database disk image is malformed".
TEST(CollectionFileCheckTest, IndexesOfTheListsTablesAreReadThrough)
{
    const QByteArray deep = hostileDeepIndex(40'000);
    ASSERT_GT(deep.size(), 20'000'000);
    EXPECT_EQ(said(faultOf(deep)), "database disk image is malformed");
    EXPECT_EQ(said(faultOf(hostileDeepIndex(3))), "the index byName holds 9 rows of the 1 in its table");
    const QByteArray stale = withAStaleIndex();
    ASSERT_FALSE(stale.isEmpty());
    EXPECT_EQ(said(faultOf(stale)), "database disk image is malformed");
}

// SQLite parses and keeps the whole schema before it answers anything; its
// size is read off the file's pages first.
TEST(CollectionFileCheckTest, AnOversizedSchemaIsRefusedBeforeItIsParsed)
{
    Builder manyTables;
    manyTables.field("name", FieldType::string);
    for (int i = 0; i < 300; ++i)
        manyTables.sql(QStringLiteral("CREATE TABLE t%1 (%2)").arg(i).arg(QString(4000, u'c')));
    Builder oneStatement;
    oneStatement.field("name", FieldType::string)
        .sql(QStringLiteral("CREATE TABLE big (a DEFAULT '%1')").arg(QString(1100000, u'x')));
    Builder justUnder;
    justUnder.field("name", FieldType::string).sql(QStringLiteral("CREATE TABLE big (a DEFAULT '%1')").arg(QString(1000000, u'x')));
    EXPECT_EQ(said(faultOf(manyTables.bytes())), "its schema is larger than 1048576 bytes");
    EXPECT_EQ(said(faultOf(oneStatement.bytes())), "its schema is larger than 1048576 bytes");
    EXPECT_EQ(said(faultOf(justUnder.bytes())), "(taken)");
    // A schema table over a few pages, whose pages lead in a loop.
    Builder fewTables;
    fewTables.field("name", FieldType::string);
    for (int i = 0; i < 20; ++i)
        fewTables.sql(QStringLiteral("CREATE TABLE t%1 (%2)").arg(i).arg(QString(400, u'c')));
    ASSERT_EQ(said(faultOf(fewTables.bytes())), "(taken)");
    QByteArray looped = fewTables.bytes();
    ASSERT_EQ(quint8(looped.at(100)), 0x05);
    qToBigEndian<quint32>(1, looped.data() + 108);
    EXPECT_EQ(said(faultOf(looped)), "its schema table is malformed");
}
