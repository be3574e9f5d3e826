#pragma once

#include <QHashFunctions>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

namespace player {

// The hash of every WeakDictionaryKey whose key object has gone: random, fixed
// for the life of the process.
int64_t nilKeyHash();

// Weak holder of one object: never keeps it alive, reads absent once it is gone.
template <class Value>
class WeakDictionaryReference {
public:
    explicit WeakDictionaryReference(const std::shared_ptr<Value>& value) : referencedValue_(value) {}
    // A strong reference for the reader, or null.
    std::shared_ptr<Value> value() const { return referencedValue_.lock(); }

private:
    std::weak_ptr<Value> referencedValue_;
};

// Keys held as values, objects held weakly. Releasing an object never removes
// its entry: the entry reads absent, is still counted and iterated, and only
// reap(), a store under its key or a new dictionary drops it. Copies share the
// objects, not the entries. Not thread-safe: an owner shared between threads
// serialises access.
template <class Key, class Value, class KeyHash = std::hash<Key>>
class WeakDictionary {
public:
    using Reference = WeakDictionaryReference<Value>;
    using Storage = std::unordered_map<Key, Reference, KeyHash>;
    using Index = typename Storage::const_iterator;
    using StrongDictionary = std::unordered_map<Key, std::shared_ptr<Value>, KeyHash>;

    WeakDictionary() = default;
    explicit WeakDictionary(const StrongDictionary& dictionary)
    {
        for (const auto& [key, object] : dictionary)
            set(key, object);
    }

    // Null when the key has no entry or its object has gone.
    std::shared_ptr<Value> value(const Key& key) const
    {
        auto it = storage_.find(key);
        return it == storage_.end() ? nullptr : it->second.value();
    }
    // A null object removes the key's entry.
    void set(const Key& key, const std::shared_ptr<Value>& object)
    {
        if (!object) {
            storage_.erase(key);
            return;
        }
        storage_.insert_or_assign(key, Reference(object));
    }

    Index startIndex() const { return storage_.begin(); }
    Index endIndex() const { return storage_.end(); }
    Index index(Index after) const { return std::next(after); }
    // Every entry, released ones included.
    const std::pair<const Key, Reference>& at(Index position) const { return *position; }
    Index begin() const { return storage_.begin(); }
    Index end() const { return storage_.end(); }
    qsizetype count() const { return qsizetype(storage_.size()); }
    bool isEmpty() const { return storage_.empty(); }

    // The live entries of [lower, upper), in a new dictionary; the source is unchanged.
    WeakDictionary range(Index lower, Index upper) const
    {
        Storage kept;
        for (auto it = lower; it != upper; ++it)
            if (it->second.value())
                kept.emplace(it->first, it->second);
        return WeakDictionary(std::move(kept));
    }
    WeakDictionary reapedDictionary() const { return range(startIndex(), endIndex()); }
    // Drops the released entries; earlier positions become invalid.
    void reap() { storage_ = reapedDictionary().storage_; }
    // The live entries, held strongly.
    StrongDictionary toStrongDictionary() const
    {
        StrongDictionary out;
        for (const auto& [key, reference] : storage_)
            if (auto object = reference.value())
                out.emplace(key, std::move(object));
        return out;
    }

private:
    explicit WeakDictionary(Storage storage) : storage_(std::move(storage)) {}
    Storage storage_;
};

// Weak holder of one key object with the key's hash taken when it was made and,
// optionally, a value it keeps alive.
template <class Key, class Value, class KeyHash = std::hash<Key>>
class WeakDictionaryKey {
public:
    explicit WeakDictionaryKey(const std::shared_ptr<Key>& key, std::shared_ptr<Value> value = nullptr)
        : baseKey_(key)
        , hash_(key ? int64_t(KeyHash()(*key)) : nilKeyHash())
        , retainedValue_(std::move(value))
    {
    }

    std::shared_ptr<Key> key() const { return baseKey_.lock(); }
    int64_t hashValue() const { return baseKey_.expired() ? nilKeyHash() : hash_; }

    // Equal when both key objects have gone, or both live and equal.
    bool operator==(const WeakDictionaryKey& other) const
    {
        auto mine = key();
        auto theirs = other.key();
        if (!mine || !theirs)
            return !mine && !theirs;
        return *mine == *theirs;
    }

    // The inner map hashes by the hash taken at construction: a hash that changed
    // while the entry sits in the map would corrupt its buckets. Lookups are
    // only ever made with live keys, whose hash it is.
    struct Hash {
        size_t operator()(const WeakDictionaryKey& k) const noexcept { return size_t(k.hash_); }
    };

private:
    std::weak_ptr<Key> baseKey_;
    int64_t hash_;
    std::shared_ptr<Value> retainedValue_;
};

// Key objects held weakly; values held weakly too, or kept alive by their
// entry's key when made with valuesRetainedByKey.
template <class Key, class Value, class KeyHash = std::hash<Key>>
class WeakKeyDictionary {
public:
    using KeyWrapper = WeakDictionaryKey<Key, Value, KeyHash>;
    using Storage = WeakDictionary<KeyWrapper, Value, typename KeyWrapper::Hash>;
    using Index = typename Storage::Index;

    // Ordinary maps keyed by the key objects' own equality, not their addresses.
    struct PointeeHash {
        size_t operator()(const std::shared_ptr<Key>& k) const { return k ? KeyHash()(*k) : 0; }
    };
    struct PointeeEqual {
        bool operator()(const std::shared_ptr<Key>& a, const std::shared_ptr<Key>& b) const
        {
            return a && b ? *a == *b : a == b;
        }
    };
    using StrongDictionary = std::unordered_map<std::shared_ptr<Key>, std::shared_ptr<Value>, PointeeHash, PointeeEqual>;

    explicit WeakKeyDictionary(bool valuesRetainedByKey = false) : isValueRetainedByKey_(valuesRetainedByKey) {}
    WeakKeyDictionary(const StrongDictionary& dictionary, bool valuesRetainedByKey)
        : isValueRetainedByKey_(valuesRetainedByKey)
    {
        for (const auto& [key, value] : dictionary)
            set(key, value);
    }

    bool isValueRetainedByKey() const { return isValueRetainedByKey_; }

    std::shared_ptr<Value> value(const std::shared_ptr<Key>& key) const { return storage_.value(KeyWrapper(key)); }
    // A null value removes the entry. A new value takes a new key wrapper, so
    // the value it retains is the one stored.
    void set(const std::shared_ptr<Key>& key, const std::shared_ptr<Value>& value)
    {
        KeyWrapper wrapper(key, isValueRetainedByKey_ ? value : nullptr);
        storage_.set(wrapper, nullptr);
        storage_.set(wrapper, value);
    }

    Index startIndex() const { return storage_.startIndex(); }
    Index endIndex() const { return storage_.endIndex(); }
    Index index(Index after) const { return storage_.index(after); }
    const auto& at(Index position) const { return storage_.at(position); }
    Index begin() const { return storage_.begin(); }
    Index end() const { return storage_.end(); }
    qsizetype count() const { return storage_.count(); }
    bool isEmpty() const { return storage_.isEmpty(); }

    // Entries of [lower, upper) whose key and value both live; the result retains no values.
    WeakKeyDictionary range(Index lower, Index upper) const
    {
        Storage kept;
        Storage live = storage_.range(lower, upper);
        for (const auto& [wrapper, reference] : live) {
            auto value = reference.value();
            if (wrapper.key() && value)
                kept.set(wrapper, value);
        }
        return WeakKeyDictionary(std::move(kept), false);
    }
    WeakKeyDictionary reapedDictionary() const { return range(startIndex(), endIndex()); }
    // Keeps this dictionary's own retaining setting.
    void reap() { storage_ = reapedDictionary().storage_; }
    StrongDictionary toStrongDictionary() const
    {
        StrongDictionary out;
        for (const auto& [wrapper, reference] : storage_) {
            auto key = wrapper.key();
            auto value = reference.value();
            if (key && value)
                out.emplace(std::move(key), std::move(value));
        }
        return out;
    }

private:
    WeakKeyDictionary(Storage storage, bool valuesRetainedByKey)
        : storage_(std::move(storage))
        , isValueRetainedByKey_(valuesRetainedByKey)
    {
    }
    Storage storage_;
    bool isValueRetainedByKey_ = false;
};

} // namespace player
