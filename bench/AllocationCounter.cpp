/*
 * Puts counting wrappers in front of malloc, free, calloc, realloc and the aligned allocators,
 * each forwarding to the next definition that dlsym(RTLD_NEXT) finds on first use. While those are
 * being looked up, allocations come from a static buffer that free ignores. When counting is
 * switched on through setCounting, each successful allocation adds one call, the bytes asked for
 * and the block's usable size; free and realloc take usable sizes back off, and now reads all
 * three into a Snapshot.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>

// The allocator functions are defined here, in the executable, so they stand
// in front of the C library's for every caller; each counts and then calls the
// allocator that comes next in the lookup order.

namespace {

using MallocFn = void* (*)(size_t);
using FreeFn = void (*)(void*);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using MemalignFn = void* (*)(size_t, size_t);
using PosixMemalignFn = int (*)(void**, size_t, size_t);
using UsableSizeFn = size_t (*)(void*);

// Filled once by resolve; nextMalloc is set last, so its being non-null means every pointer is
// ready.
MallocFn nextMalloc;
FreeFn nextFree;
CallocFn nextCalloc;
ReallocFn nextRealloc;
MemalignFn nextMemalign;
MemalignFn nextAlignedAlloc;
PosixMemalignFn nextPosixMemalign;
UsableSizeFn nextUsableSize;

std::atomic<bool> counting{false};
std::atomic<uint64_t> count{0};
std::atomic<uint64_t> requested{0};
// Signed because blocks made before counting began and freed while it is on take off bytes that
// were never added, so this can go below zero.
std::atomic<int64_t> live{0};

// dlsym may allocate while the functions are still being found; those few
// bytes come from here and are never freed.
alignas(std::max_align_t) char bootstrap[4096];
size_t bootstrapUsed = 0;
// Set while dlsym runs, so that an allocation made inside it does not start the lookup again.
bool resolving = false;

bool fromBootstrap(void* p)
{
    return p >= static_cast<void*>(bootstrap) && p < static_cast<void*>(bootstrap + sizeof bootstrap);
}

void* bootstrapAlloc(size_t size)
{
    // Rounds up to a multiple of 16, keeping each block aligned: a request of 20 takes 32 bytes.
    size = (size + 15) & ~size_t(15);
    // Once the 4096 bytes are used up the caller gets null, as from a failed malloc.
    if (bootstrapUsed + size > sizeof bootstrap)
        return nullptr;
    void* p = bootstrap + bootstrapUsed;
    bootstrapUsed += size;
    return p;
}

void resolve()
{
    if (nextMalloc || resolving)
        return;
    resolving = true;
    nextFree = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
    nextCalloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    nextRealloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    nextMemalign = reinterpret_cast<MemalignFn>(dlsym(RTLD_NEXT, "memalign"));
    nextAlignedAlloc = reinterpret_cast<MemalignFn>(dlsym(RTLD_NEXT, "aligned_alloc"));
    nextPosixMemalign = reinterpret_cast<PosixMemalignFn>(dlsym(RTLD_NEXT, "posix_memalign"));
    nextUsableSize = reinterpret_cast<UsableSizeFn>(dlsym(RTLD_NEXT, "malloc_usable_size"));
    nextMalloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    resolving = false;
}

void counted(void* p, size_t size)
{
    if (!p || !counting.load(std::memory_order_relaxed))
        return;
    count.fetch_add(1, std::memory_order_relaxed);
    requested.fetch_add(size, std::memory_order_relaxed);
    // The allocator's usable size can exceed the request; counting it here lets free subtract the
    // same amount.
    live.fetch_add(int64_t(nextUsableSize(p)), std::memory_order_relaxed);
}

void released(void* p)
{
    if (p && counting.load(std::memory_order_relaxed))
        live.fetch_sub(int64_t(nextUsableSize(p)), std::memory_order_relaxed);
}

} // namespace

namespace allocations {

void setCounting(bool on)
{
    counting.store(on);
}

Snapshot now()
{
    return {count.load(), requested.load(), live.load()};
}

} // namespace allocations

extern "C" {

void* malloc(size_t size)
{
    resolve();
    if (!nextMalloc)
        return bootstrapAlloc(size);
    void* p = nextMalloc(size);
    counted(p, size);
    return p;
}

void free(void* p)
{
    // Buffer blocks were never handed out by the next allocator, so they must not reach it.
    if (!p || fromBootstrap(p))
        return;
    resolve();
    released(p);
    nextFree(p);
}

void* calloc(size_t n, size_t size)
{
    resolve();
    if (!nextCalloc) {
        void* p = bootstrapAlloc(n * size);
        if (p)
            std::memset(p, 0, n * size);
        return p;
    }
    void* p = nextCalloc(n, size);
    counted(p, n * size);
    return p;
}

void* realloc(void* old, size_t size)
{
    resolve();
    // A buffer block moves to a fresh malloc block; its buffer space is not reused.
    if (fromBootstrap(old)) {
        void* p = malloc(size);
        if (p)
            std::memcpy(p, old, size);
        return p;
    }
    if (!counting.load(std::memory_order_relaxed))
        return nextRealloc(old, size);
    const int64_t before = old ? int64_t(nextUsableSize(old)) : 0;
    void* p = nextRealloc(old, size);
    if (p) {
        count.fetch_add(1, std::memory_order_relaxed);
        requested.fetch_add(size, std::memory_order_relaxed);
        live.fetch_add(int64_t(nextUsableSize(p)) - before, std::memory_order_relaxed);
    } else if (size == 0) {
        live.fetch_sub(before, std::memory_order_relaxed);
    }
    return p;
}

void* memalign(size_t alignment, size_t size)
{
    resolve();
    void* p = nextMemalign(alignment, size);
    counted(p, size);
    return p;
}

void* aligned_alloc(size_t alignment, size_t size)
{
    resolve();
    void* p = nextAlignedAlloc(alignment, size);
    counted(p, size);
    return p;
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    resolve();
    const int result = nextPosixMemalign(out, alignment, size);
    // Only a zero result leaves a block in *out to count.
    if (result == 0)
        counted(*out, size);
    return result;
}

} // extern "C"
