#include "foundation/AM_AudioThreadLog.h"

#include <atomic>
#include <mutex>

#include "foundation/AM_STD.h"

namespace {

// A bounded multi-producer queue in the style of Vyukov's: each slot carries a sequence number
// that tells producers and the consumer whose turn it is, so neither side ever waits on the other.
// Slot i keeps its sequence less i, so the all-zero ring is the empty one and needs no constructor:
// it is ready before any thread, the audio thread included, first posts.
struct Slot {
    std::atomic<uint64_t> offsetSequence{0};
    const char *format = nullptr;
    double value = 0.0;
};

struct Ring {
    Slot slots[AM_AudioThreadLog::kCapacity];
    alignas(64) std::atomic<uint64_t> head{0}; // next slot to write
    alignas(64) uint64_t tail = 0;             // next slot to read, under flushMutex
    std::atomic<uint64_t> dropped{0};
    std::mutex flushMutex;
};

static_assert((AM_AudioThreadLog::kCapacity & (AM_AudioThreadLog::kCapacity - 1)) == 0,
              "the ring is indexed by masking");

constinit Ring theRing;

Ring &ring() {
    return theRing;
}

uint64_t loadSequence(const Ring &inRing, uint64_t inIndex) {
    return inRing.slots[inIndex].offsetSequence.load(std::memory_order_acquire) + inIndex;
}

void storeSequence(Ring &ioRing, uint64_t inIndex, uint64_t inSequence) {
    ioRing.slots[inIndex].offsetSequence.store(inSequence - inIndex, std::memory_order_release);
}

} // namespace

bool AM_AudioThreadLog::post(const char *inFormat, double inValue) noexcept {
    if (!inFormat)
        return false;
    Ring &r = ring();
    uint64_t position = r.head.load(std::memory_order_relaxed);
    for (;;) {
        const uint64_t index = position & (kCapacity - 1);
        Slot &slot = r.slots[index];
        const uint64_t sequence = loadSequence(r, index);
        const int64_t difference = int64_t(sequence) - int64_t(position);
        if (difference == 0) {
            if (r.head.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                slot.format = inFormat;
                slot.value = inValue;
                storeSequence(r, index, position + 1);
                return true;
            }
        } else if (difference < 0) {
            r.dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            position = r.head.load(std::memory_order_relaxed);
        }
    }
}

int AM_AudioThreadLog::flush() noexcept {
    Ring &r = ring();
    std::lock_guard<std::mutex> lock(r.flushMutex);
    int written = 0;
    for (;;) {
        const uint64_t index = r.tail & (kCapacity - 1);
        Slot &slot = r.slots[index];
        if (loadSequence(r, index) != r.tail + 1)
            return written;
        const char *format = slot.format;
        const double value = slot.value;
        storeSequence(r, index, r.tail + kCapacity);
        ++r.tail;
        AM_STD::debugLog(format, value);
        ++written;
    }
}

uint64_t AM_AudioThreadLog::droppedCount() noexcept {
    return ring().dropped.load(std::memory_order_relaxed);
}
