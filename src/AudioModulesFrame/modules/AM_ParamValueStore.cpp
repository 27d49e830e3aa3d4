/*
 * Keeps the current value of each parameter and passes it to the address the owning module reads,
 * either at once or as a glide. init comes first, then the addresses, then assignRamps, which
 * hands out the ramp records; until then each parameter stores directly. store sets up a glide and
 * queues it, and each processRamps call moves the queued glides by one step. Values and targets
 * are relaxed atomics, so a reader gets a whole value but no order between different values.
 */
#include "AudioModulesFrame/modules/AM_ParamValueStore.h"
#include "AudioModulesFrame/modules/AM_DataGeneration.h"
#include "foundation/AM_STD.h"

#include <cmath>

void AM_ParamValueStore::init(const ParamInfo *inInfos, int inCount) {
    myInfos = inInfos;
    myCount = inCount;
    myCurrent = std::make_unique<std::atomic<float>[]>(inCount);
    myAddresses = std::make_unique<void *[]>(inCount);
    myRampIndex = std::make_unique<int32_t[]>(inCount);
    myTouched = std::make_unique<int32_t[]>(inCount);
    for (int i = 0; i < inCount; ++i) {
        myCurrent[i].store(0.0f, std::memory_order_relaxed);
        myAddresses[i] = nullptr;
        myRampIndex[i] = -1;
    }
    myRamps.reset();
    myQueue.reset();
    myRampCount = 0;
    myQueueCount = 0;
}

// A null address is allowed: stores then change only the current value. Setting an address does
// not write the present value to it.
void AM_ParamValueStore::setValueAddress(int inIndex, void *inAddress) {
    myAddresses[inIndex] = inAddress;
}

// The first pass numbers the ramped parameters to learn how many records to allocate, the second
// links each record back to its parameter. The records are new, so a repeated call drops running
// glides and sets their targets to 0.
void AM_ParamValueStore::assignRamps() {
    myRampCount = 0;
    for (int i = 0; i < myCount; ++i)
        myRampIndex[i] = (myInfos[i].flags & ParamFlag::kRamped) ? myRampCount++ : -1;
    myRamps = std::make_unique<RampRecord[]>(myRampCount);
    myQueue = std::make_unique<int32_t[]>(myRampCount);
    for (int i = 0; i < myCount; ++i)
        if (myRampIndex[i] >= 0)
            myRamps[myRampIndex[i]].param = i;
    myQueueCount = 0;
}

float AM_ParamValueStore::target(int inIndex) const {
    const int r = myRampIndex[inIndex];
    if (r < 0)
        return current(inIndex);
    return myRamps[r].target.load(std::memory_order_relaxed);
}

// Being in the queue is what counts as ramping, not the steps left.
bool AM_ParamValueStore::isRamping(int inIndex) const {
    const int r = myRampIndex[inIndex];
    return r >= 0 && myRamps[r].queuePos >= 0;
}

void AM_ParamValueStore::store(int inIndex, float inValue, bool inImmediate) {
    const int r = myRampIndex[inIndex];
    if (r < 0) {
        storeDirect(inIndex, inValue);
        return;
    }
    RampRecord &ramp = myRamps[r];
    const bool queued = ramp.queuePos >= 0;
    if (!queued && ramp.stepsLeft > 0) {
        // A ramp that lost its queue place starts over from the new value.
        ramp.stepsLeft = 0;
        ramp.step = 0.0f;
        ramp.target.store(inValue, std::memory_order_relaxed);
        setCurrent(inIndex, inValue);
    }
    // Taken before the steps are set below, since it decides whether the ramp may need a place in
    // the queue.
    const bool hadNoStepsLeft = ramp.stepsLeft <= 0;
    float factor = 1.0f / kRampSteps;
    int steps = kRampSteps;
    if (inImmediate) {
        factor = 1.0f;
        steps = 1;
        setCurrent(inIndex, inValue);
        if (queued)
            AM_STD::debugLog("Param %d - %s already queued in slot %d", inIndex,
                             static_cast<const char *>(myInfos[inIndex].longName), ramp.queuePos);
    }
    const float previousTarget = ramp.target.load(std::memory_order_relaxed);
    ramp.target.store(inValue, std::memory_order_relaxed);
    float delta = inValue - current(inIndex);
    // The value is already reached and nothing is running, so it is stored directly instead of
    // queueing 50 empty steps.
    if (delta == 0.0f && !queued)
        inImmediate = true;
    // With a range of 0 to 360, going from 350 to 10 gives delta -340 and other 20, so the glide
    // climbs 0.4 a step and wrapCyclic carries it past 360.
    if (myInfos[inIndex].flags & ParamFlag::kCyclic) {
        // The shorter way round the range.
        const float range = myInfos[inIndex].maxValue - myInfos[inIndex].minValue;
        const float other = delta >= 0.0f ? delta - range : delta + range;
        if (std::fabs(other) < std::fabs(delta))
            delta = other;
    }
    // Sending the same target again does not restart a running glide. A new target starts 50 fresh
    // steps from the present value: 0 to 100 gives a step of 2.
    if (inValue != previousTarget) {
        ramp.step = delta * factor;
        ramp.stepsLeft = steps;
    }
    if (hadNoStepsLeft) {
        if (inImmediate) {
            ramp.stepsLeft = 0;
            ramp.step = 0.0f;
            storeDirect(inIndex, inValue);
        } else if (!queued) {
            // A ramp holds at most one queue place, so the queue, sized to the ramp count, cannot
            // overflow.
            ramp.queuePos = myQueueCount;
            myQueue[myQueueCount++] = r;
        }
    } else if (inImmediate) {
        storeDirect(inIndex, inValue);
    }
}

// Resetting the target matters for the next store. If a glide from 0 to 100 stops at 40, a later
// store of 100 must differ from the old target to get its 50 steps of 1.2; with 100 still there it
// would be queued with no steps and jump in the next block.
void AM_ParamValueStore::stopRamps() {
    for (int r = 0; r < myRampCount; ++r) {
        RampRecord &ramp = myRamps[r];
        ramp.stepsLeft = 0;
        ramp.step = 0.0f;
        ramp.queuePos = -1;
        // The glide ends where it stands, and that is what the parameter reads from now on.
        ramp.target.store(current(ramp.param), std::memory_order_relaxed);
    }
    myQueueCount = 0;
}

void AM_ParamValueStore::storeDirect(int inIndex, float inValue) {
    const uint32_t type = paramValueType(myInfos[inIndex]);
    void *address = myAddresses[inIndex];
    // Whole-number types keep the rounded value as current too, so readers and the module see the
    // same number.
    if (type == k_int || type == k_target) {
        const int32_t whole = roundParamInt(inValue);
        setCurrent(inIndex, static_cast<float>(whole));
        if (address) {
            AM_DataGeneration::written(myContext);
            storeIntAt(address, whole);
        }
        return;
    }
    setCurrent(inIndex, inValue);
    // For types other than these the current value changes but the address is not written.
    if (address && (type == k_float || type == k_xy)) {
        AM_DataGeneration::written(myContext);
        storeFloatAt(address, inValue);
    }
}

// Corrects by one range at most, which is enough for a glide step from a value inside the range. A
// value exactly at either end stays as it is.
float AM_ParamValueStore::wrapCyclic(int inIndex, float inValue) const {
    const ParamInfo &info = myInfos[inIndex];
    if (!(info.flags & ParamFlag::kCyclic))
        return inValue;
    const float range = info.maxValue - info.minValue;
    if (inValue < info.minValue)
        return inValue + range;
    if (inValue > info.maxValue)
        return inValue - range;
    return inValue;
}

// Fills the gap with the last entry, so the queue order is not kept: removing position 0 from 4,
// 7, 9 leaves 9, 7. The moved ramp must learn its new position, or its own removal would hit the
// wrong entry.
void AM_ParamValueStore::removeFromQueue(int inPos) {
    myRamps[myQueue[inPos]].queuePos = -1;
    --myQueueCount;
    if (inPos != myQueueCount) {
        myQueue[inPos] = myQueue[myQueueCount];
        myRamps[myQueue[inPos]].queuePos = inPos;
    }
}

void AM_ParamValueStore::processRamps() {
    int touched = 0;
    int i = 0;
    while (i < myQueueCount) {
        RampRecord &ramp = myRamps[myQueue[i]];
        // Noted here because removals reshuffle the queue before the addresses are written.
        myTouched[touched++] = ramp.param;
        ramp.stepsLeft -= 1;
        if (ramp.stepsLeft > 0) {
            setCurrent(ramp.param, wrapCyclic(ramp.param, current(ramp.param) + ramp.step));
            ++i;
        } else {
            ramp.stepsLeft = -1;
            // The last step takes the target itself, so rounding errors of the added steps do not
            // remain: from 0 to 100, 49 steps reach about 98 and the 50th sets 100.
            setCurrent(ramp.param, ramp.target.load(std::memory_order_relaxed));
            // i stays put, as the entry moved into this position has not been advanced yet.
            removeFromQueue(i);
        }
    }
    for (int k = touched - 1; k >= 0; --k) {
        const int param = myTouched[k];
        if (void *address = myAddresses[param]) {
            AM_DataGeneration::written(myContext);
            // Written as a float whatever the parameter's type, so the address of a ramped
            // parameter has to hold a float.
            storeFloatAt(address, current(param));
        }
    }
}

void AM_ParamValueStore::storeFloatAt(void *inAddress, float inValue) {
    std::atomic_ref<float>(*static_cast<float *>(inAddress)).store(inValue, std::memory_order_relaxed);
}

void AM_ParamValueStore::storeIntAt(void *inAddress, int32_t inValue) {
    std::atomic_ref<int32_t>(*static_cast<int32_t *>(inAddress)).store(inValue, std::memory_order_relaxed);
}

float AM_ParamValueStore::loadFloatAt(const void *inAddress) {
    // The cast only satisfies atomic_ref, which wants a non-const object; the value is read, not
    // changed.
    return std::atomic_ref<float>(*const_cast<float *>(static_cast<const float *>(inAddress)))
        .load(std::memory_order_relaxed);
}

int32_t AM_ParamValueStore::loadIntAt(const void *inAddress) {
    return std::atomic_ref<int32_t>(*const_cast<int32_t *>(static_cast<const int32_t *>(inAddress)))
        .load(std::memory_order_relaxed);
}
