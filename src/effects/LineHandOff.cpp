/*
 * Moves blocks of delay memory between lanes and one background thread, so that the lane side
 * needs only atomic operations. A lane's request sets a flag in its slot and bumps a wake counter;
 * the worker allocates and offers a block, which the lane later claims by exchange. Blocks given
 * up travel back on a linked list that the worker empties on its next pass. Where locks nest, the
 * order is enrolment, member list, module.
 */
#include "effects/LineHandOff.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "effects/AM_EffectFrame.h"

namespace LineHandOff {

// The process's one worker: it runs while any module with lines exists, wakes on a counter the
// audio side bumps (an atomic notify, no lock) and serves every enrolled module.
class Provider {
  public:
    static Provider &instance() {
        static Provider *theProvider = new Provider; // never destroyed: no thread to join at exit
        return *theProvider;
    }

    void enroll(Lines *inLines) {
        std::lock_guard<std::mutex> life(myLife);
        {
            std::lock_guard<std::mutex> list(myList);
            myMembers.push_back(inLines);
        }
        // The thread is not joinable before its first start and again after leave() joined it, so
        // a later module restarts it. The stop flag must be cleared first, or the new worker would
        // quit after one pass.
        if (!myWorker.joinable()) {
            myStopping.store(false, std::memory_order_release);
            myWorker = std::thread([this] { run(); });
        }
    }

    // After this returns the worker never touches inLines again.
    void leave(Lines *inLines) {
        std::lock_guard<std::mutex> life(myLife);
        // The list lock ends with the inner block because the worker needs it for its final pass;
        // holding it across join() would deadlock. myLife stays held, so no module can enrol with
        // a half-stopped worker.
        bool last = false;
        {
            std::lock_guard<std::mutex> list(myList);
            myMembers.erase(std::remove(myMembers.begin(), myMembers.end(), inLines), myMembers.end());
            last = myMembers.empty();
        }
        if (last && myWorker.joinable()) {
            myStopping.store(true, std::memory_order_release);
            wake();
            myWorker.join();
        }
    }

    void wake() {
        myWake.fetch_add(1, std::memory_order_release);
        myWake.notify_one();
    }

    void waitForWorker() {
        const uint32_t target = myWake.load(std::memory_order_acquire);
        for (;;) {
            const uint32_t done = myServed.load(std::memory_order_acquire);
            // The signed difference survives counter wrap: target 5 and done 3 give -2, so wait;
            // target 0xFFFFFFFF and done 1 give 2, so return.
            if (int32_t(done - target) >= 0)
                return;
            myServed.wait(done, std::memory_order_acquire);
        }
    }

  private:
    void run() {
        for (;;) {
            // Read before serving, so a request arriving during the pass is not lost: with seen 4
            // and a bump to 5 meanwhile, wait(4) returns at once and another pass runs.
            const uint32_t seen = myWake.load(std::memory_order_acquire);
            {
                std::lock_guard<std::mutex> list(myList);
                for (Lines *lines : myMembers)
                    lines->serve();
            }
            myServed.store(seen, std::memory_order_release);
            myServed.notify_all();
            if (myStopping.load(std::memory_order_acquire))
                return;
            myWake.wait(seen, std::memory_order_acquire);
        }
    }

    std::mutex myLife; // enrolling and leaving: the worker's start and stop
    std::mutex myList; // the members; the worker holds it while it serves
    std::vector<Lines *> myMembers;
    std::thread myWorker;
    std::atomic<uint32_t> myWake{0};   // bumped by every request
    std::atomic<uint32_t> myServed{0}; // the wake count the worker last served completely
    std::atomic<bool> myStopping{false};
};

Lines::~Lines() {
    if (myEnrolled)
        Provider::instance().leave(this);
    freeRetired();
    for (int k = 0; k < myLaneCount; ++k)
        release(mySlots[k]);
}

void Lines::resize(int inLanes) {
    inLanes = std::max(inLanes, 0);
    // Enrol before locking myMutex: the worker takes the member list and then myMutex, so the
    // reverse order here could deadlock.
    if (!myEnrolled) {
        Provider::instance().enroll(this);
        myEnrolled = true;
    }
    std::lock_guard<std::mutex> lock(myMutex);
    if (inLanes == myLaneCount)
        return;
    // Atomics cannot be moved, so block pointers are exchanged into a new array. Slot pointers
    // obtained earlier become invalid when the count changes, and wanted and failed restart at 0.
    auto slots = std::make_unique<Slot[]>(std::size_t(inLanes));
    for (int k = 0; k < inLanes; ++k)
        slots[k].owner = this;
    for (int k = 0; k < myLaneCount; ++k) {
        Slot &old = mySlots[k];
        if (k < inLanes) {
            slots[k].inUse.store(old.inUse.exchange(nullptr));
            slots[k].offered.store(old.offered.exchange(nullptr));
        } else {
            EffectFrame::freeLines(old.inUse.exchange(nullptr));
            EffectFrame::freeLines(old.offered.exchange(nullptr));
        }
    }
    mySlots = std::move(slots);
    myLaneCount = inLanes;
}

float *Lines::make(Slot &ioSlot) {
    std::lock_guard<std::mutex> lock(myMutex);
    EffectFrame::freeLines(ioSlot.inUse.exchange(nullptr, std::memory_order_acq_rel));
    float *lines = ioSlot.offered.exchange(nullptr, std::memory_order_acq_rel);
    if (!lines)
        lines = EffectFrame::allocateLines(myBytes);
    ioSlot.inUse.store(lines, std::memory_order_release);
    ioSlot.failed.store(lines ? 0 : 1, std::memory_order_release);
    ioSlot.wanted.store(0, std::memory_order_release);
    return lines;
}

void Lines::release(Slot &ioSlot) {
    std::lock_guard<std::mutex> lock(myMutex);
    EffectFrame::freeLines(ioSlot.inUse.exchange(nullptr, std::memory_order_acq_rel));
    EffectFrame::freeLines(ioSlot.offered.exchange(nullptr, std::memory_order_acq_rel));
    ioSlot.wanted.store(0, std::memory_order_release);
}

// The lane should hold no lines when it calls this, since the store replaces inUse without
// retiring the earlier block.
float *Lines::take(Slot &ioSlot) {
    float *lines = ioSlot.offered.exchange(nullptr, std::memory_order_acq_rel);
    if (lines)
        ioSlot.inUse.store(lines, std::memory_order_release);
    return lines;
}

void Lines::ask(Slot &ioSlot) {
    // Live goes first: a worker that saw the request but not the flag would clear it without
    // offering anything.
    if (ioSlot.owner)
        ioSlot.owner->setLive(true);
    if (ioSlot.wanted.exchange(1, std::memory_order_acq_rel) == 0)
        Provider::instance().wake();
}

void Lines::retire(Slot &ioSlot) {
    float *inUse = ioSlot.inUse.exchange(nullptr, std::memory_order_acq_rel);
    // With setLive(false) called beforehand, sequential consistency leaves two outcomes: this
    // exchange gets the worker's block, or the worker offers later and then sees the module off.
    float *offered = ioSlot.offered.exchange(nullptr, std::memory_order_seq_cst);
    ioSlot.wanted.store(0, std::memory_order_release);
    if (inUse)
        push(inUse);
    if (offered)
        push(offered);
    if (inUse || offered)
        Provider::instance().wake();
}

// The link overwrites the block's first word, so nothing may still use its samples. A failed
// exchange reloads head, and the link is rewritten before the next try.
void Lines::push(float *inBlock) {
    void *head = myRetired.load(std::memory_order_relaxed);
    do {
        *reinterpret_cast<void **>(inBlock) = head;
    } while (!myRetired.compare_exchange_weak(head, inBlock, std::memory_order_release, std::memory_order_relaxed));
}

void Lines::freeRetired() {
    // Detaching the whole list at once avoids the ABA problem of popping single nodes; blocks
    // pushed meanwhile start a new list.
    void *block = myRetired.exchange(nullptr, std::memory_order_acquire);
    while (block) {
        void *next = *static_cast<void **>(block);
        EffectFrame::freeLines(static_cast<float *>(block));
        block = next;
    }
}

void Lines::serve() {
    std::lock_guard<std::mutex> lock(myMutex);
    freeRetired();
    for (int k = 0; k < myLaneCount; ++k) {
        Slot &slot = mySlots[k];
        if (slot.wanted.load(std::memory_order_acquire) == 0)
            continue;
        if (!slot.offered.load(std::memory_order_acquire) && myLive.load(std::memory_order_seq_cst)) {
            float *lines = EffectFrame::allocateLines(myBytes);
            float *none = nullptr;
            if (!lines)
                slot.failed.store(1, std::memory_order_release);
            else if (!slot.offered.compare_exchange_strong(none, lines, std::memory_order_seq_cst))
                EffectFrame::freeLines(lines);
        }
        // Cleared after a failed allocation too, so the lane's next ask() wakes the worker for
        // another try.
        slot.wanted.store(0, std::memory_order_release);
        // Switched off while the lines were made: whichever side sees them last frees them.
        if (!myLive.load(std::memory_order_seq_cst))
            EffectFrame::freeLines(slot.offered.exchange(nullptr, std::memory_order_seq_cst));
    }
}

int Lines::heldBlocks() {
    // The lock keeps the worker from freeing retired blocks while the list is walked.
    std::lock_guard<std::mutex> lock(myMutex);
    int held = 0;
    for (int k = 0; k < myLaneCount; ++k)
        held += (mySlots[k].inUse.load() != nullptr) + (mySlots[k].offered.load() != nullptr);
    for (void *block = myRetired.load(std::memory_order_acquire); block; block = *static_cast<void **>(block))
        ++held;
    return held;
}

void Lines::waitForWorker() {
    Provider::instance().waitForWorker();
}

} // namespace LineHandOff
