/*
 * Builds SQLite collection databases for tests. The builder gathers field declarations, records,
 * date rows and raw statements, and write turns them into items, fields and datesets tables in one
 * transaction. bytes returns that file's contents, and the two hostile functions rewrite a
 * small-page copy so that a table or index tree becomes a chain of interior pages the given depth
 * deep.
 */
#include "support/CollectionDatabaseBuilder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace testsupport {

namespace {

void bindVariant(SQLite::Statement& statement, int index, const QVariant& value)
{
    // An invalid or null value binds SQL NULL; this also covers a record that lacks a column.
    if (!value.isValid() || value.isNull()) {
        statement.bind(index);
        return;
    }
    // Integers and booleans are bound as 64-bit integers, floats as doubles, byte arrays as blobs,
    // and anything else as its string form.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Bool: statement.bind(index, int64_t(value.toLongLong())); break;
    case QMetaType::Double:
    case QMetaType::Float: statement.bind(index, value.toDouble()); break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        statement.bind(index, bytes.constData(), int(bytes.size()));
        break;
    }
    default: statement.bind(index, value.toString().toStdString()); break;
    }
}

QString quoted(const QString& name)
{
    return player::quotedIdentifier(name);
}

} // namespace

CollectionDatabaseBuilder& CollectionDatabaseBuilder::field(const QString& name, player::FieldType type)
{
    fields_.push_back({name, type});
    return *this;
}

CollectionDatabaseBuilder& CollectionDatabaseBuilder::fieldRow(const QVariant& name, const QVariant& type)
{
    extraFieldRows_.emplace_back(name, type);
    return *this;
}

CollectionDatabaseBuilder& CollectionDatabaseBuilder::record(qint64 plovID, const QVariantMap& values)
{
    records_.emplace_back(plovID, values);
    return *this;
}

CollectionDatabaseBuilder& CollectionDatabaseBuilder::dates(qint64 plovID, const QList<qint64>& unixSeconds)
{
    for (qint64 date : unixSeconds)
        dates_.emplace_back(plovID, date);
    return *this;
}

CollectionDatabaseBuilder& CollectionDatabaseBuilder::withoutFieldsTable()
{
    fieldsTable_ = false;
    return *this;
}

CollectionDatabaseBuilder& CollectionDatabaseBuilder::sql(const QString& statement)
{
    statements_ << statement;
    return *this;
}

QStringList CollectionDatabaseBuilder::columns() const
{
    QStringList out;
    for (const auto& f : fields_) {
        // A location field becomes two columns, name_lat and name_lng.
        if (f.type == player::FieldType::location)
            out << f.name + QStringLiteral("_lat") << f.name + QStringLiteral("_lng");
        else
            out << f.name;
    }
    return out;
}

QByteArray CollectionDatabaseBuilder::bytes() const
{
    // The temporary folder and its file are removed on return; an empty result means some step
    // failed.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("built.db"));
    QFile file(path);
    if (!folder.isValid() || !write(path) || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool CollectionDatabaseBuilder::write(const QString& path) const
{
    // Removing the file first keeps an older database at the path from mixing into the new one.
    QFile::remove(path);
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Everything below runs in one transaction, so a failure commits nothing, and any SQLite
        // exception becomes false.
        SQLite::Transaction transaction(db);
        const QStringList cols = columns();
        QString create = QStringLiteral("CREATE TABLE items (plovID INTEGER");
        for (const auto& c : cols)
            create += QStringLiteral(", ") + quoted(c);
        db.exec((create + u')').toStdString());
        if (fieldsTable_) {
            db.exec("CREATE TABLE fields (name TEXT, type INTEGER)");
            SQLite::Statement insert(db, "INSERT INTO fields (name, type) VALUES (?, ?)");
            for (const auto& f : fields_) {
                insert.bind(1, f.name.toStdString());
                insert.bind(2, int(f.type));
                insert.exec();
                insert.reset();
            }
            // Extra rows are bound as given rather than typed, so a test can put NULL or text
            // where a name or type is expected.
            for (const auto& [name, type] : extraFieldRows_) {
                bindVariant(insert, 1, name);
                bindVariant(insert, 2, type);
                insert.exec();
                insert.reset();
            }
        }
        db.exec("CREATE TABLE datesets (plovID INTEGER, date INTEGER)");
        {
            QString sql = QStringLiteral("INSERT INTO items (plovID");
            QString marks = QStringLiteral("?");
            for (const auto& c : cols) {
                sql += QStringLiteral(", ") + quoted(c);
                marks += QStringLiteral(", ?");
            }
            SQLite::Statement insert(db, (sql + QStringLiteral(") VALUES (") + marks + u')').toStdString());
            for (const auto& [key, values] : records_) {
                insert.bind(1, int64_t(key));
                // Values are looked up under the names from columns(), so a location record must
                // supply _lat and _lng keys; a missing key binds NULL.
                for (int i = 0; i < cols.size(); ++i)
                    bindVariant(insert, i + 2, values.value(cols.at(i)));
                insert.exec();
                insert.reset();
            }
        }
        {
            SQLite::Statement insert(db, "INSERT INTO datesets (plovID, date) VALUES (?, ?)");
            for (const auto& [key, date] : dates_) {
                insert.bind(1, int64_t(key));
                insert.bind(2, int64_t(date));
                insert.exec();
                insert.reset();
            }
        }
        // Raw statements run last, after every insert, and still inside the transaction.
        for (const auto& statement : statements_)
            db.exec(statement.toStdString());
        transaction.commit();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

namespace {

// The builder's database in pages of 512 bytes, and where `object`'s tree
// starts; nothing when it cannot be written.
QByteArray inSmallPages(const CollectionDatabaseBuilder& builder, const char* object, int& root)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("small.db");
    if (!builder.write(path))
        return {};
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        // page_size alone does not change an existing database; the VACUUM that follows rebuilds
        // it at 512 bytes a page.
        db.exec("PRAGMA page_size = 512; VACUUM;");
        SQLite::Statement rootOf(db, "SELECT rootpage FROM sqlite_master WHERE name = ?");
        rootOf.bind(1, object);
        // A missing object gives root 0, and the function then returns an empty array.
        root = rootOf.executeStep() ? rootOf.getColumn(0).getInt() : 0;
    }
    QFile in(path);
    return root > 0 && in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

} // namespace

QByteArray hostileDeepCollection(int depth)
{
    CollectionDatabaseBuilder labelled;
    labelled.field(QStringLiteral("name"), player::FieldType::string).record(1, {{QStringLiteral("name"), "deep"}});
    int root = 0;
    QByteArray file = inSmallPages(labelled, "items", root);
    if (file.isEmpty())
        return {};
    const int page = 512;
    const quint32 pages = quint32(file.size() / page);
    // Pages are numbered from 1. With 3 pages and the items root on page 2, leaf is 4: the old
    // root content moves to page 4. The root then points right to 5, level 1 on page 5 points
    // right to 6, and the last level, page 4 + depth, points right back to 4.
    const quint32 leaf = pages + 1; // the root's records, moved
    file += file.mid((root - 1) * page, page);
    const auto interior = [&](quint32 left, quint32 right) {
        QByteArray p(page, '\0');
        p[0] = 0x05; // interior page of a table
        qToBigEndian<quint16>(1, p.data() + 3); // one cell
        // The one cell fills the last five bytes: a four-byte left child, then a one-byte key.
        // Offset 8 holds the right child, and offset 12, just past the header, holds the cell's
        // pointer.
        qToBigEndian<quint16>(page - 5, p.data() + 5);
        qToBigEndian<quint32>(right, p.data() + 8);
        qToBigEndian<quint16>(page - 5, p.data() + 12);
        qToBigEndian<quint32>(left, p.data() + page - 5);
        p[page - 1] = 0x01; // the cell's key
        return p;
    };
    // The right child leads down: the check goes there first, before it
    // finds anything wrong on the page.
    file.replace((root - 1) * page, page, interior(leaf, leaf + 1));
    for (int level = 1; level <= depth; ++level)
        file += interior(leaf, level == depth ? leaf : leaf + 1 + level);
    // Writes the new total of pages, file size over 512, into the header so the appended pages
    // count as part of the database.
    qToBigEndian<quint32>(quint32(file.size() / page), file.data() + 28);
    return file;
}

QByteArray hostileDeepIndex(int depth)
{
    CollectionDatabaseBuilder labelled;
    labelled.field(QStringLiteral("name"), player::FieldType::string)
        .record(1, {{QStringLiteral("name"), "deep"}})
        .sql("CREATE INDEX byName ON items (name)");
    int root = 0;
    QByteArray file = inSmallPages(labelled, "byName", root);
    if (file.isEmpty())
        return {};
    const int page = 512;
    const quint32 pages = quint32(file.size() / page);
    const quint32 leaf = pages + 1; // the root's entries, moved
    file += file.mid((root - 1) * page, page);
    // The key ("deep", row 1) as an index record.
    const QByteArray key("\x03\x15\x01" "deep" "\x01", 8);
    const auto interior = [&](quint32 left) {
        QByteArray p(page, '\0');
        p[0] = 0x02; // interior page of an index
        // The cell is laid from the end: a four-byte left child, one size byte and the eight-byte
        // key, so cell = 512 - 4 - 1 - 8 = 499.
        const int cell = page - 4 - 1 - int(key.size());
        qToBigEndian<quint16>(1, p.data() + 3); // one cell
        qToBigEndian<quint16>(quint16(cell), p.data() + 5);
        // Every page's right child is the moved leaf. The chain runs through the left children
        // instead: each points to the next level, and the last one points to the leaf.
        qToBigEndian<quint32>(leaf, p.data() + 8);
        qToBigEndian<quint16>(quint16(cell), p.data() + 12);
        qToBigEndian<quint32>(left, p.data() + cell);
        p[cell + 4] = char(key.size());
        p.replace(cell + 5, key.size(), key);
        return p;
    };
    // The left child leads down: a cursor goes there first.
    file.replace((root - 1) * page, page, interior(leaf + 1));
    for (int level = 1; level <= depth; ++level)
        file += interior(level == depth ? leaf : leaf + 1 + level);
    qToBigEndian<quint32>(quint32(file.size() / page), file.data() + 28);
    return file;
}

} // namespace testsupport
