/*
 * Collects events from several threads and hands them to the audio thread one block at a time, in
 * time order. Writers append to one buffer under a spin lock; a swap at the block start turns it
 * into the read range, which is then clamped and sorted without the lock. Dispatch sends the part
 * belonging to each sub-block, and late events must be requeued before the next swap, which gives
 * the read buffer back to the writers.
 */
#include "AudioModulesFrame/audioman/AM_EventQueue.h"

#include <algorithm>
#include <new>
#include <thread>

#include "AudioModulesFrame/modules/AM_MidiEventList.h"
#include "foundation/AM_STD.h"

AM_EventQueue::AM_EventQueue() : myStorage(AM_allocateZeroed<AM_MidiEvent>(3 * kCapacity)) {
    if (!myStorage)
        throw std::bad_alloc();
    myRead = myStorage.get();
    myWrite = myRead + kCapacity;
    myScratch = myWrite + kCapacity;
}

void AM_EventQueue::lock() {
    for (int spins = 0;; ++spins) {
        // A failed exchange overwrites this with the value it saw, so it is set to 0 again for
        // each try.
        int64_t expected = 0;
        if (myLock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        // The lock is held only for one append or a swap; let a preempted holder run.
        if (spins > 64)
            std::this_thread::yield();
    }
}

bool AM_EventQueue::appendLocked(const AM_MidiEvent &inEvent, int32_t *outOverrun) {
    // The count grows even when the buffer is full, so swap must clamp it before using it as a
    // length.
    int32_t index = myWriteCount.fetch_add(1, std::memory_order_relaxed);
    if (index < kCapacity) {
        myWrite[index] = inEvent;
        return true;
    }
    *outOverrun = (kCapacity - index) * int32_t(sizeof(AM_MidiEvent));
    myDropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool AM_EventQueue::push(const AM_MidiEvent &inEvent) {
    int32_t overrun = 0;
    lock();
    bool stored = appendLocked(inEvent, &overrun);
    unlock();
    if (!stored)
        AM_STD::debugLog("BAD! difference between write and after-write pointer %d", overrun);
    return stored;
}

void AM_EventQueue::swap() {
    lock();
    std::swap(myRead, myWrite);
    myReadCount = std::min(myWriteCount.load(std::memory_order_relaxed), kCapacity);
    myWriteCount.store(0, std::memory_order_relaxed);
    unlock();
    // Clamping comes before sorting, so offsets -5 and 0 tie and keep their arrival order.
    for (int32_t i = 0; i < myReadCount; ++i)
        myRead[i].offset = std::max(myRead[i].offset, 0);
    sortReadRange();
}

// Bottom-up merge sort through the scratch buffer: stable, and no allocation.
void AM_EventQueue::sortReadRange() {
    auto byOffset = [](const AM_MidiEvent &a, const AM_MidiEvent &b) { return a.offset < b.offset; };
    int32_t n = myReadCount;
    if (std::is_sorted(myRead, myRead + n, byOffset))
        return;
    AM_MidiEvent *from = myRead, *to = myScratch;
    for (int32_t width = 1; width < n; width *= 2) {
        for (int32_t lo = 0; lo < n; lo += 2 * width) {
            // With 5 events and width 2, the last run has mid and hi both 5, so its lone event is
            // just copied.
            int32_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, byOffset);
        }
        std::swap(from, to);
    }
    // After an odd number of passes the result lies in the scratch buffer.
    if (from != myRead)
        std::copy(from, from + n, myRead);
}

void AM_EventQueue::dispatch(int32_t inStart, int32_t inEnd, AM_MidiEventList *inReceivers) const {
    if (!inReceivers)
        return;
    for (int32_t i = 0; i < myReadCount; ++i) {
        const AM_MidiEvent &e = myRead[i];
        // The end is exclusive, so an event at 64 goes to [64, 128) and not also to [0, 64).
        if (e.offset >= inStart && e.offset < inEnd)
            inReceivers->sendEvent(e.type, e.data, e.value, e.value2, 0);
    }
}

void AM_EventQueue::requeueLate(int32_t inBlockLength) {
    inBlockLength = std::max(inBlockLength, 0);
    for (int32_t i = 0; i < myReadCount; ++i) {
        if (myRead[i].offset < inBlockLength)
            continue;
        AM_MidiEvent late = myRead[i];
        // With a block of 64, offset 70 becomes 6 in the next one.
        late.offset -= inBlockLength;
        int32_t overrun = 0;
        lock();
        appendLocked(late, &overrun); // a drop is counted; the owner reports it off the audio thread
        unlock();
    }
}
