// The full edition's voice circuit: its stored table, MIDI sink, voice modes and voice rendering.
// The arpeggiator's loop lives in AM_VoiceCircuitKestrelArp.cpp.

#include "voices/circuits/AM_VoiceCircuitKestrel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "AudioModulesFrame/modules/AM_TuningRows.h"
#include "foundation/AM_Simd.h"
#include "voices/circuits/AM_VoiceArithmetic.h"
#include "voices/circuits/VoiceCircuitFrame.h"
#include "voices/circuits/VoiceCircuitSpan.h"

using AM_simd::Float4;
using AM_simd::Int4;

namespace {

using ParamFlag::kAutomatable;
using ParamFlag::kContinuous;
using ParamFlag::kNotify;
using ParamFlag::kRamped;
using ParamFlag::kStructural;
namespace CircuitRow = VoiceCircuitRow;

const ValueNameList kKestrelCircuitModeNames[] = {
    {"poly"}, {"retrigger"}, {"legato"}, {"arpeggiator"}, {"duophonic"}};

using KestrelCircuitParams = VoiceCircuitParams;

// After the fixed rows, seven rows per arpeggiator step: the common ones and two modulations.
constexpr ParamRowFields kKestrelStepMods[] = {
    {.key = "AMDpt#",
     .name = "Arp Step ModA#",
     .min = -100,
     .max = 100,
     .flags = kContinuous | kRamped | kAutomatable},
    {.key = "AMDpB#", .name = "Arp Step ModB#", .min = -100, .max = 100, .flags = kContinuous | kRamped},
};

constexpr auto kKestrelCircuitRows = [] {
    std::array<ModuleRow, kVoiceCircuitOwnRows> rows{};
    const ModuleRow fixed[kVoiceCircuitFixedRows - kTuningRowCount] = {
        moduleRow(0,
                  {.key = "Voices",
                   .name = "Voices",
                   .type = k_int,
                   .max = 2,
                   .def = 1,
                   .flags = kAutomatable | kNotify},
                  AM_FIELD(kOwn, KestrelCircuitParams, voices), VoiceCircuitFrame::kVoicesNames),
        moduleRow(1, {.key = "Voicing", .name = "Voicing", .type = k_int, .max = 2, .flags = kAutomatable},
                  AM_FIELD(kOwn, KestrelCircuitParams, voicing)),
        moduleRow(2,
                  {.key = "Mode",
                   .name = "Mode",
                   .type = k_int,
                   .max = 4,
                   .flags = kAutomatable | kStructural | kNotify},
                  AM_FIELD(kOwn, KestrelCircuitParams, mode), kKestrelCircuitModeNames),
        moduleRow(3, {.key = "Porta", .name = "Portamento", .max = 100, .flags = FlagSet::kModulated},
                  AM_FIELD(kOwn, KestrelCircuitParams, porta)),
        moduleRow(4, {.key = "PB", .name = "PitchBendUp", .type = k_int, .max = 24, .def = 2},
                  AM_FIELD(kOwn, KestrelCircuitParams, pitchBendUp)),
        moduleRow(5, {.key = "PBD", .name = "PitchBendDown", .type = k_int, .max = 24, .def = 2},
                  AM_FIELD(kOwn, KestrelCircuitParams, pitchBendDown)),
        moduleRow(6, {.key = "ArSc", .name = "ArpSync", .type = k_int, .max = 16, .def = 4},
                  AM_FIELD(kOwn, KestrelCircuitParams, arpSync), VoiceCircuitFrame::kSyncNames),
        moduleRow(7, {.key = "ArOrd", .name = "ArpOrder", .type = k_int, .max = 1},
                  AM_FIELD(kOwn, KestrelCircuitParams, arpOrder), VoiceCircuitFrame::kOrderNames),
        moduleRow(8, {.key = "ArLp", .name = "ArpLoop", .type = k_int, .max = 3},
                  AM_FIELD(kOwn, KestrelCircuitParams, arpLoop), VoiceCircuitFrame::kLoopNames),
        moduleRow(9, {.key = "ArOct", .name = "ArpOctave", .type = k_int, .max = 2, .def = 1},
                  AM_FIELD(kOwn, KestrelCircuitParams, arpOctave)),
        moduleRow(10, {.key = "ArLL", .name = "ArpLoopLength", .type = k_int, .min = 1, .max = 16, .def = 16},
                  AM_FIELD(kOwn, KestrelCircuitParams, arpLoopLength)),
        moduleRow(11, {.key = "ArTr", .name = "ArpPortamento", .type = k_int, .max = 1},
                  AM_FIELD(kOwn, KestrelCircuitParams, arpPorta)),
        moduleRow(12, {.key = "ArRun", .name = "ArpRunning", .type = k_meter, .max = 15},
                  AM_FIELD(kOwn, KestrelCircuitParams, arpRunning)),
        moduleRow(13, {.key = "Drft", .name = "Drift", .type = k_int, .max = 1, .def = 1},
                  AM_FIELD(kOwn, KestrelCircuitParams, drift)),
        moduleRow(19, {.key = "PortRg", .name = "PortaRange", .max = 100, .def = 100},
                  AM_FIELD(kOwn, KestrelCircuitParams, portaRange)),
        moduleRow(20,
                  {.key = "PortaM",
                   .name = "PortamentoMode",
                   .type = k_int,
                   .max = 1,
                   .flags = kStructural | kNotify},
                  AM_FIELD(kOwn, KestrelCircuitParams, portaMode), VoiceCircuitFrame::kPortaModeNames),
        moduleRow(21,
                  {.key = "Porta2",
                   .name = "Portamento2",
                   .min = -100,
                   .max = 100,
                   .flags = FlagSet::kModulatedUnpublished},
                  AM_FIELD(kOwn, KestrelCircuitParams, porta2)),
    };
    placeRows(rows, fixed);
    placeRows(rows, tuningRows<KestrelCircuitParams>(14, kAutomatable));
    const RowField stepFields[kArpStepFields] = {AM_ARRAY_OF(kOwn, KestrelCircuitParams, steps, gate),
                                                 AM_ARRAY_OF(kOwn, KestrelCircuitParams, steps, transpose),
                                                 AM_ARRAY_OF(kOwn, KestrelCircuitParams, steps, voices),
                                                 AM_ARRAY_OF(kOwn, KestrelCircuitParams, steps, duration),
                                                 AM_ARRAY_OF(kOwn, KestrelCircuitParams, steps, control),
                                                 AM_ARRAY_OF(kOwn, KestrelCircuitParams, steps, modA),
                                                 AM_ARRAY_OF(kOwn, KestrelCircuitParams, steps, modB)};
    VoiceCircuitFrame::placeArpStepRows(rows, kVoiceCircuitFixedRows, kArpSteps, kKestrelStepMods,
                                        stepFields);
    return rows;
}();
static_assert(rowsInOrder(kKestrelCircuitRows));

enum KestrelCircuitLogKind { kLogHanging, kLogModeUnusual, kLogModeCollect, kLogNotPressed, kLogWtf };

constexpr int32_t kMonoStealCountdown = 31;

const char *const kSpanTraceLabels[6] = {"in", "in2", "in3", "in4", "in5", "in6"};
const char *const kModulationTraceLabels[6] = {
    "renderLastVoiceModulations1", "renderLastVoiceModulations5", "renderLastVoiceModulationsbla",
    "renderLastVoiceModulations5", "renderLastVoiceModulations6", "renderLastVoiceModulations6"};

bool isPlusZero(float inValue) {
    return std::bit_cast<uint32_t>(inValue) == 0;
}

// Whether a voice's sources stand still over a span (a held note past its glide, its pressure
// reached): adding +0 then changes nothing (a -0 glide value would turn +0, a NaN gate quiet), so
// every position of a row holds what the first one does.
bool sourcesHold(float inPressureStep, float inGate, float inGateStep, const VoiceArithmetic::GlideRamp &inGlide1,
                 const VoiceArithmetic::GlideRamp &inGlide2) {
    constexpr uint32_t kMinusZero = 0x80000000u;
    return isPlusZero(inPressureStep) && isPlusZero(inGateStep) && isPlusZero(inGlide1.increment) &&
           isPlusZero(inGlide2.increment) && inGate == inGate &&
           std::bit_cast<uint32_t>(inGlide1.value) != kMinusZero &&
           std::bit_cast<uint32_t>(inGlide2.value) != kMinusZero;
}

// What every voice of a call shares in its sources' rows.
struct SourceSettings {
    float bend, porta, porta2, secondsPerSample;
    bool rateMode;
    const float *keyPressure;
    int start, count, lastPosition, first;
};

// The marks of a voice's five source rows from inMarks: the gate's as given, the other four set.
inline void markSourceRows(int32_t *inMarks, int32_t inGateMark) {
    inMarks[0] = inGateMark;
    std::fill_n(inMarks + 1, 4, 1);
}

// One chunk of a held voice's five source rows from inAt: each row's four control values.
inline void storeSourceChunk(float *inAt, Float4 inGates, Float4 inPitches, Float4 inPitches2,
                             Float4 inVelocities, Float4 inPressures) {
    inGates.storeUnaligned(inAt);
    inPitches.storeUnaligned(inAt + kControlValuesPerBlock);
    inPitches2.storeUnaligned(inAt + 2 * kControlValuesPerBlock);
    inVelocities.storeUnaligned(inAt + 3 * kControlValuesPerBlock);
    inPressures.storeUnaligned(inAt + 4 * kControlValuesPerBlock);
}

// A voice's five sources over the span onto the rows from inBase (null: the context has no room
// for them), its gate's countdown and the rows' marks.
inline void writeSources(VoiceRecord &r, const SourceSettings &inSettings, float *inBase,
                         AM_RenderContext *ctx) {
    using namespace VoiceArithmetic;
    const bool rowsOk = inBase != nullptr;
    float *const base = inBase;
    auto row = [base](int inRow) { return base + inRow * kControlValuesPerBlock; };
    const int inStart = inSettings.start, inCount = inSettings.count, lastPosition = inSettings.lastPosition;
    const float secondsPerSample = inSettings.secondsPerSample;
    const bool rateMode = inSettings.rateMode;
    GlideRamp glide1 =
        glideSpan(r.glideStart, r.pitch, r.glide, inSettings.porta, rateMode, inCount, secondsPerSample);
    GlideRamp glide2 =
        glideSpan(r.glideStart2, r.pitch2, r.glide2, inSettings.porta2, rateMode, inCount, secondsPerSample);
    const float pressureTarget = inSettings.keyPressure[clampKey(r.keyIndex)];
    const float step = pressureStep(r.pressure, pressureTarget, inCount);
    float pressure = r.pressure, gate = r.gate;
    const float bend = inSettings.bend, velocity = r.velocity, gateStep = r.gateStep;
    if (rowsOk && sourcesHold(step, gate, gateStep, glide1, glide2)) {
        pressure += step;
        const Float4 gates = gate, pitches = bend + glide1.value, pitches2 = bend + glide2.value,
                     velocities = velocity, pressures = pressure;
        for (float *at = base + 4 * inStart, *const end = base + lastPosition; at < end; at += 4)
            storeSourceChunk(at, gates, pitches, pitches2, velocities, pressures);
    } else {
        for (int j = 4 * inStart; j <= lastPosition; ++j) {
            pressure += step;
            if (rowsOk) {
                row(4)[j] = pressure;
                row(0)[j] = gate;
                row(1)[j] = bend + glide1.value;
                row(2)[j] = bend + glide2.value;
                row(3)[j] = velocity;
            }
            glide1.value += glide1.increment;
            glide2.value += glide2.increment;
            gate -= gateStep;
        }
    }
    r.pressure = pressure;
    const int32_t gateMark = countDownGate(r, inCount, VoiceArithmetic::kHeldCountdown);
    r.gate = gateMark == 0 ? 0.0f : gate;
    if (rowsOk && ctx->rowMarks)
        markSourceRows(ctx->rowMarks + inSettings.first, gateMark);
}

// A group's voices side by side, one lane each, for those whose sources hold (past both glides,
// the pressure reached, the gate open and not counting down). Each lane takes the operations
// writeSources takes for that voice, so the same bits.
struct HeldLanes {
    Float4 gates, pitches, pitches2, velocities, pressures;
    int held; // bit k: voice k holds
    Float4 follows, follows2; // the pitches without the bend
};

static_assert(offsetof(VoiceRecord, pitch2) == offsetof(VoiceRecord, pitch) + 4 &&
              offsetof(VoiceRecord, velocity) == offsetof(VoiceRecord, pitch) + 8 &&
              offsetof(VoiceRecord, countdown) == offsetof(VoiceRecord, pitch) + 12);
static_assert(offsetof(VoiceRecord, glide2) == offsetof(VoiceRecord, glide) + 4);
static_assert(offsetof(VoiceRecord, gateStep) == offsetof(VoiceRecord, gate) + 4 &&
              offsetof(VoiceRecord, pressure) == offsetof(VoiceRecord, gate) + 8);

// inRecords: four voices (those past the group's repeat one of it); inBend added to both pitches.
inline HeldLanes heldLanes(VoiceRecord *const *inRecords, float inBend, const float *inKeyPressure) {
    using namespace VoiceArithmetic;
    Float4 a[4], b[4], c[4];
    float targets[4];
    for (int k = 0; k < 4; ++k) {
        const VoiceRecord &r = *inRecords[k];
        a[k] = Float4::loadUnaligned(&r.pitch); // pitch, pitch2, velocity, countdown
        b[k] = Float4::loadUnaligned(&r.glide); // glide, glide2, glide starts
        c[k] = Float4::loadUnaligned(&r.gate);  // gate, gateStep, pressure, key
        targets[k] = inKeyPressure[clampKey(r.keyIndex)];
    }
    AM_simd::transpose4(a[0], a[1], a[2], a[3]);
    using AM_simd::lowHalves, AM_simd::highHalves, AM_simd::interleaveHigh, AM_simd::interleaveLow;
    const Float4 c01 = interleaveLow(c[0], c[1]), c23 = interleaveLow(c[2], c[3]); // gates, steps
    const Float4 gates = lowHalves(c01, c23), gateSteps = highHalves(c01, c23);
    const Float4 pressures = lowHalves(interleaveHigh(c[0], c[1]), interleaveHigh(c[2], c[3]));
    // pressureStep's held case: a difference of +0 is the step.
    const Float4 steps = Float4::loadUnaligned(targets) - pressures;
    const Float4 ones = 1.0f;
    const Float4 b01 = interleaveLow(b[0], b[1]), b23 = interleaveLow(b[2], b[3]); // glides, glides 2
    const Float4 glides = (lowHalves(b01, b23) >= ones) & (highHalves(b01, b23) >= ones);
    const Int4 zero = Int4::zero(), minusZero(int32_t(0x80000000u));
    // keyFollow: (pitch - 64) / 64, exact as a product with 1/64.
    const Float4 sixtyFour = 64.0f, oneIn64 = 1.0f / 64.0f;
    const Float4 follow = (a[0] - sixtyFour) * oneIn64;
    const Float4 follow2 = (a[1] - sixtyFour) * oneIn64;
    Int4 fails = (Int4::bitsOf(follow) == minusZero) | (Int4::bitsOf(follow2) == minusZero);
    fails = fails | (Int4::bitsOf(a[3]) < Int4(VoiceArithmetic::kHeldCountdown));
    const Int4 plusZero = (Int4::bitsOf(steps) == zero) & (Int4::bitsOf(gateSteps) == zero);
    const Float4 ok = (glides & (gates == gates)) & andNot(fails.asFloat(), plusZero.asFloat());
    const Float4 bend = inBend;
    return {gates,  bend + follow, bend + follow2, a[2], pressures + steps, AM_simd::signBits(ok),
            follow, follow2};
}

// Whether every lane of a group's record still has its pressure reached: only the keys' pressures
// can have moved under a kept group's held voices. The same difference as heldLanes takes; a
// recorded pressure is a sum with +0, never -0, so adding the +0 step again changes nothing.
inline bool pressuresReached(const GroupHeldSources &inHeld) {
    const float *const *targets = inHeld.targets;
    const Float4 steps =
        Float4(*targets[0], *targets[1], *targets[2], *targets[3]) - Float4::loadUnaligned(inHeld.pressures);
    return allBytesSet(Int4::bitsOf(steps) == Int4::zero());
}

// A group's record of what its held voices wrote, or none when a voice did not hold (or the rows
// did not fit).
inline void keepHeldSources(GroupHeldSources &outHeld, const HeldLanes &inLanes,
                            VoiceRecord *const *inRecords, const float *inKeyPressure) {
    outHeld.valid = inLanes.held == 0xf;
    if (!outHeld.valid)
        return;
    float values[kVoiceCircuitSources][kLaneVoices];
    inLanes.gates.storeUnaligned(values[0]);
    inLanes.follows.storeUnaligned(values[1]);
    inLanes.follows2.storeUnaligned(values[2]);
    inLanes.velocities.storeUnaligned(values[3]);
    inLanes.pressures.storeUnaligned(values[4]);
    inLanes.pressures.storeUnaligned(outHeld.pressures);
    for (int k = 0; k < kLaneVoices; ++k) {
        for (int j = 0; j < kVoiceCircuitSources; ++j)
            std::fill_n(outHeld.lanes[k][j], 4, values[j][k]);
        const VoiceRecord &r = *inRecords[k];
        outHeld.records[k] = inRecords[k];
        outHeld.targets[k] = &inKeyPressure[VoiceArithmetic::clampKey(r.keyIndex)];
        outHeld.voiceKeys[k] = std::clamp(r.keyIndex + 12, 0, 139);
        outHeld.voiceVelocities[k] = static_cast<int32_t>(r.velocity * 127.0f);
    }
}

// Lane K of a group's held sources onto one voice's rows from inBase over inChunks chunks from
// chunk inFrom, its record and its rows' marks (null: none), as writeSources leaves them.
template <int K>
inline void writeHeldLane(const HeldLanes &inLanes, VoiceRecord &r, float *inBase, int inFrom, int inChunks,
                          int32_t *inMarks) {
    const Float4 gates = inLanes.gates.broadcast<K>(), pitches = inLanes.pitches.broadcast<K>();
    const Float4 pitches2 = inLanes.pitches2.broadcast<K>(), velocities = inLanes.velocities.broadcast<K>();
    const Float4 pressures = inLanes.pressures.broadcast<K>();
    auto storeChunk = [&](float *at) { storeSourceChunk(at, gates, pitches, pitches2, velocities, pressures); };
    float *const from = inBase + 4 * inFrom; // four control values a chunk
    if (inChunks == 1)                       // host blocks of one chunk: no loop
        storeChunk(from);
    else
        for (int c = 0; c < inChunks; ++c)
            storeChunk(from + 4 * c);
    r.pressure = pressures.first();
    if (inMarks)
        markSourceRows(inMarks, 1);
}

// A group's voices' records four lanes wide: the lanes past the group's voices repeat its first, so
// what is done for every lane is done for that voice again.
inline void laneRecords(VoiceRecord *inRecords, const int *inVoices, int inCount, VoiceRecord **outRecords) {
    static_assert(kLaneVoices == 4);
    for (int k = 0; k < kLaneVoices; ++k)
        outRecords[k] = &inRecords[inVoices[k < inCount ? k : 0]];
}

} // namespace

// --- construction and table --------------------------------------------------------------------

AM_VoiceCircuitKestrel::AM_VoiceCircuitKestrel(AM_AudioMan *inAudioMan, const char *inName, int inMaxVoices,
                                               int inLanes, int inChannels, int inChannelOffset)
    : AM_CircuitObject(inAudioMan, inName, inChannels, inChannelOffset),
      myMaxVoices(std::clamp(inMaxVoices, 1, note_scheduler::kMaxVoices)), myLanes(inLanes > 0 ? inLanes : 1),
      myScheduler(std::make_unique<note_scheduler>()), myVoiceBroken(size_t(myMaxVoices), 0) {
    removeOwnParams();
    setup(AM_Type_EventReceiver | AM_Type_PerVoice | AM_Type_SecondIndex, myNumParams + kVoiceCircuitOwnRows,
          inChannels, kVoiceCircuitOutputs, kVoiceCircuitOutputs);
    myVoices = myMaxVoices;
}

AM_VoiceCircuitKestrel::~AM_VoiceCircuitKestrel() = default;

ModuleTable AM_VoiceCircuitKestrel::moduleTable() {
    return {kKestrelCircuitRows, ownBlock()};
}

VoiceCircuitParams *AM_VoiceCircuitKestrel::params() const {
    return static_cast<VoiceCircuitParams *>(ownBlock());
}

int AM_VoiceCircuitKestrel::getDataSize() {
    return dataSizeWith(static_cast<int>(sizeof(VoiceCircuitParams)));
}

int AM_VoiceCircuitKestrel::getVoiceStateSize() {
    return static_cast<int>(sizeof(VoiceCircuitState)) + myLanes * kLaneRecordBytes +
           myMaxVoices * static_cast<int>(sizeof(VoiceRecord));
}

void AM_VoiceCircuitKestrel::getModOutputName(int inOutput, ModSourceInfo *outInfo) {
    static const char *const kNames[kVoiceCircuitOutputs] = {"Gate",   "KeyFol", "KeyFol2", "Velocity",
                                                             "ATouch", "ArpMod", "ArpMd2"};
    static const int32_t kFlags[kVoiceCircuitOutputs] = {0x410000, 0x20001, 0xa0001, 0x30000,
                                                         0x40000,  0xa0001, 0xa0001};
    describeOutput(inOutput, outInfo, kNames, kFlags, kVoiceCircuitOutputs);
}

// --- set-up and messages -----------------------------------------------------------------------

void AM_VoiceCircuitKestrel::initData(AM_RenderContext *inContext) {
    AM_CircuitObject::initData(inContext);
    VoiceCircuitState *state = circuitState();
    VoiceCircuitParams *p = params();
    VoiceCircuitFrame::layOut(state, myLanes, kLaneRecordBytes, myMaxVoices, &VoiceRecord::nextEventStep);
    VoiceCircuitFrame::connect(p, myScheduler.get(), myMaxVoices, myFirstModSlot, myMaxVoices,
                               firstChildObject());
    copyToField(p->tuningName, sizeof p->tuningName, "default scale");
    state->voiceStarted = 0;
    state->arp.phase = 0.0;
    state->activeMode = p->mode;
    myHangingCheckDue = true;
    sizeLaneArea(inContext);
    myLiveOrder.assign(size_t(std::max(myEntryCount, 0)), 0);
    mySavedRowsOrder.assign(2 * size_t(std::max(myEntryCount, 0)), 0);
    mySavedRowsKey = {};
}

void AM_VoiceCircuitKestrel::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // A preset load (0) mutes the voice loops until its end; a host state (1) and every load's end
    // re-apply the voice mode at the next block.
    if (inMessage == AM_Message_StateLoad && myVoiceState) {
        allBroken();
        if (inValue == 0)
            circuitState()->modeUpdate = 2;
        else if (inValue == 1)
            requestModeUpdate();
    }
    AM_CircuitObject::receive(inSender, inMessage, inValue, inData);
}

void AM_VoiceCircuitKestrel::parameterChanged(int inIndex, float &ioValue, float inRate) {
    if (inIndex < activeCount()) {
        AM_CircuitObject::parameterChanged(inIndex, ioValue, inRate);
        return;
    }
    const int row = inIndex - activeCount();
    if ((row == CircuitRow::kVoices || row == CircuitRow::kMode) && myVoiceState &&
        circuitState()->modeUpdate == 0)
        requestModeUpdate();
}

void AM_VoiceCircuitKestrel::requestModeUpdate() {
    if (myVoiceState)
        circuitState()->modeUpdate = 1;
}

void AM_VoiceCircuitKestrel::notifyMessage(int32_t inMessage) {
    notify(0, inMessage, 0, this);
}

void AM_VoiceCircuitKestrel::voiceEvent(int, int inEvent, float, float, AM_RenderContext *inContext) {
    VoiceCircuitParams *p = params();
    if (!p || !myVoiceState || p->mode > VoiceMode::kLegato)
        return;
    VoiceCircuitState *state = circuitState();
    if (inEvent == VoiceEvent::kStart) {
        state->voiceStarted = 1;
        if (state->soundingVoices++ == 0) {
            notifyMessage(AM_Message_FirstVoiceStarted);
            if (inContext)
                state->arp.reference = inContext->position;
        }
    } else if (state->soundingVoices > 0) {
        if (state->soundingVoices-- == 1)
            notifyMessage(AM_Message_LastVoiceStopped);
    }
}

ModuleProcessFn AM_VoiceCircuitKestrel::getProcessFunction(AM_RenderContext *) {
    VoiceCircuitParams *p = params();
    switch (p ? p->mode : 0) {
    case VoiceMode::kRetrigger:
    case VoiceMode::kLegato:
        return &processBy<&AM_VoiceCircuitKestrel::runMono>;
    case VoiceMode::kArpeggiator:
        return &processBy<&AM_VoiceCircuitKestrel::runArpeggiator>;
    case VoiceMode::kDuophonic:
        return &processBy<&AM_VoiceCircuitKestrel::runDuophonic>;
    default:
        return &processBy<&AM_VoiceCircuitKestrel::runPoly>;
    }
}

void AM_VoiceCircuitKestrel::reset(AM_RenderContext *) {
    myScheduler->reset();
    myHangingCheckDue = true;
    allBroken();
    if (!myVoiceState || !circuitState()->voices)
        return;
    VoiceCircuitState *state = circuitState();
    state->arp.phase = 0.0;
    state->arp.heldCount = 0;
    state->arp.stepCounter = 0;
    for (int v = 0; v < myMaxVoices; ++v) {
        state->voices[v].state = 0;
        state->voices[v].noteVelocity = 0;
        state->voices[v].nextEventStep = INT_MAX;
    }
}

void AM_VoiceCircuitKestrel::logOnce(int inKind, const char *inFormat, double inValue) {
    VoiceCircuitFrame::logOnce(circuitState()->loggedKinds, inKind, inFormat, inValue);
}

// --- the MIDI sink -----------------------------------------------------------------------------

void AM_VoiceCircuitKestrel::receiveEvent(int32_t inType, int32_t inData, float inValue, float inValue2,
                                          int32_t inOffset) {
    VoiceCircuitParams *p = params();
    if (!p || !myVoiceState)
        return;
    VoiceCircuitState *state = circuitState();
    myHangingCheckDue = true;
    switch (inType) {
    case 0: { // note: key in value, velocity 0..127 in value2
        int32_t key = 0, velocity = 0;
        if (!VoiceArithmetic::noteOfEvent(inValue, inValue2, key, velocity))
            return;
        // A voice mode still to be applied in this block (after a host state load) is applied
        // before the block's notes go in: its scheduler reset would drop them.
        if (state->modeUpdate == 1) {
            state->modeUpdate = 0;
            applyVoiceMode(myContext);
        }
        myScheduler->putEvent(key, velocity, static_cast<unsigned>(std::max(inOffset, 0)));
        VoiceCircuitFrame::countKeyDown(state->keyDown[key], velocity);
        break;
    }
    case 4: // pressure: data is the key, -1 for every key
        VoiceArithmetic::storePressure(state->keyPressure, inData, inValue, p->transpose);
        break;
    case 6: // all notes off
        myScheduler->reset();
        reset(myContext);
        VoiceCircuitFrame::releaseAllKeys(*state);
        break;
    case 8: // sustain pedal
        VoiceCircuitFrame::setPedal(*myScheduler, *state, inValue);
        break;
    default:
        break;
    }
}

// --- span rendering ----------------------------------------------------------------------------

void AM_VoiceCircuitKestrel::renderVoiceSpan(Span &ioSpan, int inVoice, int inStart, int inCount,
                                             bool inModulationsOnly) {
    if (inCount <= 0)
        return;
    voiceBroken(inVoice);
    AM_RenderContext *ctx = ioSpan.context;
    takeNewestRows(ctx);
    mySharedZeroChunks = 0;
    const char *const *labels = inModulationsOnly ? kModulationTraceLabels : kSpanTraceLabels;
    beginVoiceSpan(ioSpan, inVoice, inStart, inCount, ctx, labels);
    CircuitData *data = circuitData();
    const int stride = ioSpan.params->voiceStride;
    const int32_t *order = ioSpan.live ? ioSpan.live : data->runOrder;
    const int children = ioSpan.live ? ioSpan.liveCount : data->runCount;
    for (int i = 0; i < children; ++i) {
        ModuleProcessContext &entry = data->entries[order[i]];
        if (inModulationsOnly && (!entry.object || entry.object->getNumModOutputs() == 0))
            continue;
        VoiceCircuitFrame::runOnVoice(entry, inVoice, stride, [&] {
            int start = inStart, count = inCount;
            if (entry.fadeCounter() != 0)
                runCircuitChild(&start, &count, &entry, ctx);
            else if (entry.isOn())
                entry.process(&start, &count, &entry, ctx);
        });
    }
    trace(labels[3], ctx);
    bool silent = false;
    if (data->entryCount > 0) {
        ModuleProcessContext &lastEntry = data->entries[data->entryCount - 1];
        if (lastEntry.flags & ModuleEntryFlag::kVoiceSilent) {
            lastEntry.flags &= ~ModuleEntryFlag::kVoiceSilent;
            silent = true;
        }
    }
    endVoiceSpan(ioSpan, inVoice, inStart, inCount, ctx, labels, silent);
}

// What a voice's span does before its children run: the circuit's sources on its rows, the matrix,
// the voice fields of the context.
void AM_VoiceCircuitKestrel::beginVoiceSpan(Span &ioSpan, int inVoice, int inStart, int inCount,
                                            AM_RenderContext *ctx, const char *const *inLabels) {
    using namespace VoiceArithmetic;
    VoiceCircuitParams &p = *ioSpan.params;
    VoiceRecord &r = voice(inVoice);
    const int first = p.firstOutput;
    const int lastPosition = 4 * (inStart + inCount) - 1;
    const bool rowsOk = sourceRowsFit(*ctx, first);
    // The five source rows lie one after another from the first.
    float *const base = rowsOk ? ctx->controlValues + first * kControlValuesPerBlock : nullptr;
    auto row = [base](int inRow) { return base + inRow * kControlValuesPerBlock; };

    // Trace points between the steps (a debugging hook; nothing by default).
    trace(inLabels[0], ctx);
    // The sources at the span's last position, for the matrix.
    if (rowsOk) {
        row(0)[lastPosition] = r.gate;
        row(1)[lastPosition] = ioSpan.bend + keyFollow(r.pitch);
        row(2)[lastPosition] = ioSpan.bend + keyFollow(r.pitch2);
        row(3)[lastPosition] = r.velocity;
        row(4)[lastPosition] = r.pressure;
        float *values = ctx->controlValues + (first + kVoiceCircuitOutputs) * kControlValuesPerBlock + lastPosition;
        for (int i = 0; i < ioSpan.savedCount; ++i) {
            const int k = ioSpan.savedRows[i];
            values[k * kControlValuesPerBlock] = r.savedMod[k];
        }
    }
    if (!ioSpan.matrixIdle)
        applyMatrix(mySecondIndex, inStart, inCount, ctx);
    trace(inLabels[1], ctx);
    ctx->voiceKey = std::clamp(r.keyIndex + 12, 0, 139);
    ctx->voiceVelocity = static_cast<int32_t>(r.velocity * 127.0f);
    const SourceSettings settings{ioSpan.bend,
                                  p.porta,
                                  p.porta + p.porta2,
                                  ctx->inverseSampleRate,
                                  p.portaMode == 1,
                                  ioSpan.state->keyPressure,
                                  inStart,
                                  inCount,
                                  lastPosition,
                                  first};
    writeSources(r, settings, base, ctx);
    trace(inLabels[2], ctx);
}

// What a voice's span does after its children ran: a voice the last child reported finished
// (inSilent) goes idle, the matrix is restored and the sources' last values are kept.
void AM_VoiceCircuitKestrel::endVoiceSpan(Span &ioSpan, int inVoice, int inStart, int inCount,
                                          AM_RenderContext *ctx, const char *const *inLabels, bool inSilent) {
    VoiceRecord &r = voice(inVoice);
    if (inSilent)
        r.state = 0;
    if (!ioSpan.matrixIdle)
        restoreMatrix(mySecondIndex, ctx);
    trace(inLabels[4], ctx);
    const int first = ioSpan.params->firstOutput;
    const int lastPosition = 4 * (inStart + inCount) - 1;
    const bool rowsOk = sourceRowsFit(*ctx, first);
    if (rowsOk) {
        const float *values =
            ctx->controlValues + (first + kVoiceCircuitOutputs) * kControlValuesPerBlock + lastPosition;
        for (int i = 0; i < ioSpan.savedCount; ++i) {
            const int k = ioSpan.savedRows[i];
            r.savedMod[k] = values[k * kControlValuesPerBlock];
        }
    }
    trace(inLabels[5], ctx);
    ioSpan.renderedAny = true;
}

// One call for a group's voices rather than one per voice: what they share (the rows' places, the
// kept rows, the glide and pressure settings) is read once, before any row is written.
[[gnu::flatten]] void AM_VoiceCircuitKestrel::beginVoiceSpans(Span &ioSpan, const int *inVoices, int inCount,
                                                              AM_RenderContext *const *inContexts,
                                                              float *const *inRows, GroupHeldSources &ioHeld,
                                                              bool inKept) {
    if (!ioSpan.matrixIdle) {
        ioHeld.valid = false;
        for (int k = 0; k < inCount; ++k)
            beginVoiceSpan(ioSpan, inVoices[k], ioSpan.start, ioSpan.count, inContexts[k], kSpanTraceLabels);
        return;
    }
    if (inKept && ioHeld.valid && beginKeptSpans(ioSpan, inCount, inContexts, inRows, ioHeld))
        return;
    const VoiceCircuitParams &p = *ioSpan.params;
    const int first = p.firstOutput;
    const int lastPosition = 4 * (ioSpan.start + ioSpan.count) - 1;
    SourceSettings settings{
        ioSpan.bend,  p.porta,      p.porta + p.porta2, 0.0f, p.portaMode == 1, ioSpan.state->keyPressure,
        ioSpan.start, ioSpan.count, lastPosition,       first};
    const bool rowsOk = inRows != nullptr;
    VoiceRecord *group[kLaneVoices];
    laneRecords(circuitState()->voices, inVoices, inCount, group);
    // The matrix applies nothing: the five source rows are read only after they are written.
    if (rowsOk)
        copyKeptRows(ioSpan, group, inRows, true);
    const HeldLanes held = rowsOk ? heldLanes(group, ioSpan.bend, settings.keyPressure) : HeldLanes{};
    keepHeldSources(ioHeld, held, group, settings.keyPressure);
    auto voiceSpan = [&]<int K>(std::integral_constant<int, K>) {
        if (K >= inCount)
            return;
        AM_RenderContext *ctx = inContexts[K];
        VoiceRecord &r = *group[K];
        float *const base = rowsOk ? ctx->controlValues + first * kControlValuesPerBlock : nullptr;
        ctx->voiceKey = std::clamp(r.keyIndex + 12, 0, 139);
        ctx->voiceVelocity = static_cast<int32_t>(r.velocity * 127.0f);
        if (held.held & (1 << K)) {
            writeHeldLane<K>(held, r, base, ioSpan.start, ioSpan.count,
                             ctx->rowMarks ? ctx->rowMarks + first : nullptr);
            return;
        }
        settings.secondsPerSample = ctx->inverseSampleRate;
        writeSources(r, settings, base, ctx);
    };
    static_assert(kLaneVoices == 4);
    voiceSpan(std::integral_constant<int, 0>{});
    voiceSpan(std::integral_constant<int, 1>{});
    voiceSpan(std::integral_constant<int, 2>{});
    voiceSpan(std::integral_constant<int, 3>{});
}

// beginVoiceSpans for a kept group whose voices all held in its last call, from its record: what
// the full path would write, the same bits (the voices' records stay as they are, their pressures
// included). False, with nothing written, when a key's pressure moved or the rows do not fit.
bool AM_VoiceCircuitKestrel::beginKeptSpans(Span &ioSpan, int inCount, AM_RenderContext *const *inContexts,
                                            float *const *inRows, const GroupHeldSources &inHeld) {
    const int first = ioSpan.params->firstOutput;
    if (!inRows || !pressuresReached(inHeld))
        return false;
    float *const *rows = inRows;
    copyKeptRows(ioSpan, inHeld.records, rows, true);
    const Float4 bend = ioSpan.bend;
    const int from = first * kControlValuesPerBlock + 4 * ioSpan.start, chunks = ioSpan.count;
    for (int k = 0; k < inCount; ++k) {
        AM_RenderContext &c = *inContexts[k];
        c.voiceKey = inHeld.voiceKeys[k];
        c.voiceVelocity = inHeld.voiceVelocities[k];
        const float(*lane)[4] = inHeld.lanes[k];
        const Float4 gates = Float4::loadUnaligned(lane[0]), pitches = bend + Float4::loadUnaligned(lane[1]),
                     pitches2 = bend + Float4::loadUnaligned(lane[2]),
                     velocities = Float4::loadUnaligned(lane[3]), pressures = Float4::loadUnaligned(lane[4]);
        float *at = rows[k] + from;
        for (int chunk = 0; chunk < chunks; ++chunk, at += 4)
            storeSourceChunk(at, gates, pitches, pitches2, velocities, pressures);
        if (int32_t *const marks = c.rowMarks)
            markSourceRows(marks + first, 1);
    }
    return true;
}

// The kept rows at the span's last position from the voices' records into their rows (inIn) or
// back, a row at a time for the four lanes.
void AM_VoiceCircuitKestrel::copyKeptRows(Span &ioSpan, VoiceRecord *const *inRecords, float *const *inRows,
                                          bool inIn) {
    const int32_t *const kept = keptPlaces(ioSpan);
    const int8_t *const saved = ioSpan.savedRows;
    const int keptCount = ioSpan.savedCount;
    static_assert(kLaneVoices == 4);
    float *const r0 = inRecords[0]->savedMod, *const r1 = inRecords[1]->savedMod,
                 *const r2 = inRecords[2]->savedMod, *const r3 = inRecords[3]->savedMod;
    float *const c0 = inRows[0], *const c1 = inRows[1], *const c2 = inRows[2], *const c3 = inRows[3];
    if (inIn)
        for (int i = 0; i < keptCount; ++i) {
            const int32_t at = kept[i], k = saved[i];
            c0[at] = r0[k], c1[at] = r1[k], c2[at] = r2[k], c3[at] = r3[k];
        }
    else
        for (int i = 0; i < keptCount; ++i) {
            const int32_t at = kept[i], k = saved[i];
            r0[k] = c0[at], r1[k] = c1[at], r2[k] = c2[at], r3[k] = c3[at];
        }
}

// The kept rows' places at the span's last position, worked out at the call's first group.
const int32_t *AM_VoiceCircuitKestrel::keptPlaces(Span &ioSpan) {
    const int lastPosition = 4 * (ioSpan.start + ioSpan.count) - 1;
    if (ioSpan.keptPlacesAt != lastPosition) {
        const int from = ioSpan.params->firstOutput + kVoiceCircuitOutputs;
        for (int i = 0; i < ioSpan.savedCount; ++i)
            ioSpan.keptPlaces[i] = (from + ioSpan.savedRows[i]) * kControlValuesPerBlock + lastPosition;
        ioSpan.keptPlacesAt = lastPosition;
    }
    return ioSpan.keptPlaces;
}

[[gnu::flatten]] void AM_VoiceCircuitKestrel::endVoiceSpans(Span &ioSpan, const int *inVoices, int inCount,
                                                            AM_RenderContext *const *inContexts,
                                                            float *const *inRows, const GroupHeldSources &inHeld,
                                                            const bool *inSilent) {
    if (!ioSpan.matrixIdle) {
        for (int k = 0; k < inCount; ++k) {
            trace(kSpanTraceLabels[3], inContexts[k]);
            endVoiceSpan(ioSpan, inVoices[k], ioSpan.start, ioSpan.count, inContexts[k], kSpanTraceLabels,
                         inSilent[k]);
        }
        return;
    }
    // As endVoiceSpan, with the kept rows' places worked out once for the call.
    // A record beginVoiceSpans kept in this call names the voices.
    VoiceRecord *group[kLaneVoices];
    if (inHeld.valid)
        std::copy_n(inHeld.records, kLaneVoices, group);
    else
        laneRecords(circuitState()->voices, inVoices, inCount, group);
    if (inRows)
        copyKeptRows(ioSpan, group, inRows, false);
    // The group's finished voices go idle; the four flags in one load, the unused ones masked off.
    static_assert(sizeof(bool) == 1 && kLaneVoices == 4);
    uint32_t silent;
    std::memcpy(&silent, inSilent, sizeof silent);
    if (silent & uint32_t((uint64_t(1) << (8 * inCount)) - 1u))
        for (int k = 0; k < inCount; ++k)
            if (inSilent[k])
                group[k]->state = 0;
    ioSpan.renderedAny = true;
}

void AM_VoiceCircuitKestrel::renderLastVoiceModulations(Span &ioSpan, int inVoice, int inStart, int inCount) {
    if (ioSpan.state->voiceStarted)
        renderVoiceSpan(ioSpan, inVoice, inStart, inCount, true);
}

// A note starts on the voice from its key and velocity fields. inFrom is the pitch a glide starts
// from; without a glide the voice sits on its pitch at once.
void AM_VoiceCircuitKestrel::startNote(Span &ioSpan, int inVoice, float inFrom, bool inGlide, bool inDrift) {
    using namespace VoiceArithmetic;
    voiceBroken(inVoice);
    VoiceRecord &r = voice(inVoice);
    Tuning tuning = ioSpan.tuning;
    tuning.drift = tuning.drift && inDrift;
    const KeyPitch key = pitchOfKey(r.key, tuning, inVoice);
    r.keyIndex = key.keyIndex;
    r.pitch = r.pitch2 = key.pitch;
    r.velocity = velocityOf(r.noteVelocity);
    r.pressure = ioSpan.state->keyPressure[key.tableIndex];
    VoiceArithmetic::openGate(r);
    r.state = 1;
    startGlide(r, inGlide, inFrom, ioSpan.params->portaRange);
}

void AM_VoiceCircuitKestrel::stealVoice(Span &ioSpan, int inVoice, int inCountdown) {
    voiceBroken(inVoice);
    VoiceRecord &r = voice(inVoice);
    r.state = 2;
    r.gateStep = VoiceArithmetic::kStealStep;
    r.countdown = inCountdown;
    sendVoiceEventTo(ioSpan.context, inVoice, VoiceEvent::kSteal, r.velocity, r.pitch);
}

void AM_VoiceCircuitKestrel::releaseVoice(Span &ioSpan, int inVoice) {
    voiceBroken(inVoice);
    VoiceRecord &r = voice(inVoice);
    r.gateStep = VoiceArithmetic::kReleaseStep;
    r.countdown = VoiceArithmetic::kReleaseCountdown;
    sendVoiceEventTo(ioSpan.context, inVoice, VoiceEvent::kRelease, r.velocity, r.pitch);
}

// --- the voice loops ---------------------------------------------------------------------------

// Handles the mode-update flag; false when the block is muted by a state load.
bool AM_VoiceCircuitKestrel::pollModeUpdate(AM_RenderContext *inContext) {
    ++myCalls; // every process call counts, a muted one too: a group kept across it is not kept
    VoiceCircuitState *state = circuitState();
    if (state->modeUpdate == 2)
        return false;
    if (state->modeUpdate == 1) {
        state->modeUpdate = 0;
        applyVoiceMode(inContext);
    }
    return true;
}

// A voice's state and next event in one load: the pass looks at every voice every call, most of
// them idle.
static_assert(offsetof(VoiceRecord, state) == 0 && offsetof(VoiceRecord, nextEventStep) == 4);
static bool idleWithNothingDue(const VoiceRecord &inVoice) {
    uint64_t both;
    std::memcpy(&both, &inVoice, sizeof both);
    return both == uint64_t(uint32_t(INT_MAX)) << 32; // state 0, next event INT_MAX
}

void AM_VoiceCircuitKestrel::voicePass(Span &ioSpan,
                                       void (*inCarryOut)(AM_VoiceCircuitKestrel &, Span &, int, int),
                                       bool inLastModulations) {
    const int n = ioSpan.count;
    const int voices = myMaxVoices;
    const int first = std::clamp(ioSpan.last, 0, voices - 1);
    // Voices that render the whole span one after another gather into groups of up to four.
    AM_GridCircuit *grid = myVoiceGroups ? laneGrid(ioSpan.context, ioSpan.matrixIdle) : nullptr;
    ++myLanePass;
    myGroupOrdinal = 0;
    if (grid)
        beginGroupPlans(ioSpan, grid);
    else
        allBroken();
    mySharedZeroChunks = 0;
    // Where a cell has a pair form, two full groups gather before they render, side by side.
    const int gather = grid && (myLaneGridPairs || myPairWalks) ? kPairVoices : kLaneVoices;
    int group[kPairVoices] = {};
    int grouped = 0;
    auto renderPart = [&](const int *inVoices, int inCount) {
        if (inCount == 1)
            renderVoiceSpan(ioSpan, inVoices[0], ioSpan.start, n, false);
        else if (inCount > 1)
            renderVoiceGroup(ioSpan, grid, inVoices, inCount);
    };
    auto renderGroup = [&] {
        if (grouped == kPairVoices) {
            renderVoiceGroupPair(ioSpan, grid, group);
        } else {
            const int firstPart = std::min(grouped, kLaneVoices);
            renderPart(group, firstPart);
            renderPart(group + firstPart, grouped - firstPart);
        }
        grouped = 0;
    };
    VoiceRecord *const records = circuitState()->voices;
    // The pass order: the voices by number without the most recent one, then that one.
    const int ranges[3][2] = {{0, first}, {first + 1, voices}, {first, first + 1}};
    for (const auto &range : ranges)
        for (int v = range[0]; v < range[1]; ++v) {
            VoiceRecord &r = records[v];
            if (idleWithNothingDue(r))
                continue;
            const int e = r.nextEventStep;
            int s = ioSpan.start, rest = n;
            int32_t next = e;
            if (e < rest) {
                renderGroup();
                voiceBroken(v);
                mySharedZeroChunks = 0; // a voice event may reach the modules
                if (e > 0) {
                    if (r.state == 1)
                        renderVoiceSpan(ioSpan, v, s, e, false);
                    else if (v == ioSpan.last)
                        renderLastVoiceModulations(ioSpan, v, s, e);
                    s += e;
                    rest -= e;
                }
                next = INT_MAX;
                r.nextEventStep = INT_MAX;
                myHangingCheckDue = true;
                inCarryOut(*this, ioSpan, v, e);
                next = r.nextEventStep; // a postponed note sets its new step
                if (rest > 0 && r.state != 0)
                    renderVoiceSpan(ioSpan, v, s, rest, false);
            } else if (r.state != 0 && grid) {
                group[grouped++] = v;
                if (grouped == gather)
                    renderGroup();
            } else if (r.state != 0) {
                renderVoiceSpan(ioSpan, v, ioSpan.start, n, false);
            }
            r.nextEventStep = VoiceArithmetic::lowered(next, n);
        }
    renderGroup();
    const int last = std::clamp(ioSpan.last, 0, voices - 1);
    if (inLastModulations ? voice(last).state != 1 : !ioSpan.renderedAny)
        renderLastVoiceModulations(ioSpan, last, ioSpan.start, n);
    takeNewestRows(ioSpan.context);
    ioSpan.context->lastVoice = last;
}

void AM_VoiceCircuitKestrel::checkHangingNotes(AM_RenderContext *) {
    VoiceCircuitState *state = circuitState();
    if (!myHangingCheckDue || state->pedal != 0)
        return;
    myHangingCheckDue = false;
    for (int v = 0; v < myMaxVoices; ++v) {
        VoiceRecord &r = voice(v);
        if (r.state == 1 && r.noteVelocity != 0 && state->keyDown[r.key & 127] == 0) {
            r.noteVelocity = 0;
            r.nextEventStep = 0;
            logOnce(kLogHanging, "Found a hanging note. Releasing it!");
        }
    }
}

void AM_VoiceCircuitKestrel::carryOutPoly(AM_VoiceCircuitKestrel &ioSelf, Span &ioSpan, int inVoice,
                                          int inEventStep) {
    VoiceRecord &r = ioSelf.voice(inVoice);
    if (r.noteVelocity == 0) {
        if (r.state != 0)
            ioSelf.releaseVoice(ioSpan, inVoice);
        return;
    }
    if (r.state == 1) { // the voice still sounds: fade it and start the note a little later
        r.state = 2;
        ioSelf.sendVoiceEventTo(ioSpan.context, inVoice, VoiceEvent::kSteal, r.velocity, r.pitch);
        VoiceArithmetic::fadeStolen(r);
        r.nextEventStep = inEventStep + VoiceArithmetic::kStealDelay;
        return;
    }
    ioSelf.startNote(ioSpan, inVoice, ioSpan.lastPitch, true, true);
    std::fill(std::begin(r.savedMod), std::end(r.savedMod), 0.0f);
    int sum = 0;
    for (int v = 0; v < ioSelf.myMaxVoices; ++v)
        sum += ioSelf.voice(v).state;
    if (sum == 1)
        ioSelf.notifyMessage(AM_Message_FirstVoiceStarted);
    ioSelf.sendVoiceEventTo(ioSpan.context, inVoice, VoiceEvent::kStart, r.velocity, r.pitch);
    ioSpan.last = inVoice;
}

void AM_VoiceCircuitKestrel::carryOutMono(AM_VoiceCircuitKestrel &ioSelf, Span &ioSpan, int inVoice, int) {
    VoiceRecord &r = ioSelf.voice(inVoice);
    const VoiceCircuitParams &p = *ioSpan.params;
    const bool legato = inVoice == ioSpan.legatoVoice;
    if (r.noteVelocity == 0) {
        if (!legato && r.state == 1)
            ioSelf.releaseVoice(ioSpan, inVoice);
        return;
    }
    const bool glide = (p.porta > 0.0f || p.porta2 > 0.0f) && ioSpan.glideOn;
    ioSelf.startNote(ioSpan, inVoice, ioSpan.lastPitch, glide, true);
    std::fill(std::begin(r.savedMod), std::end(r.savedMod), 0.0f);
    if (!legato) {
        ioSelf.notifyMessage(AM_Message_FirstVoiceStarted);
        ioSelf.sendVoiceEventTo(ioSpan.context, inVoice, VoiceEvent::kStart, r.velocity, r.pitch);
    }
    for (int v = 0; v < ioSelf.myMaxVoices; ++v)
        if (v != inVoice && ioSelf.voice(v).state == 1)
            ioSelf.stealVoice(ioSpan, v, kMonoStealCountdown);
    ioSpan.last = inVoice;
}

// The values every mode's call starts from.
void AM_VoiceCircuitKestrel::prepareSpan(Span &outSpan, AM_RenderContext *inContext, int inStart,
                                         int inCount) {
    VoiceCircuitParams *p = params();
    VoiceCircuitState *state = circuitState();
    outSpan.context = inContext;
    outSpan.params = p;
    outSpan.state = state;
    outSpan.start = inStart;
    outSpan.count = inCount;
    outSpan.last = std::clamp(inContext->lastVoice, 0, myMaxVoices - 1);
    outSpan.lastPitch = VoiceArithmetic::currentPitch(voice(outSpan.last));
    float wheel = 0.0f;
    if (inContext->controlValues && kPitchWheelRow < inContext->controlRowCount)
        wheel = inContext->controlValues[kPitchWheelRow * kControlValuesPerBlock];
    outSpan.bend = VoiceArithmetic::bendOf(wheel, static_cast<float>(p->pitchBendUp),
                                           static_cast<float>(p->pitchBendDown));
    outSpan.tuning = VoiceCircuitFrame::tuningOf(*p);
    state->loggedKinds = 0;
    const CircuitData *data = circuitData();
    bool liveKept = false;
    if (data && int(myLiveOrder.size()) >= data->runCount) {
        // Walked again only when the routing or the sources in use moved since the last call.
        const uint64_t generation = routingGeneration();
        liveKept = generation == myLiveGeneration && inContext->sourcesInUse[0] == myLiveSources[0] &&
                   inContext->sourcesInUse[1] == myLiveSources[1];
        if (!liveKept) {
            myLiveCount = liveOrder(*data, *inContext, myLiveOrder.data());
            ++myLiveVersion;
            myLiveGeneration = generation;
            std::copy_n(inContext->sourcesInUse, 2, myLiveSources);
        }
        outSpan.liveCount = myLiveCount;
        outSpan.live = myLiveOrder.data();
    }
    listSavedRows(outSpan, inContext, liveKept);
    outSpan.matrixIdle = !VoiceCircuitFrame::matrixAppliesIn(*inContext, mySecondIndex);
}

// The savedMod indices a voice span keeps: rows within the context's rows and outputs, without the
// rows of children resting unread this call (their rows keep what they hold; a voice would only
// write its kept value there and read it back).
void AM_VoiceCircuitKestrel::listSavedRows(Span &ioSpan, const AM_RenderContext *inContext, bool inLiveKept) {
    const int first = ioSpan.params->firstOutput;
    const int later = std::clamp(inContext->modOutputCount - first - kVoiceCircuitOutputs, 0, kSavedModOutputs);
    const int saved = std::clamp(std::min(later, inContext->controlRowCount - first - kVoiceCircuitOutputs), 0,
                                 kSavedModOutputs);
    const CircuitData *data = circuitData();
    // The list of the last call while the run and live orders and the row counts are the same.
    SavedRowsKey key{first, saved, data ? data->runCount : -1, ioSpan.live ? ioSpan.liveCount : -1};
    const bool same = key == mySavedRowsKey && data && ioSpan.live &&
                      (inLiveKept || (std::equal(data->runOrder, data->runOrder + data->runCount,
                                                 mySavedRowsOrder.begin()) &&
                                      std::equal(ioSpan.live, ioSpan.live + ioSpan.liveCount,
                                                 mySavedRowsOrder.begin() + data->runCount)));
    if (same) {
        // The whole list in one fixed-size copy (no library call): the places past the count are
        // never read.
        static_assert(sizeof mySavedRows == sizeof ioSpan.savedRows);
        ioSpan.savedCount = mySavedRowsCount;
        std::memcpy(ioSpan.savedRows, mySavedRows, sizeof mySavedRows);
        return;
    }
    bool kept[kSavedModOutputs];
    std::fill_n(kept, saved, true);
    if (ioSpan.live && data) {
        int next = 0; // the live order is the run order with the resting entries left out
        for (int i = 0; i < data->runCount; ++i) {
            const int index = data->runOrder[i];
            if (next < ioSpan.liveCount && ioSpan.live[next] == index) {
                ++next;
                continue;
            }
            AM_AudioObject *child = data->entries[index].object;
            if (!child)
                continue;
            const int from = child->getFirstModSlot() - first - kVoiceCircuitOutputs;
            const int outputs = child->getNumModOutputs();
            for (int k = std::max(from, 0); k < std::min(from + outputs, saved); ++k)
                kept[k] = false;
        }
    }
    ioSpan.savedCount = 0;
    for (int k = 0; k < saved; ++k)
        if (kept[k])
            ioSpan.savedRows[ioSpan.savedCount++] = static_cast<int8_t>(k);
    mySavedRowsKey = {};
    if (data && ioSpan.live && size_t(data->runCount + ioSpan.liveCount) <= mySavedRowsOrder.size()) {
        mySavedRowsKey = key;
        std::copy_n(data->runOrder, data->runCount, mySavedRowsOrder.begin());
        std::copy_n(ioSpan.live, ioSpan.liveCount, mySavedRowsOrder.begin() + data->runCount);
        mySavedRowsCount = ioSpan.savedCount;
        std::copy_n(ioSpan.savedRows, ioSpan.savedCount, mySavedRows);
    }
}

void AM_VoiceCircuitKestrel::runPoly(int inStart, int inCount, AM_RenderContext *inContext) {
    if (!pollModeUpdate(inContext))
        return;
    Span span;
    prepareSpan(span, inContext, inStart, inCount);
    myScheduler->drainBlock(static_cast<unsigned>(inCount * kChunkSamples), [&](const NoteNode *record) {
        myHangingCheckDue = true;
        if (record->voice < 0 || record->voice >= myMaxVoices)
            return;
        VoiceRecord &r = voice(record->voice);
        r.key = r.key2 = record->key;
        r.noteVelocity = record->velocity;
        r.nextEventStep = record->time / kChunkSamples;
    });
    voicePass(span, &carryOutPoly, true);
    checkHangingNotes(inContext);
}

void AM_VoiceCircuitKestrel::runMono(int inStart, int inCount, AM_RenderContext *inContext) {
    if (!pollModeUpdate(inContext))
        return;
    Span span;
    prepareSpan(span, inContext, inStart, inCount);
    VoiceCircuitParams &p = *span.params;
    const int last = span.last;
    myScheduler->drainBlock(static_cast<unsigned>(inCount * kChunkSamples), [&](const NoteNode *record) {
        myHangingCheckDue = true;
        const int32_t step = record->time / kChunkSamples;
        if (record->velocity > 0) {
            int target = (last + 1) % myMaxVoices;
            const bool legato =
                p.mode == VoiceMode::kLegato && voice(last).noteVelocity > 0 && !span.noteOffTaken;
            if (legato) {
                target = last;
                span.legatoVoice = last;
            } else {
                span.glideOn = false;
            }
            VoiceRecord &r = voice(target);
            r.key = r.key2 = record->key;
            // Legato keeps the sounding level (rounded, so repeated legato notes do not lose it).
            r.noteVelocity =
                legato ? static_cast<int32_t>(std::lround(voice(last).velocity * 127.0f)) : record->velocity;
            if (legato && r.noteVelocity < 1)
                r.noteVelocity = 1;
            r.nextEventStep = step;
        } else {
            if (span.legatoVoice >= 0)
                return;
            span.noteOffTaken = true;
            for (int v = 0; v < myMaxVoices; ++v) {
                VoiceRecord &other = voice(v);
                if (v != last && other.nextEventStep < 5 && other.noteVelocity > 0) {
                    other.noteVelocity = 0;
                    other.nextEventStep = INT_MAX;
                }
            }
            VoiceRecord &r = voice(last);
            r.key = r.key2 = record->key;
            r.noteVelocity = 0;
            r.nextEventStep = step;
        }
    });
    voicePass(span, &carryOutMono, true);
    checkHangingNotes(inContext);
}

void AM_VoiceCircuitKestrel::runDuophonic(int inStart, int inCount, AM_RenderContext *inContext) {
    using namespace VoiceArithmetic;
    voiceBroken(0); // voice 0 renders alone in this mode
    if (!pollModeUpdate(inContext))
        return;
    Span span;
    prepareSpan(span, inContext, inStart, inCount);
    VoiceCircuitParams &p = *span.params;
    VoiceRecord &r = voice(0);
    if (r.state == 0) {
        r.key = 150; // sentinels: any key is lower, any key is higher
        r.key2 = 0;
    }
    myScheduler->drainBlock(static_cast<unsigned>(inCount * kChunkSamples), [&](const NoteNode *record) {
        if (record->velocity != 0)
            r.noteVelocity = record->velocity;
        r.nextEventStep = record->time / kChunkSamples;
    });
    int low = r.key, high = r.key2;
    bool any = false;
    for (int k = 0; k < 128; ++k)
        if (myScheduler->soundingCount[k] != 0) {
            any = true;
            low = std::min(low, k);
            high = std::max(high, k);
        }
    const int n = inCount, e = r.nextEventStep;
    if (e < n) {
        int s = inStart, rest = n;
        if (e > 0) {
            if (r.state == 1)
                renderVoiceSpan(span, 0, s, e, false);
            s += e;
            rest -= e;
        }
        const int lowKey = low + p.transpose, highKey = high + p.transpose;
        const float pLow = pitchOfTransposedKey(lowKey, span.tuning);
        const float pHigh = pitchOfTransposedKey(highKey, span.tuning);
        if (any) {
            const bool wasHeld = r.held != 0;
            r.keyIndex = std::clamp(lowKey, -12, 127);
            r.held = 1;
            VoiceArithmetic::retune(r, pLow, pHigh, p.portaRange);
            if (!wasHeld)
                r.velocity = velocityOf(r.noteVelocity);
            VoiceArithmetic::openGate(r);
            r.pressure = span.state->keyPressure[clampKey(lowKey)];
            r.state = 1;
            VoiceArithmetic::skipGlideWithoutPorta(r, p.porta, p.porta2);
            if (!wasHeld)
                sendVoiceEventTo(inContext, 0, VoiceEvent::kStart, r.velocity, pLow);
        } else if (r.state == 1) {
            r.countdown = VoiceArithmetic::kReleaseCountdown;
            r.gateStep = VoiceArithmetic::kReleaseStep;
            r.held = 0;
            r.pressure = span.state->keyPressure[clampKey(r.keyIndex)];
            sendVoiceEventTo(inContext, 0, VoiceEvent::kRelease, r.velocity, r.pitch);
        }
        r.nextEventStep = INT_MAX;
        if (rest > 0 && r.state != 0)
            renderVoiceSpan(span, 0, s, rest, false);
    } else if (r.state != 0) {
        renderVoiceSpan(span, 0, inStart, n, false);
    }
    r.nextEventStep = VoiceArithmetic::lowered(r.nextEventStep, n);
    inContext->lastVoice = 0;
}

// --- voice modes -------------------------------------------------------------------------------

// Collects the held notes as the mode in force sees them, before anything is reset.
int AM_VoiceCircuitKestrel::collectHeldNotes(int inMode) {
    VoiceCircuitState *state = circuitState();
    int count = 0;
    auto add = [&](int inKey, int inVelocity) {
        if (count >= kMaxCollectedNotes)
            return;
        if (inKey < 0 || inKey > 127)
            return;
        // A key the pedal holds was released by the host: it comes back, to be held by the pedal again.
        const bool assigned = myScheduler->isKeyAssigned(inKey);
        if (myScheduler->soundingCount[inKey] == 0 && !assigned) {
            logOnce(kLogNotPressed, "key %.0f reset, but isn't pressed...", inKey);
            return;
        }
        state->changeKeys[count] = static_cast<float>(inKey);
        state->changeVelocities[count] = static_cast<float>(inVelocity);
        state->changeAssigned[count] = assigned ? 1 : 0;
        ++count;
    };
    if (inMode == VoiceMode::kArpeggiator) {
        for (int i = 0; i < std::clamp(state->arp.heldCount, 0, ArpeggiatorOrder::kHeldNotes); ++i) {
            const ArpNote &note = state->arp.notes[i];
            if (note.velocity > 0 && !myScheduler->isKeyQueued(note.key))
                add(note.key, note.velocity);
        }
    } else if (inMode == VoiceMode::kDuophonic) {
        // The duophonic voice holds every key the scheduler still counts as sounding.
        for (int k = 0; k < 128; ++k)
            if (myScheduler->soundingCount[k] != 0 && !myScheduler->isKeyQueued(k))
                add(k, std::max<int>(myScheduler->keyVelocity[k], 1));
    } else {
        if (inMode < 0 || inMode > VoiceMode::kDuophonic)
            logOnce(kLogModeCollect, "myParams->mode %.0f", inMode);
        for (int v = 0; v < myMaxVoices; ++v) {
            const VoiceRecord &r = voice(v);
            if (r.state != 0 && r.noteVelocity > 0 &&
                (!myScheduler->isKeyQueued(r.key) || myScheduler->isKeyAssigned(r.key)))
                add(r.key, r.noteVelocity);
        }
    }
    return count;
}

void AM_VoiceCircuitKestrel::applyVoiceMode(AM_RenderContext *inContext) {
    allBroken();
    VoiceCircuitState *state = circuitState();
    VoiceCircuitParams *p = params();
    const bool allowed = state->modeUpdate == 0 && state->changeModeCount == 0;
    myHangingCheckDue = true;
    // What was held, seen by the mode in force, before the resets clear the scheduler.
    const int collected = allowed ? collectHeldNotes(state->activeMode) : 0;
    state->savedPedalMode = myScheduler->pedalMode;

    switch (p->mode) {
    case VoiceMode::kPoly: {
        const int shift = 2 - std::clamp(p->voices, 0, 2);
        myScheduler->keepStolenKeys = 0;
        myScheduler->polyphony = std::min(std::max(myMaxVoices >> shift, 2), note_scheduler::kMaxVoices);
        break;
    }
    case VoiceMode::kRetrigger:
    case VoiceMode::kLegato:
        myScheduler->polyphony = 1;
        myScheduler->keepStolenKeys = 1;
        break;
    case VoiceMode::kArpeggiator:
        myScheduler->polyphony = std::min(16, note_scheduler::kMaxVoices);
        myScheduler->keepStolenKeys = 0;
        state->arp.phase = 0.0;
        state->arp.heldCount = 0;
        state->arp.stepCounter = 0;
        break;
    case VoiceMode::kDuophonic:
        myScheduler->polyphony = 12;
        myScheduler->keepStolenKeys = 1;
        break;
    default:
        logOnce(kLogModeUnusual, "mode unusually %.0f ", p->mode);
        break;
    }
    myScheduler->reset();
    if (allowed) {
        myScheduler->reset();
        Span span;
        span.context = inContext;
        for (int v = 0; v < myMaxVoices; ++v) {
            VoiceRecord &r = voice(v);
            r.held = 0;
            if (r.state == 1)
                stealVoice(span, v, kMonoStealCountdown);
        }
    }
    state->activeMode = p->mode;
    state->changeModeCount = collected + 1;
    changeMode(inContext);
}

// Sends the collected notes again, straight into the scheduler: the host still holds these keys, so
// the key-down counts stay as they are.
void AM_VoiceCircuitKestrel::changeMode(AM_RenderContext *) {
    VoiceCircuitState *state = circuitState();
    const int count = std::clamp(state->changeModeCount - 1, 0, kMaxCollectedNotes);
    // The voices' own subtree starts afresh; the modules after the circuit keep their state.
    if (AM_AudioObject *child = firstChildObject())
        child->resetAll(myContext);
    reset(myContext);
    myScheduler->setMode(state->savedPedalMode == 1 ? 1 : 0);
    for (int i = 0; i < count; ++i) {
        const int key = static_cast<int>(state->changeKeys[i]);
        myScheduler->putEvent(key, static_cast<int>(state->changeVelocities[i]), 0);
        if (state->changeAssigned[i])
            myScheduler->putEvent(key, 0, note_scheduler::kMinimumNoteSamples);
    }
    state->changeModeCount = 0;
}
