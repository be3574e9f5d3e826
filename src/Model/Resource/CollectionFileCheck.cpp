#include "Model/Resource/CollectionFileCheck.h"

#include "Model/Collection/CollectionTypes.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <sqlite3.h>

#include <atomic>
#include <climits>
#include <functional>
#include <utility>
#include <vector>

namespace player {

namespace {

std::atomic<long long> timeLimitMs{60'000};

quint32 bigEndian(const QByteArray& bytes, int at, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | static_cast<quint8>(bytes.at(at + i));
    return value;
}

// Bytes of schema statements a collection may hold. SQLite parses, and
// keeps, the whole schema before it answers anything; a real collection's
// tables and indexes take a few kilobytes.
constexpr qint64 maxSchemaBytes = 1 << 20;
// As deep as SQLite's own cursors go.
constexpr int maxTreeDepth = 20;

quint32 pageSizeOf(const QByteArray& head)
{
    const quint32 size = bigEndian(head, 16, 2);
    return size == 1 ? 65536 : size;
}

// A cut transfer leaves fewer pages than the header counts; the pages of
// other tables are never walked, so only the header tells.
std::optional<QString> headerFault(const QByteArray& head, qint64 size)
{
    if (head.size() < 100 || !head.startsWith(QByteArray("SQLite format 3\0", 16)))
        return QStringLiteral("the file is not a database");
    const quint32 pageSize = pageSizeOf(head);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return QStringLiteral("the file is not a database");
    const quint32 pages = bigEndian(head, 28, 4);
    // The count holds only while the change counter matches its own copy.
    const bool countValid = bigEndian(head, 24, 4) == bigEndian(head, 92, 4);
    const qint64 expected = qint64(pages) * pageSize;
    if (countValid && pages > 0 && size < expected)
        return QStringLiteral("the file is cut short: %1 of %2 bytes").arg(size).arg(expected);
    return std::nullopt;
}

// Adds up the statements of the schema table straight from its pages, so that
// an oversized schema is refused before SQLite parses any of it.
std::optional<QString> schemaSizeFault(QFile& file, quint32 pageSize, qint64 size)
{
    const QString malformed = QStringLiteral("its schema table is malformed");
    const qint64 pageCount = size / pageSize;
    QSet<quint32> seen;
    std::vector<std::pair<quint32, int>> pending{{1, 0}};
    qint64 total = 0;
    while (!pending.empty()) {
        const auto [page, depth] = pending.back();
        pending.pop_back();
        if (page == 0 || page > pageCount || depth > maxTreeDepth || seen.contains(page))
            return malformed;
        seen.insert(page);
        if (!file.seek(qint64(page - 1) * pageSize))
            return malformed;
        const QByteArray data = file.read(pageSize);
        if (data.size() != qsizetype(pageSize))
            return malformed;
        const int header = page == 1 ? 100 : 0;
        const quint8 type = quint8(data.at(header));
        const bool leaf = type == 0x0D;
        if (!leaf && type != 0x05)
            return malformed;
        const quint32 cells = bigEndian(data, header + 3, 2);
        const int pointers = header + (leaf ? 8 : 12);
        if (pointers + 2 * qint64(cells) > pageSize)
            return malformed;
        if (!leaf)
            pending.emplace_back(bigEndian(data, header + 8, 4), depth + 1);
        for (quint32 i = 0; i < cells; ++i) {
            const quint32 at = bigEndian(data, pointers + 2 * int(i), 2);
            if (at + (leaf ? 1 : 4) > pageSize)
                return malformed;
            if (!leaf) {
                pending.emplace_back(bigEndian(data, int(at), 4), depth + 1);
                continue;
            }
            // The cell starts with its payload's size, a varint.
            quint64 payload = 0;
            for (int b = 0; b < 9; ++b) {
                if (at + b >= pageSize)
                    return malformed;
                const quint8 byte = quint8(data.at(int(at) + b));
                if (b == 8) {
                    payload = (payload << 8) | byte;
                    break;
                }
                payload = (payload << 7) | (byte & 0x7F);
                if (!(byte & 0x80))
                    break;
            }
            total += qint64(std::min<quint64>(payload, quint64(maxSchemaBytes) + 1));
            if (total > maxSchemaBytes)
                return QStringLiteral("its schema is larger than %1 bytes").arg(maxSchemaBytes);
        }
    }
    return std::nullopt;
}

struct Deadline {
    QDeadlineTimer timer;
    bool passed = false;
};

int checkDeadline(void* data)
{
    auto* deadline = static_cast<Deadline*>(data);
    if (!deadline->timer.hasExpired())
        return 0;
    deadline->passed = true;
    return 1;
}

class Reader {
public:
    Reader(sqlite3* database, Deadline& deadline) : database_(database), deadline_(deadline) {}

    // Steps through every row of `sql`, handing each to `row`; false, with
    // `why` set, when SQLite stops short.
    bool each(const char* sql, const std::function<void(sqlite3_stmt*)>& row = {}, const QString& argument = {})
    {
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(database_, sql, -1, &statement, nullptr);
        if (rc == SQLITE_OK && sqlite3_bind_parameter_count(statement) > 0)
            rc = sqlite3_bind_text(statement, 1, argument.toUtf8().constData(), -1, SQLITE_TRANSIENT);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
                if (row)
                    row(statement);
        }
        if (rc != SQLITE_DONE)
            why = deadline_.passed ? QStringLiteral("the check passed its time limit of %1 ms")
                                         .arg(CollectionFileCheck::timeLimit().count())
                                   : QString::fromUtf8(sqlite3_errmsg(database_));
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE;
    }

    QString why;

private:
    sqlite3* database_;
    Deadline& deadline_;
};

QString text(sqlite3_stmt* statement, int column)
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(statement, column));
}

// The words of a statement as SQLite reads them: bare words in upper case and
// punctuation, "0" for a number and "'" for a string; names in quotes and
// comments are left out.
QStringList wordsOf(const QString& sql)
{
    QStringList words;
    const auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() > 127; };
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (i < n) {
        const QChar c = sql.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            while (i < n && sql.at(i) != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype close = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = close < 0 ? n : close + 2;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && sql.at(i + 1).isDigit())) {
            // 12, 1.5e-3, .5, 0x1F: one number, whatever its signs and points.
            const bool hex = c == u'0' && i + 1 < n && (sql.at(i + 1) == u'x' || sql.at(i + 1) == u'X');
            i += hex ? 2 : 0;
            while (i < n) {
                const QChar d = sql.at(i);
                if (d.isLetterOrNumber() || d == u'.' || d == u'_')
                    ++i;
                else if (!hex && (d == u'+' || d == u'-') && (sql.at(i - 1) == u'e' || sql.at(i - 1) == u'E'))
                    ++i;
                else
                    break;
            }
            words << QStringLiteral("0");
        } else if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar closing = c == u'[' ? QChar(u']') : c;
            if (c == u'\'')
                words << QStringLiteral("'");
            ++i;
            while (i < n) {
                if (sql.at(i) == closing) {
                    // A doubled quote stands for itself.
                    if (closing != u']' && i + 1 < n && sql.at(i + 1) == closing) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            ++i;
        } else if (isWordChar(c)) {
            const qsizetype from = i;
            while (i < n && isWordChar(sql.at(i)))
                ++i;
            words << sql.mid(from, i - from).toUpper();
        } else {
            words << QString(c);
            ++i;
        }
    }
    return words;
}

// A default in parentheses is still a constant when all it holds is one
// literal, perhaps signed: "DEFAULT (0)", "DEFAULT ((-1.5))", "DEFAULT ('x')".
// `open` is the first parenthesis.
bool isParenthesisedConstant(const QStringList& words, qsizetype open)
{
    static const QStringList literals = {QStringLiteral("0"), QStringLiteral("'"), QStringLiteral("NULL"),
                                         QStringLiteral("TRUE"), QStringLiteral("FALSE"), QStringLiteral("CURRENT_TIME"),
                                         QStringLiteral("CURRENT_DATE"), QStringLiteral("CURRENT_TIMESTAMP")};
    qsizetype i = open;
    int depth = 0;
    while (words.value(i) == u"(") {
        ++depth;
        ++i;
    }
    if (words.value(i) == u"-" || words.value(i) == u"+")
        ++i;
    // A blob, x'00', is a word and a string.
    if (words.value(i) == u"X" && words.value(i + 1) == u"'")
        i += 2;
    else if (literals.contains(words.value(i)))
        ++i;
    else
        return false;
    for (; depth > 0; --depth, ++i)
        if (words.value(i) != u")")
            return false;
    return true;
}

// Whether a schema statement makes only what the player may read and write
// without running anything the file brings: a table without CHECK
// constraints or computed defaults, or an index.
std::optional<QString> statementFault(const QString& name, const QString& sql)
{
    const QStringList words = wordsOf(sql);
    qsizetype k = 1;
    if (words.value(0) != u"CREATE")
        return QStringLiteral("its schema holds something other than tables and indexes (") + name + u')';
    if (words.value(k) == u"TEMP" || words.value(k) == u"TEMPORARY")
        ++k;
    const QString kind = words.value(k);
    if (kind == u"UNIQUE" && words.value(k + 1) == u"INDEX")
        return std::nullopt;
    if (kind == u"INDEX")
        return std::nullopt;
    if (kind == u"TRIGGER")
        return QStringLiteral("it holds a trigger (") + name + u')';
    if (kind == u"VIEW")
        return QStringLiteral("it holds a view (") + name + u')';
    if (kind == u"VIRTUAL")
        return QStringLiteral("it holds a virtual table (") + name + u')';
    if (kind != u"TABLE")
        return QStringLiteral("its schema holds something other than tables and indexes (") + name + u')';
    for (qsizetype i = k; i < words.size(); ++i) {
        if (words.at(i) == u"CHECK")
            return QStringLiteral("the table ") + name + QStringLiteral(" has a CHECK constraint");
        if (words.at(i) == u"DEFAULT" && words.value(i + 1) == u"(" && !isParenthesisedConstant(words, i + 1))
            return QStringLiteral("the table ") + name + QStringLiteral(" has a default made by an expression");
    }
    return std::nullopt;
}

bool isBuiltInCollation(const QString& name)
{
    return name.isEmpty() || name.compare(u"BINARY", Qt::CaseInsensitive) == 0
        || name.compare(u"NOCASE", Qt::CaseInsensitive) == 0 || name.compare(u"RTRIM", Qt::CaseInsensitive) == 0;
}

struct Table {
    QString name;
    bool withoutRowid = false;
};

std::optional<QString> contentFault(sqlite3* database, qint64 size)
{
    // Nothing the file names may run beyond plain reads, and no value may
    // claim more memory than the file that holds it.
    sqlite3_db_config(database, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(database, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_limit(database, SQLITE_LIMIT_LENGTH, static_cast<int>(std::min<qint64>(std::max<qint64>(size, 1), INT_MAX)));
    sqlite3_limit(database, SQLITE_LIMIT_SQL_LENGTH, int(maxSchemaBytes));
    Deadline deadline{QDeadlineTimer(CollectionFileCheck::timeLimit())};
    sqlite3_progress_handler(database, 1000, checkDeadline, &deadline);
    Reader reader(database, deadline);
    // The header may suggest any page cache.
    if (!reader.each("PRAGMA cache_size = -2048"))
        return reader.why;

    // Whatever the file's schema makes SQLite run would run on the main
    // thread, where the lists read and the shop writes: only plain tables and
    // indexes are taken.
    std::optional<QString> fault;
    if (!reader.each("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL", [&](sqlite3_stmt* row) {
            if (!fault)
                fault = statementFault(text(row, 0), text(row, 1));
        }))
        return reader.why;
    if (fault)
        return fault;
    // By SQLite's own reading too, whatever the statements' words.
    QHash<QString, Table> tables; // by lower-case name
    if (!reader.each("SELECT name, type, wr FROM pragma_table_list WHERE schema = 'main'", [&](sqlite3_stmt* row) {
            const QString name = text(row, 0);
            const QString type = text(row, 1);
            if (type == u"view" || type == u"virtual") {
                if (!fault)
                    fault = QStringLiteral("it holds a ") + (type == u"view" ? QStringLiteral("view") : QStringLiteral("virtual table"))
                        + QStringLiteral(" (") + name + u')';
                return;
            }
            if (!name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
                tables.insert(name.toLower(), {name, sqlite3_column_int(row, 2) != 0});
        }))
        return reader.why;
    if (fault)
        return fault;

    QHash<QString, QStringList> indexes; // by the table's lower-case name
    for (const Table& table : std::as_const(tables)) {
        const QByteArray tableName = table.name.toUtf8();
        if (!reader.each("SELECT name, hidden FROM pragma_table_xinfo(?)",
                         [&](sqlite3_stmt* row) {
                             const int hidden = sqlite3_column_int(row, 1);
                             if (!fault && (hidden == 2 || hidden == 3))
                                 fault = QStringLiteral("the table ") + table.name + QStringLiteral(" has a generated column ")
                                     + text(row, 0);
                             const char* collation = nullptr;
                             if (!fault
                                 && sqlite3_table_column_metadata(database, "main", tableName.constData(),
                                                                  text(row, 0).toUtf8().constData(), nullptr, &collation,
                                                                  nullptr, nullptr, nullptr)
                                     == SQLITE_OK
                                 && !isBuiltInCollation(QString::fromUtf8(collation)))
                                 fault = QStringLiteral("the column ") + text(row, 0) + QStringLiteral(" of the table ")
                                     + table.name + QStringLiteral(" sorts by an unknown collation ")
                                     + QString::fromUtf8(collation);
                         },
                         table.name))
            return reader.why;
        if (fault)
            return fault;
        if (!reader.each("SELECT name, origin, partial FROM pragma_index_list(?)", [&](sqlite3_stmt* row) {
                const QString index = text(row, 0);
                if (!fault && sqlite3_column_int(row, 2) != 0)
                    fault = QStringLiteral("the index ") + index + QStringLiteral(" is partial");
                // That of a table without row ids is the table itself.
                if (!(table.withoutRowid && text(row, 1) == u"pk"))
                    indexes[table.name.toLower()] << index;
            }, table.name))
            return reader.why;
        if (fault)
            return fault;
        for (const QString& index : indexes.value(table.name.toLower())) {
            if (!reader.each("SELECT cid, coll, key FROM pragma_index_xinfo(?)", [&](sqlite3_stmt* row) {
                    if (sqlite3_column_int(row, 2) == 0 || fault)
                        return;
                    if (sqlite3_column_int(row, 0) == -2)
                        fault = QStringLiteral("the index ") + index + QStringLiteral(" is on an expression");
                    else if (!isBuiltInCollation(text(row, 1)))
                        fault = QStringLiteral("the index ") + index + QStringLiteral(" sorts by an unknown collation ")
                            + text(row, 1);
                }, index))
                return reader.why;
            if (fault)
                return fault;
        }
    }

    for (const char* table : {"items", "fields"})
        if (!tables.contains(QLatin1String(table)))
            return QStringLiteral("it has no table ") + QLatin1String(table);

    QSet<QString> columns;
    if (!reader.each("PRAGMA table_info(items)",
                     [&](sqlite3_stmt* row) { columns.insert(text(row, 1).toLower()); }))
        return reader.why;
    QStringList needed{QStringLiteral("plovID")};
    bool datesets = false;
    // Rows that name no field of a known type are passed over, as they are when read.
    if (!reader.each("SELECT name, type FROM fields", [&](sqlite3_stmt* row) {
            if (sqlite3_column_type(row, 0) != SQLITE_TEXT || sqlite3_column_type(row, 1) != SQLITE_INTEGER)
                return;
            const auto type = fieldTypeFromRaw(sqlite3_column_int64(row, 1));
            if (!type)
                return;
            const QString name = text(row, 0);
            if (*type == FieldType::location) {
                needed << name + QStringLiteral("_lat") << name + QStringLiteral("_lng");
                return;
            }
            needed << name;
            datesets = datesets || *type == FieldType::dateset;
        }))
        return reader.why;
    for (const auto& column : needed)
        if (!columns.contains(column.toLower()))
            return QStringLiteral("the table items has no column ") + column;
    if (datesets && !tables.contains(QStringLiteral("datesets")))
        return QStringLiteral("it has no table datesets");

    // Every record, every value, and every index the lists may go through:
    // an index that SQLite can't walk, or that counts other rows than its
    // table, fails the lists for good once it is in place.
    for (const char* read : {"items", "fields", "datesets", "locationtable"}) {
        const auto table = tables.constFind(QLatin1String(read));
        if (table == tables.constEnd())
            continue;
        const QByteArray from = "SELECT * FROM " + quotedIdentifier(table->name).toUtf8();
        qint64 rows = 0;
        if (!reader.each(from.constData(), [&](sqlite3_stmt*) { ++rows; }))
            return reader.why;
        for (const QString& index : indexes.value(QLatin1String(read))) {
            qint64 entries = 0;
            const QByteArray through = from + " INDEXED BY " + quotedIdentifier(index).toUtf8();
            if (!reader.each(through.constData(), [&](sqlite3_stmt*) { ++entries; }))
                return reader.why;
            if (entries != rows)
                return QStringLiteral("the index %1 holds %2 rows of the %3 in its table").arg(index).arg(entries).arg(rows);
        }
    }
    return std::nullopt;
}

} // namespace

std::chrono::milliseconds CollectionFileCheck::timeLimit()
{
    return std::chrono::milliseconds(timeLimitMs.load());
}

void CollectionFileCheck::setTimeLimit(std::chrono::milliseconds limit)
{
    timeLimitMs.store(limit.count());
}

std::optional<QString> CollectionFileCheck::faultOf(const QString& path)
{
    // SQLite takes an empty file for a database without tables.
    const qint64 size = QFileInfo(path).size();
    if (size == 0)
        return QStringLiteral("the file is empty");
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("the file can't be read: ") + file.errorString();
        const QByteArray head = file.read(100);
        if (auto fault = headerFault(head, size))
            return fault;
        if (auto fault = schemaSizeFault(file, pageSizeOf(head), size))
            return fault;
    }
    // Immutable: the check leaves neither log files nor changes behind,
    // whatever the file's journal mode.
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
    sqlite3* database = nullptr;
    std::optional<QString> fault;
    if (sqlite3_open_v2(uri.constData(), &database, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK)
        fault = contentFault(database, size);
    else
        fault = database ? QString::fromUtf8(sqlite3_errmsg(database)) : QStringLiteral("out of memory");
    sqlite3_close(database);
    return fault;
}

} // namespace player
