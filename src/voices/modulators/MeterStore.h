#pragma once
// The modulators' meters: the audio thread stores, the editor reads whenever it draws.

#include <atomic>

namespace MeterStore {

// A relaxed store: a meter needs no order with anything else the audio thread writes.
inline void store(float &outMeter, float inValue) {
    std::atomic_ref<float>(outMeter).store(inValue, std::memory_order_relaxed);
}

} // namespace MeterStore
