// The parameter manager's value path: setParam and getParam, the hand-over of changes between
// threads, and the per-block process function.
//
// One thread at a time owns the values: the audio thread between beginBlock and endBlock, or, while
// no audio runs, the thread that holds myApplyMutex and has entered "direct" mode. Another thread
// that finds audio running leaves its change in a per-parameter pending slot and puts the index on
// a ring without taking any lock (producers take their ring slot with one atomic add); the audio
// thread empties the ring at the start of its next block without taking any lock either. A thread
// that applies directly holds the instance's state lock first, then myApplyMutex.

#include "AudioModulesFrame/modules/AM_DataGeneration.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/params/AM_ParaManInternal.h"
#include "foundation/AM_STD.h"

#include <cmath>

namespace {

constexpr uint32_t kRunning = 0x1;
constexpr uint32_t kApplier = 0x2; // one thread applying directly; counted in the upper bits
constexpr int32_t kEmptySlot = -1; // a ring slot nobody has written

// The calling thread owns a manager's values for the scope's life.
struct OwnerScope {
    explicit OwnerScope(AM_ThreadMark &ioOwner) : owner(ioOwner), previous(ioOwner.take()) {}
    ~OwnerScope() { owner.give(previous); }
    AM_ThreadMark &owner;
    std::thread::id previous;
};

float loadBound(const float &inBound) {
    return std::atomic_ref<float>(const_cast<float &>(inBound)).load(std::memory_order_relaxed);
}

} // namespace

// --- entry -------------------------------------------------------------------------------------

float AM_ParaMan::loadMin(int inIndex) const {
    return loadBound(params_Info[inIndex].minValue);
}

float AM_ParaMan::loadMax(int inIndex) const {
    return loadBound(params_Info[inIndex].maxValue);
}

float AM_ParaMan::clampAndRound(const ParamInfo &inInfo, float inValue) {
    // The bounds are read the way an XY amount's moving range is written.
    const float value = std::fmin(std::fmax(inValue, loadBound(inInfo.minValue)), loadBound(inInfo.maxValue));
    const uint32_t type = paramValueType(inInfo);
    return type == k_int || type == k_target ? static_cast<float>(roundParamInt(value)) : value;
}

bool AM_ParaMan::admitValue(const ParamInfo &inInfo, float &ioValue) {
    const uint32_t type = paramValueType(inInfo);
    // Not a number is no value: the old one stays. Infinities clamp like any other value.
    if (type == k_complex || type == k_meter || std::isnan(ioValue))
        return false;
    ioValue = clampAndRound(inInfo, ioValue);
    return true;
}

bool AM_ParaMan::immediateForced() const {
    return myStateLevel.load(std::memory_order_acquire) > 0 ||
           myForceImmediate.load(std::memory_order_acquire) || myAfterLoad.load(std::memory_order_acquire);
}

void AM_ParaMan::setParam(int inIndex, float inValue, float inRateValue, bool inImmediate) {
    if (!params_Info)
        return;
    if (inIndex < 0 || inIndex >= myNumParams) {
        AM_STD::debugLog("Can't set Parmeter with ID %d\n", inIndex);
        return;
    }
    const ParamInfo &info = params_Info[inIndex];
    float value = inValue;
    if (!admitValue(info, value)) {
        // Off the audio thread a refused binary or meter row is worth a line in the log.
        const uint32_t type = paramValueType(info);
        if (type == k_complex)
            AM_STD::debugLog("AM_ParaMan::setParam k_complex\n");
        else if (type == k_meter)
            AM_STD::debugLog("AM_ParaMan::setParam k_meter %d %s\n", inIndex,
                             static_cast<const char *>(info.longName));
        return;
    }
    setAdmittedParam(inIndex, value, inRateValue, inImmediate);
}

void AM_ParaMan::setAdmittedParam(int inIndex, float inValue, float inRateValue, bool inImmediate) {
    const bool immediate = inImmediate || immediateForced();
    if (myOwner.heldHere()) {
        applyChange(inIndex, inValue, inRateValue, immediate);
        return;
    }
    bool queued = false;
    if (myAudioState.load(std::memory_order_seq_cst) & kRunning) {
        // Audio runs: the change waits for the next block, and this thread takes no lock.
        enqueue(inIndex, inValue, inRateValue, immediate);
        if (myAudioState.load(std::memory_order_seq_cst) & kRunning)
            return;
        // Audio stopped meanwhile, perhaps after stopAudio emptied the queue: empty it here.
        queued = true;
    }
    // Module code runs here (parameterChanged), as in state loads and binary writes on other
    // threads: under the state lock, which comes before the apply mutex.
    std::lock_guard<AM_StateLock> state(*myStateLock);
    std::lock_guard<std::mutex> lock(myApplyMutex);
    if (tryEnterDirect()) {
        OwnerScope owner(myOwner);
        applyQueued();
        if (!queued)
            applyChange(inIndex, inValue, inRateValue, immediate);
        leaveDirect();
    } else if (!queued) {
        enqueue(inIndex, inValue, inRateValue, immediate);
    }
}

// --- the change itself ---------------------------------------------------------------------------

void AM_ParaMan::applyChange(int inIndex, float inValue, float inRateValue, bool inImmediate) {
    ParamInfo &info = params_Info[inIndex];
    const uint32_t type = paramValueType(info);
    AM_DataGeneration::written(myRenderContext); // the module may work values out of it into its data
    // Values arrive checked and rounded. Only an XY amount is clamped again: its range follows its
    // target, which may have changed between a change queued (or held for the block) and now.
    float value = inValue;
    if (isXYAmount(inIndex))
        value = std::fmin(std::fmax(value, loadMin(inIndex)), loadMax(inIndex));
    const bool intType = type == k_int || type == k_target;
    inImmediate = inImmediate || myAfterLoad.load(std::memory_order_acquire);
    myValues.store(inIndex, value, inImmediate);

    void *address = myValues.valueAddress(inIndex);
    AM_AudioObject *module = moduleOf(inIndex);
    if (intType && address && (info.flags & ParamFlag::kSourceSelector) && module &&
        module->isActive(module->getModuleIndex()))
        recountModSourceUse(false);

    if (!address || (info.flags & ParamFlag::kNotify)) {
        float told = value;
        if (module)
            module->parameterChanged(info.indexInModule, told, inRateValue);
        if (type == k_target && told != value)
            myValues.storeDirect(inIndex, told);
    }
    if ((info.flags & ParamFlag::kStructural) && module)
        notify(0, AM_Message_RefreshRouting, info.moduleIndex, module->getData());
}

// --- reading -------------------------------------------------------------------------------------

float AM_ParaMan::getParam(int inIndex, bool inByPublished) const {
    if (!params_Info)
        return 0.0f;
    if (inByPublished) {
        if (inIndex < 0 || inIndex >= myNumPublished)
            return 0.0f;
        inIndex = myPublishedMap[inIndex];
    }
    if (inIndex < 0 || inIndex >= myNumParams)
        return 0.0f;
    const ParamInfo &info = params_Info[inIndex];
    const uint32_t type = paramValueType(info);
    // A change still waiting for the audio thread is what the caller set last.
    const PendingChange &pending = myPending[inIndex];
    if (pending.flags.load(std::memory_order_acquire) & PendingChange::kPending)
        return pending.value.load(std::memory_order_relaxed); // checked and rounded on its way in
    const void *address = myValues.valueAddress(inIndex);
    if (info.flags & ParamFlag::kRamped)
        return myValues.target(inIndex);
    if (type == k_meter)
        return address ? AM_ParamValueStore::loadFloatAt(address) : myValues.current(inIndex);
    if (type == k_int && address)
        return static_cast<float>(AM_ParamValueStore::loadIntAt(address));
    return myValues.current(inIndex);
}

float AM_ParaMan::getCurrentValue(int inIndex) const {
    if (!params_Info || inIndex < 0 || inIndex >= myNumParams)
        return 0.0f;
    // A change still queued for the audio thread is the value: a state load that compared with
    // the applied value alone would skip a row and leave the queued change to win.
    const PendingChange &pending = myPending[inIndex];
    if (pending.flags.load(std::memory_order_acquire) & PendingChange::kPending)
        return pending.value.load(std::memory_order_relaxed);
    return myValues.current(inIndex);
}

void *AM_ParaMan::getGlobalValueAddress(int inIndex) const {
    if (!params_Info || inIndex < 0 || inIndex >= myNumParams)
        return nullptr;
    return myValues.valueAddress(inIndex);
}

void AM_ParaMan::setGlobalValueAddress(int inIndex, void *inAddress) {
    if (!params_Info || inIndex < 0 || inIndex >= myNumParams)
        return;
    myValues.setValueAddress(inIndex, inAddress);
}

// --- threads -------------------------------------------------------------------------------------

bool AM_ParaMan::tryEnterDirect() {
    uint32_t state = myAudioState.load(std::memory_order_acquire);
    do {
        if (state & kRunning)
            return false;
    } while (!myAudioState.compare_exchange_weak(state, state + kApplier, std::memory_order_acq_rel,
                                                 std::memory_order_acquire));
    return true;
}

void AM_ParaMan::leaveDirect() {
    myAudioState.fetch_sub(kApplier, std::memory_order_release);
}

bool AM_ParaMan::ownsValuesOnThisThread() const {
    return myOwner.heldHere();
}

bool AM_ParaMan::isAudioRunning() const {
    return myAudioState.load(std::memory_order_acquire) & kRunning;
}

bool AM_ParaMan::beginBlock() {
    uint32_t state = myAudioState.load(std::memory_order_acquire);
    do {
        if (state & ~kRunning) {
            // A change is being applied directly right now: from here on changes queue, and this
            // one block stays silent rather than wait.
            myAudioState.fetch_or(kRunning, std::memory_order_acq_rel);
            return false;
        }
    } while (!myAudioState.compare_exchange_weak(state, state | kRunning, std::memory_order_acq_rel,
                                                 std::memory_order_acquire));
    myOwner.take();
    takeRampClear();
    applyQueued();
    return true;
}

void AM_ParaMan::endBlock() {
    if (myOwner.heldHere())
        myOwner.give();
}

void AM_ParaMan::stopAudio() {
    // The queued changes run module code: never beside a state load on another thread.
    std::lock_guard<AM_StateLock> state(*myStateLock);
    std::lock_guard<std::mutex> lock(myApplyMutex);
    // Ordered with a producer's look at the state after it queued (see setAdmittedParam).
    myAudioState.fetch_and(~kRunning, std::memory_order_seq_cst);
    if (tryEnterDirect()) {
        OwnerScope owner(myOwner);
        takeRampClear();
        applyQueued();
        leaveDirect();
    }
}

void AM_ParaMan::enqueue(int inIndex, float inValue, float inRateValue, bool inImmediate) {
    PendingChange &pending = myPending[inIndex];
    pending.value.store(inValue, std::memory_order_relaxed);
    pending.rate.store(inRateValue, std::memory_order_relaxed);
    const uint32_t mark = PendingChange::kPending | (inImmediate ? PendingChange::kImmediate : 0);
    uint32_t old = pending.flags.load(std::memory_order_relaxed);
    while (!pending.flags.compare_exchange_weak(
        old, ((old & ~PendingChange::kMarks) + PendingChange::kCountStep) | mark, std::memory_order_acq_rel,
        std::memory_order_relaxed)) {
    }
    if (old & PendingChange::kPending)
        return; // already on the ring; the audio thread takes the newest value
    // Each parameter is on the ring at most once, so a producer never laps the reader.
    const uint32_t slot = myRingTail.fetch_add(1, std::memory_order_relaxed);
    myPendingRing[slot % myRingSize].store(inIndex, std::memory_order_seq_cst);
}

void AM_ParaMan::applyQueued() {
    if (!myPendingRing)
        return;
    uint32_t head = myRingHead.load(std::memory_order_relaxed);
    // What is queued during the pass waits for the next one, so the pass ends.
    const uint32_t end = myRingTail.load(std::memory_order_acquire);
    while (head != end) {
        // A slot taken but not written yet ends this pass; its change comes with the next one.
        std::atomic<int32_t> &slot = myPendingRing[head % myRingSize];
        const int index = slot.load(std::memory_order_seq_cst);
        if (index == kEmptySlot)
            break;
        slot.store(kEmptySlot, std::memory_order_relaxed);
        myRingHead.store(++head, std::memory_order_relaxed);
        if (!applyPending(index)) {
            // Still set again and again by another thread: back on the ring for the next pass.
            const uint32_t again = myRingTail.fetch_add(1, std::memory_order_relaxed);
            myPendingRing[again % myRingSize].store(index, std::memory_order_seq_cst);
        }
    }
}

// The change is applied before its flag clears: a reader (getParam, and a writer comparing against
// it) never sees the value from before it. A newer set that came meanwhile (its writer found the
// flag still set and left it off the ring) keeps the flag and is applied in the next round. False
// when sets kept coming for a few rounds: the flag stays and the caller queues the change again.
bool AM_ParaMan::applyPending(int inIndex) {
    PendingChange &pending = myPending[inIndex];
    uint32_t flags = pending.flags.load(std::memory_order_acquire);
    for (int round = 0; round < 4; ++round) {
        if (!(flags & PendingChange::kPending))
            return true;
        const float value = pending.value.load(std::memory_order_relaxed);
        const float rate = pending.rate.load(std::memory_order_relaxed);
        applyChange(inIndex, value, rate, (flags & PendingChange::kImmediate) != 0);
        if (pending.flags.compare_exchange_strong(flags, flags & ~PendingChange::kMarks,
                                                  std::memory_order_acq_rel, std::memory_order_acquire))
            return true;
    }
    return !(flags & PendingChange::kPending);
}

void AM_ParaMan::takeRampClear() {
    if (myClearRamps.exchange(false, std::memory_order_acq_rel))
        myValues.stopRamps();
}

void AM_ParaMan::clearRamps() {
    if (!params_Info)
        return;
    if (myOwner.heldHere()) {
        myClearRamps.store(false, std::memory_order_relaxed);
        myValues.stopRamps();
        return;
    }
    std::lock_guard<AM_StateLock> state(*myStateLock);
    std::lock_guard<std::mutex> lock(myApplyMutex);
    // Set before anything of the load is queued, so the audio thread stops the ramps before it
    // applies the load's changes.
    myClearRamps.store(true, std::memory_order_release);
    if (tryEnterDirect()) {
        OwnerScope owner(myOwner);
        takeRampClear();
        applyQueued();
        leaveDirect();
    }
}

void AM_ParaMan::beginStateLoad() {
    myStateLevel.fetch_add(1, std::memory_order_acq_rel);
}

void AM_ParaMan::endStateLoad() {
    if (myStateLevel.fetch_sub(1, std::memory_order_acq_rel) == 1)
        myAfterLoad.store(true, std::memory_order_release);
}

// --- per block ---------------------------------------------------------------------------------

namespace {
void paraManProcess(int *, int *, ModuleProcessContext *inEntry, AM_RenderContext *) {
    static_cast<AM_ParaMan *>(inEntry->object)->processBlock();
}
} // namespace

ModuleProcessFn AM_ParaMan::getProcessFunction(AM_RenderContext *) {
    return paraManProcess;
}

void AM_ParaMan::processBlock() {
    trace("in", myRenderContext);
    if (!myOwner.heldHere()) {
        // Run without beginBlock (a bare circuit): still take over from the other threads.
        myAudioState.fetch_or(kRunning, std::memory_order_acq_rel);
        if ((myAudioState.load(std::memory_order_acquire) & ~kRunning) == 0) {
            OwnerScope owner(myOwner);
            takeRampClear();
            applyQueued();
        }
    }
    myAfterLoad.store(false, std::memory_order_release);
    myValues.processRamps();
    applyXYOffsets();
    trace("out", myRenderContext);
}
