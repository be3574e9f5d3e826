#pragma once

#include <cstdint>

// Counts every heap allocation of the benchmark process (malloc and its
// relatives, whoever calls them: our code, Qt, the C++ library), so that a
// benchmark can report what one run of its work asked of the heap.
namespace allocations {

// Counting is off until a benchmark turns it on, so that it slows no other.
void setCounting(bool on);

struct Snapshot {
    uint64_t count = 0;     // calls that allocated
    uint64_t requested = 0; // bytes asked for
    int64_t live = 0;       // usable bytes held now
};

Snapshot now();

} // namespace allocations
