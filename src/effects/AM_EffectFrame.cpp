#include "effects/AM_EffectFrame.h"

#include <atomic>
#include <cstdlib>

namespace {

void *zeroedAllocation(std::size_t inBytes) {
    return std::calloc(1, inBytes);
}

std::atomic<EffectFrame::LineAllocator> theAllocator{&zeroedAllocation};

} // namespace

float *EffectFrame::allocateLines(std::size_t inBytes) {
    const LineAllocator allocator = theAllocator.load(std::memory_order_acquire);
    void *memory = allocator(inBytes);
    // calloc's memory reads as zero already; writing it would touch every page of a line nobody
    // may ever use.
    if (memory && allocator != &zeroedAllocation)
        std::memset(memory, 0, inBytes);
    return static_cast<float *>(memory);
}

void EffectFrame::freeLines(float *inMemory) {
    std::free(inMemory);
}

void EffectFrame::setLineAllocator(LineAllocator inAllocator) {
    theAllocator.store(inAllocator ? inAllocator : &zeroedAllocation, std::memory_order_release);
}
