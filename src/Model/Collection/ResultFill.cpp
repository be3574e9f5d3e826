/*
 * Runs a query again on a fresh connection on a background queue and posts its rows to the main
 * queue in growing blocks. start builds two lambdas around a shared State: read opens, prepares
 * and steps, and post carries each block to the main queue, where it is dropped if the fill was
 * cancelled meanwhile. The destructor only sets State's flag; the reader, its progress handler and
 * pending posts each hold the State and check it.
 */
#include "Model/Collection/ResultFill.h"

#include "Model/Collection/LocationTable.h"
#include "Platform/Foundation/DispatchQueue.h"

#include <sqlite3.h>

#include <algorithm>

namespace player {

namespace {

// Caps the doubling: blocks go 256, 512, 1024 rows and on until 4194304.
constexpr int maxBlockRows = 1 << 22;

struct ConnectionCloser {
    void operator()(sqlite3* database) const { sqlite3_close(database); }
};
struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

} // namespace

std::unique_ptr<ResultFill> ResultFill::start(const QString& path, const SqlFragment& sentence, int skip,
                                              Delivery deliver)
{
    auto state = std::make_shared<State>();
    auto post = [state, deliver = std::move(deliver)](ResultRows::Block block, bool done,
                                                       std::optional<QString> error) {
        platform::DispatchQueue::main().async(
            [state, deliver, done, error, rows = std::make_shared<ResultRows::Block>(std::move(block))] {
                if (!state->cancelled)
                    deliver(std::move(*rows), done, error);
            });
    };
    auto read = [state, post, file = path.toStdString(), text = sentence.text.toUtf8(),
                 parameters = sentence.parameters, skip] {
            sqlite3* raw = nullptr;
            const int opened = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
            std::unique_ptr<sqlite3, ConnectionCloser> database(raw);
            auto failure = [&] { return std::optional<QString>(QString::fromUtf8(sqlite3_errmsg(raw))); };
            if (opened != SQLITE_OK) {
                post({}, true, failure());
                return;
            }
            configureCollectionConnection(raw);
            // A reader can meet a short lock (a checkpoint, the log's index being
            // rebuilt): waiting it out beats ending the list short. Off the main thread.
            sqlite3_busy_timeout(raw, 5000);
            QString error;
            if (!LocationTable::registerDistanceFunction(raw, &error)) {
                post({}, true, error);
                return;
            }
            // A cancelled fill stops inside a long sort too.
            sqlite3_progress_handler(
                raw, 1000, [](void* s) { return int(static_cast<State*>(s)->cancelled.load()); }, state.get());
            sqlite3_stmt* rawStatement = nullptr;
            if (sqlite3_prepare_v2(raw, text.constData(), int(text.size()), &rawStatement, nullptr) != SQLITE_OK) {
                post({}, true, failure());
                return;
            }
            // Declared after the connection, so the statement is finalized before sqlite3_close
            // runs, which SQLite needs to close it.
            std::unique_ptr<sqlite3_stmt, StatementDeleter> statement(rawStatement);
            if (bindSqlParameters(rawStatement, parameters) != SQLITE_OK) {
                post({}, true, failure());
                return;
            }
            const int columns = sqlite3_column_count(rawStatement);
            ResultRows::Block block;
            int target = firstBlockRows;
            for (int skipped = 0;;) {
                const int rc = sqlite3_step(rawStatement);
                // Checked after each step, so an interrupted step, or any row met after
                // cancelling, ends the read without a post.
                if (state->cancelled)
                    return;
                if (rc == SQLITE_DONE) {
                    post(std::move(block), true, std::nullopt);
                    return;
                }
                if (rc != SQLITE_ROW) {
                    post(std::move(block), true, failure());
                    return;
                }
                // Skipped rows are still stepped through, and paid for, but never stored.
                if (skipped < skip) {
                    ++skipped;
                    continue;
                }
                if (!ResultRows::readRow(rawStatement, columns, block, &error)) {
                    post(std::move(block), true, error);
                    return;
                }
                // Rows 1 to 256 fill the first block, 257 to 768 the second. When the last row
                // fills a block, the done post that follows carries zero rows.
                if (block.rows >= target) {
                    post(std::exchange(block, {}), false, std::nullopt);
                    target = std::min(2 * target, maxBlockRows);
                }
            }
        };
    // Started on the next turn of the main loop: the screen that asked for the
    // rows is laid out first, without a reader competing for the processor.
    platform::DispatchQueue::main().async([state, read = std::move(read)] {
        // A fill cancelled before this turn never opens the database.
        if (!state->cancelled)
            platform::DispatchQueue::global(platform::QoS::userInitiated).async(read);
    });
    return std::unique_ptr<ResultFill>(new ResultFill(std::move(state)));
}

ResultFill::~ResultFill()
{
    state_->cancelled = true;
}

} // namespace player
