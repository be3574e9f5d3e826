#include "Utils/ModelArena.h"
#include "Utils/OutOfLineOptional.h"
#include "Utils/RecordList.h"

#include <QString>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <thread>

using player::ModelArena;
using player::makeRecord;
using player::OutOfLineOptional;
using player::RecordList;

namespace {
struct Record {
    explicit Record(int value, int* destroyed) : value(value), text(QString::number(value)), destroyed(destroyed) {}
    ~Record() { ++*destroyed; }
    int value;
    QString text;
    int* destroyed;
};
} // namespace

TEST(ModelArenaTest, RecordsOutliveTheLoaderScopeAndAreDestroyedWithTheirLastOwner)
{
    int destroyed = 0;
    std::vector<std::shared_ptr<Record>> records;
    {
        const ModelArena::Scope scope;
        ASSERT_NE(ModelArena::current(), nullptr);
        // Enough to take several blocks.
        for (int i = 0; i < 20000; ++i)
            records.push_back(makeRecord<Record>(i, &destroyed));
    }
    EXPECT_EQ(ModelArena::current(), nullptr);
    // Released on another thread, as the main thread releases what the loader made.
    std::thread([&] {
        for (int i = 0; i < 20000; ++i)
            ASSERT_EQ(records[size_t(i)]->text, QString::number(i));
        records.erase(records.begin(), records.begin() + 10000);
    }).join();
    EXPECT_EQ(destroyed, 10000);
    EXPECT_EQ(records.front()->value, 10000);
    records.clear();
    EXPECT_EQ(destroyed, 20000);
}

TEST(ModelArenaTest, ScopesNestAndOtherThreadsUseTheHeap)
{
    const ModelArena::Scope outer;
    ModelArena* outerArena = ModelArena::current();
    {
        const ModelArena::Scope inner;
        EXPECT_NE(ModelArena::current(), outerArena);
        std::thread([] { EXPECT_EQ(ModelArena::current(), nullptr); }).join();
    }
    EXPECT_EQ(ModelArena::current(), outerArena);
}

// A list made on the loader sits in its arena and holds it until the list
// goes; a copy made elsewhere is the heap's.
TEST(ModelArenaTest, AListOfRecordsHoldsItsArenaUntilItGoes)
{
    int destroyed = 0;
    ModelArena* arena = ModelArena::create();
    std::optional<RecordList<Record>> list;
    {
        const ModelArena::Scope scope(*arena);
        list.emplace();
        list->reserve(2);
        // Past its room, so that it moves within the arena.
        for (int i = 0; i < 5; ++i)
            list->push_back(std::make_shared<Record>(i, &destroyed));
    }
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(ModelArena::owner(list->data()), arena);
    EXPECT_FALSE(arena->rewind());
#endif
    const RecordList<Record> copy = *list;
    list.reset();
    EXPECT_TRUE(arena->rewind());
    arena->release();
    ASSERT_EQ(copy.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(copy.at(size_t(i))->text, QString::number(i));
    EXPECT_THROW(copy.at(5), std::out_of_range);
    EXPECT_EQ(destroyed, 0);
}

// An out-of-line value made on the loader sits in its arena and holds it
// until the value goes; copies made elsewhere, and what they compare, are the
// heap's.
TEST(ModelArenaTest, AnOutOfLineValueHoldsItsArenaUntilItGoes)
{
    ModelArena* arena = ModelArena::create();
    std::optional<OutOfLineOptional<QString>> inArena;
    {
        const ModelArena::Scope scope(*arena);
        inArena.emplace(std::optional<QString>(QStringLiteral("18")));
    }
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(ModelArena::owner(&**inArena), arena);
    EXPECT_FALSE(arena->rewind());
#endif
    OutOfLineOptional<QString> moved = std::move(*inArena);
    EXPECT_FALSE(inArena->has_value());
    const OutOfLineOptional<QString> copy = moved;
    EXPECT_TRUE(copy == moved);
    EXPECT_TRUE(copy == QStringLiteral("18"));
    inArena.reset();
    moved = OutOfLineOptional<QString>(std::nullopt);
    EXPECT_TRUE(arena->rewind());
    arena->release();
    EXPECT_EQ(*copy, QStringLiteral("18"));
    EXPECT_FALSE(copy == OutOfLineOptional<QString>());
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(ModelArenaTest, ARewoundArenaHandsOutItsMemoryAgainOnlyWhenNothingOfItLives)
{
    int destroyed = 0;
    ModelArena* arena = ModelArena::create();
    std::shared_ptr<Record> kept;
    {
        const ModelArena::Scope scope(*arena);
        kept = makeRecord<Record>(1, &destroyed);
        // Enough to take a second block.
        std::vector<std::shared_ptr<Record>> more;
        for (int i = 0; i < 5000; ++i)
            more.push_back(makeRecord<Record>(i, &destroyed));
    }
    EXPECT_FALSE(arena->rewind());
    EXPECT_EQ(kept->text, QStringLiteral("1"));
    kept.reset();
    EXPECT_EQ(destroyed, 5001);
    ASSERT_TRUE(arena->rewind());
    const size_t reserved = arena->reservedBytes();
    const Record* place = nullptr;
    for (int round = 0; round < 3; ++round) {
        {
            const ModelArena::Scope scope(*arena);
            std::vector<std::shared_ptr<Record>> batch;
            for (int i = 0; i < 100; ++i)
                batch.push_back(makeRecord<Record>(i, &destroyed));
            EXPECT_EQ(batch.back()->value, 99);
            // Each batch starts where the one before started.
            if (place) {
                EXPECT_EQ(batch.front().get(), place);
            }
            place = batch.front().get();
        }
        EXPECT_TRUE(arena->rewind());
        EXPECT_EQ(arena->reservedBytes(), reserved);
    }
    arena->release();
}

// Records of every size find their arena from their address, and none overlaps
// the arena pointer at the head of a granule or another record.
TEST(ModelArenaTest, EveryRecordFindsItsArenaAndKeepsItsBytes)
{
    struct Filled {
        explicit Filled(unsigned char value) { bytes.fill(value); }
        std::array<unsigned char, 1000> bytes;
    };
    ModelArena* arena = ModelArena::create();
    std::vector<std::shared_ptr<Filled>> big;
    std::vector<std::shared_ptr<Record>> small;
    int destroyed = 0;
    {
        const ModelArena::Scope scope(*arena);
        // Mixed sizes, so that records end at and straddle granule edges in many ways.
        for (int i = 0; i < 3000; ++i) {
            big.push_back(makeRecord<Filled>(static_cast<unsigned char>(i)));
            for (int j = 0; j < i % 7; ++j) {
                small.push_back(makeRecord<Record>(i, &destroyed));
            }
        }
    }
    ASSERT_GT(arena->reservedBytes(), 3000u * 1000u);
    for (size_t i = 0; i < big.size(); ++i) {
        ASSERT_EQ(ModelArena::owner(big[i].get()), arena);
        const auto first = reinterpret_cast<uintptr_t>(big[i].get());
        const auto last = first + sizeof(Filled) - 1;
        const auto granuleMask = ~uintptr_t(ModelArena::granule - 1);
        ASSERT_EQ(first & granuleMask, last & granuleMask) << "crosses a granule: " << i;
        std::array<unsigned char, 1000> expected;
        expected.fill(static_cast<unsigned char>(i));
        ASSERT_EQ(big[i]->bytes, expected) << i;
    }
    for (const auto& record : small) {
        ASSERT_EQ(ModelArena::owner(record.get()), arena);
        ASSERT_EQ(record->text, QString::number(record->value));
    }
    big.clear();
    small.clear();
    EXPECT_TRUE(arena->rewind());
    arena->release();
}
#endif
