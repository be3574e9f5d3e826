#pragma once

#include "Model/Section/SectionTypes.h"

#include <QByteArrayView>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

namespace player {

class BinaryReader;

// What reading one record of the section table found, without building it.
struct WalkedRecord {
    bool builds = false;
    bool decoded = true;
};

namespace SectionKinds {

// The bar names a walk of one table has found among the bars, by their bytes
// in the file: thousands of records name the same few bars, and looking each
// name up again costs more than the rest of the record's fields. Valid while
// the file's bytes and the bars stay as they are: one table's walk.
class KnownBars {
public:
    bool contains(QByteArrayView name) const
    {
        if (name.isEmpty())
            return false;
        for (size_t at = slotOf(name);; at = (at + 1) % slotCount) {
            const QByteArrayView& slot = slots_[at];
            if (slot.isEmpty())
                return false;
            if (slot.size() == name.size() && std::memcmp(slot.data(), name.data(), size_t(name.size())) == 0)
                return true;
        }
    }
    // Past half full, names are no longer kept (and are looked up each time).
    void add(QByteArrayView name)
    {
        if (name.isEmpty() || kept_ >= slotCount / 2)
            return;
        size_t at = slotOf(name);
        while (!slots_[at].isEmpty())
            at = (at + 1) % slotCount;
        slots_[at] = name;
        ++kept_;
    }

private:
    static size_t slotOf(QByteArrayView name)
    {
        uint64_t hash = 0xcbf29ce484222325ULL;
        for (const char c : name)
            hash = (hash ^ uchar(c)) * 0x100000001b3ULL;
        return size_t(hash ^ (hash >> 32)) % slotCount;
    }
    static constexpr size_t slotCount = 128;
    std::array<QByteArrayView, slotCount> slots_{};
    size_t kept_ = 0;
};

// Reads the record that follows a kind code as its builder would, making
// nothing: the same reads, log lines, location notices and verdict, for a
// small part of the cost. None for the kinds it does not know, which are to be
// checked by building them.
std::optional<WalkedRecord> walk(BinaryReader& reader, SectionType type, KnownBars& knownBars);

} // namespace SectionKinds

} // namespace player
