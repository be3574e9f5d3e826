#include "Model/Resource/CollectionFileCheck.h"

#include "Model/Collection/CollectionTypes.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <sqlite3.h>

#include <atomic>
#include <climits>
#include <functional>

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

// A cut transfer leaves fewer pages than the header counts; the pages of
// other tables are never walked, so only the header tells.
std::optional<QString> headerFault(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the file can't be read: ") + file.errorString();
    const QByteArray head = file.read(100);
    if (head.size() < 100 || !head.startsWith(QByteArray("SQLite format 3\0", 16)))
        return QStringLiteral("the file is not a database");
    quint32 pageSize = bigEndian(head, 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    const quint32 pages = bigEndian(head, 28, 4);
    // The count holds only while the change counter matches its own copy.
    const bool countValid = bigEndian(head, 24, 4) == bigEndian(head, 92, 4);
    const qint64 expected = qint64(pages) * pageSize;
    if (countValid && pages > 0 && size < expected)
        return QStringLiteral("the file is cut short: %1 of %2 bytes").arg(size).arg(expected);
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
    bool each(const char* sql, const std::function<void(sqlite3_stmt*)>& row = {})
    {
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(database_, sql, -1, &statement, nullptr);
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

std::optional<QString> contentFault(sqlite3* database, qint64 size)
{
    // Nothing the file names may run beyond plain reads, and no value may
    // claim more memory than the file that holds it.
    sqlite3_db_config(database, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(database, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_limit(database, SQLITE_LIMIT_LENGTH, static_cast<int>(std::min<qint64>(std::max<qint64>(size, 1), INT_MAX)));
    Deadline deadline{QDeadlineTimer(CollectionFileCheck::timeLimit())};
    sqlite3_progress_handler(database, 1000, checkDeadline, &deadline);
    Reader reader(database, deadline);
    // The header may suggest any page cache.
    if (!reader.each("PRAGMA cache_size = -2048"))
        return reader.why;

    QSet<QString> tables;
    if (!reader.each("SELECT name FROM sqlite_master WHERE type = 'table'",
                     [&](sqlite3_stmt* row) { tables.insert(text(row, 0).toLower()); }))
        return reader.why;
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

    // Every record, every value: what the lists will read.
    if (!reader.each("SELECT * FROM items"))
        return reader.why;
    if (tables.contains(QStringLiteral("datesets")) && !reader.each("SELECT * FROM datesets"))
        return reader.why;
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
    if (auto fault = headerFault(path, size))
        return fault;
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
