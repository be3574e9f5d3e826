#pragma once

#include "Model/Collection/CollectionTypes.h"
#include "Model/Collection/ResultRows.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace player {

// Reads the rest of a result on a background queue, on a connection of its
// own (connections are never shared between threads), and hands the rows to
// the main queue in blocks that double in size, so that a list has its first
// rows soon and grows in a few steps. The database must let a reader run
// beside the main connection's writes (write-ahead log).
class ResultFill {
public:
    // Runs on the main queue, in order. `done` comes with the last block; an
    // error ends the fill with the rows delivered so far.
    using Delivery =
        std::function<void(ResultRows::Block block, bool done, const std::optional<QString>& error)>;

    // Runs the sentence again on the database at `path` and delivers every row
    // after the first `skip`.
    static std::unique_ptr<ResultFill> start(const QString& path, const SqlFragment& sentence, int skip,
                                             Delivery deliver);
    // Cancels: no delivery runs afterwards and the reader stops at its next step.
    ~ResultFill();
    ResultFill(const ResultFill&) = delete;
    ResultFill& operator=(const ResultFill&) = delete;

    // The first block's size; later ones double.
    static constexpr int firstBlockRows = 256;

private:
    struct State {
        std::atomic<bool> cancelled{false};
    };
    explicit ResultFill(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

} // namespace player
