/*
 * Holds shared pointers to records in storage taken through ModelArena::takeBeside: in the arena
 * on a placing thread, on the heap elsewhere. inArena_ records which, and every free passes it to
 * releaseBeside. Growth doubles the capacity, moving the elements into a fresh block and giving
 * the old block back. Size and capacity are 32-bit, so a list is a pointer plus eight bytes.
 */
#pragma once

#include "Utils/ModelArena.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace player {

// A list of records held by another record (a container's children, a
// section's bars). On the loader it sits in the arena beside the records it
// points to: a large app holds hundreds of thousands of these lists, and a heap
// block each costs its header and rounding. Elsewhere it is on the heap. Reads
// like the vector it replaces.
template <class T>
class RecordList {
public:
    using value_type = std::shared_ptr<T>;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    RecordList() = default;
    RecordList(std::initializer_list<value_type> records)
    {
        reserve(records.size());
        for (const auto& record : records)
            push_back(record);
    }
    RecordList(std::vector<value_type> records)
    {
        reserve(records.size());
        for (auto& record : records)
            push_back(std::move(record));
    }
    RecordList(const RecordList& other)
    {
        reserve(other.size());
        for (const auto& record : other)
            push_back(record);
    }
    // Swapping with a new empty list leaves the source empty and owning nothing.
    RecordList(RecordList&& other) noexcept { swap(other); }
    // Takes its argument by value: copy or move builds it, the swap hands its storage over, and
    // this list's old storage dies with the parameter.
    RecordList& operator=(RecordList other) noexcept
    {
        swap(other);
        return *this;
    }
    // Destroys the elements before giving back the block they sit in.
    ~RecordList()
    {
        clear();
        release(data_, inArena_);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    value_type* data() { return data_; }
    const value_type* data() const { return data_; }
    value_type& operator[](size_t i) { return data_[i]; }
    const value_type& operator[](size_t i) const { return data_[i]; }
    value_type& at(size_t i) { return data_[checked(i)]; }
    const value_type& at(size_t i) const { return data_[checked(i)]; }
    iterator begin() { return data_; }
    iterator end() { return data_ + size_; }
    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }

    void reserve(size_t capacity)
    {
        // A request at or below the current capacity does nothing, so reserve never shrinks.
        if (capacity <= capacity_)
            return;
        // Capped so that the capacity fits its 31-bit field.
        if (capacity > maxCapacity)
            throw std::length_error("RecordList::reserve");
        const size_t bytes = capacity * sizeof(value_type);
        bool inArena = false;
        // The new block's place is decided on each growth: the old block may be on the heap and
        // the new one in the arena, so each is freed with its own flag.
        auto* fresh = static_cast<value_type*>(ModelArena::takeBeside(bytes, alignof(value_type), inArena));
        // Each element is moved, then its moved-from shell is destroyed, so the old block holds no
        // live object when it is released.
        for (uint32_t i = 0; i < size_; ++i) {
            new (fresh + i) value_type(std::move(data_[i]));
            data_[i].~value_type();
        }
        release(data_, inArena_);
        data_ = fresh;
        capacity_ = uint32_t(capacity);
        inArena_ = inArena;
    }
    void push_back(value_type record)
    {
        // Capacity goes 1, 2, 4, 8: the fifth push onto a capacity of 4 reserves 8.
        if (size_ == capacity_)
            reserve(capacity_ ? size_t(capacity_) * 2 : 1);
        new (data_ + size_) value_type(std::move(record));
        ++size_;
    }
    friend bool operator==(const RecordList& a, const RecordList& b)
    {
        // Compares the shared pointers one by one, so lists are equal only when they hold the same
        // record objects in the same order.
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    void clear()
    {
        // The storage is kept, so refilling up to the old capacity allocates nothing.
        for (uint32_t i = 0; i < size_; ++i)
            data_[i].~value_type();
        size_ = 0;
    }

private:
    // Half the 32-bit range, the largest value the 31-bit capacity field holds.
    static constexpr size_t maxCapacity = std::numeric_limits<uint32_t>::max() >> 1;

    static void release(value_type* data, bool inArena)
    {
        if (data)
            ModelArena::releaseBeside(data, inArena);
    }
    size_t checked(size_t i) const
    {
        if (i >= size_)
            throw std::out_of_range("RecordList::at");
        return i;
    }
    // Swapped by hand because std::swap cannot bind a reference to a bit-field.
    void swap(RecordList& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        const uint32_t capacity = capacity_;
        capacity_ = other.capacity_;
        other.capacity_ = capacity;
        const bool inArena = inArena_;
        inArena_ = other.inArena_;
        other.inArena_ = inArena;
    }

    value_type* data_ = nullptr;
    uint32_t size_ = 0;
    // Capacity and the arena flag share one 32-bit word.
    uint32_t capacity_ : 31 = 0;
    uint32_t inArena_ : 1 = 0;
};

} // namespace player
