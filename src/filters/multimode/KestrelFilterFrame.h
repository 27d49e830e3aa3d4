#pragma once
// What every process function of the multimode filter shares: the module's data block, the
// per-voice record with its fixed algorithm area, the call's view of its buffers, the cutoff-note
// arithmetic, and the frame that runs the silence test, the Active / Tail / Silent states and the
// clear request around an algorithm.
//
// An algorithm family declares its state as a plain struct in its own file and reaches it with
// filterState<State>(voice); the record never has to change when a family is added.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "filters/FilterModuleFrame.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"

// The module data block: the parameter values in their stored order (the key-follow amount sits
// before its source although its row comes after), then the module's own words.
struct KestrelFilterData {
    int32_t Typ;
    float Cut;
    float Res;
    float Drv;
    float Gain;
    float FM1;
    int32_t FS1;
    float FM2;
    int32_t FS2;
    float KeyScl;
    int32_t KeySrc;
    int32_t keySourceLatch;    // the lane until the first reset, then the resolved key source
    int32_t keySourceResolved; // 1 once the lane has been added to the key source
};

// Bytes every family may use for its state: the largest is the 4x state-variable family (a work
// buffer of 128 stereo vectors, four half-band states and a few fields).
constexpr int kFilterAlgorithmBytes = 2560;

namespace FilterIdle {
constexpr int32_t kActive = 0;
constexpr int32_t kTail = 1;   // input silent, output still decaying
constexpr int32_t kSilent = 2; // nothing is computed
} // namespace FilterIdle

// One record per voice and lane.
struct alignas(16) KestrelFilterVoice {
    alignas(16) unsigned char algorithm[kFilterAlgorithmBytes];
    int32_t clearRequest; // non-zero: the next processed call starts from a zeroed state
    int32_t idleState;    // FilterIdle
};
static_assert(offsetof(KestrelFilterVoice, clearRequest) == kFilterAlgorithmBytes);

// A family's state inside the algorithm area.
template <class State> inline State &filterState(KestrelFilterVoice &ioVoice) {
    static_assert(sizeof(State) <= kFilterAlgorithmBytes, "the state fits the voice record");
    static_assert(alignof(State) <= 16 && std::is_trivially_copyable_v<State>);
    return *reinterpret_cast<State *>(ioVoice.algorithm);
}

// What one process call works on. Sample and control indexes are relative to the call.
struct FilterCall : FilterStereoCall {
    bool inPlace; // the output channels are the input channels
    const KestrelFilterData *data;
    KestrelFilterVoice *voice;

    FilterCall(const int *inStart, const int *inCount, ModuleProcessContext *inEntry,
               const AM_RenderContext *inContext)
        : FilterCall(*inStart, *inCount, inEntry, inContext) {}
    FilterCall(int inStart, int inCount, ModuleProcessContext *inEntry, const AM_RenderContext *inContext)
        : FilterStereoCall(inStart, inCount, inEntry, inContext),
          inPlace(inEntry->inputChannel == inEntry->outputChannel),
          data(static_cast<const KestrelFilterData *>(inEntry->data)),
          voice(static_cast<KestrelFilterVoice *>(inEntry->voiceState)) {}

    // The key-follow row: the stored source may lie one past the rows (the lane is added to it
    // unchecked), so it is kept inside the rows where it is read.
    int keySourceRow() const {
        return std::max(0, std::min(int(data->KeySrc), context->controlRowCount - 1));
    }
    void zeroOutput() const {
        std::memset(outLeft, 0, sizeof(float) * size_t(samples));
        std::memset(outRight, 0, sizeof(float) * size_t(samples));
    }
};

// --- cutoff note ---------------------------------------------------------------------------------

namespace FilterNote {

using AM_simd::Float4;

constexpr float kOctavesPerNote = 0.0833333358f;

// The key term, from the call's first control value (or control value j).
inline float keyTerm(const FilterCall &inCall, int j = 0) {
    return (inCall.control(inCall.keySourceRow(), j) + 1.0f) * inCall.data->KeyScl * 0.64f;
}
// Cut + 12 + key term; the ladders leave out the 12.
inline float base(const FilterCall &inCall, float inKeyTerm, bool inPlus12 = true) {
    return (inCall.data->Cut + (inPlus12 ? 12.0f : 0.0f)) + inKeyTerm;
}
// The base moved by both modulation sources at control value j.
inline float modulated(const FilterCall &inCall, float inBase, int j) {
    const KestrelFilterData &d = *inCall.data;
    return (inBase + d.FM1 * inCall.control(d.FS1, j)) + d.FM2 * inCall.control(d.FS2, j);
}
// The base moved by both sources four control values at a time, with the rows and amounts read
// once for a loop over the call.
struct Modulation4 {
    const float *row1, *row2;
    float base, amount1, amount2;

    Modulation4(const FilterCall &inCall, float inBase)
        : row1(inCall.context->controlValues + kControlValuesPerBlock * inCall.data->FS1 +
               inCall.firstControl),
          row2(inCall.context->controlValues + kControlValuesPerBlock * inCall.data->FS2 +
               inCall.firstControl),
          base(inBase), amount1(inCall.data->FM1), amount2(inCall.data->FM2) {}
    // Control values j .. j + 3.
    Float4 at(int j) const {
        const Float4 n = base + amount1 * Float4::loadUnaligned(row1 + j);
        return n + amount2 * Float4::loadUnaligned(row2 + j);
    }
};
// Control values j .. j + 3 at once.
inline Float4 modulated4(const FilterCall &inCall, float inBase, int j) {
    return Modulation4(inCall, inBase).at(j);
}

// Branch-free clamp to [lo, hi] as (|n - lo| + lo + hi - |n - hi|) / 2.
inline float clamp(float n, float inLow, float inHigh) {
    return ((std::fabs(n - inLow) + (inLow + inHigh)) - std::fabs(n - inHigh)) * 0.5f;
}
// The vector clamp; a NaN lane ends at the upper bound.
inline Float4 clamp4(Float4 n, float inLow, float inHigh) {
    return max(min(n, inHigh), inLow);
}

// f = 110 * 2^((n - 69) / 12) by the shared cubic 2^x.
inline float frequency(float n) {
    return 110.0f * AM_math::fastExp2((n - 69.0f) * kOctavesPerNote);
}
inline Float4 frequency4(Float4 n) {
    const Float4 x = (n - 69.0f) * kOctavesPerNote;
    return 110.0f * AM_simd::fastExp2(x);
}

} // namespace FilterNote

// --- the frame -------------------------------------------------------------------------------------

namespace FilterFrame {

constexpr float kSilence = 1e-5f;

// How an algorithm takes part in the frame.
enum class Kind {
    kStandard,     // input test, Active / Tail / Silent, the state test in Tail
    kAlwaysRun,    // computes every call, never changes idleState (the current ladders)
    kAlwaysRunMark // computes every call; in Tail a quiet state marks the voice Silent (older ladders)
};

// |left| + |right| over the samples 0, 15, ..., 15 * chunks of the call.
inline float inputLevel(const FilterCall &inCall) {
    // A one-chunk call (host blocks of 16) without the loop: 0 + a is a for the sum's first term.
    if (inCall.chunks == 1)
        return (std::fabs(inCall.inLeft[0]) + std::fabs(inCall.inRight[0])) +
               (std::fabs(inCall.inLeft[15]) + std::fabs(inCall.inRight[15]));
    float sum = 0.0f;
    for (int i = 0; i <= inCall.chunks; ++i)
        sum += std::fabs(inCall.inLeft[15 * i]) + std::fabs(inCall.inRight[15 * i]);
    return sum;
}

// What a call does for its voice after the silence test and the state test.
enum class Step {
    kSkip,    // Silent: the output is zeroed (unless in place), nothing is computed
    kRun,     // compute from the present state
    kRunClear // compute from a zeroed state
};

// The silence test, Active / Tail / Silent and the state test of one call, for an algorithm that is
// a type with
//   using State = ...;                                   its fields in the voice record
//   static constexpr Kind kKind;
//   static double tailSum(const State &);                the magnitudes its state test sums
//   static void process(const FilterCall &, State &, bool inClear);
// process zeroes the state first when inClear is set (smoothed values start at their targets).
// A state whose sum is not finite is cleared as on a clear request, so a NaN that got in costs
// one call.
template <class Algorithm> inline Step decide(const FilterCall &inCall) {
    KestrelFilterVoice &voice = *inCall.voice;
    const auto &state = filterState<typename Algorithm::State>(voice);
    bool clear = voice.clearRequest != 0;

    if constexpr (Algorithm::kKind == Kind::kStandard) {
        if (inputLevel(inCall) >= kSilence) {
            voice.idleState = FilterIdle::kActive;
        } else if (voice.idleState == FilterIdle::kSilent) {
            if (!inCall.inPlace)
                inCall.zeroOutput();
            return Step::kSkip;
        } else {
            voice.idleState = FilterIdle::kTail;
        }
    }
    if (!clear) {
        const double sum = Algorithm::tailSum(state);
        if (!std::isfinite(sum)) {
            clear = true;
        } else if (Algorithm::kKind != Kind::kAlwaysRun && voice.idleState == FilterIdle::kTail &&
                   sum < kSilence) {
            voice.idleState = FilterIdle::kSilent;
            if constexpr (Algorithm::kKind == Kind::kStandard) {
                if (!inCall.inPlace)
                    inCall.zeroOutput();
                return Step::kSkip;
            }
        }
    }
    return clear ? Step::kRunClear : Step::kRun;
}

// Runs one call of an algorithm.
template <class Algorithm>
inline void run(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext) {
    FilterCall call(inStart, inCount, inEntry, inContext);
    const Step step = decide<Algorithm>(call);
    if (step == Step::kSkip)
        return;
    Algorithm::process(call, filterState<typename Algorithm::State>(*call.voice), step == Step::kRunClear);
    call.voice->clearRequest = 0;
}

// The voices of a lane call that compute: their calls, states and clear flags, in group order.
template <class State> struct LaneGroup {
    const FilterCall *calls[kLaneVoices];
    State *states[kLaneVoices];
    bool clears[kLaneVoices];
    int voices = 0;
};

// The calls of a lane group's voices, made in place.
struct LaneCalls {
    alignas(FilterCall) unsigned char storage[kLaneVoices][sizeof(FilterCall)];
};

// Each of up to four voices takes the frame's steps on its own; the voices that compute join the
// group, in order.
template <class Algorithm>
inline void collect(int inStart, int inCount, ModuleProcessContext *const *inEntries,
                    AM_RenderContext *const *inContexts, int inVoices, LaneCalls &outCalls,
                    LaneGroup<typename Algorithm::State> &outGroup) {
    using State = typename Algorithm::State;
    const int voices = inVoices < kLaneVoices ? inVoices : kLaneVoices;
    for (int k = 0; k < voices; ++k) {
        const FilterCall *call =
            new (outCalls.storage[k]) FilterCall(inStart, inCount, inEntries[k], inContexts[k]);
        const Step step = decide<Algorithm>(*call);
        if (step == Step::kSkip)
            continue;
        outGroup.calls[outGroup.voices] = call;
        outGroup.states[outGroup.voices] = &filterState<State>(*call->voice);
        outGroup.clears[outGroup.voices] = step == Step::kRunClear;
        ++outGroup.voices;
    }
}
template <class State> inline void clearRequests(const LaneGroup<State> &inGroup) {
    for (int k = 0; k < inGroup.voices; ++k)
        inGroup.calls[k]->voice->clearRequest = 0;
}
// The group's voices to the algorithm's lane form together,
//   static void processLanes(const LaneGroup<State> &);
// (a lone one to its one-voice form).
template <class Algorithm> inline void finish(const LaneGroup<typename Algorithm::State> &inGroup) {
    if (inGroup.voices == 1)
        Algorithm::process(*inGroup.calls[0], *inGroup.states[0], inGroup.clears[0]);
    else if (inGroup.voices > 1)
        Algorithm::processLanes(inGroup);
    clearRequests(inGroup);
}

// Runs up to four voices of an algorithm in one call: each voice takes the frame's steps on its
// own, and the voices that compute go to the algorithm's lane form together.
template <class Algorithm>
inline void runLanes(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                     AM_RenderContext *const *inContexts, int inVoices) {
    LaneCalls calls;
    LaneGroup<typename Algorithm::State> group;
    // Read once: the stores into the calls could otherwise be their targets.
    collect<Algorithm>(*inStart, *inCount, inEntries, inContexts, inVoices, calls, group);
    finish<Algorithm>(group);
}

// Runs a pair form's call (entries 0-3 the first group, 4-7 the second) as two calls of runLanes,
// first group first, would. Where inPaired and both groups keep two voices or more that compute,
// the two go to the algorithm's pair form together,
//   static void processPair(const LaneGroup<State> (&)[2]);
// else each group goes its lane call's way. A call of another size than eight runs as lane calls
// of up to four voices.
template <class Algorithm>
inline void runPair(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                    AM_RenderContext *const *inContexts, int inVoices, bool inPaired) {
    if (!inPaired || inVoices != kPairVoices) {
        for (int first = 0; first < inVoices; first += kLaneVoices)
            runLanes<Algorithm>(inStart, inCount, inEntries + first, inContexts + first,
                                std::min(kLaneVoices, inVoices - first));
        return;
    }
    // The groups' voices are apart, so the second group's steps may come before the first's
    // filters: each voice still takes its own in order.
    LaneCalls calls[2];
    LaneGroup<typename Algorithm::State> groups[2];
    const int start = *inStart, count = *inCount;
    for (int g = 0; g < 2; ++g)
        collect<Algorithm>(start, count, inEntries + kLaneVoices * g, inContexts + kLaneVoices * g,
                           kLaneVoices, calls[g], groups[g]);
    if (groups[0].voices < 2 || groups[1].voices < 2) {
        finish<Algorithm>(groups[0]);
        finish<Algorithm>(groups[1]);
        return;
    }
    Algorithm::processPair(groups);
    clearRequests(groups[0]);
    clearRequests(groups[1]);
}

} // namespace FilterFrame

enum class FilterAlgorithm : int;

// An algorithm's one-voice process function and, where it has them, its many-voice forms: the
// voice-lane form (up to four voices per call, each SSE lane one voice) and the pair form (two
// groups of four, entries 0-3 and 4-7, in one call, as two lane-form calls, first group first,
// would run them). Each voice's output is the one-voice form's to the bit.
struct FilterForms {
    FilterAlgorithm algorithm;
    ModuleProcessFn one;
    ModuleLaneProcessFn lanes = nullptr, pair = nullptr;
};
// Every family file's algorithms.
extern const FilterForms kCurrentBiquadForms[4], kOversampledForms[8], kLadderForms[2], kLegacySvfForms[5],
    kLegacyPhaserForms[3], kLegacyBiquadForms[6], kLegacyDriveForms[4], kLegacyLadderForms[2],
    kLegacyFormantForms[1];
