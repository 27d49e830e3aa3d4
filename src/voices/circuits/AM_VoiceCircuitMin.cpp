// The cut-down synthesizer's voice circuit: its rows per configuration, MIDI sink and voice modes.
// The voice loops and the rendering of a voice span live in AM_VoiceCircuitMinLoops.cpp.

#include "voices/circuits/AM_VoiceCircuitMin.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "AudioModulesFrame/modules/AM_ParamValueStore.h"
#include "AudioModulesFrame/modules/AM_TuningRows.h"
#include "voices/circuits/AM_VoiceArithmetic.h"
#include "voices/circuits/VoiceAsyncWorker.h"
#include "voices/circuits/VoiceCircuitFrame.h"

namespace {

using ParamFlag::kAutomatable;
using ParamFlag::kContinuous;
using ParamFlag::kHostSetting;
using ParamFlag::kNotify;
using ParamFlag::kRamped;
using ParamFlag::kStructural;
constexpr uint32_t kAutoNotify = kAutomatable | kNotify;                     // 0x84
constexpr uint32_t kAutoStructNotify = kAutomatable | kStructural | kNotify; // 0xa4
constexpr uint32_t kStepMod = kContinuous | kRamped | kAutomatable;          // 0x7

// The stored Voices value is an index into both this list and the counts below: 5 shows "8" and
// gives 8 voices. A change to one needs the same change to the other, to the maximum of 7 in
// buildRows and to the clamp in applyVoiceMode.
const ValueNameList kVoicesVariantNames[] = {{"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"8"}, {"12"}, {"16"}};
constexpr int kVoicesVariant[8] = {2, 3, 4, 5, 6, 8, 12, 16};
// Without a custom name list the position here becomes the effective mode unchanged, so the order
// must agree with the cases in applyVoiceMode and the tests in currentLoop.
const ValueNameList kMinCircuitModeNames[] = {{"poly"}, {"retrigger"}, {"legato"}, {"arpeggiator"}, {"duo"}};
// Position 3 is "duo" here but "arpeggiator" in the full list. A stored 3 therefore means duo when
// the arpeggiator is disabled, which is why applyVoiceMode and currentLoop also test myArpDisabled
// for that mode.
const ValueNameList kModeNamesNoArp[] = {{"poly"}, {"mono"}, {"legato"}, {"duo"}};
const ValueNameList kPriorNames[] = {{"last"}, {"lowest"}, {"highest"}};

using MinCircuitParams = MinVoiceParams;
constexpr RowField kStack = AM_ARRAY(kOwn, MinCircuitParams, stack);
constexpr int kStackRows = 8; // Vc1..Vc8, rows 15-22: the stack's transposes

// Six rows per arpeggiator step follow the fixed rows: the common ones and the step's modulation.
constexpr ParamRowFields kMinStepMod = {
    .key = "AMDpt#", .name = "Arp Step Mod#", .min = -100, .max = 100, .flags = kStepMod};

// The rows before the configuration operations adjust them.
constexpr auto kBaseRows = [] {
    // The table is put together at compile time from four sources: the fixed list, the tuning
    // rows, the stack transposes and the arpeggiator steps. The fixed list jumps from row 9 to row
    // 23 because the tuning rows start at 10 and the stack rows take 15 to 22.
    std::array<ModuleRow, kMinOwnRows> rows{};
    const ModuleRow fixed[kMinFixedRows - kTuningRowCount - kStackRows] = {
        moduleRow(
            0, {.key = "Voices", .name = "Voices", .type = k_int, .max = 2, .def = 1, .flags = kAutoNotify},
            AM_FIELD(kOwn, MinCircuitParams, voices), VoiceCircuitFrame::kVoicesNames),
        moduleRow(1,
                  {.key = "Voicing",
                   .name = "Voice Stack",
                   .type = k_int,
                   .min = 1,
                   .max = 8,
                   .def = 1,
                   .flags = kAutoNotify},
                  AM_FIELD(kOwn, MinCircuitParams, voicing)),
        moduleRow(2, {.key = "Mode", .name = "Mode", .type = k_int, .max = 4, .flags = kAutoStructNotify},
                  AM_FIELD(kOwn, MinCircuitParams, mode), kMinCircuitModeNames),
        moduleRow(3,
                  {.key = "PortaM", .name = "GlideMode", .type = k_int, .max = 1, .flags = kAutoStructNotify},
                  AM_FIELD(kOwn, MinCircuitParams, portaMode), VoiceCircuitFrame::kPortaModeNames),
        moduleRow(4, {.key = "Porta", .name = "Glide", .max = 100, .flags = FlagSet::kModulated},
                  AM_FIELD(kOwn, MinCircuitParams, porta)),
        moduleRow(5,
                  {.key = "Porta2", .name = "Glide2", .min = -100, .max = 100, .flags = FlagSet::kModulated},
                  AM_FIELD(kOwn, MinCircuitParams, porta2)),
        moduleRow(
            6, {.key = "PRange", .name = "PortaRange", .max = 100, .def = 100, .flags = FlagSet::kModulated},
            AM_FIELD(kOwn, MinCircuitParams, portaRange)),
        moduleRow(7, {.key = "PB", .name = "PitchBend Up", .type = k_int, .max = 24, .def = 2},
                  AM_FIELD(kOwn, MinCircuitParams, bendUp)),
        moduleRow(8, {.key = "PBD", .name = "PitchBend Down", .type = k_int, .max = 24, .def = 2},
                  AM_FIELD(kOwn, MinCircuitParams, bendDown)),
        moduleRow(9, {.key = "Drft", .name = "Drift", .type = k_int, .max = 1, .def = 1},
                  AM_FIELD(kOwn, MinCircuitParams, drift)),
        moduleRow(23, {.key = "Prior", .name = "Note Priority", .type = k_int, .max = 2},
                  AM_FIELD(kOwn, MinCircuitParams, prior), kPriorNames),
        moduleRow(
            24,
            {.key = "MuCore", .name = "MultiCore", .type = k_int, .max = 1, .flags = kHostSetting | kNotify},
            AM_FIELD(kOwn, MinCircuitParams, multiCore)),
        moduleRow(25, {.key = "ContEn", .name = "ContinuousEnv", .type = k_int, .max = 1, .flags = kNotify},
                  AM_FIELD(kOwn, MinCircuitParams, continuousEnv)),
        moduleRow(26, {.key = "ArSc", .name = "Arp Sync", .type = k_int, .max = 16, .def = 4},
                  AM_FIELD(kOwn, MinCircuitParams, arpSync), VoiceCircuitFrame::kSyncNames),
        moduleRow(27, {.key = "ArOrd", .name = "Arp Order", .type = k_int, .max = 1},
                  AM_FIELD(kOwn, MinCircuitParams, arpOrder), VoiceCircuitFrame::kOrderNames),
        moduleRow(28, {.key = "ArLp", .name = "Arp Loop", .type = k_int, .max = 3},
                  AM_FIELD(kOwn, MinCircuitParams, arpLoop), VoiceCircuitFrame::kLoopNames),
        moduleRow(29, {.key = "ArOct", .name = "Arp Octave", .type = k_int, .max = 2, .def = 1},
                  AM_FIELD(kOwn, MinCircuitParams, arpOctave)),
        moduleRow(30,
                  {.key = "ArLL", .name = "Arp Loop Length", .type = k_int, .min = 1, .max = 16, .def = 16},
                  AM_FIELD(kOwn, MinCircuitParams, arpLoopLength)),
        moduleRow(31, {.key = "ArTr", .name = "Arp Glide", .type = k_int, .max = 1},
                  AM_FIELD(kOwn, MinCircuitParams, arpGlide)),
        moduleRow(32, {.key = "ArRun", .name = "Arp Running", .type = k_meter, .max = 15},
                  AM_FIELD(kOwn, MinCircuitParams, arpRunning)),
    };
    placeRows(rows, fixed);
    placeRows(rows, tuningRows<MinCircuitParams>(10));
    for (int k = 0; k < kStackRows; ++k)
        rows[size_t(15 + k)] =
            numberedRow(15 + k, k + 1, {.key = "Vc#", .name = "Voice#", .min = -24, .max = 24}, kStack.at(k));
    // The step rows start at kMinFixedRows, behind the fixed ones, so a configuration that
    // shortens the row count loses them first.
    const RowField stepFields[kMinStepRows] = {AM_ARRAY_OF(kOwn, MinCircuitParams, steps, gate),
                                               AM_ARRAY_OF(kOwn, MinCircuitParams, steps, transpose),
                                               AM_ARRAY_OF(kOwn, MinCircuitParams, steps, voices),
                                               AM_ARRAY_OF(kOwn, MinCircuitParams, steps, duration),
                                               AM_ARRAY_OF(kOwn, MinCircuitParams, steps, control),
                                               AM_ARRAY_OF(kOwn, MinCircuitParams, steps, mod)};
    VoiceCircuitFrame::placeArpStepRows(rows, kMinFixedRows, kMinArpSteps, &kMinStepMod, stepFields);
    return rows;
}();
// A row's number has to equal its position, because buildRows picks rows by number and
// parameterChanged turns a parameter index straight into a row number. A row out of place stops
// the build here.
static_assert(rowsInOrder(kBaseRows));

} // namespace

// The voice count is held between 1 and kMinVoicesMax, and a lane count of zero or less becomes 1,
// so the size in getVoiceStateSize covers at least one voice and one lane.
AM_VoiceCircuitMin::AM_VoiceCircuitMin(AM_AudioMan *inAudioMan, const char *inName, int inVoices, int inLanes,
                                       int inChannels, int inChannelOffset)
    : AM_CircuitObject(inAudioMan, inName, inChannels, inChannelOffset),
      myVoiceCount(std::clamp(inVoices, 1, kMinVoicesMax)), myLanes(inLanes > 0 ? inLanes : 1),
      myScheduler(std::make_unique<note_scheduler>()) {
    // This comes before setup because the count passed there reads myNumParams, which has to be
    // what remains of the base class's parameters before this class's rows are added.
    removeOwnParams();
    setup(AM_Type_EventReceiver | AM_Type_PerVoice | AM_Type_SecondIndex, myNumParams + kMinOwnRows,
          inChannels, kMinOutputs, kMinOutputs);
    myVoices = myVoiceCount;
    buildRows();
}

// The workers end in the body, before the members and the base class are destroyed, so none of
// them is still running while the scheduler or the rows go away.
AM_VoiceCircuitMin::~AM_VoiceCircuitMin() {
    myWorkers.reset(); // ends and joins every worker
}

// Each call starts again from kBaseRows and applies the remembered settings, so the configuration
// methods can be called repeatedly without their row changes piling up. The order inside matters,
// since later steps override earlier ones: limited modes lower the maximum from 3 to 2, and a
// custom name list replaces either. The full table is kept here; myOwnRowCount decides how much of
// it is published.
void AM_VoiceCircuitMin::buildRows() {
    myOwnRows.assign(kBaseRows.begin(), kBaseRows.end());
    auto row = [this](int inRow) -> ModuleRow & { return myOwnRows[size_t(inRow)]; };
    if (myArpDisabled) {
        for (int r : {MinRow::kVoices, MinRow::kVoicing, MinRow::kMode, MinRow::kPortaMode})
            row(r).info.flags = kAutoStructNotify;
        row(MinRow::kMode).info.maxValue = 3;
        for (int r : {MinRow::kBendUp, MinRow::kBendDown, MinRow::kTranspose, MinRow::kFineTune})
            row(r).info.flags = kAutomatable;
        row(MinRow::kPrior).info.flags = kStructural | kNotify;
    }
    if (myModesLimited)
        row(MinRow::kMode).info.maxValue = 2;
    // The value is an index, so three names give a maximum of 2.
    if (!myModeNames.empty())
        row(MinRow::kMode).info.maxValue = float(myModeNames.size() - 1);
    if (myContinuousDefault)
        row(MinRow::kContinuousEnv).info.defaultValue = 1;
    // The Voices row changes meaning here from a fraction of the voice count to an index into
    // kVoicesVariant. The default index 5 stands for 8 voices. The flags are set again because the
    // step for a disabled arpeggiator may have changed them.
    if (myFirstVariant) {
        row(MinRow::kVoices).info.maxValue = 7;
        row(MinRow::kVoices).info.defaultValue = 5;
        row(MinRow::kVoices).info.flags = kAutoNotify;
        row(MinRow::kVoices).names = kVoicesVariantNames;
    }
    // The mode list: a custom one, the two lists without the arpeggiator, or the full one.
    if (!myModeNames.empty())
        row(MinRow::kMode).names = {myModeNames.data(), int(myModeNames.size())};
    else if (myModesLimited)
        row(MinRow::kMode).names = {kModeNamesNoArp, 3};
    else if (myArpDisabled)
        row(MinRow::kMode).names = {kModeNamesNoArp, 4};
}

// The parameter total is moved by the difference from the previous own count, so the inherited
// parameters stay counted and successive calls do not add up: going from 26 rows to 15 takes 11
// off. The output counts are simply replaced, so with several configuration calls the last one
// decides both sizes.
void AM_VoiceCircuitMin::setOwnRowCount(int inRows, int inOutputs) {
    myNumParams += inRows - myOwnRowCount;
    myOwnRowCount = inRows;
    myNumModOutputs = inOutputs;
    myNumModSlots = inOutputs;
}

void AM_VoiceCircuitMin::disableArpeggiator() {
    myArpDisabled = true;
    // 26 rows keep 0 to 25 and cut off the arpeggiator settings from "ArSc" onwards, with the
    // steps behind them. Eight outputs drop the last one, "ArpModulator".
    setOwnRowCount(26, 8);
    buildRows();
}

// The rows need no rebuilding, because their contents do not depend on this setting. Removal keeps
// rows 0 to 14, so note priority and the continuous envelope go along with the stack transposes;
// their fields stay in the parameter block and applyVoiceMode still reads them. Without removal,
// output 7 is renamed in getModOutputName.
void AM_VoiceCircuitMin::disableStackVoices(bool inRemoveRows) {
    myStackDisabled = true;
    if (inRemoveRows)
        setOwnRowCount(15, 5);
}

void AM_VoiceCircuitMin::limitModes() {
    myModesLimited = true;
    // The four outputs left are those up to "KeyFollow", and the rows end before the stack
    // transposes.
    setOwnRowCount(15, 4);
    buildRows();
}

void AM_VoiceCircuitMin::setContinuousEnvDefault() {
    myContinuousDefault = true;
    buildRows();
}

void AM_VoiceCircuitMin::setFirstParameterVariant(int inVariant) {
    myFirstVariant = inVariant;
    buildRows();
}

// Despite its name this replaces the list of mode names. A null list or a count of zero clears it,
// which brings the built-in lists back. The Mode row points into myModeNames, whose storage may
// move as it grows, so buildRows has to follow every change to renew that pointer.
void AM_VoiceCircuitMin::setVoiceLimit(const char (*inNames)[32], int inCount) {
    myModeNames.clear();
    for (int k = 0; inNames && k < inCount; ++k) {
        ValueNameList entry{};
        copyToField(entry.name, kValueNameSize, inNames[k]);
        myModeNames.push_back(entry);
    }
    buildRows();
}

// The result is null while there is no parameter block, so methods that can run that early test it
// before use.
MinVoiceParams *AM_VoiceCircuitMin::params() const {
    return static_cast<MinVoiceParams *>(ownBlock());
}

int AM_VoiceCircuitMin::getDataSize() {
    return dataSizeWith(int(sizeof(MinVoiceParams)));
}

// One block holds the circuit state, the lane records and the voices. The lane and voice counts
// must be the ones initData passes to layOut, or the records would run past the block.
int AM_VoiceCircuitMin::getVoiceStateSize() {
    return int(sizeof(MinCircuitState)) + myLanes * kLaneRecordBytes +
           myVoiceCount * int(sizeof(MinVoiceData));
}

ModuleTable AM_VoiceCircuitMin::moduleTable() {
    // The count is myOwnRowCount and not the size of the vector, so rows cut off by a
    // configuration stay hidden although they still exist in myOwnRows.
    return {myOwnRows.data(), myOwnRowCount, ownBlock()};
}

void AM_VoiceCircuitMin::getModOutputName(int inOutput, ModSourceInfo *outInfo) {
    if (!outInfo)
        return;
    // Names and flags are both indexed by output number. Configurations shorten the list from its
    // end, so the order is fixed: a count of 5 ends with "KeyFollow2".
    static const char *const kNames[kMinOutputs] = {"Gate",      "Velocity",   "Pressure",
                                                    "KeyFollow", "KeyFollow2", "Alternate",
                                                    "Random",    "StackVoice", "ArpModulator"};
    static const int32_t kFlags[kMinOutputs] = {0x410000, 0x30000, 0x40000, 0x20001, 0x1,
                                                0x1,      0xa0000, 0x1,     0xa0001};
    describeOutput(inOutput, outInfo, kNames, kFlags, kMinOutputs);
    // Without a voice stack the output holds a constant.
    if (inOutput == 7 && myStackDisabled)
        copyToField(outInfo->name, sizeof outInfo->name, "Constant");
}

namespace {

// A module below that shares voice state in every configuration keeps all voices inline.
bool anyChildAlwaysShares(const AM_AudioObject *inParent) {
    // The search goes depth first and stops at the first match. The parent itself is not asked,
    // and a parent without children gives false.
    for (AM_AudioObject *child = inParent->firstChildObject(); child; child = child->nextSiblingObject())
        if (child->alwaysSharesVoiceState() || anyChildAlwaysShares(child))
            return true;
    return false;
}

} // namespace

void AM_VoiceCircuitMin::initData(AM_RenderContext *inContext) {
    AM_CircuitObject::initData(inContext);
    MinCircuitState *state = circuitState();
    MinVoiceParams *p = params();
    // The voices can be reached through the state only after this step; resetVoices tests the
    // voices pointer for that reason.
    VoiceCircuitFrame::layOut(state, myLanes, kLaneRecordBytes, myVoiceCount,
                              &MinVoiceData::chunksTillNextEvent);
    // The count is capped because the scheduler handles no more than kMaxVoices, even if the
    // circuit was built with more voices.
    VoiceCircuitFrame::connect(p, myScheduler.get(), std::min(myVoiceCount, note_scheduler::kMaxVoices),
                               myFirstModSlot, myVoiceCount, firstChildObject());
    state->alternateSign = 1.0f;
    // The workers start here, on the set-up thread, once the render context's size is known, and
    // only when some configuration can render voices on them; otherwise they end here too.
    if (!anyChildAlwaysShares(this)) {
        // A pool from an earlier call is kept and only prepared again with the new sizes.
        if (!myWorkers)
            myWorkers = std::make_unique<VoiceWorkerPool>(myVoiceCount);
        if (inContext)
            myWorkers->prepare(inContext->audioChannelCount, inContext->controlRowCount, myEntryCount);
    } else {
        myWorkers.reset(); // ends and joins every worker
    }
    myPostedCount = 0;
}

void AM_VoiceCircuitMin::parameterChanged(int inIndex, float &ioValue, float inRate) {
    // Parameters inherited from the base class come first. With an active count of 4, index 3 goes
    // to the base class and index 6 is own row 2, the Mode row.
    const int base = activeCount();
    if (inIndex < base) {
        AM_CircuitObject::parameterChanged(inIndex, ioValue, inRate);
        return;
    }
    const int row = inIndex - base;
    // These rows are the five inputs that applyVoiceMode compares; a new input there needs its row
    // added here too.
    if (row == MinRow::kVoices || row == MinRow::kVoicing || row == MinRow::kMode || row == MinRow::kPrior ||
        row == MinRow::kContinuousEnv)
        applyVoiceMode();
}

// Turns the five voice settings into an effective mode and a scheduler polyphony, then clears the
// scheduler and the voices so that no note carries over from the old mode. currentLoop reads the
// effective mode and the polyphony to choose the matching loop.
void AM_VoiceCircuitMin::applyVoiceMode() {
    MinVoiceParams *p = params();
    if (!p || !myVoiceState)
        return;
    const int32_t inputs[5] = {p->voices, p->voicing, p->mode, p->prior, p->continuousEnv};
    // Going on would cut off sounding notes, so a call with unchanged settings ends here.
    if (std::equal(std::begin(inputs), std::end(inputs), std::begin(myRemembered)))
        return;
    std::copy(std::begin(inputs), std::end(inputs), std::begin(myRemembered));

    if (!myModeNames.empty()) {
        // With a custom list the stored mode is only a position, and the mode is found by the
        // name's exact text. In a list of "poly" and "legato", position 1 matches the fourth known
        // name and gives mode 2. An unknown name or a position outside the list leaves the
        // previous effective mode in place.
        if (p->mode >= 0 && p->mode < int(myModeNames.size())) {
            static const char *const kKnown[] = {"Poly",        "poly", "mono",   "legato",
                                                 "arpeggiator", "duo",  "unison", "poly2"};
            static const int32_t kModes[] = {0, 0, 1, 2, 3, 4, 5, 6};
            for (int k = 0; k < 8; ++k)
                if (std::strcmp(myModeNames[size_t(p->mode)].name, kKnown[k]) == 0)
                    p->effectiveMode = kModes[k];
        }
    } else {
        p->effectiveMode = p->mode;
    }
    // The stack size divides the voice count below, so it has to be at least 1.
    if (p->voicing < 1)
        AM_ParamValueStore::storeIntAt(&p->voicing, 1); // a stored value, read by host threads
    const int limit = std::min(myVoiceCount, note_scheduler::kMaxVoices);
    auto setPolyphony = [this](int inVoices, int inKeep) {
        myScheduler->polyphony = std::clamp(inVoices, 1, note_scheduler::kMaxVoices);
        myScheduler->keepStolenKeys = inKeep;
    };
    switch (p->effectiveMode) {
    case MinVoiceMode::kPoly:
    case MinVoiceMode::kPoly2: {
        // Without the variant, Voices selects a quarter, half or all of the voices: with 16
        // voices, the values 0, 1 and 2 give 4, 8 and 16.
        const int u = myFirstVariant ? kVoicesVariant[std::clamp(p->voices, 0, 7)]
                                     : myVoiceCount >> (2 - std::clamp(p->voices, 0, 2));
        // Each note uses as many voices as the stack is high, so the polyphony is the voice count
        // divided by the stack. With 16 voices, Voices at 1 and a stack of 3, 8 / 3 gives 2 notes.
        // A stack of 8 leaves 1, which is handled like last-note mono.
        const int t = std::min(myVoiceCount, std::max(u, 2)) / p->voicing;
        if (t < 2)
            setPolyphony(1, 1);
        else
            setPolyphony(t, 0);
        break;
    }
    case MinVoiceMode::kMono:
    case MinVoiceMode::kLegato:
        // Last-note priority needs a single scheduler voice with stolen keys kept. For lowest or
        // highest the scheduler gets the full limit instead, and currentLoop picks the low/high
        // loop for the same setting.
        if (p->prior == 0)
            setPolyphony(1, 1);
        else
            setPolyphony(limit, 0);
        break;
    case MinVoiceMode::kArpeggiator:
    case MinVoiceMode::kDuo:
        // Mode 3 reaches this branch as duo when the arpeggiator is disabled.
        if (myArpDisabled || p->effectiveMode == MinVoiceMode::kDuo) {
            setPolyphony(limit, 1);
        } else {
            // The polyphony here does not depend on myVoiceCount. The pattern starts again from
            // its first step with no held keys.
            setPolyphony(16, 0);
            circuitState()->arp.phase = 0.0;
            circuitState()->arp.heldCount = 0;
            circuitState()->arp.step = 0;
        }
        break;
    default:
        break;
    }
    myScheduler->reset();
    myScheduler->reset();
    for (int v = 0; v < myVoiceCount; ++v) {
        MinVoiceData &r = voice(v);
        r.held = 0;
        // Stealing has to come before resetVoices(true), which keeps voices in state 2 and stops
        // the rest at once. Voices already in state 2 are not stolen again, so their fade goes on
        // undisturbed.
        if (r.playing == 1)
            stealVoice(myContext, v, VoiceArithmetic::kStealDelay);
    }
    // The stolen voices fade out over their 31 steps instead of stopping with a click.
    resetVoices(true);
}

void AM_VoiceCircuitMin::voiceEvent(int, int inEvent, float, float, AM_RenderContext *) {
    MinVoiceParams *p = params();
    if (!p || !myVoiceState)
        return;
    // The arpeggiator's voices start and stop with its steps, so they send no first or last voice
    // messages from here.
    if (!myArpDisabled && p->effectiveMode == MinVoiceMode::kArpeggiator)
        return;
    MinCircuitState *state = circuitState();
    if (inEvent == VoiceEvent::kStart || inEvent == VoiceEvent::kContinue) {
        // voiceStarted makes the two messages alternate: a second voice starting sends nothing,
        // and a stop message goes out only after a start message.
        if (!state->voiceStarted) {
            notify(0, AM_Message_FirstVoiceStarted, 0, this);
            state->voiceStarted = 1;
        }
        return;
    }
    if (!state->voiceStarted)
        return;
    // A voice counts as active only while it plays with a nonzero note velocity. Voices that
    // resetVoices leaves fading have velocity 0 and do not hold back the stop message.
    for (int v = 0; v < myVoiceCount; ++v)
        if (voice(v).playing != 0 && voice(v).noteVelocity != 0)
            return;
    notify(0, AM_Message_LastVoiceStopped, 0, this);
    state->voiceStarted = 0;
}

ModuleProcessFn AM_VoiceCircuitMin::getProcessFunction(AM_RenderContext *) {
    // The returned function stays the same in every mode; it looks up the loop on each call, so a
    // mode change takes effect without a new function being fetched.
    return &process;
}

ModuleProcessFn AM_VoiceCircuitMin::currentLoop() const {
    const MinVoiceParams *p = params();
    const int m = p ? p->effectiveMode : 0;
    const bool prior = p && p->prior != 0;
    // Poly modes, and modes above 4 from a custom name list, are decided by the polyphony. A stack
    // that leaves one note uses the single-voice or low/high loop, depending on the priority.
    if (m <= 0 || m > 4)
        return myScheduler->polyphony > 1 ? &MinVoiceCircuitProcMT
               : prior                    ? &MinVoiceCircuitProcLowHigh
                                          : &MinVoiceCircuitProcST;
    if (m == 1 || m == 2)
        return prior ? &MinVoiceCircuitProcLowHigh : &MinVoiceCircuitProcST;
    if (m == MinVoiceMode::kArpeggiator && !myArpDisabled)
        return &MinVoiceCircuitProcArp;
    // Duo ends up here, as does mode 3 when the arpeggiator is disabled.
    return &MinVoiceCircuitProcLowHigh;
}

void AM_VoiceCircuitMin::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                 AM_RenderContext *inContext) {
    auto *self = static_cast<AM_VoiceCircuitMin *>(inEntry->object);
    if (!self->myVoiceState || !self->params())
        return;
    // Clearing the word at the start of each block lets logOnce report the same kind again in a
    // later block.
    std::atomic_ref<uint32_t>(self->circuitState()->loggedKinds).store(0, std::memory_order_relaxed);
    self->currentLoop()(inStart, inCount, inEntry, inContext);
}

void AM_VoiceCircuitMin::reset(AM_RenderContext *) {
    // No fades are kept, so every voice stops immediately.
    resetVoices(false);
}

// Clears the scheduler, the arpeggiator position and the voices. The scheduler comes first because
// it exists from construction on, while the voice state may not be there yet. The held-key counts
// and voiceStarted are left as they are.
void AM_VoiceCircuitMin::resetVoices(bool inKeepFading) {
    myScheduler->reset();
    if (!myVoiceState || !circuitState()->voices)
        return;
    MinCircuitState *state = circuitState();
    state->arp.step = 0;
    state->arp.heldCount = 0;
    state->arp.phase = 0.0;
    state->alternateSign = 1.0f;
    for (int v = 0; v < myVoiceCount; ++v) {
        MinVoiceData &r = voice(v);
        // State 2 is a voice fading out after being stolen; it survives only when the caller asks
        // for that.
        if (!(inKeepFading && r.playing == 2))
            r.playing = 0;
        r.noteVelocity = 0;
        // The largest int means that no event is pending for the voice.
        r.chunksTillNextEvent = INT_MAX;
        r.held = 0;
    }
}

void AM_VoiceCircuitMin::logOnce(int inKind, const char *inFormat, double inValue) {
    VoiceCircuitFrame::logOnce(circuitState()->loggedKinds, inKind, inFormat, inValue);
}

// --- the MIDI sink -----------------------------------------------------------------------------

void AM_VoiceCircuitMin::receiveEvent(int32_t inType, int32_t inData, float inValue, float inValue2,
                                      int32_t inOffset) {
    MinVoiceParams *p = params();
    if (!p || !myVoiceState)
        return;
    MinCircuitState *state = circuitState();
    switch (inType) {
    case 0: { // note: key in value, velocity 0..127 in value2
        // The test comes before the conversion because the key indexes keyDown, and converting a
        // NaN or a huge float to int is undefined. 127.9 becomes key 127, while 128 is turned
        // away.
        if (!std::isfinite(inValue) || !std::isfinite(inValue2) || inValue < 0.0f || inValue >= 128.0f)
            return; // keys outside 0..127 come from broken input
        const int key = int(inValue);
        // The fraction is cut off, so 0.7 becomes velocity 0, the value the all-notes-off case
        // uses for a release.
        const int velocity = int(std::clamp(inValue2, 0.0f, 127.0f));
        // A negative offset is raised to 0 first, since as an unsigned number it would lie far in
        // the future.
        myScheduler->putEvent(key, velocity, unsigned(std::max(inOffset, 0)));
        VoiceCircuitFrame::countKeyDown(state->keyDown[key], velocity);
        break;
    }
    case 4: // pressure: data is the key, -1 for every key
        VoiceArithmetic::storePressure(state->keyPressure, inData, inValue, p->transpose);
        break;
    case 6: { // all notes off
        uint8_t counts[128];
        // The counts are copied before anything is released, because the pedal change and the
        // release events work on the scheduler that owns them.
        std::copy(myScheduler->soundingCount.begin(), myScheduler->soundingCount.end(), counts);
        // The pedal goes up first, so that it cannot hold the notes released below.
        receiveEvent(8, 0, 0.0f, 0.0f, inOffset);
        for (int key = 0; key < 128; ++key)
            for (int k = 0; k < counts[key]; ++k)
                myScheduler->putEvent(key, 0, unsigned(std::max(inOffset, 0)));
        // The releases above go directly to the scheduler and bypass countKeyDown, so the
        // circuit's own key state has to be cleared separately.
        VoiceCircuitFrame::releaseAllKeys(*state);
        break;
    }
    case 8: // sustain pedal
        VoiceCircuitFrame::setPedal(*myScheduler, *state, inValue);
        break;
    default:
        break;
    }
}
