// The parameter manager's modulation services: XY pads and their per-block offsets, matrix targets,
// modulation-source use counts and masks, reactions to its own parameters, and the meter watch.

#include "AudioModulesFrame/modules/AM_DataGeneration.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/params/AM_ParaManInternal.h"
#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "foundation/AM_STD.h"

#include <algorithm>
#include <atomic>

namespace {

// Falls back to 44100 when there is no render context or its rate is zero, negative or not a
// number, so the setParam calls below get a usable rate even before audio is set up.
float rateOf(const AM_RenderContext *inContext) {
    return (inContext && inContext->sampleRate > 0.0f) ? inContext->sampleRate : 44100.0f;
}

// The axis position works as a percentage of the amount at that end. Axis 50 with up 10 gives 5;
// axis -50 with down 10 also gives 5, because the negative factor cancels the axis sign. A
// negative down amount therefore lowers the target.
float offsetFor(float inAxis, const AM_ParaMan::XYRecord &inRecord) {
    return inAxis > 0.0f ? inAxis * inRecord.up * 0.01f : inAxis * inRecord.down * -0.01f;
}

// The descriptor fields are plain floats that another thread may read, so each goes through an
// atomic reference. Each bound is atomic by itself; the pair is not.
void storeRange(ParamInfo &ioInfo, float inMin, float inMax) {
    std::atomic_ref<float>(ioInfo.minValue).store(inMin, std::memory_order_relaxed);
    std::atomic_ref<float>(ioInfo.maxValue).store(inMax, std::memory_order_relaxed);
}

} // namespace

// --- XY pads -------------------------------------------------------------------------------------

AM_ParaMan::XYRecord *AM_ParaMan::getXYTarget(int inAxis, int inSlot) {
    if (inAxis < 0 || inAxis >= myAxes || inSlot < 0 || inSlot >= myTargets)
        return nullptr;
    // Slots are stored axis by axis: with 4 slots per axis, axis 1 slot 2 is record 6.
    return &myOwn->xy[static_cast<size_t>(inAxis * myTargets + inSlot)];
}

void AM_ParaMan::clearXYTargets() {
    // Going through setXYTarget gives each old target its own value back and keeps the list of
    // used slots in step, which wiping the records would not.
    for (int axis = 0; axis < myAxes; ++axis)
        for (int slot = 0; slot < myTargets; ++slot)
            setXYTarget(axis, slot, -1);
}

void AM_ParaMan::setXYTarget(int inAxis, int inSlot, int inTarget) {
    XYRecord *record = getXYTarget(inAxis, inSlot);
    if (!record || !params_Info || inAxis >= static_cast<int>(myAxisList.size()))
        return;
    const int axisParam = myAxisList[static_cast<size_t>(inAxis)];
    const float axisTarget = myValues.target(axisParam);
    const float rate = rateOf(myRenderContext);
    // Behind the axis rows each slot has three rows: target, up, down. With 2 axes and 4 slots,
    // axis 1 slot 2 has its target at myParamBase + 20, up at 21 and down at 22.
    const int upRow = myParamBase + myAxes + 3 * (inAxis * myTargets + inSlot) + 1;

    // With -2 only the remembered offset and the axis value are refreshed; ranges, amounts and the
    // slot list stay as they are.
    if (inTarget != -2) {
        if (inTarget < 0 || inTarget >= myNumParams)
            inTarget = -1;
        if (inTarget >= 0) {
            setParam(inTarget, getParam(inTarget), rate, false);
            // An offset may carry the target across its whole range in either direction. For a
            // target from -10 to 30 the span is 40, so both amounts may run from -40 to 40, and an
            // amount of 50 left from a wider target is cut to 40.
            const float span = params_Info[inTarget].maxValue - params_Info[inTarget].minValue;
            storeRange(params_Info[upRow], -span, span);
            storeRange(params_Info[upRow + 1], -span, span);
            const float up = std::clamp(record->up, -span, span);
            const float down = std::clamp(record->down, -span, span);
            if (up != record->up)
                myValues.storeDirect(upRow, up);
            if (down != record->down)
                myValues.storeDirect(upRow + 1, down);
        }
        // The old target gets its own value back, without the offset.
        if (inTarget != record->target && record->target >= 0)
            setParam(record->target, getParam(record->target), rate, false);
        // Only now may the record change, since the step above still needs the old target. The
        // list is rebuilt afterwards because applyXYOffsets walks the list and not the records.
        record->target = inTarget;
        listXYSlotsWithTargets();
    }
    record->lastOffset = offsetFor(axisTarget, *record);
    // Axis rows have no case in parameterChanged, so setting the axis again does not lead back
    // into this method.
    setParam(axisParam, axisTarget, rate, false);
}

bool AM_ParaMan::isValidXYTarget(int inTarget) const {
    // Not the pads' own rows, only plain floats whose module reads them from a value address.
    const int xyRowsEnd = myXYRowsStart + 3 * myAxes * myTargets;
    // The bounds are tested before the table is read. With the XY rows starting at 8, 2 axes and 4
    // slots, the rows end at 32, so 31 and everything below is refused.
    return inTarget >= xyRowsEnd && inTarget < myNumParams && params_Info[inTarget].type == k_float &&
           myValues.valueAddress(inTarget) != nullptr;
}

// Packs the used slots to the front in rising order: targets in slots 1 and 5 give 1, 5 and a
// count of 2. It must run after every change of a record's target.
void AM_ParaMan::listXYSlotsWithTargets() {
    int count = 0;
    const int slots =
        std::min(static_cast<int>(myOwn->xy.size()), static_cast<int>(myXYSlotsWithTargets.size()));
    for (int k = 0; k < slots; ++k)
        if (myOwn->xy[static_cast<size_t>(k)].target >= 0)
            myXYSlotsWithTargets[static_cast<size_t>(count++)] = k;
    myXYSlotsWithTargetsCount = count;
}

// Every block, so only the slots with a target are walked (most patches have none); in slot order,
// so offsets on a shared target add up in the same order.
void AM_ParaMan::applyXYOffsets() {
    // The test for zero slots per axis also protects the division by myTargets below.
    if (!params_Info || myXYSlotsWithTargetsCount == 0 || myTargets == 0)
        return;
    int touched = 0;
    AM_DataGeneration::written(myRenderContext);
    const int axes = std::min(myAxes, static_cast<int>(myAxisList.size()));
    for (int k = 0; k < myXYSlotsWithTargetsCount; ++k) {
        const int index = myXYSlotsWithTargets[static_cast<size_t>(k)];
        const int axis = index / myTargets;
        // The list is in slot order, so once one axis is too high all later entries are too.
        if (axis >= axes)
            break;
        XYRecord &record = myOwn->xy[static_cast<size_t>(index)];
        const int t = record.target;
        void *address = myValues.valueAddress(t);
        if (!address)
            continue;
        const float offset = offsetFor(myValues.current(myAxisList[static_cast<size_t>(axis)]), record);
        record.lastOffset = offset;
        // The first slot to reach a target starts from the parameter's own value, because the
        // address may still hold the sum from the last block. Later slots add to the address. A
        // value of 10 with offsets 5 and 3 becomes 15, then 18, and the next block starts from 10
        // again.
        if (myXYMarks[static_cast<size_t>(t)] == -3) {
            AM_ParamValueStore::storeFloatAt(address, AM_ParamValueStore::loadFloatAt(address) + offset);
        } else {
            AM_ParamValueStore::storeFloatAt(address, myValues.current(t) + offset);
            myXYMarks[static_cast<size_t>(t)] = -3;
            myXYTouched[static_cast<size_t>(touched++)] = t;
        }
    }
    // Clamping waits until all offsets are in. A value of 100 at its maximum with offsets 30 and
    // -30 stays 100; clamping after each step would give 70. The marks go back to -1 so that the
    // next block starts afresh.
    for (int k = 0; k < touched; ++k) {
        const int t = myXYTouched[static_cast<size_t>(k)];
        void *address = myValues.valueAddress(t);
        const float value = AM_ParamValueStore::loadFloatAt(address);
        AM_ParamValueStore::storeFloatAt(address, std::clamp(value, loadMin(t), loadMax(t)));
        myXYMarks[static_cast<size_t>(t)] = -1;
    }
}

// --- own parameters ------------------------------------------------------------------------------

int AM_ParaMan::getMatrixTarget(int inSlot) const {
    if (inSlot < 0 || inSlot >= myMatrixSlots || !params_Info)
        return -1;
    // Each matrix slot takes five rows and the first holds the target, so slot 2 is read 10 rows
    // after the matrix start.
    return roundParamInt(myValues.current(myParamBase + myMatrixStart + 5 * inSlot));
}

// Reverses the row layout. With 2 axes and 4 slots, local row 21 gives rel 19: slot record 6, so
// axis 1 slot 2, and remainder 1, the up amount.
void AM_ParaMan::xyTargetChanged(int inLocal, float &ioValue) {
    const int rel = inLocal - myAxes;
    const int axis = rel / 3 / myTargets;
    const int slot = rel / 3 % myTargets;
    if (rel % 3 != 0) {
        // A changed amount passes the present target again, so the amounts are clamped to its span
        // and the offset is refreshed without releasing the target.
        setXYTarget(axis, slot, getXYTarget(axis, slot)->target);
        return;
    }
    int target = roundParamInt(ioValue);
    if (target != -1 && !isValidXYTarget(target)) {
        target = -1;
        // Writing through the reference lets the caller see that the target was refused.
        ioValue = -1.0f;
    }
    setXYTarget(axis, slot, target);
}

void AM_ParaMan::matrixTargetChanged(int inLocal, float &ioValue) {
    const int global = myParamBase + inLocal;
    int target = roundParamInt(ioValue);
    if (target != -1) {
        // A matrix target must be a float parameter at or above this row's own index. Its module
        // must also have a group of 0 or more, which is checked only when the services exist.
        bool valid = target >= global && target < myNumParams && params_Info[target].type == k_float;
        if (valid && myServices) {
            const ModuleInfo *info = myServices->getModuleInfo(params_Info[target].moduleIndex);
            valid = info && moduleInfoGroup(*info) >= 0;
        }
        if (!valid) {
            target = -1;
            ioValue = -1.0f;
        }
    }
    // Clearing or refusing a target changes the modulation as well, so the update is requested in
    // every case.
    if (myServices)
        myServices->requestModulationUpdate();
}

void AM_ParaMan::parameterChanged(int inIndex, float &ioValue, float inRate) {
    // inIndex is local to the manager. The two rows just before the matrix match neither range
    // and, like the axis rows, end in the default case.
    if (inIndex >= myAxes && inIndex < myMatrixStart - 2) {
        xyTargetChanged(inIndex, ioValue);
        return;
    }
    if (inIndex >= myMatrixStart && inIndex < myCoreStart) {
        if ((inIndex - myMatrixStart) % 5 == 0)
            matrixTargetChanged(inIndex, ioValue);
        return;
    }
    switch (inIndex - myCoreStart) {
    case kPage:
        AM_STD::debugLog("PARAMAN PAGE %d", roundParamInt(ioValue));
        break;
    case kMidiCommand: {
        AM_STD::debugLog("MIDI Learn Command");
        // The command comes from the stored pair and not from ioValue, so both numbers must be in
        // place before this call. Commands other than 0 and 1 do nothing.
        const int32_t parameter = myOwn->midiCommand[0];
        const int32_t command = myOwn->midiCommand[1];
        if (myServices && command == 0)
            myServices->MIDIUnLearn(parameter);
        else if (myServices && command == 1)
            myServices->startMIDILearn(parameter);
        break;
    }
    default:
        break;
    }
}

// --- modulation-source use -------------------------------------------------------------------------

namespace {
// The use masks are shown as meters: the float 1.0 whose 23 fraction bits are the mask.
constexpr uint32_t kMaskWord = 0x3F800000u;
constexpr uint32_t kMaskBits = 0x7FFFFFu;

// Each word shows 23 sources: 1 to 23 in the first, 24 to 46 in the second, so source 24 is bit 0
// of word 1. Higher sources are still counted by the callers but have no bit.
void setUseBit(uint32_t ioMasks[2], int inSource, bool inOn) {
    int word, bit;
    if (inSource >= 1 && inSource <= 23) {
        word = 0;
        bit = inSource - 1;
    } else if (inSource >= 24 && inSource <= 46) {
        word = 1;
        bit = inSource - 24;
    } else {
        return; // beyond what the two words can show
    }
    if (inOn)
        ioMasks[word] |= 1u << bit;
    else
        ioMasks[word] &= ~(1u << bit);
}
} // namespace

void AM_ParaMan::writeUseMasks(const uint32_t inMasks[2]) {
    if (!myRenderContext)
        return;
    // Masking drops the exponent bits that setModSourceUsed loads along with the word. The result
    // stays a float from 1.0 to below 2.0: sources 1 and 3 give mask 5 and the word 0x3F800005.
    for (int w = 0; w < 2; ++w)
        std::atomic_ref<uint32_t>(myRenderContext->sourcesInUse[w])
            .store(kMaskWord | (inMasks[w] & kMaskBits), std::memory_order_relaxed);
}

// The masks are loaded, changed and stored in separate steps and the counts are plain integers, so
// calls must not overlap with each other or with a recount.
void AM_ParaMan::setModSourceUsed(int inSource, bool inUsed) {
    if (inSource < 1 || inSource > kMaxModSources)
        return;
    uint32_t masks[2] = {};
    if (myRenderContext)
        for (int w = 0; w < 2; ++w)
            masks[w] =
                std::atomic_ref<uint32_t>(myRenderContext->sourcesInUse[w]).load(std::memory_order_relaxed);
    int &count = myModSourceUse[inSource];
    // The bit changes only with the first user and the last. Two users and one release leave it
    // set; a release at zero keeps the count at zero.
    if (inUsed) {
        if (count++ == 0)
            setUseBit(masks, inSource, true);
    } else if (--count < 1) {
        count = 0;
        setUseBit(masks, inSource, false);
    }
    writeUseMasks(masks);
}

int AM_ParaMan::getModSourceUseCount(int inSource) const {
    return (inSource >= 1 && inSource <= kMaxModSources) ? myModSourceUse[inSource] : 0;
}

void AM_ParaMan::recountModSourceUse(bool inResetInactive) {
    if (!params_Info)
        return;
    // Counted aside and stored once per word, so the audio thread never sees the masks empty.
    int counts[kMaxModSources + 1] = {};
    uint32_t masks[2] = {};
    for (int j = 0; j < myNumParams; ++j) {
        const ParamInfo &info = params_Info[j];
        if (!(info.flags & ParamFlag::kSourceSelector))
            continue;
        void *address = myValues.valueAddress(j);
        const int value =
            address ? AM_ParamValueStore::loadIntAt(address) : roundParamInt(myValues.current(j));
        if (value == 0)
            continue;
        AM_AudioObject *module = moduleOf(j);
        if (module && module->isActive(module->getModuleIndex())) {
            // A restricted selector holds a position in the shorter list, so it is translated
            // before counting. A result of 0 is not counted.
            const int source = (info.flags & ParamFlag::kRestricted) ? restrictedToSource(value) : value;
            if (source >= 1 && source <= kMaxModSources && counts[source]++ == 0)
                setUseBit(masks, source, true);
        } else if (inResetInactive) {
            // Also reached when the selector has no module. The default written here is not
            // counted in this pass.
            myValues.storeDirect(j, info.defaultValue);
        }
    }
    std::copy(std::begin(counts), std::end(counts), std::begin(myModSourceUse));
    writeUseMasks(masks);
}

// --- meter watch -------------------------------------------------------------------------------------

int AM_ParaMan::initMeterWatch() {
    myMeterList.clear();
    for (int j = 0; j < myNumParams; ++j)
        if (paramValueType(params_Info[j]) == k_meter && params_Info[j].moduleIndex >= 0)
            myMeterList.push_back(j);
    // Remembering 0 means the first check reports only meters that are not at zero.
    myMeterLast.assign(myMeterList.size(), 0.0f);
    if (myMeterInterval <= 0)
        myMeterInterval = 2048;
    myMeterCount = 0;
    return myMeterInterval;
}

int AM_ParaMan::updateMeterWatch(int inSamples) {
    if (myMeterInterval <= 0)
        return myMeterCount;
    myMeterCount += std::max(inSamples, 0);
    if (myMeterCount < myMeterInterval)
        return myMeterCount;
    // One pass runs even if several intervals have gone by. The last value is kept without a
    // listener too, so one attached later hears only of later changes.
    for (size_t k = 0; k < myMeterList.size(); ++k) {
        const int j = myMeterList[k];
        const void *address = myValues.valueAddress(j);
        const float value = address ? AM_ParamValueStore::loadFloatAt(address) : myValues.current(j);
        if (value != myMeterLast[k]) {
            myMeterLast[k] = value;
            if (myMeterListener)
                myMeterListener->parameterChanged(j, value);
        }
    }
    // The remainder carries over: with an interval of 2048 and blocks of 1500, the second call
    // checks at 3000 and leaves 952.
    myMeterCount %= myMeterInterval;
    return myMeterCount;
}
