/*
 * A bump allocator over blocks split into granules, where each granule that receives a record
 * starts with a pointer to its arena. A Scope makes an arena current on its thread, either a new
 * one or an existing one it retains, and restores the previous arena on exit. Blocks grow with the
 * total reserved, up to 2 MiB each. rewind keeps only the largest block, and only for a sole
 * holder.
 */
#include "Utils/ModelArena.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace player {

namespace {
constexpr size_t firstBlock = ModelArena::granule;
// The size of a large page: a block of it is one page fault instead of 512.
constexpr size_t largestBlock = 2 * 1024 * 1024;
static_assert(largestBlock % ModelArena::granule == 0);

void* allocateBlock(size_t size)
{
    // Alignment to the granule places granule boundaries at fixed offsets in each block. A 2 MiB
    // block is aligned to 2 MiB so it can be backed by a huge page.
    void* block = std::aligned_alloc(size == largestBlock ? largestBlock : ModelArena::granule, size);
#ifdef MADV_HUGEPAGE
    if (block && size == largestBlock)
        madvise(block, largestBlock, MADV_HUGEPAGE);
#endif
    return block;
}
} // namespace

thread_local ModelArena* ModelArena::current_ = nullptr;

ModelArena::Scope::Scope()
    : arena_(new ModelArena)
    , previous_(current_)
{
    current_ = arena_;
}

ModelArena::Scope::Scope(ModelArena& arena)
    : arena_(&arena)
    , previous_(current_)
{
    arena_->retain();
    current_ = arena_;
}

ModelArena::Scope::~Scope()
{
    current_ = previous_;
    arena_->release();
}

ModelArena::~ModelArena()
{
    for (const Block& block : blocks_)
        std::free(block.memory);
}

bool ModelArena::rewind()
{
    // Only the sole holder may rewind, since other holders may still point into the blocks.
    if (references_.load(std::memory_order_acquire) != 1)
        return false;
    if (blocks_.empty())
        return true;
    auto largest = std::max_element(blocks_.begin(), blocks_.end(),
                                    [](const Block& a, const Block& b) { return a.size < b.size; });
    const Block kept = *largest;
    for (const Block& block : blocks_)
        if (block.memory != kept.memory)
            std::free(block.memory);
    blocks_.assign(1, kept);
    // Reserved restarts at the kept size, so later blocks grow from there.
    reserved_ = kept.size;
    cursor_ = static_cast<char*>(kept.memory);
    end_ = cursor_ + kept.size;
    return true;
}

void* ModelArena::allocate(size_t bytes, size_t alignment)
{
    if (bytes > largestRecord || alignment > 64)
        throw std::bad_alloc();
    auto aligned = [&](char* p) {
        return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + alignment - 1) & ~(uintptr_t(alignment) - 1));
    };
    auto granuleOf = [](const char* p) {
        return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(granule - 1));
    };
    // The first record of a granule goes after the granule's arena pointer.
    auto enter = [&](char* granuleStart) {
        *reinterpret_cast<ModelArena**>(granuleStart) = this;
        return aligned(granuleStart + sizeof(ModelArena*));
    };
    char* start = cursor_ ? aligned(cursor_) : nullptr;
    // Moves to the granule holding the record's last byte when the aligned start sits on a granule
    // boundary, where the arena pointer must go, or when the record would cross into the next
    // granule.
    if (start && (start == granuleOf(start) || granuleOf(start) != granuleOf(start + bytes - 1))) {
        char* next = granuleOf(start + bytes - 1);
        // A granule at or past the block's end means a new block is needed.
        start = next < end_ ? enter(next) : nullptr;
    }
    if (!start || start + bytes > end_) {
        // Blocks grow with the app, so a small app takes little and a large one few blocks.
        const size_t size = std::min(std::max(reserved_, firstBlock), largestBlock);
        void* block = allocateBlock(size);
        if (!block)
            throw std::bad_alloc();
        blocks_.push_back({block, size});
        reserved_ += size;
        end_ = static_cast<char*>(block) + size;
        start = enter(static_cast<char*>(block));
    }
    // The next record starts right after this one, aligned as that call asks.
    cursor_ = start + bytes;
    return start;
}

} // namespace player
