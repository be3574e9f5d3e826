#pragma once

#include "Model/Collection/CollectionTypes.h"

#include <QByteArray>
#include <QString>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace player {

// The rows of a query result, held in blocks in the order they were read: a
// result that grows while it is still being read appends a block and never
// copies the rows it holds. A cell's text or blob bytes live in its block.
class ResultRows {
public:
    struct Block {
        int rows = 0;
        std::vector<CachedCell> cells; // rows one after another
        QByteArray bytes;
    };
    struct Cell {
        const CachedCell* cell = nullptr;
        const QByteArray* bytes = nullptr;
        explicit operator bool() const { return cell != nullptr; }
    };

    explicit ResultRows(int columns = 0) : columns_(columns) {}

    int columns() const { return columns_; }
    int count() const { return count_; }
    void append(Block block);
    // `row` and `column` must lie inside the result.
    Cell at(int row, int column) const;

    // Appends the statement's current row; false, with the reason, when the
    // bytes would no longer fit a block.
    static bool readRow(sqlite3_stmt* statement, int columns, Block& into, QString* error);

private:
    struct Stored {
        int firstRow;
        Block block;
    };
    int columns_;
    int count_ = 0;
    std::vector<Stored> blocks_;
};

// Binds the values in order to the statement's "?" parameters.
int bindSqlParameters(sqlite3_stmt* statement, const std::vector<SqlParameter>& parameters);

// The settings every collection connection runs with, whichever thread opened it.
void configureCollectionConnection(sqlite3* database);

} // namespace player
