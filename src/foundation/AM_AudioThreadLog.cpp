#include "foundation/AM_AudioThreadLog.h"

#include <atomic>
#include <mutex>

#include "foundation/AM_STD.h"

namespace {

// A bounded multi-producer queue in the style of Vyukov's: each slot carries a sequence number
// that tells producers and the consumer whose turn it is, so neither side ever waits on the other.
struct Slot {
    std::atomic<uint64_t> sequence;
    const char *format;
    double value;
};

struct Ring {
    Ring() {
        for (int i = 0; i < AM_AudioThreadLog::kCapacity; ++i)
            slots[i].sequence.store(uint64_t(i), std::memory_order_relaxed);
    }
    Slot slots[AM_AudioThreadLog::kCapacity];
    alignas(64) std::atomic<uint64_t> head{0}; // next slot to write
    alignas(64) uint64_t tail = 0;             // next slot to read, under flushMutex
    std::atomic<uint64_t> dropped{0};
    std::mutex flushMutex;
};

static_assert((AM_AudioThreadLog::kCapacity & (AM_AudioThreadLog::kCapacity - 1)) == 0,
              "the ring is indexed by masking");

Ring &ring() {
    static Ring theRing;
    return theRing;
}

} // namespace

bool AM_AudioThreadLog::post(const char *inFormat, double inValue) noexcept {
    if (!inFormat)
        return false;
    Ring &r = ring();
    uint64_t position = r.head.load(std::memory_order_relaxed);
    for (;;) {
        Slot &slot = r.slots[position & (kCapacity - 1)];
        const uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
        const int64_t difference = int64_t(sequence) - int64_t(position);
        if (difference == 0) {
            if (r.head.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                slot.format = inFormat;
                slot.value = inValue;
                slot.sequence.store(position + 1, std::memory_order_release);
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
        Slot &slot = r.slots[r.tail & (kCapacity - 1)];
        if (slot.sequence.load(std::memory_order_acquire) != r.tail + 1)
            return written;
        const char *format = slot.format;
        const double value = slot.value;
        slot.sequence.store(r.tail + kCapacity, std::memory_order_release);
        ++r.tail;
        AM_STD::debugLog(format, value);
        ++written;
    }
}

uint64_t AM_AudioThreadLog::droppedCount() noexcept {
    return ring().dropped.load(std::memory_order_relaxed);
}
