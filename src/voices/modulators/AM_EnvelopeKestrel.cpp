// The envelope: its stored table, the stage machine and its process function.

#include "voices/modulators/AM_EnvelopeKestrel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "AudioModulesFrame/modules/AM_ModSourceTable.h"
#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "foundation/AM_Simd.h"
#include "voices/modulators/LaneRecords.h"

namespace {

using FlagSet::kAutomatable;
using FlagSet::kContinuous;
using FlagSet::kModTarget;
using FlagSet::kModulated;
using FlagSet::kModulatedUnpublished;
using FlagSet::kStructural;
constexpr uint32_t kStageTime = kContinuous | kAutomatable | kModTarget; // 0xd
constexpr uint32_t kScaleTime = kContinuous | kModTarget;                // 0x9

const ValueNameList kEnvelopeModeNames[] = {{"quadric"}, {"linear"}, {"v-slope"}};
const ValueNameList kInitModeNames[] = {{"none"}, {"Init"}, {"Delay"}};
const ValueNameList kSustainModeNames[] = {{"none"},  {"Sust2"}, {"LoopA"}, {"LoopD"}, {"LoopS"},
                                           {"Rel25"}, {"Rel50"}, {"Rel75"}, {"Re100"}};
const ValueNameList kTimeBaseNames[] = {{"8sX"}, {"16sX"}, {"10s"}, {"1/4"}, {"1/1"}, {"4/1"}};

constexpr RowField kStage = AM_ARRAY(kData, EnvelopeData, stage);

// The seven stages' scaling rows of one source (velocity or key), from row inFirst: the first
// three scale stage times, the others levels.
constexpr std::array<ModuleRow, 7> envelopeScaleRows(int inFirst, const char *const (&inKeys)[7],
                                                     const char *const (&inNames)[7], RowField inAmounts) {
    std::array<ModuleRow, 7> rows{};
    for (int k = 0; k < 7; ++k)
        rows[k] = moduleRow(inFirst + k,
                            {.key = inKeys[k],
                             .name = inNames[k],
                             .min = -100,
                             .max = 100,
                             .flags = k < 3 ? kScaleTime : kModulatedUnpublished},
                            inAmounts.at(k));
    return rows;
}

constexpr auto kEnvelopeRows = joinRows(
    moduleRow(0, {.key = "Mode", .name = "Mode", .type = k_int, .max = 2, .def = 2, .flags = kStructural},
              AM_FIELD(kData, EnvelopeData, mode), kEnvelopeModeNames),
    moduleRow(1, {.key = "iMode", .name = "InitMode", .type = k_int, .max = 2, .flags = kStructural},
              AM_FIELD(kData, EnvelopeData, initMode), kInitModeNames),
    moduleRow(2, {.key = "sMode", .name = "SustainMode", .type = k_int, .max = 8, .flags = kStructural},
              AM_FIELD(kData, EnvelopeData, sustainMode), kSustainModeNames),
    moduleRow(3, {.key = "init", .name = "Init", .max = 100, .flags = kModulated}, kStage.at(0)),
    moduleRow(4, {.key = "Atk", .name = "Attack", .max = 100, .flags = kStageTime}, kStage.at(1)),
    moduleRow(5, {.key = "Dec", .name = "Decay", .max = 100, .def = 50, .flags = kStageTime}, kStage.at(2)),
    moduleRow(6, {.key = "Sus", .name = "Sustain", .max = 100, .def = 80, .flags = kModulated}, kStage.at(3)),
    moduleRow(7, {.key = "SusT", .name = "Fall/Rise", .min = -100, .max = 100, .flags = kModulated},
              kStage.at(4)),
    moduleRow(8, {.key = "Sus2", .name = "Sustain2", .max = 100, .flags = kModulated}, kStage.at(5)),
    moduleRow(9, {.key = "Rel", .name = "Release", .max = 100, .def = 15, .flags = kModulated}, kStage.at(6)),
    moduleRow(10, {.key = "Vel", .name = "Velocity", .min = -100, .max = 100, .flags = kModulated},
              AM_FIELD(kData, EnvelopeData, velocity)),
    envelopeScaleRows(11, {"V2I", "V2A", "V2D", "V2S", "V2FR", "V2S2", "V2R"},
                      {"Vel2I", "Vel2A", "Vel2D", "Vel2S", "Vel2FR", "Vel2S2", "Vel2R"},
                      AM_ARRAY(kData, EnvelopeData, velocityAmount)),
    envelopeScaleRows(18, {"K2I", "K2A", "K2D", "K2S", "K2FR", "K2S2", "K2R"},
                      {"Key2I", "Key2A", "Key2D", "Key2S", "Key2FR", "Key2S2", "Key2R"},
                      AM_ARRAY(kData, EnvelopeData, keyAmount)),
    moduleRow(25, {.key = "Slope", .name = "Slope", .min = -100, .max = 100, .def = -60, .flags = kModulated},
              AM_FIELD(kData, EnvelopeData, slope)),
    moduleRow(26, {.key = "TBase", .name = "Timebase", .type = k_int, .max = 5},
              AM_FIELD(kData, EnvelopeData, timeBase), kTimeBaseNames));
static_assert(std::size(kEnvelopeRows) == 27 && rowsInOrder(kEnvelopeRows));

namespace InitMode {
constexpr int32_t kInit = 1;
constexpr int32_t kDelay = 2;
} // namespace InitMode
namespace SustainMode {
constexpr int32_t kSust2 = 1;
constexpr int32_t kLoopA = 2;
constexpr int32_t kLoopD = 3;
constexpr int32_t kLoopS = 4;
constexpr int32_t kRel25 = 5; // Rel25 .. Re100: 5 .. 8
} // namespace SustainMode
namespace Shape {
constexpr int32_t kQuadric = 0;
constexpr int32_t kLinear = 1;
} // namespace Shape

constexpr int kSustainIndex = 3; // the stage values' Sus entry: the sustain level, not a stage
constexpr int32_t kNextStage[8] = {1, 2, 4, 4, 5, 6, 7, 7};

float levelOf(const EnvelopeData &inData, const EnvelopeVoice &inVoice, int32_t inRef) {
    switch (inRef) {
    case kEnvLevel100:
    case kEnvLevel75:
    case kEnvLevel50:
    case kEnvLevel25:
        return inData.levels[inRef - kEnvLevel100];
    case kEnvLevelHeld:
        return inVoice.heldLevel;
    case kEnvLevelSustain:
        return inVoice.sustainLevel;
    case kEnvLevelStore:
        return inVoice.startLevelStore;
    default:
        return inData.levels[4];
    }
}

// T(k): the stage time (or level) value k with the voice's velocity and key scaling, 0..1 nominal.
float stageValue(const EnvelopeData &inData, const EnvelopeVoice &inVoice, int inStage) {
    return (inVoice.velocity * inData.velocityAmount[inStage] + inData.stage[inStage] +
            inVoice.keyValue * inData.keyAmount[inStage]) *
           0.01f;
}

float clampedLevel(const EnvelopeData &inData, const EnvelopeVoice &inVoice, int inStage) {
    return std::clamp(stageValue(inData, inVoice, inStage) * 100.0f, 0.0f, 100.0f);
}

void setSlope(const EnvelopeData &inData, EnvelopeVoice &ioVoice) {
    const float s = inData.slope * 0.0093f;
    const float p = ioVoice.phaseStep;
    if (s >= 0.0f) {
        const float c = (1.0f - s) * (1.0f - s) * (1.0f - s);
        ioVoice.slopeTerm = -c;
        ioVoice.slopeFactor = std::max(0.0f, 1.0f - std::log(c) * p);
        ioVoice.slopeOffset = c + 1.0f;
        ioVoice.slopeDrift = p * c;
    } else {
        const float v = (1.0f + s) * (1.0f + s) * (1.0f + s);
        ioVoice.slopeTerm = 1.0f;
        ioVoice.slopeFactor = std::max(0.0f, 1.0f + std::log(v) * p);
        ioVoice.slopeOffset = 0.0f;
        ioVoice.slopeDrift = p * v;
    }
}

// The mark of a row the context is known to hold.
[[gnu::always_inline]] inline void markRow(AM_RenderContext *inContext, int32_t inRow, int32_t inMark) {
    if (inContext->rowMarks)
        inContext->rowMarks[inRow] = inMark;
}

// The levels the stage's references stand for, kept for the lanes (the sustain reference aside).
void keepStageLevels(const EnvelopeData &inData, EnvelopeVoice &ioVoice) {
    ioVoice.startValue = levelOf(inData, ioVoice, ioVoice.startLevel);
    ioVoice.targetValue = levelOf(inData, ioVoice, ioVoice.targetLevel);
}

// Enters the voice's present stage: its start, target and length.
void advanceStage(const EnvelopeData &inData, EnvelopeVoice &ioVoice, AM_RenderContext *inContext) {
    using namespace EnvelopeStage;
    int32_t start = ioVoice.targetLevel; // a stage starts where the previous one headed
    float d = 0.0f;
    switch (ioVoice.stage) {
    case kStart:
        if (inData.initMode == InitMode::kInit) {
            ioVoice.heldLevel = stageValue(inData, ioVoice, 0) * 100.0f; // not clamped
            start = kEnvLevelHeld;
            ioVoice.stage = kAttack;
            d = stageValue(inData, ioVoice, kAttack);
        } else if (inData.initMode == InitMode::kDelay) {
            start = kEnvLevelZero; // the init value times a silent delay
            d = stageValue(inData, ioVoice, kStart);
        } else {
            start = kEnvLevelZero;
            if (inData.startFromLevel) {
                ioVoice.startLevelStore = ioVoice.level;
                start = kEnvLevelStore;
            }
            ioVoice.stage = kAttack;
            d = stageValue(inData, ioVoice, kAttack);
        }
        break;
    case kFallRise:
        d = 1.0f - std::fabs(stageValue(inData, ioVoice, kFallRise));
        break;
    case kRelease:
        if (ioVoice.gateOn && inData.sustainMode >= SustainMode::kLoopA &&
            inData.sustainMode <= SustainMode::kLoopS) {
            ioVoice.stage = inData.sustainMode == SustainMode::kLoopA   ? kAttack
                            : inData.sustainMode == SustainMode::kLoopD ? kDecay
                                                                        : kFallRise;
            d = ioVoice.stage == kFallRise ? 1.0f - std::fabs(stageValue(inData, ioVoice, kFallRise))
                                           : stageValue(inData, ioVoice, ioVoice.stage);
        } else {
            d = stageValue(inData, ioVoice, kRelease);
        }
        break;
    case kOff:
        if (inData.outputRow > 0 && inData.outputRow < inContext->controlRowCount)
            markRow(inContext, inData.outputRow, 0);
        ioVoice.phase = ioVoice.phaseStep = 0.0f;
        ioVoice.startLevel = ioVoice.targetLevel = kEnvLevelZero;
        keepStageLevels(inData, ioVoice);
        return;
    default:
        d = stageValue(inData, ioVoice, ioVoice.stage);
        break;
    }

    ioVoice.scaleFrom = ioVoice.scaleTo;
    ioVoice.scaleTo = 0.01f;
    ioVoice.phase = 0.0f;
    ioVoice.startLevel = start;

    const double samples = envelopeStageSamples(d, inData.timeBase, inContext->sampleRateD, inContext->tempo);
    ioVoice.phaseStep = static_cast<float>(4.0 / samples);

    bool hold = false;
    switch (ioVoice.stage) {
    case kStart:
        ioVoice.targetLevel = kEnvLevelZero;
        break;
    case kAttack:
        ioVoice.targetLevel = kEnvLevel100;
        break;
    case kDecay:
        ioVoice.sustainLevel = clampedLevel(inData, ioVoice, kSustainIndex);
        ioVoice.targetLevel = kEnvLevelSustain;
        break;
    case kFallRise:
        if (inData.stage[kFallRise] == 0.0f) {
            hold = true;
        } else if (inData.sustainMode == SustainMode::kSust2) {
            // Start and target are both computed levels: the start is the sustain level.
            ioVoice.heldLevel = clampedLevel(inData, ioVoice, kSustainMode);
            ioVoice.targetLevel = kEnvLevelHeld;
        } else {
            ioVoice.targetLevel = inData.stage[kFallRise] > 0.0f ? kEnvLevel100 : kEnvLevelZero;
        }
        break;
    case kSustainMode:
        if (inData.sustainMode == SustainMode::kLoopA) {
            ioVoice.targetLevel = kEnvLevelZero;
        } else if (inData.sustainMode == SustainMode::kLoopD) {
            ioVoice.targetLevel = kEnvLevel100;
        } else if (inData.sustainMode == SustainMode::kLoopS) {
            ioVoice.targetLevel = kEnvLevelSustain;
        } else if (inData.sustainMode >= SustainMode::kRel25 && !ioVoice.gateOn) {
            ioVoice.heldLevel = ioVoice.level;
            ioVoice.startLevel = kEnvLevelHeld;
            ioVoice.targetLevel = kEnvLevel25 - (inData.sustainMode - SustainMode::kRel25);
        } else {
            hold = true;
        }
        break;
    case kRelease:
        ioVoice.heldLevel = ioVoice.level;
        ioVoice.startLevel = kEnvLevelHeld;
        ioVoice.targetLevel = kEnvLevelZero;
        break;
    default:
        break;
    }
    if (hold) {
        ioVoice.phaseStep = 0.0f;
        ioVoice.targetLevel = ioVoice.startLevel;
    }
    keepStageLevels(inData, ioVoice);
    setSlope(inData, ioVoice);
}

void takeEvent(const EnvelopeData &inData, EnvelopeVoice &ioVoice, AM_RenderContext *inContext) {
    if (ioVoice.pendingEvent == VoiceEvent::kStart) {
        ioVoice.velocity = ioVoice.pendingVelocity;
        ioVoice.keyValue = (ioVoice.pendingPitch - 64.0f) / 64.0f;
        ioVoice.stage = EnvelopeStage::kStart;
        ioVoice.gateOn = 1;
        ioVoice.scaleFrom = ioVoice.scaleTo = 0.01f;
        advanceStage(inData, ioVoice, inContext);
    } else if (ioVoice.pendingEvent == VoiceEvent::kRelease) {
        ioVoice.gateOn = 0;
        // The two-step releases first move to their level over the stage-5 time.
        ioVoice.stage =
            inData.sustainMode < SustainMode::kRel25 ? EnvelopeStage::kRelease : EnvelopeStage::kSustainMode;
        advanceStage(inData, ioVoice, inContext);
    }
    ioVoice.pendingEvent = -1;
}

// The stage's values from the voice's phase on, at most inValues of them, until the phase reaches
// 1 (that value included). The same operations per value as one at a time through the voice's
// fields; the fields hold the values the last one left.
struct StageRun {
    int written;
    bool ended;
};

template <int32_t kMode>
StageRun runStageIn(EnvelopeVoice &ioVoice, float inF, float inStart, float inTarget, float *outValues,
                    int inValues) {
    const float fromScale = inF * ioVoice.scaleFrom;
    const float scaleSpan = inF * ioVoice.scaleTo - inF * ioVoice.scaleFrom;
    const float span = inTarget - inStart, step = ioVoice.phaseStep;
    float h = ioVoice.phase, level = ioVoice.level;
    float term = ioVoice.slopeTerm, offset = ioVoice.slopeOffset;
    const float factor = ioVoice.slopeFactor, drift = ioVoice.slopeDrift;
    int i = 0;
    bool ended = false;
    while (i < inValues) {
        float a;
        if constexpr (kMode == 0) {
            a = 1.0f - (1.0f - h) * (1.0f - h);
        } else if constexpr (kMode == 1) {
            a = h;
        } else {
            a = 1.0f - (offset + term);
            term *= factor;
            offset -= drift;
        }
        level = inStart + span * a;
        outValues[i++] = (fromScale + scaleSpan * a) * level;
        h += step;
        if (h >= 1.0f) {
            ended = true;
            break;
        }
    }
    ioVoice.phase = h;
    ioVoice.level = level;
    ioVoice.slopeTerm = term;
    ioVoice.slopeOffset = offset;
    return {i, ended};
}

StageRun runStage(int32_t inMode, EnvelopeVoice &ioVoice, float inF, float inStart, float inTarget,
                  float *outValues, int inValues) {
    if (inMode == Shape::kQuadric)
        return runStageIn<Shape::kQuadric>(ioVoice, inF, inStart, inTarget, outValues, inValues);
    if (inMode == Shape::kLinear)
        return runStageIn<Shape::kLinear>(ioVoice, inF, inStart, inTarget, outValues, inValues);
    return runStageIn<2>(ioVoice, inF, inStart, inTarget, outValues, inValues);
}

bool isEnvelopeRead(const EnvelopeData &inData) {
    return inData.useMask && (*inData.useMask & inData.useBit);
}

// Whether the context holds row inRow (> 0).
inline bool holdsRow(const AM_RenderContext *inContext, int32_t inRow) {
    return inRow < inContext->controlRowCount;
}

// Where a call from chunk inStart writes row inRow: an offset into the context's rows.
inline int outputOffset(int32_t inRow, int inStart) {
    return inRow * kControlValuesPerBlock + 4 * inStart;
}

// Where the call's values go in the voice's rows, or null when the output row is not there.
inline float *outputOf(const EnvelopeData &inData, AM_RenderContext *inContext, int inStart) {
    if (inData.outputRow <= 0 || !holdsRow(inContext, inData.outputRow))
        return nullptr;
    return inContext->controlValues + outputOffset(inData.outputRow, inStart);
}

// An idle voice's call, its row written (outValues): zeros.
void restIdle(const EnvelopeData &inData, EnvelopeVoice &ioVoice, AM_RenderContext *inContext,
              float *outValues, int inValues) {
    std::fill_n(outValues, inValues, 0.0f);
    markRow(inContext, inData.outputRow, 0);
    ioVoice.output = ioVoice.level = 0.0f;
}

// A running voice's call start: its sustain level refreshed; gives the velocity factor of its curve.
[[gnu::always_inline]] inline float startRunning(const EnvelopeData &inData, EnvelopeVoice &ioVoice) {
    ioVoice.sustainLevel = clampedLevel(inData, ioVoice, kSustainIndex);
    const float e = inData.velocity * 0.01f;
    return e >= 0.0f ? ioVoice.velocity * e + (1.0f - e) : ioVoice.velocity * e + 1.0f;
}

// The call's start for one voice whose row is written: an idle voice writes zeros and is done
// (false); a running one marks its row and starts (outF).
[[gnu::always_inline]] inline bool beginEnvelopeCall(const EnvelopeData &inData, EnvelopeVoice &ioVoice,
                                                     AM_RenderContext *inContext, float *outValues,
                                                     int inValues, float &outF) {
    if (ioVoice.stage == EnvelopeStage::kOff) {
        restIdle(inData, ioVoice, inContext, outValues, inValues);
        return false;
    }
    markRow(inContext, inData.outputRow, 1);
    outF = startRunning(inData, ioVoice);
    return true;
}

void nextStage(const EnvelopeData &inData, EnvelopeVoice &ioVoice, AM_RenderContext *inContext) {
    ioVoice.stage = inData.nextStage[ioVoice.stage & 7];
    advanceStage(inData, ioVoice, inContext);
}

// One voice's values, stage by stage: within one the curve runs on locals (the row's stores cannot
// touch them).
[[gnu::always_inline]] inline void runStages(const EnvelopeData &inData, EnvelopeVoice &ioVoice,
                                             AM_RenderContext *inContext, float inF, float *outValues,
                                             int inValues) {
    int i = 0;
    while (i < inValues) {
        const float start = levelOf(inData, ioVoice, ioVoice.startLevel);
        const float target = levelOf(inData, ioVoice, ioVoice.targetLevel);
        const StageRun run = runStage(inData.mode, ioVoice, inF, start, target, outValues + i, inValues - i);
        i += run.written;
        if (!run.ended)
            break;
        nextStage(inData, ioVoice, inContext);
    }
    ioVoice.output = outValues[inValues - 1];
}

// --- up to four voices side by side ------------------------------------------------------------------

using AM_simd::Float4;
using AM_simd::Int4;

// A full group's voices that run this call, each with its own rows, lane k voice k.
struct LaneVoices {
    EnvelopeVoice *voice[kLaneVoices];
    AM_RenderContext *context[kLaneVoices];
    float *out[kLaneVoices];
    uint32_t generation = 0; // the call's set-up generation
};

// The voice's sixteen four-byte fields from phase to velocity in four-float blocks: a block of the
// four voices transposes into one register per field. Block 0 holds what a value changes, so it goes
// back as one block; blocks 1 to 3 hold what the lanes are set up from.
static_assert(offsetof(EnvelopeVoice, phase) == 0 && offsetof(EnvelopeVoice, velocity) == 15 * 4);

struct FieldBlock {
    Float4 field[4];
};

inline Float4 blockOf(const EnvelopeVoice *inVoice, int inBlock) {
    return Float4::loadUnaligned(reinterpret_cast<const float *>(inVoice) + 4 * inBlock);
}

inline FieldBlock transposedBlock(EnvelopeVoice *const *inVoices, int inBlock) {
    FieldBlock b{{blockOf(inVoices[0], inBlock), blockOf(inVoices[1], inBlock), blockOf(inVoices[2], inBlock),
                  blockOf(inVoices[3], inBlock)}};
    AM_simd::transpose4(b.field[0], b.field[1], b.field[2], b.field[3]);
    return b;
}

// The call's set-up shared by its stages: the velocity factors and the voices' block 3.
struct LaneStart {
    Float4 f;
    FieldBlock notes;
};

// runStageIn's locals for each lane's voice, lane k in element k.
struct StageLanes {
    Float4 h, step, level, term, offset, factor, drift, start, span, fromScale, scaleSpan;
};

// A stage level per lane: the kept level, or the sustain level where the reference is the sustain.
inline Float4 laneLevels(Float4 inRefs, Float4 inKept, Float4 inSustain) {
    const Float4 isSustain = (Int4::bitsOf(inRefs) == Int4(kEnvLevelSustain)).asFloat();
    return AM_simd::select(isSustain, inSustain, inKept);
}

// Every lane takes its voice's present stage as runStageIn sets it up, with the velocity factors inF;
// inNotes: the voices' block 3 (the target reference, the sustain level, key and velocity).
[[gnu::always_inline]] inline StageLanes loadLanes(const LaneVoices &inVoices, Float4 inF,
                                                   const FieldBlock &inNotes) {
    EnvelopeVoice *const *v = inVoices.voice;
    const FieldBlock curves = transposedBlock(v, 0), steps = transposedBlock(v, 1),
                     scales = transposedBlock(v, 2);
    StageLanes l;
    l.h = curves.field[0];
    l.level = curves.field[1];
    l.term = curves.field[2];
    l.offset = curves.field[3];
    l.step = steps.field[0];
    l.factor = steps.field[1];
    l.drift = steps.field[2];
    const Float4 sustain = inNotes.field[1];
    l.start = laneLevels(scales.field[3], scales.field[1], sustain);
    const Float4 target = laneLevels(inNotes.field[0], scales.field[2], sustain);
    l.span = target - l.start;
    l.fromScale = inF * steps.field[3];
    l.scaleSpan = inF * scales.field[0] - l.fromScale;
    return l;
}

// What a value changes, back into the voices; at the call's end (kLast) with each lane's last value
// written, inLast.
template <bool kLast = false>
[[gnu::always_inline]] inline void storeLanes(const StageLanes &inLanes, const LaneVoices &inVoices,
                                              Float4 inLast = Float4::zero()) {
    Float4 curves[kLaneVoices] = {inLanes.h, inLanes.level, inLanes.term, inLanes.offset};
    AM_simd::transpose4(curves[0], curves[1], curves[2], curves[3]);
    alignas(16) float last[kLaneVoices];
    if constexpr (kLast)
        inLast.store(last);
    for (int k = 0; k < kLaneVoices; ++k) {
        curves[k].storeUnaligned(reinterpret_cast<float *>(inVoices.voice[k]));
        if constexpr (kLast)
            inVoices.voice[k]->output = last[k];
    }
}

// --- a full group's lanes kept between calls ----------------------------------------------------

// The record's entries: the lanes a quiet call moves on, then those fixed for the stage, then each
// lane's last value.
constexpr Float4 StageLanes::*kRecorded[] = {
    &StageLanes::h,    &StageLanes::level,     &StageLanes::term,     &StageLanes::offset,
    &StageLanes::step, &StageLanes::factor,    &StageLanes::drift,    &StageLanes::start,
    &StageLanes::span, &StageLanes::fromScale, &StageLanes::scaleSpan};
constexpr int kMovingEntries = 4, kRecLast = int(std::size(kRecorded));
static_assert(kRecLast + 1 == std::size(EnvelopeLaneRecord{}.lanes));

[[gnu::always_inline]] inline StageLanes recordedLanes(const EnvelopeLaneRecord &inRecord) {
    StageLanes l;
#pragma GCC unroll 11
    for (int e = 0; e < kRecLast; ++e)
        l.*kRecorded[e] = Float4::loadUnaligned(inRecord.lanes[e]);
    return l;
}

inline Float4 recordedLast(const EnvelopeLaneRecord &inRecord) {
    return Float4::loadUnaligned(inRecord.lanes[kRecLast]);
}

// The first kEntries lanes a call leaves (by default what a quiet call moves on: the curves), each
// lane's last value, whether the first value held them.
template <int kEntries = kMovingEntries>
[[gnu::always_inline]] inline void record(EnvelopeLaneRecord &outRecord, const StageLanes &inLanes,
                                          Float4 inLast, bool inHeld) {
#pragma GCC unroll 11
    for (int e = 0; e < kEntries; ++e)
        (inLanes.*kRecorded[e]).storeUnaligned(outRecord.lanes[e]);
    inLast.storeUnaligned(outRecord.lanes[kRecLast]);
    outRecord.held = inHeld;
}

// The record's moving fields back into its voices (the record stays as it is).
[[gnu::noinline]] void writeEnvelopeBack(const EnvelopeLaneRecord &inRecord) {
    LaneVoices voices;
    for (int k = 0; k < kLaneVoices; ++k)
        voices.voice[k] = inRecord.voice[k];
    storeLanes<true>(recordedLanes(inRecord), voices, recordedLast(inRecord));
}

// A record holds its voices' fields while its generation is not 0.
struct EnvelopeRecordOps {
    static void writeBack(const EnvelopeLaneRecord &inRecord) { ::writeEnvelopeBack(inRecord); }
    static bool holds(const EnvelopeLaneRecord &inRecord) { return inRecord.generation != 0; }
    static void drop(EnvelopeLaneRecord &ioRecord) { ioRecord.generation = 0; }
};

inline void takeEnvelopeBack(EnvelopeVoice &ioVoice) {
    laneRecords::takeBack<EnvelopeRecordOps>(ioVoice);
}

// A full group's quiet call lends its voices' moving fields to the first voice's record.
inline void lend(const LaneVoices &inVoices, const StageLanes &inLanes, Float4 inLast, bool inHeld) {
    EnvelopeLaneRecord &r = inVoices.voice[0]->record;
    record<kRecLast>(r, inLanes, inLast, inHeld);
    for (int k = 0; k < kLaneVoices; ++k) {
        r.voice[k] = inVoices.voice[k];
        inVoices.voice[k]->lentTo = &r;
    }
    r.generation = inVoices.generation;
}

// The lanes' voices take their stage changes (the lanes in inEnded), and every lane its voice's
// present stage.
[[gnu::noinline]] StageLanes nextStages(const EnvelopeData &inData, const LaneVoices &inVoices, Float4 inF,
                                        const StageLanes &inLanes, int inEnded) {
    storeLanes(inLanes, inVoices);
    for (int k = 0; k < kLaneVoices; ++k)
        if (inEnded & (1 << k))
            nextStage(inData, *inVoices.voice[k], inVoices.context[k]);
    return loadLanes(inVoices, inF, transposedBlock(inVoices.voice, 3));
}

// One value of every lane, runStageIn's operations: the lanes' curves move on.
template <int32_t kMode> [[gnu::always_inline]] inline Float4 nextValue(StageLanes &ioLanes) {
    const Float4 one(1.0f);
    Float4 a;
    if constexpr (kMode == Shape::kQuadric) {
        const Float4 u = one - ioLanes.h;
        a = one - u * u;
    } else if constexpr (kMode == Shape::kLinear) {
        a = ioLanes.h;
    } else {
        a = one - (ioLanes.offset + ioLanes.term);
        ioLanes.term = ioLanes.term * ioLanes.factor;
        ioLanes.offset = ioLanes.offset - ioLanes.drift;
    }
    ioLanes.level = ioLanes.start + ioLanes.span * a;
    const Float4 value = (ioLanes.fromScale + ioLanes.scaleSpan * a) * ioLanes.level;
    ioLanes.h = ioLanes.h + ioLanes.step;
    return value;
}

inline bool sameBits(Float4 inA, Float4 inB) {
    return allBytesSet(Int4::bitsOf(inA) == Int4::bitsOf(inB));
}

// Whether a value left every lane's curve where it found it (a held stage): every later value of
// the call is then the same operations on the same inputs, so the same bits.
struct Curves {
    Float4 h, term, offset;
};

template <int32_t kMode> inline bool curvesHeld(const Curves &inBefore, const StageLanes &inAfter) {
    const bool phases = sameBits(inBefore.h, inAfter.h);
    if constexpr (kMode == Shape::kQuadric || kMode == Shape::kLinear)
        return phases;
    else
        return phases && sameBits(inBefore.term, inAfter.term) && sameBits(inBefore.offset, inAfter.offset);
}

// Every lane's value inValue's element k over the call's inValues values of its row.
[[gnu::noinline]] void fillHeld(const LaneVoices &inVoices, Float4 inValue, int inValues) {
    alignas(16) float value[kLaneVoices];
    inValue.store(value);
    for (int k = 0; k < kLaneVoices; ++k) {
        const Float4 row = value[k];
        for (int i = 0; i < inValues; i += 4)
            row.storeUnaligned(inVoices.out[k] + i);
    }
}

// fillHeld, a one-chunk call in line: each lane's value spread over its row.
[[gnu::always_inline]] inline void fillHeldRows(const LaneVoices &inVoices, Float4 inValue, int inValues) {
    if (inValues != 4) {
        fillHeld(inVoices, inValue, inValues);
        return;
    }
    inValue.broadcast<0>().storeUnaligned(inVoices.out[0]);
    inValue.broadcast<1>().storeUnaligned(inVoices.out[1]);
    inValue.broadcast<2>().storeUnaligned(inVoices.out[2]);
    inValue.broadcast<3>().storeUnaligned(inVoices.out[3]);
}

// Whether no lane's phase can reach 1 within inValues values (at most a block's): from a phase and
// a step both >= 0 each sum lands at most 2^-25 above the exact one while below 1, so a bound
// h + inValues step + 2^-16 below 1 (its own roundings included) keeps every phase of the call below 1.
[[gnu::always_inline]] inline bool noStageEnds(const StageLanes &inLanes, int inValues) {
    const Float4 zero = Float4::zero(), one(1.0f);
    const Float4 bound = inLanes.h + inLanes.step * Float4(float(inValues)) + Float4(1.0f / 65536.0f);
    const Float4 quiet = (bound < one) & (inLanes.h >= zero) & (inLanes.step >= zero);
    return inValues <= kControlValuesPerBlock && AM_simd::signBits(quiet) == 0xF;
}

// Four values of every lane into each lane's row at value inAt, transposed; gives the last value of
// every lane.
[[gnu::always_inline]] inline Float4 storeRows(const LaneVoices &inVoices, Float4 (&inRows)[4], int inAt) {
    const Float4 last = inRows[3];
    AM_simd::transpose4(inRows[0], inRows[1], inRows[2], inRows[3]);
    for (int k = 0; k < kLaneVoices; ++k)
        inRows[k].storeUnaligned(inVoices.out[k] + inAt);
    return last;
}

// The call's end: the lanes as it leaves them, each lane's last value, whether the first value held
// them: into the voices (a full group's also into its record), or into the record alone (kRecorded).
template <bool kRecorded>
[[gnu::always_inline]] inline void endQuietCall(const StageLanes &inLanes, const LaneVoices &inVoices,
                                                Float4 inLast, bool inHeld) {
    if constexpr (kRecorded) {
        record(inVoices.voice[0]->record, inLanes, inLast, inHeld);
    } else {
        storeLanes<true>(inLanes, inVoices, inLast);
        lend(inVoices, inLanes, inLast, inHeld);
    }
}

// The call of lanes no stage change interrupts: the values without the end test. Lanes whose first
// value leaves their curves as they were write that value over the call.
template <int32_t kMode, bool kRecorded = false>
[[gnu::always_inline]] inline void runQuietLanes(StageLanes l, const LaneVoices &inVoices, int inValues) {
    Float4 last;
    for (int i = 0; i < inValues; i += 4) {
        Float4 rows[4]; // value i + j of every lane
        for (int j = 0; j < 4; ++j) {
            const Curves before{l.h, l.term, l.offset};
            rows[j] = nextValue<kMode>(l);
            if (i == 0 && j == 0 && curvesHeld<kMode>(before, l)) {
                fillHeldRows(inVoices, rows[0], inValues);
                endQuietCall<kRecorded>(l, inVoices, rows[0], true);
                return;
            }
        }
        last = storeRows(inVoices, rows, i);
    }
    endQuietCall<kRecorded>(l, inVoices, last, false);
}

// The call of lanes where a stage may end: a lane whose stage ends leaves the lanes for the voice's
// own stage change and comes back with its next stage, as the one-voice loop starts its next run.
// Out of line, so the quiet calls keep their lanes in registers; it reads the voices' block 3 again
// (the sustain levels as the call's start left them).
template <int32_t kMode>
[[gnu::noinline]] void runEndingLanes(const EnvelopeData &inData, const LaneVoices &inVoices, Float4 inF,
                                      int inValues) {
    StageLanes l = loadLanes(inVoices, inF, transposedBlock(inVoices.voice, 3));
    const Float4 one(1.0f);
    Float4 last;
    for (int i = 0; i < inValues; i += 4) {
        Float4 rows[4]; // value i + j of every lane
        for (int j = 0; j < 4; ++j) {
            rows[j] = nextValue<kMode>(l);
            const int ended = AM_simd::signBits(l.h >= one);
            if (ended != 0)
                l = nextStages(inData, inVoices, inF, l, ended);
        }
        last = storeRows(inVoices, rows, i);
    }
    storeLanes<true>(l, inVoices, last);
}

// runStages for every lane at once: the same operations per value as runStageIn, each voice in its
// lane. kValues: the call's values when known (a one-chunk call), else 0.
template <int32_t kMode, int kValues>
[[gnu::always_inline]] inline void runStageLanes(const EnvelopeData &inData, const LaneVoices &inVoices,
                                                 const LaneStart &inStart, int inValues) {
    const int values = kValues > 0 ? kValues : inValues;
    const StageLanes l = loadLanes(inVoices, inStart.f, inStart.notes);
    if (noStageEnds(l, values))
        runQuietLanes<kMode>(l, inVoices, values);
    else
        runEndingLanes<kMode>(inData, inVoices, inStart.f, values);
}

template <int kValues>
[[gnu::always_inline]] inline void runModeLanes(const EnvelopeData &inData, const LaneVoices &inVoices,
                                                const LaneStart &inStart, int inValues) {
    if (inData.mode == Shape::kQuadric)
        runStageLanes<Shape::kQuadric, kValues>(inData, inVoices, inStart, inValues);
    else if (inData.mode == Shape::kLinear)
        runStageLanes<Shape::kLinear, kValues>(inData, inVoices, inStart, inValues);
    else
        runStageLanes<2, kValues>(inData, inVoices, inStart, inValues);
}

// The call's start for the running voices (beginCall's, every lane at once): their sustain levels
// and the velocity factors of their curves, with the voices' block 3 as the sustain levels leave it.
[[gnu::always_inline]] inline LaneStart beginLanes(const EnvelopeData &inData, const LaneVoices &inVoices) {
    EnvelopeVoice *const *v = inVoices.voice;
    FieldBlock notes = transposedBlock(v, 3);
    const Float4 key = notes.field[2], velocity = notes.field[3];
    const Float4 value =
        (velocity * Float4(inData.velocityAmount[kSustainIndex]) + Float4(inData.stage[kSustainIndex]) +
         key * Float4(inData.keyAmount[kSustainIndex])) *
        Float4(0.01f) * Float4(100.0f);
    const Float4 zero = Float4::zero(), hundred(100.0f);
    const Float4 sustain =
        AM_simd::select(value < zero, zero, AM_simd::select(hundred < value, hundred, value));
    alignas(16) float level[kLaneVoices];
    sustain.store(level);
    for (int k = 0; k < kLaneVoices; ++k)
        v[k]->sustainLevel = level[k];
    notes.field[1] = sustain;
    const float e = inData.velocity * 0.01f;
    return {velocity * Float4(e) + Float4(e >= 0.0f ? 1.0f - e : 1.0f), notes};
}

// The group's voices that run this call, their events taken and their rows marked, into outGroup
// (idle voices write their zeros); gives their count. kVoices: the group's size when known.
template <int kVoices>
[[gnu::always_inline]] inline int groupOf(const EnvelopeData &inData, ModuleProcessContext *const *inEntries,
                                          AM_RenderContext *const *inContexts, int inVoices, int inOffset,
                                          int inValues, LaneVoices &outGroup) {
    const int32_t row = inData.outputRow;
    const int voices = kVoices > 0 ? kVoices : inVoices;
    int count = 0;
    for (int k = 0; k < voices; ++k) {
        auto &voice = *static_cast<EnvelopeVoice *>(inEntries[k]->voiceState);
        AM_RenderContext *context = inContexts[k];
        if (voice.pendingEvent >= 0)
            takeEvent(inData, voice, context);
        if (!holdsRow(context, row))
            continue;
        float *out = context->controlValues + inOffset;
        if (voice.stage == EnvelopeStage::kOff) {
            restIdle(inData, voice, context, out, inValues);
            continue;
        }
        markRow(context, row, 1);
        outGroup.voice[count] = &voice;
        outGroup.context[count] = context;
        outGroup.out[count] = out;
        ++count;
    }
    return count;
}

// The generation of the call's shared set-up: moved when a parameter it comes from moved since the
// last call.
inline uint32_t setUpGenerationOf(EnvelopeData &ioData) {
    const uint32_t inputs[5] = {std::bit_cast<uint32_t>(ioData.stage[kSustainIndex]),
                                std::bit_cast<uint32_t>(ioData.velocityAmount[kSustainIndex]),
                                std::bit_cast<uint32_t>(ioData.keyAmount[kSustainIndex]),
                                std::bit_cast<uint32_t>(ioData.velocity), uint32_t(ioData.mode)};
    if (std::memcmp(inputs, ioData.setUpInputs, sizeof inputs) != 0) {
        std::memcpy(ioData.setUpInputs, inputs, sizeof inputs);
        ioData.setUpGeneration = ioData.setUpGeneration + 1 == 0 ? 1 : ioData.setUpGeneration + 1;
    }
    return ioData.setUpGeneration;
}

// A standing record's call (inFirst's, its group's contexts checked into inSpan) of mode kMode,
// kValues values where known: a held record writes its last values again, a quiet one runs from its
// lanes, which move on there. False when a stage may end in the call (nothing is written then).
template <int32_t kMode, int kValues>
[[gnu::always_inline]] inline bool playRecord(EnvelopeVoice &inFirst, const laneRecords::SpanContexts &inSpan,
                                              int inValues) {
    const int values = kValues > 0 ? kValues : inValues;
    const EnvelopeLaneRecord &r = inFirst.record;
    LaneVoices group;
    group.voice[0] = &inFirst;
    for (int k = 0; k < kLaneVoices; ++k)
        group.out[k] = inSpan.out[k];
    if (r.held) {
        inSpan.markAll();
        fillHeldRows(group, recordedLast(r), values);
        return true;
    }
    const StageLanes l = recordedLanes(r);
    if (!noStageEnds(l, values))
        return false;
    inSpan.markAll();
    runQuietLanes<kMode, true>(l, group, values);
    return true;
}

template <int32_t kMode>
[[gnu::noinline]] bool runRecordedMode(EnvelopeVoice &inFirst, const laneRecords::SpanContexts &inSpan,
                                       int inValues) {
    if (inValues == 4)
        return playRecord<kMode, 4>(inFirst, inSpan, 4);
    return playRecord<kMode, 0>(inFirst, inSpan, inValues);
}

// The span's set-up generation, looked at once a span (at its first group call). A kept group
// (inEntries' first, one its circuit handed this module in its previous call, with no write to any
// module's data since) whose record still holds had that call look at the set-up's inputs, so they
// hold as that call left them.
inline uint32_t spanGenerationOf(EnvelopeData &ioData, const AM_RenderContext &inContext, int inStart,
                                 int inCount, ModuleProcessContext *const *inEntries, int inVoices) {
    EnvelopeSpanSetUp &s = ioData.span;
    if (s.chunk != inContext.chunkCounter || s.start != inStart || s.count != inCount) {
        s.chunk = inContext.chunkCounter;
        s.start = inStart;
        s.count = inCount;
        s.contexts.drop(); // the contexts are checked again in every span
        const bool kept =
            inVoices == kLaneVoices && (inEntries[0]->flags & ModuleEntryFlag::kGroupKept) &&
            static_cast<const EnvelopeVoice *>(inEntries[0]->voiceState)->record.generation != 0;
        s.generation = kept ? ioData.setUpGeneration : setUpGenerationOf(ioData);
    }
    return s.generation;
}

// Whether the first voice's record holds the group's voices in their lanes, set up in the call's
// generation. A group its circuit marks as kept is the one this module was handed in the circuit's
// previous call, and that call left the record holding those voices or ended it, so its voices need
// no compare.
inline bool recordHolds(const EnvelopeLaneRecord &inRecord, ModuleProcessContext *const *inEntries,
                        uint32_t inGeneration) {
    if (inRecord.generation != inGeneration)
        return false;
    if (inEntries[0]->flags & ModuleEntryFlag::kGroupKept)
        return true;
    for (int k = 0; k < kLaneVoices; ++k)
        if (inRecord.voice[k] != inEntries[k]->voiceState)
            return false;
    return true;
}

// A full group whose record stands (the same voices in the same lanes, the set-up's inputs as they
// were, every voice's row there): its quiet call runs from the record alone; a held one writes the
// record's last values again. No event came since, though nothing here asks: an event takes its
// voice back first, which ends the record. The contexts' checks come from the span's first full
// group handed the same contexts. False when the group takes the voices' own path. The record path
// reads only the first voice (its record), the rows and the marks of the group.
[[gnu::always_inline]] inline bool runRecorded(EnvelopeData &ioData, ModuleProcessContext *const *inEntries,
                                               AM_RenderContext *const *inContexts, int32_t inRow,
                                               int inOffset, int inValues, uint32_t inGeneration) {
    EnvelopeVoice &first = *static_cast<EnvelopeVoice *>(inEntries[0]->voiceState);
    if (!recordHolds(first.record, inEntries, inGeneration))
        return false;
    laneRecords::SpanContexts &c = ioData.span.contexts;
    auto fits = [inRow](const AM_RenderContext &inC) { return holdsRow(&inC, inRow); };
    if (!c.keeps(inContexts) && !c.take(inRow, inOffset, inContexts, fits))
        return false;
    if (ioData.mode == Shape::kQuadric)
        return runRecordedMode<Shape::kQuadric>(first, c, inValues);
    if (ioData.mode == Shape::kLinear)
        return runRecordedMode<Shape::kLinear>(first, c, inValues);
    return runRecordedMode<2>(first, c, inValues);
}

// The group's call from its voices' own states (the voices lent to a record taken back first); a
// full group's quiet call lends them again.
[[gnu::noinline]] void runVoices(const EnvelopeData &inData, ModuleProcessContext *const *inEntries,
                                 AM_RenderContext *const *inContexts, int inVoices, int inOffset,
                                 int inValues, uint32_t inGeneration) {
    for (int k = 0; k < inVoices; ++k)
        takeEnvelopeBack(*static_cast<EnvelopeVoice *>(inEntries[k]->voiceState));
    LaneVoices group;
    group.generation = inGeneration;
    const int count =
        inVoices == kLaneVoices
            ? groupOf<kLaneVoices>(inData, inEntries, inContexts, kLaneVoices, inOffset, inValues, group)
            : groupOf<0>(inData, inEntries, inContexts, inVoices, inOffset, inValues, group);
    if (count != kLaneVoices) { // fewer running voices than lanes: voice by voice
        for (int k = 0; k < count; ++k)
            runStages(inData, *group.voice[k], group.context[k], startRunning(inData, *group.voice[k]),
                      group.out[k], inValues);
        return;
    }
    const LaneStart start = beginLanes(inData, group);
    if (inValues == 4)
        runModeLanes<4>(inData, group, start, inValues);
    else
        runModeLanes<0>(inData, group, start, inValues);
}

// The group's voices take their events (out of line: the loop's registers stay out of the usual
// calls), back from their records first: a group handed again next call finds its record ended,
// whatever it is told.
[[gnu::noinline]] void takeEvents(const EnvelopeData &inData, ModuleProcessContext *const *inEntries,
                                  AM_RenderContext *const *inContexts, int inVoices) {
    for (int k = 0; k < inVoices; ++k) {
        auto &voice = *static_cast<EnvelopeVoice *>(inEntries[k]->voiceState);
        takeEnvelopeBack(voice);
        if (voice.pendingEvent >= 0)
            takeEvent(inData, voice, inContexts[k]);
    }
}

} // namespace

double envelopeStageSamples(float inTime, int inTimeBase, double inSampleRate, double inTempo) {
    const double d = std::clamp(inTime, 0.0001f, 1.0f);
    const double quarter = 60.0 * inSampleRate / usableTempo(inTempo);
    switch (inTimeBase) {
    case 1:
        return (16.0 * d * d * d + 0.0001) * inSampleRate;
    case 2:
        return 10.0 * d * inSampleRate;
    case 3:
        return quarter * d;
    case 4:
        return quarter * d / 0.25;
    case 5:
        return quarter * d / 0.0625;
    default:
        return (8.0 * d * d * d + 0.0001) * inSampleRate;
    }
}

AM_EnvelopeKestrel::AM_EnvelopeKestrel(AM_AudioMan *inAudioMan, const char *inName)
    : AM_AudioObject(inAudioMan, inName) {
    setup(AM_Type_PerVoice | AM_Type_ModSource, static_cast<int>(std::size(kEnvelopeRows)), 0, 1, 1);
}

void AM_EnvelopeKestrel::initData(AM_RenderContext *inContext) {
    auto *data = static_cast<EnvelopeData *>(myData);
    std::memset(data->stage, 0, sizeof data->stage);
    std::memset(data->velocityAmount, 0, sizeof data->velocityAmount);
    std::memset(data->keyAmount, 0, sizeof data->keyAmount);
    data->mode = 0;
    data->sustainMode = 0;
    data->output = myFirstModOutput;
    data->outputRow = myFirstModSlot;
    const float levels[5] = {100.0f, 75.0f, 50.0f, 25.0f, 0.0f};
    std::memcpy(data->levels, levels, sizeof levels);
    std::memcpy(data->nextStage, kNextStage, sizeof kNextStage);
    const SourceUseBit use = sourceUseBit(inContext, myFirstModOutput);
    data->useMask = use.mask;
    data->useBit = use.bit;
    std::memset(data->setUpInputs, 0, sizeof data->setUpInputs);
    data->setUpGeneration = 1; // a record's 0 holds nothing
    data->span.count = 0;      // no span's set-up
    data->span.contexts.drop();
}

ModuleTable AM_EnvelopeKestrel::moduleTable() {
    return kEnvelopeRows;
}

void AM_EnvelopeKestrel::voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                                    AM_RenderContext *inContext) {
    // Steals do not reach the envelope: the voice mixer fades the voice out.
    if (inEvent > VoiceEvent::kStart || inVoice < 0 || inVoice >= myVoiceCount || !myVoiceState)
        return;
    auto *voice = static_cast<EnvelopeVoice *>(voiceStateOf(inVoice));
    takeEnvelopeBack(*voice);
    voice->pendingEvent = inEvent;
    voice->pendingVelocity = inVelocity;
    voice->pendingPitch = inPitch;
    // Unread, the envelope is left out of the walks, so it takes the event now, as its next call
    // would have before returning.
    const auto *d = static_cast<const EnvelopeData *>(myData);
    if (d && inContext && (!d->useMask || !(*d->useMask & d->useBit)))
        takeEvent(*d, *voice, inContext);
}

ModuleProcessFn AM_EnvelopeKestrel::getProcessFunction(AM_RenderContext *) {
    return &process;
}

ModuleLaneProcessFn AM_EnvelopeKestrel::getLaneProcessFunction(ModuleProcessFn inProcess) {
    return inProcess == &process ? &processLanes : nullptr;
}

void AM_EnvelopeKestrel::reset(AM_RenderContext *) {
    if (myVoiceState)
        for (int v = 0; v < myVoiceCount; ++v)
            std::memset(voiceStateOf(v), 0, sizeof(EnvelopeVoice));
    if (myData) {
        auto *data = static_cast<EnvelopeData *>(myData);
        data->startFromLevel = startFromLevel;
        data->span.count = 0; // the contexts may have moved
        data->span.contexts.drop();
    }
}

void AM_EnvelopeKestrel::writeBackLanes() {
    laneRecords::writeBackAll<EnvelopeRecordOps, EnvelopeVoice>(*this, myVoiceState != nullptr);
}

void AM_EnvelopeKestrel::getModOutputName(int inOutput, ModSourceInfo *outInfo) {
    AM_AudioObject::getModOutputName(inOutput, outInfo);
    if (outInfo)
        outInfo->flags = 0x590000; // restricted (an amplifier source), the amplifiers' default, kind 9
}

void AM_EnvelopeKestrel::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                 AM_RenderContext *inContext) {
    const EnvelopeData &data = *static_cast<const EnvelopeData *>(inEntry->data);
    EnvelopeVoice &voice = *static_cast<EnvelopeVoice *>(inEntry->voiceState);
    takeEnvelopeBack(voice);
    if (voice.pendingEvent >= 0)
        takeEvent(data, voice, inContext);
    if (!isEnvelopeRead(data))
        return;
    float *out = outputOf(data, inContext, *inStart);
    const int values = 4 * *inCount;
    float f;
    if (out && beginEnvelopeCall(data, voice, inContext, out, values, f))
        runStages(data, voice, inContext, f, out, values);
}

// The span's set-up generation, the record path where the record stands, else the voices' own.
void AM_EnvelopeKestrel::processLanes(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                                      AM_RenderContext *const *inContexts, int inVoices) {
    EnvelopeData &data = *static_cast<EnvelopeData *>(inEntries[0]->data);
    const int values = 4 * *inCount;
    const int32_t row = data.outputRow;
    if (!isEnvelopeRead(data) || row <= 0) { // no row is written: the voices only take their events
        takeEvents(data, inEntries, inContexts, inVoices);
        return;
    }
    const int offset = outputOffset(row, *inStart);
    const uint32_t generation =
        spanGenerationOf(data, *inContexts[0], *inStart, *inCount, inEntries, inVoices);
    if (inVoices != kLaneVoices || !runRecorded(data, inEntries, inContexts, row, offset, values, generation))
        runVoices(data, inEntries, inContexts, inVoices, offset, values, generation);
}
