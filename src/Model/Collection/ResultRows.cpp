/*
 * Keeps a query result as a list of blocks, each holding its rows' cells one after another plus
 * one byte buffer for their text and blob data. readRow copies a statement's current row into a
 * block being filled, append stores a finished block together with the number of its first row,
 * and at finds a cell through those first-row numbers. The file also binds query parameters and
 * sets up each collection connection.
 */
#include "Model/Collection/ResultRows.h"

#include "Model/Collection/FoldedText.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace player {

void ResultRows::append(Block block)
{
    // Skipping empty blocks keeps every stored block non-empty, so each firstRow names a row that
    // its block really holds.
    if (block.rows == 0)
        return;
    // Taken before the move on the next line, which leaves `block` emptied.
    const int rows = block.rows;
    // firstRow is the row count before this block: blocks of 4 and then 8 rows get firstRow 0 and
    // 4, and count_ ends at 12.
    blocks_.push_back({count_, std::move(block)});
    count_ += rows;
}

ResultRows::Cell ResultRows::at(int row, int column) const
{
    // Blocks are few (they double in size as a result grows): a binary search is plenty.
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), row,
                               [](int r, const Stored& stored) { return r < stored.firstRow; });
    // upper_bound finds the first block that starts after `row`, so the block before it holds the
    // row. With firstRow 0 and 4, row 5 gives the end, and one step back is the block starting at
    // 4. A row outside the result would step before the first block.
    const Stored& stored = *(it - 1);
    // Cells are stored row after row: with 3 columns, local row 1 and column 2 give index 1*3+2 =
    // 5. The arithmetic is done in size_t.
    const size_t index = size_t(row - stored.firstRow) * size_t(columns_) + size_t(column);
    // The pointers refer into blocks_. An append can move the stored blocks, so keep a Cell no
    // longer than the next append.
    return {&stored.block.cells[index], &stored.block.bytes};
}

bool ResultRows::readRow(sqlite3_stmt* statement, int columns, Block& into, QString* error)
{
    // Each column adds exactly one cell, whatever its type, so a row always spans `columns` cells.
    for (int c = 0; c < columns; ++c) {
        CachedCell& cell = into.cells.emplace_back();
        const int type = sqlite3_column_type(statement, c);
        switch (type) {
        case SQLITE_INTEGER:
            cell.kind = CachedCell::Kind::integer;
            cell.integer = sqlite3_column_int64(statement, c);
            break;
        case SQLITE_FLOAT:
            cell.kind = CachedCell::Kind::real;
            cell.real = sqlite3_column_double(statement, c);
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const bool text = type == SQLITE_TEXT;
            // The data pointer is fetched before sqlite3_column_bytes, which is the order SQLite
            // needs for the length to match that pointer.
            const char* data = text ? reinterpret_cast<const char*>(sqlite3_column_text(statement, c))
                                    : static_cast<const char*>(sqlite3_column_blob(statement, c));
            const int length = sqlite3_column_bytes(statement, c);
            // The sum is computed in 64 bits so it can't wrap. It keeps a block's byte buffer
            // within quint32, and the function returns before the row is counted.
            if (quint64(into.bytes.size()) + quint64(length) > std::numeric_limits<quint32>::max()) {
                *error = QStringLiteral("the result is too large to keep in memory");
                return false;
            }
            cell.kind = text ? CachedCell::Kind::text : CachedCell::Kind::blob;
            // The offset is the buffer's size before the append, which is where this cell's bytes
            // will start.
            cell.offset = quint64(into.bytes.size());
            cell.length = quint32(length);
            into.bytes.append(data, length);
            break;
        }
        // Other types, such as NULL, leave the cell as it was constructed.
        default: break;
        }
    }
    // The row is counted only after every column has been read.
    ++into.rows;
    return true;
}

// SQLite numbers its parameters from 1. Binding stops at the first failure and returns that code.
int bindSqlParameters(sqlite3_stmt* statement, const std::vector<SqlParameter>& parameters)
{
    int index = 1;
    for (const auto& parameter : parameters) {
        int rc = SQLITE_OK;
        if (const auto* whole = std::get_if<qint64>(&parameter))
            rc = sqlite3_bind_int64(statement, index, *whole);
        else if (const auto* real = std::get_if<double>(&parameter))
            rc = sqlite3_bind_double(statement, index, *real);
        else {
            // Any value that is neither an integer nor a double is taken as a QString.
            const QByteArray utf8 = std::get<QString>(parameter).toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the text, because `utf8` is destroyed at the end
            // of this block.
            rc = sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            return rc;
        ++index;
    }
    return SQLITE_OK;
}

void configureCollectionConnection(sqlite3* database)
{
    // A quoted name that names no column must fail, not turn into a text.
    sqlite3_db_config(database, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(database, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // Searches compare through these on every connection that may run one.
    FoldedText::registerFunctions(database);
}

} // namespace player
