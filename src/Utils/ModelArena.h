#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace player {

// Memory for the records of one loaded app. The loader makes a hundred
// thousand small records that live as long as the app; taking them from large
// blocks instead of one heap allocation each makes loading several times
// cheaper. The blocks go back to the heap when the last record in them is gone:
// each record's owner keeps the arena alive, so records outlive a reset safely.
//
// Records are placed in the arena only on a thread that opened a Scope (the
// loader); anywhere else makeRecord is plain make_shared.
class ModelArena {
public:
    // Makes an arena current on this thread while it lives: a new one, or
    // one the caller holds.
    class Scope {
    public:
        Scope();
        explicit Scope(ModelArena& arena);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ModelArena* arena_;
        ModelArena* previous_;
    };

    // An arena the caller holds one reference to (given back with release()),
    // for records built one at a time over a longer span than one scope.
    static ModelArena* create() { return new ModelArena; }

    // The arena of this thread's open Scope, if any.
    static ModelArena* current() { return current_; }
    // Where records and lists made on this thread go: the current arena, but
    // never under the sanitizers, which check heap blocks one by one.
    static ModelArena* placing()
    {
#if defined(__SANITIZE_ADDRESS__)
        return nullptr;
#else
        return current_;
#endif
    }

    // Records are placed so that none crosses the edge of a granule, and each
    // granule starts with its arena: a record finds its arena from its address,
    // so that it need not carry a pointer to it.
    static constexpr size_t granule = 64 * 1024;
    // Larger records go to the heap.
    static constexpr size_t largestRecord = 16 * 1024;
    static ModelArena* owner(const void* record)
    {
        return *reinterpret_cast<ModelArena* const*>(reinterpret_cast<uintptr_t>(record) & ~uintptr_t(granule - 1));
    }

    // At most largestRecord bytes, aligned to at most 64.
    void* allocate(size_t bytes, size_t alignment);
    // The same, keeping the arena alive until the memory is given back.
    void* hold(size_t bytes, size_t alignment)
    {
        void* memory = allocate(bytes, alignment);
        retain();
        return memory;
    }
    static void giveBack(const void* memory) { owner(memory)->release(); }
    // Memory for what a record keeps beside it (a list's storage, an
    // out-of-line value): held in the arena being placed in when it fits there,
    // else from the heap (aligned as operator new aligns). `inArena` says which,
    // for releaseBeside.
    static void* takeBeside(size_t bytes, size_t alignment, bool& inArena)
    {
        ModelArena* arena = bytes <= largestRecord ? placing() : nullptr;
        inArena = arena != nullptr;
        return arena ? arena->hold(bytes, alignment) : ::operator new(bytes);
    }
    static void releaseBeside(void* memory, bool inArena)
    {
        if (inArena)
            giveBack(memory);
        else
            ::operator delete(memory);
    }
    void retain() { references_.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    // Bytes taken from the heap in blocks.
    size_t reservedBytes() const { return reserved_; }
    // Hands out the largest block again from its start and frees the others,
    // so that records made and dropped one batch after another reuse memory
    // still in cache. Only when no record of the arena is alive (the caller's
    // is the only reference); false and nothing done otherwise.
    bool rewind();

private:
    ModelArena() = default;
    ~ModelArena();

    static thread_local ModelArena* current_;

    std::atomic<long> references_{1};
    struct Block {
        void* memory;
        size_t size;
    };
    std::vector<Block> blocks_;
    char* cursor_ = nullptr;
    char* end_ = nullptr;
    size_t reserved_ = 0;
};

// Hands out memory of the current arena; giving it back frees nothing, the
// arena frees its blocks as a whole. Each allocation keeps the arena alive
// until it is given back. It holds no state, so that a record's shared
// pointer carries none: the arena is found from the record's address.
template <class T>
class ModelArenaAllocator {
public:
    using value_type = T;

    ModelArenaAllocator() = default;
    template <class U>
    ModelArenaAllocator(const ModelArenaAllocator<U>&)
    {
    }

    // Only while an arena is current on this thread.
    T* allocate(size_t n) { return static_cast<T*>(ModelArena::current()->hold(n * sizeof(T), alignof(T))); }
    void deallocate(T* memory, size_t) { ModelArena::giveBack(memory); }

    template <class U>
    bool operator==(const ModelArenaAllocator<U>&) const
    {
        return true;
    }
};

// A record of the app model: in the arena being placed in, on the heap
// elsewhere.
template <class T, class... Args>
std::shared_ptr<T> makeRecord(Args&&... args)
{
    if constexpr (sizeof(T) + 64 <= ModelArena::largestRecord) {
        if (ModelArena::placing())
            return std::allocate_shared<T>(ModelArenaAllocator<T>(), std::forward<Args>(args)...);
    }
    return std::make_shared<T>(std::forward<Args>(args)...);
}

} // namespace player
