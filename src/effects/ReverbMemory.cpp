#include "effects/ReverbMemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<ReverbMemory::AllocateFn> theHook{nullptr};
}

float *ReverbMemory::allocate(std::size_t inFloats) {
    const std::size_t bytes = inFloats * sizeof(float);
    AllocateFn hook = theHook.load(std::memory_order_acquire);
    // calloc: a fresh block's pages come zeroed and are touched only as the lines reach them.
    void *block = hook ? hook(bytes) : std::calloc(inFloats, sizeof(float));
    if (block && hook)
        std::memset(block, 0, bytes);
    return static_cast<float *>(block);
}

void ReverbMemory::release(float *inBlock) {
    std::free(inBlock);
}

ReverbMemory::AllocateFn ReverbMemory::setAllocateHook(AllocateFn inHook) {
    return theHook.exchange(inHook, std::memory_order_acq_rel);
}
