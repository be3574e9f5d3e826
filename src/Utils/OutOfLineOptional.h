#pragma once

#include "Utils/ModelArena.h"

#include <cstdint>
#include <new>
#include <optional>
#include <utility>

namespace player {

// An optional value kept out of line, one pointer wide: for fields that are
// nearly always absent in records made by the hundred thousand, where an
// inline std::optional would cost its full size in every one. Copies are deep.
// Made on the loader, the value sits in its arena beside the record (as lists
// do) instead of taking a heap block of its own; the low bit of the address
// says which, so that it stays one pointer wide.
template <class T>
class OutOfLineOptional {
    static_assert(alignof(T) >= 2, "the low bit of the address marks arena memory");

public:
    OutOfLineOptional() = default;
    OutOfLineOptional(std::nullopt_t) {}
    OutOfLineOptional(const std::optional<T>& value) { assign(value ? &*value : nullptr); }
    OutOfLineOptional(const OutOfLineOptional& other) { assign(other.get()); }
    OutOfLineOptional(OutOfLineOptional&& other) noexcept
        : bits_(std::exchange(other.bits_, 0))
    {
    }
    OutOfLineOptional& operator=(const OutOfLineOptional& other)
    {
        if (this != &other)
            assign(other.get());
        return *this;
    }
    OutOfLineOptional& operator=(OutOfLineOptional&& other) noexcept
    {
        if (this != &other) {
            reset();
            bits_ = std::exchange(other.bits_, 0);
        }
        return *this;
    }
    ~OutOfLineOptional() { reset(); }

    bool has_value() const { return bits_ != 0; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *get(); }
    const T* operator->() const { return get(); }

    friend bool operator==(const OutOfLineOptional& a, const OutOfLineOptional& b)
    {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    friend bool operator==(const OutOfLineOptional& a, const T& b) { return a && *a == b; }

private:
    static constexpr uintptr_t inArena = 1;

    const T* get() const { return reinterpret_cast<const T*>(bits_ & ~inArena); }

    void assign(const T* value)
    {
        reset();
        if (!value)
            return;
        bool arena = false;
        void* memory = ModelArena::takeBeside(sizeof(T), alignof(T), arena);
        try {
            new (memory) T(*value);
        } catch (...) {
            ModelArena::releaseBeside(memory, arena);
            throw;
        }
        bits_ = reinterpret_cast<uintptr_t>(memory) | (arena ? inArena : 0);
    }

    void reset()
    {
        if (!bits_)
            return;
        T* value = const_cast<T*>(get());
        const bool arena = bits_ & inArena;
        bits_ = 0;
        value->~T();
        ModelArena::releaseBeside(value, arena);
    }

    uintptr_t bits_ = 0;
};

} // namespace player
