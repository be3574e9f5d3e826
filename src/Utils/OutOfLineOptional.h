#pragma once

#include <memory>
#include <optional>

namespace player {

// An optional value kept out of line, one pointer wide: for fields that are
// nearly always absent in records made by the hundred thousand, where an
// inline std::optional would cost its full size in every one. Copies are deep.
template <class T>
class OutOfLineOptional {
public:
    OutOfLineOptional() = default;
    OutOfLineOptional(std::nullopt_t) {}
    OutOfLineOptional(const std::optional<T>& value) { assign(value ? &*value : nullptr); }
    OutOfLineOptional(const OutOfLineOptional& other) { assign(other.value_.get()); }
    OutOfLineOptional(OutOfLineOptional&&) noexcept = default;
    OutOfLineOptional& operator=(const OutOfLineOptional& other)
    {
        if (this != &other)
            assign(other.value_.get());
        return *this;
    }
    OutOfLineOptional& operator=(OutOfLineOptional&&) noexcept = default;

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }

    friend bool operator==(const OutOfLineOptional& a, const OutOfLineOptional& b)
    {
        return a.has_value() == b.has_value() && (!a || *a == *b);
    }
    friend bool operator==(const OutOfLineOptional& a, const T& b) { return a && *a == b; }

private:
    void assign(const T* value) { value_ = value ? std::make_unique<T>(*value) : nullptr; }

    std::unique_ptr<T> value_;
};

} // namespace player
