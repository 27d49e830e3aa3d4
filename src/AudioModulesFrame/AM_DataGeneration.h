#pragma once
// A count that moves with every write to a module's data block from outside the module's own
// process code: parameter values and their ramps, blobs, script field writes, the matrix's apply
// and restore, state loads, set-up, resets and a new sample rate. What a module worked out from
// its data stands while the count stays. Relaxed: other threads write data blocks only while no
// process function runs, and the audio thread reads the count between its own writes.

#include <atomic>
#include <cstdint>

namespace AM_DataGeneration {

inline std::atomic<uint64_t> theCount{1};

inline uint64_t now() {
    return theCount.load(std::memory_order_relaxed);
}
inline void written() {
    theCount.fetch_add(1, std::memory_order_relaxed);
}

} // namespace AM_DataGeneration
