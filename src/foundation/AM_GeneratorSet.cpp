#include "foundation/AM_GeneratorSet.h"

#include "foundation/AM_ThreadSlots.h"

namespace {
AM_GeneratorSet theProcessWideSet;

// The threads with an instance set current hold a slot each of a fixed table, not a thread-local
// pointer: in the plug-in library that pointer would be allocated at the audio thread's first
// block. More threads with a set at once than slots: the others draw from the process-wide set.
struct CurrentSlot {
    AM_ThreadMark mark;
    std::atomic<AM_GeneratorSet *> set{nullptr};
};
constexpr int kThreadSlots = 64;
AM_ThreadSlots<CurrentSlot, kThreadSlots> theCurrent;

CurrentSlot *slotOfThisThread() {
    return theCurrent.held();
}
} // namespace

AM_GeneratorSet &AM_GeneratorSet::current() {
    AM_GeneratorSet *set = currentInstanceSet();
    return set ? *set : theProcessWideSet;
}

AM_GeneratorSet &AM_GeneratorSet::processWide() {
    return theProcessWideSet;
}

AM_GeneratorSet *AM_GeneratorSet::currentInstanceSet() {
    const CurrentSlot *slot = slotOfThisThread();
    return slot ? slot->set.load(std::memory_order_relaxed) : nullptr;
}

AM_GeneratorSet::Scope::Scope(AM_GeneratorSet *inSet) {
    CurrentSlot *slot = slotOfThisThread();
    if (slot) {
        myPrevious = slot->set.exchange(inSet, std::memory_order_relaxed);
        return;
    }
    if (!inSet)
        return;
    if (CurrentSlot *free = theCurrent.takeFree()) {
        free->set.store(inSet, std::memory_order_relaxed);
        myTaken = true;
    }
}

AM_GeneratorSet::Scope::~Scope() {
    CurrentSlot *slot = slotOfThisThread();
    if (!slot)
        return;
    if (myTaken) {
        slot->set.store(nullptr, std::memory_order_relaxed);
        slot->mark.give();
    } else {
        slot->set.store(myPrevious, std::memory_order_relaxed);
    }
}
