// The two networks of the grid reverb and the frame every call shares. Both run their comb and
// diffuser lines four at a time in SSE registers, over lines laid side by side in memory (one
// vector store writes four lines); each lane does exactly the operations of the one-line-at-a-time
// form, in the same order, so both give the same bits. The delay times of the sixteen lines are
// set in the same lanes, and a quad whose four times stand still skips the new reader altogether.

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "effects/AM_KRev.h"
#include "effects/KRevGains.h"
#include "effects/ReverbLines.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"
#include "foundation/LaneCopyChoice.h"

using AM_simd::Float4;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kCombMs[8] = {27.21951f, 28.97561f, 37.97561f, 40.75610f,
                              31.14634f, 33.07317f, 34.68293f, 36.36585f};
constexpr float kReverbLeft[8] = {0.2f, 0.8f, 0.7f, 0.95f, 0.8f, 0.2f, 0.3f, 0.05f};
constexpr float kMetalLeft[8] = {0.05f, 0.3f, 0.7f, 0.95f, 0.2f, 0.8f, 0.2f, 0.8f};
// The right side's weights, 1 - left, taken once (the same IEEE difference as at run time).
constexpr std::array<float, 8> rightOf(const float (&inLeft)[8]) {
    std::array<float, 8> right{};
    for (int k = 0; k < 8; ++k)
        right[size_t(k)] = 1.0f - inLeft[k];
    return right;
}
constexpr std::array<float, 8> kReverbRight = rightOf(kReverbLeft), kMetalRight = rightOf(kMetalLeft);
constexpr float kQuiet = 1e-5f;

// 1 at phase 0, 0 at phase 1, over one wrap of [0, 2): at inPhase plus each of the four quarter
// offsets (0, 0.5, 1, 1.5) that the lines' modulations use, one lane each.
Float4 triangles(float inPhase) {
    Float4 phase = Float4(inPhase) + Float4(0.0f, 0.5f, 1.0f, 1.5f);
    phase = select(phase >= 2.0f, phase - 2.0f, phase);
    return abs(phase - 1.0f);
}

void advance(float &ioPhase, float inRate, int inCount, float inSampleRate) {
    ioPhase += (16.0f * inRate + 1.6f) * float(inCount) / inSampleRate;
    if (ioPhase >= 2.0f)
        ioPhase -= 2.0f;
}

// The taps' fade at each sample of a call of n samples (n a whole number of chunks, up to a block),
// every entry in all four lanes: the running sum of 1/n that the delay-line kit builds one read at a
// time, summed once here instead of in every call (and, as IEEE sums, to the same bits).
struct FadeRamp {
    alignas(16) float at[kBlockSamples + 1][4];
};
constexpr std::array<FadeRamp, kChunksPerBlock> makeFadeRamps() {
    std::array<FadeRamp, kChunksPerBlock> ramps{};
    for (int c = 0; c < kChunksPerBlock; ++c) {
        const float step = 1.0f / float(kChunkSamples * (c + 1));
        float fade = 0.0f;
        for (int i = 0; i <= kChunkSamples * (c + 1); ++i) {
            for (float &lane : ramps[size_t(c)].at[i])
                lane = fade;
            fade += step;
        }
    }
    return ramps;
}
constexpr std::array<FadeRamp, kChunksPerBlock> kFadeRamps = makeFadeRamps();
static_assert(kFadeRamps[0].at[kChunkSamples][0] == 1.0f && kFadeRamps[3].at[kBlockSamples][3] == 1.0f);

// The ramp of a call of inSamples samples, or null when no ramp has that length.
const FadeRamp *fadeRamp(int inSamples) {
    if (inSamples <= 0 || inSamples > kBlockSamples || inSamples % kChunkSamples != 0)
        return nullptr;
    return &kFadeRamps[size_t(inSamples / kChunkSamples - 1)];
}

constexpr uint32_t kMask = uint32_t(kKRevSegment) - 1;
constexpr float kMinDelay = 2.5f; // a read stays at least one sample behind the write
constexpr float kMaxDelay = float(kKRevSegment - 3);

// Zero, subnormal, infinite and NaN lanes become +0, the frame's rule (as the delay-line kit's flush).
Float4 flush(Float4 inX) {
    return Float4(AM_math::flushedDenormals4(inX));
}

__m128i loadIndices(const uint32_t *inIndices) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(inIndices));
}
void storeIndices(__m128i inIndices, uint32_t *outIndices) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(outIndices), inIndices);
}

// A quad's new readers as the delay set-up gives them.
struct QuadTap {
    Float4 lastInput, lastOutput, allpassCoef, gainTarget;
    uint32_t readIndex[4];
};

// One quad of lines through a call: both readers and the write of each lane in registers. A
// reader is kept as its distance behind the shared write position, which stays the same through
// the call, so a read needs no index of its own. Reads gather one float per lane; a write is one
// store of the four.
struct LaneQuad {
    float *buffer;
    uint32_t oldBack[4], newBack[4]; // position = write position - back
    Float4 oldIn, oldOut, oldCoef, newIn, newOut, newCoef, dcIn, dcOut, gain, gainStep, energy;
    Float4 gainTarget; // the tap's, kept for the call's end

    void begin(const KRevLineQuad &inQuad, const QuadTap &inTap, uint32_t inWrite) {
        buffer = inQuad.buffer;
        const __m128i write = _mm_set1_epi32(int(inWrite));
        storeIndices(_mm_sub_epi32(write, loadIndices(inQuad.readIndex)), oldBack);
        storeIndices(_mm_sub_epi32(write, loadIndices(inTap.readIndex)), newBack);
        oldIn = Float4::loadUnaligned(inQuad.lastInput);
        oldOut = Float4::loadUnaligned(inQuad.lastOutput);
        oldCoef = Float4::loadUnaligned(inQuad.allpassCoef);
        newIn = inTap.lastInput;
        newOut = inTap.lastOutput;
        newCoef = inTap.allpassCoef;
        dcIn = Float4::loadUnaligned(inQuad.dcLastInput);
        dcOut = Float4::loadUnaligned(inQuad.dcOutput);
        gain = Float4::loadUnaligned(inQuad.gain);
        gainTarget = inTap.gainTarget;
        gainStep = gainTarget - gain;
        energy = 0.0f;
    }
    // AM_DelayLine::storeTap for the four lanes: the tap becomes the line's reader, the level
    // follows what the call wrote. inWrite is the write position after the call.
    void end(KRevLineQuad &ioQuad, float inScale, uint32_t inWrite) const {
        storeIndices(_mm_and_si128(_mm_sub_epi32(_mm_set1_epi32(int(inWrite)), loadIndices(newBack)),
                                   _mm_set1_epi32(int(kMask))),
                     ioQuad.readIndex);
        flush(newIn).storeUnaligned(ioQuad.lastInput);
        flush(newOut).storeUnaligned(ioQuad.lastOutput);
        newCoef.storeUnaligned(ioQuad.allpassCoef); // flushed where the tap was set
        flush(gainTarget).storeUnaligned(ioQuad.gain);
        flush(dcIn).storeUnaligned(ioQuad.dcLastInput);
        flush(dcOut).storeUnaligned(ioQuad.dcOutput);
        Float4 meanSquare = energy * inScale;
        meanSquare = select(meanSquare >= 0.0f, meanSquare, 0.0f);
        const Float4 rms = sqrt(meanSquare);
        const Float4 level = Float4::loadUnaligned(ioQuad.level); // flushed where it was stored
        flush((level + (rms - level) * 0.01f) * 0.999f).storeUnaligned(ioQuad.level);
    }
    static Float4 gather(const float *inBuffer, const uint32_t *inBack, uint32_t inWrite) {
        return _mm_setr_ps(inBuffer[4 * ((inWrite - inBack[0]) & kMask)],
                           inBuffer[4 * ((inWrite - inBack[1]) & kMask) + 1],
                           inBuffer[4 * ((inWrite - inBack[2]) & kMask) + 2],
                           inBuffer[4 * ((inWrite - inBack[3]) & kMask) + 3]);
    }
    // The crossfaded reads of one sample; inWrite is this sample's write position.
    Float4 read(Float4 inFade, uint32_t inWrite) {
        const Float4 vx = gather(buffer, oldBack, inWrite), vx2 = gather(buffer, newBack, inWrite);
        return readPair(vx, vx2, inFade);
    }
    Float4 readPair(Float4 inOld, Float4 inNew, Float4 inFade) {
        const Float4 y = (inOld - oldOut) * oldCoef + oldIn;
        oldIn = inOld;
        oldOut = y;
        const Float4 y2 = (inNew - newOut) * newCoef + newIn;
        newIn = inNew;
        newOut = y2;
        return y + (y2 - y) * inFade;
    }
    // Where each lane's two readers stand at sample inSample of the call: outRead[l] and
    // outRead[4 + l] for lane l's old and new reader. ioEnd comes down to the first sample at which
    // one of them wraps.
    void place(int inSample, uint32_t inWrite, const float **outRead, int &ioEnd) const {
        for (int l = 0; l < 4; ++l) {
            const uint32_t p = (inWrite + uint32_t(inSample) - oldBack[l]) & kMask;
            const uint32_t q = (inWrite + uint32_t(inSample) - newBack[l]) & kMask;
            outRead[l] = buffer + 4 * p + uint32_t(l);
            outRead[4 + l] = buffer + 4 * q + uint32_t(l);
            ioEnd = std::min(ioEnd, inSample + int(uint32_t(kKRevSegment) - std::max(p, q)));
        }
    }
    // The crossfaded reads at offset inAt (floats) from the placed readers.
    Float4 readPlaced(const float *const *inRead, int inAt, Float4 inFade) {
        return readPair(_mm_setr_ps(inRead[0][inAt], inRead[1][inAt], inRead[2][inAt], inRead[3][inAt]),
                        _mm_setr_ps(inRead[4][inAt], inRead[5][inAt], inRead[6][inAt], inRead[7][inAt]),
                        inFade);
    }
    // inWrite is the shared write position, already masked. Unity: every lane's write gain stays 1
    // through the call (see unityGain), so v times it is v to the bit and the product is skipped.
    template <bool Unity = false> void write(Float4 inValue, Float4 inDc, Float4 inFade, uint32_t inWrite) {
        const Float4 v = inValue - dcIn + inDc * dcOut;
        dcIn = inValue;
        dcOut = v;
        if constexpr (Unity)
            v.storeUnaligned(buffer + 4 * inWrite);
        else
            (v * (gain + gainStep * inFade)).storeUnaligned(buffer + 4 * inWrite);
        energy = energy + v * v;
    }
    // Every lane writes with gain 1 from the first sample to the last: 1 + 0 * fade is 1 for any
    // fade in [0, 1]. So it is whenever the written level stays at or below 1.
    bool unityGain() const { return signBits((gain == 1.0f) & (gainStep == 0.0f)) == 0xF; }
};

// What the block set-up hands to the per-sample loop.
struct KRevCall {
    LaneQuad quads[4]; // combs 0-3, combs 4-7, diffusers 0-3, diffusers 4-7, set up for the call
    // Taken where the runs were set up: the least (back - 1) & kMask of any reader (every reader is
    // at least n samples behind the write when this is n - 1 or more; a reader on the write position
    // reads the oldest sample, a whole line behind), and whether both comb quads, and both diffuser
    // quads, write at gain 1 (LaneQuad::unityGain).
    uint32_t nearest;
    bool combsUnity, diffusersUnity;
    AM_DelayTap pre;
    float gain[8];
    float damp[8];
    float a, oneMinusA, dc;
    float dry, wet, diffFeedback, diffMix;
    float invN;
};

float inputSum(const ReverbStereoIO &inIO) {
    // Input of zeros only (either sign) sums to +0: the usual case while the gate is closed.
    __m128i any = _mm_setzero_si128();
    int k = 0;
    for (; k + 4 <= inIO.samples; k += 4)
        any = _mm_or_si128(
            any, _mm_castps_si128(_mm_or_ps(_mm_loadu_ps(inIO.inL + k), _mm_loadu_ps(inIO.inR + k))));
    const __m128i magnitude = _mm_and_si128(any, _mm_set1_epi32(0x7FFFFFFF));
    if (k == inIO.samples && _mm_movemask_epi8(_mm_cmpeq_epi32(magnitude, _mm_setzero_si128())) == 0xFFFF)
        return 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < inIO.samples; ++i)
        sum += fabsf(inIO.inL[i]) + fabsf(inIO.inR[i]);
    return sum;
}

// Keys compare by their bits, so -0 and every NaN count as values of their own.
bool sameBits(float inA, float inB) {
    return std::bit_cast<uint32_t>(inA) == std::bit_cast<uint32_t>(inB);
}

// The comb feedback gains, each taken again only when its time or the feedback moved (the times
// compared by their bits, four lanes a step).
void combGains(KRevVoiceState &ioLane, float inFeedback, float *outGain) {
    const bool feedbackMoved = !sameBits(inFeedback, ioLane.combGainFeedback);
    ioLane.combGainFeedback = inFeedback;
    alignas(16) float periods[8];
    std::memcpy(periods, ioLane.quads[0].period, sizeof(float) * 4);
    std::memcpy(periods + 4, ioLane.quads[1].period, sizeof(float) * 4);
    unsigned moved = 0xFFu;
    if (!feedbackMoved) {
        auto sameLanes = [](const float *inA, const float *inB) {
            const __m128i a = _mm_castps_si128(_mm_loadu_ps(inA)), b = _mm_castps_si128(_mm_loadu_ps(inB));
            return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b)));
        };
        const int same = sameLanes(periods, ioLane.combGainPeriod) |
                         sameLanes(periods + 4, ioLane.combGainPeriod + 4) << 4;
        moved = ~unsigned(same) & 0xFFu;
    }
    if (moved != 0) {
        std::memcpy(ioLane.combGainPeriod, periods, sizeof periods);
        KRevGains::keepBase(ioLane.gainBase, inFeedback);
        KRevGains::gains(ioLane.gainBase, periods, moved, KRevPasses::chosen() == KRevPasses::Copy::kAvx2,
                         ioLane.combGain);
    }
    std::memcpy(outGain, ioLane.combGain, sizeof ioLane.combGain);
}

// The damping low-pass coefficient, taken again only when the damping or the rate moved.
float dampCoefficient(KRevVoiceState &ioLane, float inDamp, float inRate) {
    if (sameBits(inDamp, ioLane.dampFrom) && sameBits(inRate, ioLane.dampRate) && inRate != 0.0f)
        return ioLane.dampA;
    float w = 13048.14f * (1.35f - inDamp) / inRate;
    if (w > kPi)
        w = kPi;
    const float c = cosf(w);
    float a = (2.0f - c) - sqrtf((2.0f - c) * (2.0f - c) - 1.0f);
    if (inDamp < 0.25f)
        a *= 4.0f * inDamp;
    ioLane.dampFrom = inDamp;
    ioLane.dampRate = inRate;
    ioLane.dampA = a;
    return a;
}

// Lane l of the quad's buffer at position inIndex (masked here).
float laneSample(const float *inBuffer, uint32_t inIndex, int inLane) {
    return inBuffer[4 * (inIndex & kMask) + uint32_t(inLane)];
}

// AM_DelayLine::setDelayMs for the four lines of a quad, lane by lane the same operations, in three
// steps so that the four quads' warm-ups run side by side: the plan (which lanes moved, where their
// new readers start), the warm-up, and the finish. A lane whose time stands still (and no reset)
// keeps its reader as the call's tap; a reset starts every lane's reader at its delay behind the
// shared write position.
struct QuadDelayPlan {
    Float4 seconds, moved, delay, coef; // delay and coef of the new readers
    __m128i read;                       // their read positions
    bool anyMoved;
};

QuadDelayPlan planQuadDelays(const KRevLineQuad &inQuad, uint32_t inWrite, const float *inMs, float inFactor,
                             float inRate, int inReset) {
    QuadDelayPlan plan;
    Float4 seconds = Float4::loadUnaligned(inMs) * 0.001f * inFactor;
    plan.seconds = select(seconds > 1e-4f, seconds, 1e-4f);
    const Float4 period = Float4::loadUnaligned(inQuad.period);
    plan.moved =
        inReset != 0 ? Float4::fromBits(0xFFFFFFFFu) : (plan.seconds < period) | (plan.seconds > period);
    plan.anyMoved = signBits(plan.moved) != 0;
    if (!plan.anyMoved) {
        plan.delay = plan.coef = 0.0f;
        plan.read = _mm_setzero_si128();
        return plan;
    }
    Float4 d = plan.seconds * inRate;
    d = select(d >= kMinDelay, d, kMinDelay);
    d = select(Float4(kMaxDelay) >= d, d, kMaxDelay);
    d = d - 0.3f;
    const __m128i k = _mm_sub_epi32(_mm_cvttps_epi32(d), _mm_set1_epi32(1));
    plan.read = _mm_and_si128(_mm_sub_epi32(_mm_set1_epi32(int(inWrite)), k), _mm_set1_epi32(int(kMask)));
    // p lies in [0.3, 1.3): the all-pass delays low frequencies by about p samples.
    const Float4 p = d - Float4(_mm_cvtepi32_ps(k)) - 0.7f;
    plan.coef = (Float4(1.0f) - p) / (Float4(1.0f) + p);
    plan.delay = d;
    return plan;
}

// The new readers' all-pass runs over the eight samples before their read positions, per lane, as
// the delay-line kit warms a tap up: the four quads' chains side by side (a quad whose readers
// stand still is warmed too and then left unused). Sample s (0-9) of lane l of quad q is
// inSample(q, l, s), s = 0 at ten samples behind the new reader.
template <class Sample>
void warmUpQuads(const QuadDelayPlan *inPlans, Sample inSample, Float4 *outIn, Float4 *outOut) {
    auto row = [&](int q, int s) {
        return _mm_setr_ps(inSample(q, 0, s), inSample(q, 1, s), inSample(q, 2, s), inSample(q, 3, s));
    };
    Float4 in[4], out[4];
    for (int q = 0; q < 4; ++q) {
        in[q] = row(q, 1);
        out[q] = row(q, 0);
    }
    for (int s = 2; s < 10; ++s)
        for (int q = 0; q < 4; ++q) {
            const Float4 x = row(q, s);
            const Float4 y = (x - out[q]) * inPlans[q].coef + in[q];
            in[q] = x;
            out[q] = y;
        }
    for (int q = 0; q < 4; ++q) {
        outIn[q] = in[q];
        outOut[q] = out[q];
    }
}

// The warm-ups of the four quads. Where no lane's ten samples wrap round the end of its line (all
// but about one call in fifty), each lane reads from one pointer at fixed steps.
void warmUpQuads(const KRevLineQuad *inQuads, const QuadDelayPlan *inPlans, Float4 *outIn, Float4 *outOut) {
    uint32_t from[4][4];
    bool wraps = false;
    for (int q = 0; q < 4; ++q) {
        alignas(16) uint32_t read[4];
        storeIndices(inPlans[q].read, read);
        for (int l = 0; l < 4; ++l) {
            from[q][l] = (read[l] - 10) & kMask;
            wraps = wraps || from[q][l] > kMask - 9;
        }
    }
    if (wraps) {
        warmUpQuads(
            inPlans,
            [&](int q, int l, int s) { return laneSample(inQuads[q].buffer, from[q][l] + uint32_t(s), l); },
            outIn, outOut);
        return;
    }
    const float *at[4][4];
    for (int q = 0; q < 4; ++q)
        for (int l = 0; l < 4; ++l)
            at[q][l] = inQuads[q].buffer + 4 * from[q][l] + uint32_t(l);
    warmUpQuads(
        inPlans, [&](int q, int l, int s) { return at[q][l][4 * s]; }, outIn, outOut);
}

// Plan, warm-up and finish of the sixteen lines with no reset, two quads to a register, for AVX2
// processors (defined with the other AVX2 code).
void setLineDelaysWide(KRevVoiceState &ioLane, const float *inMs, const float *inFactor, float inRate,
                       KRevCall &outCall);

// The plan taken into the quad and its tap after a reset: every lane starts afresh.
void resetQuadDelays(KRevLineQuad &ioQuad, const QuadDelayPlan &inPlan, QuadTap &outTap) {
    const Float4 zero = 0.0f, one = 1.0f;
    for (float *field : {ioQuad.lastInput, ioQuad.lastOutput, ioQuad.dcLastInput, ioQuad.dcOutput})
        zero.storeUnaligned(field);
    one.storeUnaligned(ioQuad.gain);
    one.storeUnaligned(ioQuad.level);
    flush(inPlan.coef).storeUnaligned(ioQuad.allpassCoef);
    flush(inPlan.delay).storeUnaligned(ioQuad.delaySamples);
    flush(inPlan.seconds).storeUnaligned(ioQuad.period);
    storeIndices(inPlan.read, ioQuad.readIndex);
    outTap.gainTarget = one;
    outTap.lastInput = outTap.lastOutput = zero;
    outTap.allpassCoef = flush(inPlan.coef);
    storeIndices(inPlan.read, outTap.readIndex);
}

// The plan taken into the quad and its tap; inNewIn and inNewOut are the warmed-up reader states.
// Every field of the quad was flushed where it was stored (here, at a reset or at the end of the
// last call), so the reader's state passes to the tap as it is and only what moved is stored.
void finishQuadDelays(KRevLineQuad &ioQuad, const QuadDelayPlan &inPlan, Float4 inNewIn, Float4 inNewOut,
                      QuadTap &outTap) {
    const Float4 level = Float4::loadUnaligned(ioQuad.level);
    outTap.gainTarget = select(level > 1.0f, Float4(1.0f) / level, 1.0f);
    outTap.lastInput = Float4::loadUnaligned(ioQuad.lastInput);
    outTap.lastOutput = Float4::loadUnaligned(ioQuad.lastOutput);
    outTap.allpassCoef = Float4::loadUnaligned(ioQuad.allpassCoef);
    __m128i tapRead = loadIndices(ioQuad.readIndex);
    if (inPlan.anyMoved) {
        const Float4 moved = inPlan.moved;
        const __m128i movedBits = _mm_castps_si128(moved);
        outTap.lastInput = select(moved, flush(inNewIn), outTap.lastInput);
        outTap.lastOutput = select(moved, flush(inNewOut), outTap.lastOutput);
        outTap.allpassCoef = select(moved, flush(inPlan.coef), outTap.allpassCoef);
        tapRead = _mm_or_si128(_mm_and_si128(movedBits, inPlan.read), _mm_andnot_si128(movedBits, tapRead));
        select(moved, flush(inPlan.seconds), Float4::loadUnaligned(ioQuad.period))
            .storeUnaligned(ioQuad.period);
        select(moved, flush(inPlan.delay), Float4::loadUnaligned(ioQuad.delaySamples))
            .storeUnaligned(ioQuad.delaySamples);
    }
    storeIndices(tapRead, outTap.readIndex);
}

// The delay times of all sixteen lines: inMs holds the comb times then the diffuser times, inFactor
// the size factor of each quad. The quads' runs through the call start from what comes out. The
// AVX2 copy takes setLineDelaysWide where there is no reset.
void setLineDelays(KRevVoiceState &ioLane, const float *inMs, const float *inFactor, float inRate,
                   int inReset, LaneQuad *outLanes) {
    QuadDelayPlan plans[4];
    bool warm = false;
    for (int q = 0; q < 4; ++q) {
        plans[q] =
            planQuadDelays(ioLane.quads[q], ioLane.writeIndex, inMs + 4 * q, inFactor[q], inRate, inReset);
        warm = warm || plans[q].anyMoved;
    }
    Float4 newIn[4] = {0.0f, 0.0f, 0.0f, 0.0f}, newOut[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (warm && inReset == 0)
        warmUpQuads(ioLane.quads, plans, newIn, newOut);
    for (int q = 0; q < 4; ++q) {
        QuadTap tap;
        if (inReset != 0)
            resetQuadDelays(ioLane.quads[q], plans[q], tap);
        else
            finishQuadDelays(ioLane.quads[q], plans[q], newIn[q], newOut[q], tap);
        outLanes[q].begin(ioLane.quads[q], tap, ioLane.writeIndex);
    }
}

// KRevCall's notes on the runs, from the runs.
void noteRuns(KRevCall &ioCall) {
    uint32_t nearest = kMask;
    for (const LaneQuad &run : ioCall.quads)
        for (int l = 0; l < 4; ++l)
            nearest = std::min({nearest, (run.oldBack[l] - 1) & kMask, (run.newBack[l] - 1) & kMask});
    ioCall.nearest = nearest;
    ioCall.combsUnity = ioCall.quads[0].unityGain() && ioCall.quads[1].unityGain();
    ioCall.diffusersUnity = ioCall.quads[2].unityGain() && ioCall.quads[3].unityGain();
}

// AM_DelayLine::setDelayMs for the pre-delay line with its time standing still and no reset: the
// line's reader becomes the call's tap as it is. The kit's flushes find nothing to change there:
// the line was flushed as the last call stored its tap, and nothing touched it since.
void setPreDelay(AM_DelayLine &ioLine, AM_DelayTap &outTap, const float &inMs, float inRate, int inReset) {
    float seconds = inMs * 0.001f * 1.0f;
    if (!(seconds > 1e-4f))
        seconds = 1e-4f;
    if (inReset != 0 || seconds < ioLine.period || seconds > ioLine.period) {
        AM_DelayLine::setDelayMs(&ioLine, &outTap, &inMs, 1.0f, inRate, inReset);
        return;
    }
    outTap.lastInput = ioLine.lastInput;
    outTap.lastOutput = ioLine.lastOutput;
    outTap.allpassCoef = ioLine.allpassCoef;
    outTap.readIndex = ioLine.readIndex;
    outTap.fade = 0.0f;
    outTap.energy = 0.0f;
    outTap.gainTarget = ioLine.level > 1.0f ? 1.0f / ioLine.level : 1.0f;
}

// Memory guard, comb phase, silence gate and block set-up. False when the call ends here.
bool beginCall(const ReverbStereoIO &inIO, KRevVoiceState *ioLane, const KRevData &inP, int inCount,
               AM_RenderContext *inContext, KRevCall &outCall) {
    if (!ioLane->delayMemory) {
        inIO.passThrough();
        if (!ioLane->noMemoryLogged) {
            ioLane->noMemoryLogged = 1;
            AM_AudioThreadLog::post("myData->WaveTables is NULL");
        }
        return false;
    }
    const float sr = inContext->sampleRate > 0.0f ? inContext->sampleRate : 48000.0f;
    advance(ioLane->combPhase, inP.speed * 0.01f, inCount, sr);

    // Every sample of both sides counts, by magnitude: anti-phase or sparse input wakes it too.
    if (ioLane->silenceCount > inP.silenceHold) {
        if (inputSum(inIO) >= kQuiet) {
            ioLane->silenceCount = 0;
        } else {
            inIO.silence();
            return false;
        }
    }

    const int reset = ioLane->resetFlag;
    if (reset)
        ioLane->writeIndex = 0;
    // Comb line k moves with the triangle at offset k % 4; diffuser line k of the first four with the
    // one at offset k, of the last four against the one at offset 7 - k.
    const Float4 combDepth = inP.depth * 0.001f;
    const Float4 comb = Float4(2.0f) + combDepth * triangles(ioLane->combPhase);
    float ms[16];
    (Float4::loadUnaligned(kCombMs) * comb).storeUnaligned(ms);
    (Float4::loadUnaligned(kCombMs + 4) * comb).storeUnaligned(ms + 4);
    advance(ioLane->diffuserPhase, inP.diffMod * 0.01f, inCount, sr);
    const Float4 u = Float4(inP.diffSpeed * 0.001f) * triangles(ioLane->diffuserPhase);
    const Float4 diffMs(55.6f, 44.1f, 34.1f, 22.5f);
    (diffMs * (Float4(1.0f) + u)).storeUnaligned(ms + 8);
    (diffMs * (Float4(1.0f) - _mm_shuffle_ps(u, u, _MM_SHUFFLE(0, 1, 2, 3)))).storeUnaligned(ms + 12);
    const float size = inP.size * 0.01f, diffSize = inP.diffSize * 0.01f;
    const float factors[4] = {size, size, diffSize, diffSize};
    if (reset == 0 && KRevPasses::chosen() == KRevPasses::Copy::kAvx2) {
        setLineDelaysWide(*ioLane, ms, factors, sr, outCall);
    } else {
        setLineDelays(*ioLane, ms, factors, sr, reset, outCall.quads);
        noteRuns(outCall);
    }
    setPreDelay(ioLane->preDelayLine, outCall.pre, inP.preDelay, sr, reset);

    combGains(*ioLane, inP.feedback * 0.01f, outCall.gain);
    outCall.a = dampCoefficient(*ioLane, inP.damp * 0.004f, sr);
    outCall.oneMinusA = 1.0f - outCall.a;
    outCall.dc = 1.0f - 10.0f / sr;

    if (reset) {
        ioLane->resetFlag = 0;
        std::memset(ioLane->delayMemory, 0, sizeof(float) * 16 * kKRevSegment);
        std::memset(outCall.damp, 0, sizeof outCall.damp);
    } else {
        std::memcpy(outCall.damp, ioLane->dampState, sizeof outCall.damp);
    }
    outCall.dry = inP.dry * 0.01f;
    outCall.wet = inP.wet * 0.01f;
    outCall.diffFeedback = inP.diffFeedback * 0.01f;
    outCall.diffMix = inP.diffMix * 0.01f;
    outCall.invN = 1.0f / float(inIO.samples);
    return true;
}

// Zero, subnormal, infinite and NaN become +0, the frame's rule, for one value.
float flushed(float inX) {
    return flush(Float4(inX)).first();
}

// ReverbLineRun::end and then AM_DelayLine::storeTap for the pre-delay line, in one step: the line's
// reader, which storeTap replaces by the tap, is not stored first, and the tap's record is not
// written back. Every field the line keeps comes out as storeTap leaves it (flushed), to the bit.
void storePreDelay(const ReverbLineRun &inRun, const AM_DelayTap &inTap, float inScale,
                   AM_DelayLine &ioLine) {
    static_assert(offsetof(AM_DelayLine, lastInput) == 0 && offsetof(AM_DelayLine, dcOutput) == 12 &&
                  offsetof(AM_DelayLine, allpassCoef) == 16 && offsetof(AM_DelayLine, delaySamples) == 28);
    ioLine.writeIndex = inRun.writeIndex;
    ioLine.readIndex = inRun.newIndex;
    float meanSquare = inRun.energy * inScale;
    if (!(meanSquare >= 0.0f))
        meanSquare = 0.0f;
    const float level = flushed(ioLine.level);
    const float newLevel = (level + (sqrtf(meanSquare) - level) * 0.01f) * 0.999f;
    flush(Float4(inRun.newIn, inRun.newOut, inRun.dcIn, inRun.dcOut)).storeUnaligned(&ioLine.lastInput);
    flush(Float4(inTap.allpassCoef, inTap.gainTarget, newLevel, ioLine.delaySamples))
        .storeUnaligned(&ioLine.allpassCoef);
    ioLine.period = flushed(ioLine.period);
    ioLine.maxDelay = flushed(ioLine.maxDelay);
    ioLine.minDelay = flushed(ioLine.minDelay);
}

// inDampA and inDampB: the damping states the call leaves, kept flushed (as
// AM_math::flushDenormals leaves them).
void endCall(KRevVoiceState *ioLane, KRevCall &ioCall, float inLastWetL, float inLastWetR, Float4 inDampA,
             Float4 inDampB) {
    if (fabsf(inLastWetL) + fabsf(inLastWetR) >= kQuiet)
        ioLane->silenceCount = 0;
    else
        ++ioLane->silenceCount;
    Float4(AM_math::flushedDenormals4(inDampA)).storeUnaligned(ioLane->dampState);
    Float4(AM_math::flushedDenormals4(inDampB)).storeUnaligned(ioLane->dampState + 4);
}

// One side's diffuser: two nested all-pass stages over four line outputs e0..e3 (outer, inner of
// the second stage, outer, inner of the first). Gives the four line inputs in outW and the side's
// output in outY. T is a float (one sample), a Float4 (four samples of the same side) or, in the
// AVX2 copy, eight samples; taken by reference and always inlined, so no 256-bit value crosses the
// boundary of a function compiled for the baseline processor.
template <class T>
[[gnu::always_inline]] inline void diffuse(const T *inE, const T &inF, const T &inX, T *outW, T &outY) {
    const T q3 = inE[2] - inF * inE[3];
    const T y3 = inE[3] + inF * q3;
    const T u2 = inX - inF * y3;
    const T o = y3 + inF * u2;
    const T q1 = inE[0] - inF * inE[1];
    const T y1 = inE[1] + inF * q1;
    const T u0 = o - inF * y1;
    outW[0] = u0;
    outW[1] = q1;
    outW[2] = u2;
    outW[3] = q3;
    outY = y1 + inF * u0;
}

// Rows (one sample's four lanes) to columns (one lane's four samples) and back.
void transpose(Float4 *io) {
    __m128 r0 = io[0], r1 = io[1], r2 = io[2], r3 = io[3];
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    io[0] = r0;
    io[1] = r1;
    io[2] = r2;
    io[3] = r3;
}

// The comb lines' damped feedback. Reverb: each comb line feeds itself. MetalVerb: one ring,
// downwards (line k takes line k + 1, line 7 takes line 0 inverted), the pre-delayed input entering
// with alternating sign; in lanes the ring is a rotation by one across the two comb quads.
struct CombFeedback {
    Float4 gainA, gainB, a, oneMinusA;
    Float4 dampA, dampB; // the damping low-passes, what the comb lines are written

    template <bool Metal> void step(Float4 inCA, Float4 inCB, float inP) {
        const Float4 vP = inP;
        if constexpr (Metal) {
            // (c1 c2 c3 c4) and (c5 c6 c7 c0); g7 is negated, and x - P is x + (-P) to the bit.
            const Float4 sign(1.0f, -1.0f, 1.0f, -1.0f);
            const Float4 nextA =
                _mm_shuffle_ps(_mm_move_ss(inCA, inCB), _mm_move_ss(inCA, inCB), _MM_SHUFFLE(0, 3, 2, 1));
            const Float4 nextB =
                _mm_shuffle_ps(_mm_move_ss(inCB, inCA), _mm_move_ss(inCB, inCA), _MM_SHUFFLE(0, 3, 2, 1));
            const Float4 sP = sign * vP;
            dampA = (gainA * nextA + sP) * oneMinusA + dampA * a;
            dampB = (gainB * nextB + sP) * oneMinusA + dampB * a;
        } else {
            dampA = (gainA * inCA + vP) * oneMinusA + dampA * a;
            dampB = (gainB * inCB + vP) * oneMinusA + dampB * a;
        }
    }
};

// What both ways through a call share: the lines, the comb feedback and the constants.
struct NetworkRun {
    ReverbLineRun pre;
    LaneQuad &combA, &combB, &diffA, &diffB;
    uint32_t write; // the shared write position at the start of the call
    CombFeedback feedback;
    Float4 dc;
    const float *left, *right; // output weights of the comb lines
    float wetL = 0.0f, wetR = 0.0f;

    // The quads' runs are the call's, set up with its delays.
    NetworkRun(KRevVoiceState *ioLane, KRevCall &inCall, bool inMetal)
        : combA(inCall.quads[0]), combB(inCall.quads[1]), diffA(inCall.quads[2]), diffB(inCall.quads[3]) {
        pre.begin(ioLane->preDelayLine, inCall.pre);
        write = ioLane->writeIndex;
        float g[8];
        std::memcpy(g, inCall.gain, sizeof g);
        if (inMetal)
            g[7] = -g[7];
        feedback.gainA = Float4::loadUnaligned(g);
        feedback.gainB = Float4::loadUnaligned(g + 4);
        feedback.dampA = Float4::loadUnaligned(inCall.damp);
        feedback.dampB = Float4::loadUnaligned(inCall.damp + 4);
        feedback.a = inCall.a;
        feedback.oneMinusA = inCall.oneMinusA;
        dc = inCall.dc;
        left = inMetal ? kMetalLeft : kReverbLeft;
        right = inMetal ? kMetalRight.data() : kReverbRight.data();
    }
    // The write position after inSamples samples, as the sample-by-sample loop leaves it.
    uint32_t writeAfter(int inSamples) const {
        return inSamples > 0 ? ((write + uint32_t(inSamples) - 1) & kMask) + 1 : write;
    }
};

// The call one sample at a time, for readers closer to the write than the call is long.
template <bool Metal>
void runSampleBySample(const ReverbStereoIO &inIO, const KRevCall &inCall, NetworkRun &ioRun) {
    float fade = 0.0f;
    const float f = inCall.diffFeedback;
    for (int i = 0; i < inIO.samples; ++i) {
        const float inL = inIO.inL[i], inR = inIO.inR[i];
        const Float4 vFade = fade;
        const float P = ioRun.pre.read(fade);
        const uint32_t w = (ioRun.write + uint32_t(i)) & kMask;
        const Float4 cA = ioRun.combA.read(vFade, w), cB = ioRun.combB.read(vFade, w);
        const Float4 eA = ioRun.diffA.read(vFade, w), eB = ioRun.diffB.read(vFade, w);
        const float next = fade + inCall.invN;
        const Float4 vNext = next;
        ioRun.pre.write((inL + inR) * 0.1f, inCall.dc, next);
        ioRun.feedback.template step<Metal>(cA, cB, P);
        ioRun.combA.write(ioRun.feedback.dampA, ioRun.dc, vNext, w);
        ioRun.combB.write(ioRun.feedback.dampB, ioRun.dc, vNext, w);

        alignas(16) float c[8], e[8];
        cA.store(c);
        cB.store(c + 4);
        float SL = ioRun.left[0] * c[0], SR = ioRun.right[0] * c[0];
        for (int k = 1; k < 8; ++k) {
            SL += ioRun.left[k] * c[k];
            SR += ioRun.right[k] * c[k];
        }

        eA.store(e);
        eB.store(e + 4);
        float u[8];
        float DL, DR;
        diffuse(e, f, SL, u, DL);
        diffuse(e + 4, f, SR, u + 4, DR);
        ioRun.diffA.write(_mm_setr_ps(u[0], u[1], u[2], u[3]), ioRun.dc, vNext, w);
        ioRun.diffB.write(_mm_setr_ps(u[4], u[5], u[6], u[7]), ioRun.dc, vNext, w);

        ioRun.wetL = SL + (DL - SL) * inCall.diffMix;
        ioRun.wetR = SR + (DR - SR) * inCall.diffMix;
        inIO.outL[i] = inL * inCall.dry + ioRun.wetL * inCall.wet;
        inIO.outR[i] = inR * inCall.dry + ioRun.wetR * inCall.wet;
        fade = next;
    }
}

// The passes below keep their states in locals, so the compiler holds them in registers across the
// stores to the lines, and each runs two quads (and the pre-delay) side by side: their recurrences
// are independent, so one waits out the other's latency. Each is compiled twice, out of line so
// that each loop has the registers to itself (see SsePasses and AvxPasses).

// The reads of two quads over the call, for readers that stay at least the call's length behind
// the write (nothing read is written in the call). Each lane walks its own run of memory; the runs
// are placed again only where one of them wraps.
[[gnu::always_inline]] inline void readPass(LaneQuad &ioA, LaneQuad &ioB, const FadeRamp &inFade,
                                            int inSamples, uint32_t inWrite, Float4 *outA, Float4 *outB) {
    LaneQuad a = ioA, b = ioB;
    for (int i = 0; i < inSamples;) {
        const float *read[16];
        int end = inSamples;
        a.place(i, inWrite, read, end);
        b.place(i, inWrite, read + 8, end);
        for (int j = 0; i < end; ++i, j += 4) {
            const Float4 fade = Float4::load(inFade.at[i]);
            outA[i] = a.readPlaced(read, j, fade);
            outB[i] = b.readPlaced(read + 8, j, fade);
        }
    }
    ioA = a;
    ioB = b;
}

// The comb lines' damped feedback of the call from their reads and the pre-delayed input, written
// into the comb lines. The pre-delay line runs beside it, sample by sample (it may be shorter than
// the call). Plain: the comb quads and the pre-delay write at gain 1 through the call and the
// pre-delay's two readers go together (its time stands still), so the pre-delay runs one reader
// and no gain product.
template <bool Metal, bool Plain>
[[gnu::always_inline]] inline void feedbackPass(const ReverbStereoIO &inIO,
                                                const Float4 (*inComb)[kBlockSamples], const FadeRamp &inFade,
                                                uint32_t inWrite, Float4 inDc, ReverbLineRun &ioPre,
                                                CombFeedback &ioFeedback, LaneQuad &ioA, LaneQuad &ioB) {
    ReverbLineRun pre = ioPre;
    CombFeedback feedback = ioFeedback;
    LaneQuad a = ioA, b = ioB;
    const float dc = inDc.first();
    const float *inL = inIO.inL, *inR = inIO.inR;
    const int n = inIO.samples;
    for (int i = 0; i < n; ++i) {
        const Float4 next = Float4::load(inFade.at[i + 1]);
        const float P = Plain ? pre.readTogether(inFade.at[i][0]) : pre.read(inFade.at[i][0]);
        pre.write<Plain>((inL[i] + inR[i]) * 0.1f, dc, next.first());
        const uint32_t w = (inWrite + uint32_t(i)) & kMask;
        feedback.step<Metal>(inComb[0][i], inComb[1][i], P);
        a.write<Plain>(feedback.dampA, inDc, next, w);
        b.write<Plain>(feedback.dampB, inDc, next, w);
    }
    if constexpr (Plain)
        pre.joinReaders();
    ioPre = pre;
    ioFeedback = feedback;
    ioA = a;
    ioB = b;
}

// The writes of two quads over the call from rows of values.
template <bool Unity>
[[gnu::always_inline]] inline void writePass(LaneQuad &ioA, LaneQuad &ioB,
                                             const Float4 (*inValues)[kBlockSamples], const FadeRamp &inFade,
                                             int inSamples, uint32_t inWrite, Float4 inDc) {
    LaneQuad a = ioA, b = ioB;
    for (int i = 0; i < inSamples; ++i) {
        const uint32_t w = (inWrite + uint32_t(i)) & kMask;
        const Float4 next = Float4::load(inFade.at[i + 1]);
        a.write<Unity>(inValues[0][i], inDc, next, w);
        b.write<Unity>(inValues[1][i], inDc, next, w);
    }
    ioA = a;
    ioB = b;
}

// The output sums and both diffusers, four samples to a register (each lane one sample): the comb
// and diffuser reads come in as rows of lines and are turned to columns of samples; the diffusers'
// line inputs go back as rows into ioDiff.
[[gnu::always_inline]] inline void outputPass(const ReverbStereoIO &inIO, const KRevCall &inCall,
                                              NetworkRun &ioRun, const Float4 (*inComb)[kBlockSamples],
                                              Float4 (*ioDiff)[kBlockSamples]) {
    const Float4 f = inCall.diffFeedback, mix = inCall.diffMix, dry = inCall.dry, wet = inCall.wet;
    Float4 left[8], right[8];
    for (int k = 0; k < 8; ++k) {
        left[k] = ioRun.left[k];
        right[k] = ioRun.right[k];
    }
    Float4 wetL = 0.0f, wetR = 0.0f;
    for (int i = 0; i < inIO.samples; i += 4) {
        Float4 c[8], e[8], u[8];
        std::memcpy(c, &inComb[0][i], sizeof(Float4) * 4);
        std::memcpy(c + 4, &inComb[1][i], sizeof(Float4) * 4);
        std::memcpy(e, &ioDiff[0][i], sizeof(Float4) * 4);
        std::memcpy(e + 4, &ioDiff[1][i], sizeof(Float4) * 4);
        transpose(c);
        transpose(c + 4);
        transpose(e);
        transpose(e + 4);
        Float4 SL = left[0] * c[0], SR = right[0] * c[0];
        for (int k = 1; k < 8; ++k) {
            SL = SL + left[k] * c[k];
            SR = SR + right[k] * c[k];
        }
        Float4 DL, DR;
        diffuse(e, f, SL, u, DL);
        diffuse(e + 4, f, SR, u + 4, DR);
        transpose(u);
        transpose(u + 4);
        std::memcpy(&ioDiff[0][i], u, sizeof(Float4) * 4);
        std::memcpy(&ioDiff[1][i], u + 4, sizeof(Float4) * 4);
        wetL = SL + (DL - SL) * mix;
        wetR = SR + (DR - SR) * mix;
        // Both inputs are loaded before either output is stored: the pairs may share channels.
        const Float4 inL = Float4::loadUnaligned(inIO.inL + i), inR = Float4::loadUnaligned(inIO.inR + i);
        (inL * dry + wetL * wet).storeUnaligned(inIO.outL + i);
        (inR * dry + wetR * wet).storeUnaligned(inIO.outR + i);
    }
    ioRun.wetL = wetL.lane<3>();
    ioRun.wetR = wetR.lane<3>();
}

// The AVX2 copy's own pass bodies: two quads to a 256-bit register (the first quad in the low half,
// the second in the high half), so one operation serves eight lines, or eight samples where the
// output sums run four samples to a lane. Every lane takes the very operations of the four-line
// passes in the same order (no fused multiply-add: the build keeps contraction off and AVX2 does not
// bring it), so both copies give the same bits. The vector type's own operators are the lanes'
// IEEE operations.
using Wide = __m256;

[[gnu::always_inline, gnu::target("avx2")]] inline Wide joinHalves(Float4 inLow, Float4 inHigh) {
    return _mm256_set_m128(inHigh, inLow);
}
[[gnu::always_inline, gnu::target("avx2")]] inline Float4 lowHalf(Wide inX) {
    return _mm256_castps256_ps128(inX);
}
[[gnu::always_inline, gnu::target("avx2")]] inline Float4 highHalf(Wide inX) {
    return _mm256_extractf128_ps(inX, 1);
}
// One lane's value in all eight (the fade ramps hold the same value in every lane).
[[gnu::always_inline, gnu::target("avx2")]] inline Wide everyLane(const float &inValue) {
    return _mm256_broadcast_ss(&inValue);
}

// Two quads' readers and writes in eight lanes (see LaneQuad).
struct QuadPair {
    Wide oldIn, oldOut, oldCoef, newIn, newOut, newCoef, dcIn, dcOut, gain, gainStep, energy;

    [[gnu::always_inline, gnu::target("avx2")]] QuadPair(const LaneQuad &inA, const LaneQuad &inB)
        : oldIn(joinHalves(inA.oldIn, inB.oldIn)), oldOut(joinHalves(inA.oldOut, inB.oldOut)),
          oldCoef(joinHalves(inA.oldCoef, inB.oldCoef)), newIn(joinHalves(inA.newIn, inB.newIn)),
          newOut(joinHalves(inA.newOut, inB.newOut)), newCoef(joinHalves(inA.newCoef, inB.newCoef)),
          dcIn(joinHalves(inA.dcIn, inB.dcIn)), dcOut(joinHalves(inA.dcOut, inB.dcOut)),
          gain(joinHalves(inA.gain, inB.gain)), gainStep(joinHalves(inA.gainStep, inB.gainStep)),
          energy(joinHalves(inA.energy, inB.energy)) {}
    // The readers' states a read pass moves, back into the two quads.
    [[gnu::always_inline, gnu::target("avx2")]] void splitReaders(LaneQuad &outA, LaneQuad &outB) const {
        outA.oldIn = lowHalf(oldIn);
        outB.oldIn = highHalf(oldIn);
        outA.oldOut = lowHalf(oldOut);
        outB.oldOut = highHalf(oldOut);
        outA.newIn = lowHalf(newIn);
        outB.newIn = highHalf(newIn);
        outA.newOut = lowHalf(newOut);
        outB.newOut = highHalf(newOut);
    }
    // The writes' states a write pass moves, back into the two quads.
    [[gnu::always_inline, gnu::target("avx2")]] void splitWriters(LaneQuad &outA, LaneQuad &outB) const {
        outA.dcIn = lowHalf(dcIn);
        outB.dcIn = highHalf(dcIn);
        outA.dcOut = lowHalf(dcOut);
        outB.dcOut = highHalf(dcOut);
        outA.energy = lowHalf(energy);
        outB.energy = highHalf(energy);
    }
    // LaneQuad::readPair in eight lanes.
    [[gnu::always_inline, gnu::target("avx2")]] Wide readPair(Wide inOld, Wide inNew, Wide inFade) {
        const Wide y = (inOld - oldOut) * oldCoef + oldIn;
        oldIn = inOld;
        oldOut = y;
        const Wide y2 = (inNew - newOut) * newCoef + newIn;
        newIn = inNew;
        newOut = y2;
        return y + (y2 - y) * inFade;
    }
    // LaneQuad::write in eight lanes: the low half into outA's row inWrite, the high half into outB's.
    template <bool Unity>
    [[gnu::always_inline, gnu::target("avx2")]] void write(Wide inValue, Wide inDc, Wide inFade, float *outA,
                                                           float *outB, uint32_t inWrite) {
        const Wide v = inValue - dcIn + inDc * dcOut;
        dcIn = inValue;
        dcOut = v;
        Wide written = v;
        if constexpr (!Unity)
            written = v * (gain + gainStep * inFade);
        _mm_storeu_ps(outA + 4 * inWrite, lowHalf(written));
        _mm_storeu_ps(outB + 4 * inWrite, highHalf(written));
        energy = energy + v * v;
    }
};

// Two quads' lines as one index reaches them: lane l of the first quad at offset l of its buffer,
// lane l of the second at the distance between the two buffers plus l (all sixteen lines live in
// one block of memory), so eight line positions turn into eight indices from one base in a few
// vector steps, and one gather loads a sample of all eight lanes.
struct PairIndex {
    const float *base;
    __m256i lane;

    [[gnu::always_inline, gnu::target("avx2")]] PairIndex(const float *inFirst, const float *inSecond)
        : base(inFirst) {
        const int32_t second = int32_t(inSecond - inFirst);
        lane = _mm256_setr_epi32(0, 1, 2, 3, second, second + 1, second + 2, second + 3);
    }
    // Each lane's index at its line position in inAt (masked here).
    [[gnu::always_inline, gnu::target("avx2")]] __m256i indices(__m256i inAt) const {
        const __m256i at = _mm256_and_si256(inAt, _mm256_set1_epi32(int(kMask)));
        return _mm256_add_epi32(_mm256_slli_epi32(at, 2), lane);
    }
    [[gnu::always_inline, gnu::target("avx2")]] Wide gather(__m256i inAt) const {
        return _mm256_i32gather_ps(base, indices(inAt), 4);
    }
    // How many samples every lane reads from line positions inAt on before one of them wraps.
    [[gnu::always_inline, gnu::target("avx2")]] static int beforeWrap(__m256i inAt) {
        const __m256i at = _mm256_and_si256(inAt, _mm256_set1_epi32(int(kMask)));
        __m256i left = _mm256_sub_epi32(_mm256_set1_epi32(kKRevSegment), at);
        left = _mm256_min_epi32(left, _mm256_permute2x128_si256(left, left, 1));
        left = _mm256_min_epi32(left, _mm256_shuffle_epi32(left, _MM_SHUFFLE(1, 0, 3, 2)));
        left = _mm256_min_epi32(left, _mm256_shuffle_epi32(left, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm256_cvtsi256_si32(left);
    }
};

[[gnu::always_inline, gnu::target("avx2")]] inline __m256i joinIndices(const uint32_t *inLow,
                                                                       const uint32_t *inHigh) {
    return _mm256_set_m128i(loadIndices(inHigh), loadIndices(inLow));
}

// Eight lanes' indices held as plain values (not in memory, where every store of a result might
// alias them), and the lanes' samples at those indices plus inAt, loaded one by one: on some
// processors that is quicker than a gather in the loop.
struct LaneIndices {
    int32_t i0, i1, i2, i3, i4, i5, i6, i7;

    [[gnu::always_inline, gnu::target("avx2")]] explicit LaneIndices(__m256i inIndices) {
        alignas(32) int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(at), inIndices);
        i0 = at[0], i1 = at[1], i2 = at[2], i3 = at[3], i4 = at[4], i5 = at[5], i6 = at[6], i7 = at[7];
    }
    [[gnu::always_inline, gnu::target("avx2")]] Wide load(const float *inBase, int inAt) const {
        return _mm256_setr_ps(inBase[i0 + inAt], inBase[i1 + inAt], inBase[i2 + inAt], inBase[i3 + inAt],
                              inBase[i4 + inAt], inBase[i5 + inAt], inBase[i6 + inAt], inBase[i7 + inAt]);
    }
};

// readPass with both quads in one register, every reader loaded; inOldAt and inNewAt are the
// readers' line positions at the call's first sample.
[[gnu::always_inline, gnu::target("avx2")]] inline void
readEveryReader(QuadPair &ioPair, const PairIndex &inLines, __m256i inOldAt, __m256i inNewAt,
                const FadeRamp &inFade, int inSamples, Float4 *outA, Float4 *outB) {
    for (int i = 0; i < inSamples;) {
        const __m256i step = _mm256_set1_epi32(i);
        const __m256i oldAt = _mm256_add_epi32(inOldAt, step), newAt = _mm256_add_epi32(inNewAt, step);
        const LaneIndices oldIndex(inLines.indices(oldAt)), newIndex(inLines.indices(newAt));
        const int end =
            std::min(inSamples, i + std::min(PairIndex::beforeWrap(oldAt), PairIndex::beforeWrap(newAt)));
        for (int j = 0; i < end; ++i, j += 4) {
            const Wide y = ioPair.readPair(oldIndex.load(inLines.base, j), newIndex.load(inLines.base, j),
                                           everyLane(inFade.at[i][0]));
            outA[i] = lowHalf(y);
            outB[i] = highHalf(y);
        }
    }
}

// readPass with both quads in one register, for lanes whose two readers stand at most a sample
// apart (the delays move slowly, so nearly every call): only the reader ahead (at inLeadAt at the
// call's first sample) is loaded, and the one behind reads at each sample what the one ahead read
// at the sample before. The same values, half the loads.
[[gnu::always_inline, gnu::target("avx2")]] inline void
readLeaders(QuadPair &ioPair, const PairIndex &inLines, __m256i inLeadAt, Wide inOldTrails, Wide inNewTrails,
            const FadeRamp &inFade, int inSamples, Float4 *outA, Float4 *outB) {
    Wide previous = inLines.gather(_mm256_sub_epi32(inLeadAt, _mm256_set1_epi32(1)));
    for (int i = 0; i < inSamples;) {
        const __m256i at = _mm256_add_epi32(inLeadAt, _mm256_set1_epi32(i));
        const LaneIndices index(inLines.indices(at));
        const int end = std::min(inSamples, i + PairIndex::beforeWrap(at));
        for (int j = 0; i < end; ++i, j += 4) {
            const Wide x = index.load(inLines.base, j);
            const Wide xOld = _mm256_blendv_ps(x, previous, inOldTrails);
            const Wide xNew = _mm256_blendv_ps(x, previous, inNewTrails);
            previous = x;
            const Wide y = ioPair.readPair(xOld, xNew, everyLane(inFade.at[i][0]));
            outA[i] = lowHalf(y);
            outB[i] = highHalf(y);
        }
    }
}

// readPass with both quads in one register; how each lane's new reader stands to its old one (on
// it, a sample behind, a sample ahead, or further) is taken for all eight lanes at once.
[[gnu::always_inline, gnu::target("avx2")]] inline void readPassWide(LaneQuad &ioA, LaneQuad &ioB,
                                                                     const FadeRamp &inFade, int inSamples,
                                                                     uint32_t inWrite, Float4 *outA,
                                                                     Float4 *outB) {
    QuadPair pair(ioA, ioB);
    const PairIndex lines(ioA.buffer, ioB.buffer);
    const __m256i write = _mm256_set1_epi32(int(inWrite)), mask = _mm256_set1_epi32(int(kMask));
    const __m256i oldBack = joinIndices(ioA.oldBack, ioB.oldBack);
    const __m256i newBack = joinIndices(ioA.newBack, ioB.newBack);
    const __m256i step = _mm256_and_si256(_mm256_sub_epi32(newBack, oldBack), mask);
    const __m256i behind = _mm256_cmpeq_epi32(step, _mm256_set1_epi32(1));
    const __m256i ahead = _mm256_cmpeq_epi32(step, mask);
    const __m256i same = _mm256_cmpeq_epi32(step, _mm256_setzero_si256());
    if (_mm256_movemask_epi8(_mm256_or_si256(same, _mm256_or_si256(behind, ahead))) == -1)
        readLeaders(pair, lines, _mm256_sub_epi32(write, _mm256_blendv_epi8(oldBack, newBack, ahead)),
                    _mm256_castsi256_ps(ahead), _mm256_castsi256_ps(behind), inFade, inSamples, outA, outB);
    else
        readEveryReader(pair, lines, _mm256_sub_epi32(write, oldBack), _mm256_sub_epi32(write, newBack),
                        inFade, inSamples, outA, outB);
    pair.splitReaders(ioA, ioB);
}

// feedbackPass with both comb quads in one register: the ring's rotation by one across the two
// quads is one permutation of the eight lanes.
template <bool Metal, bool Plain>
[[gnu::always_inline, gnu::target("avx2")]] inline void
feedbackPassWide(const ReverbStereoIO &inIO, const Float4 (*inComb)[kBlockSamples], const FadeRamp &inFade,
                 uint32_t inWrite, Float4 inDc, ReverbLineRun &ioPre, CombFeedback &ioFeedback, LaneQuad &ioA,
                 LaneQuad &ioB) {
    ReverbLineRun pre = ioPre;
    QuadPair pair(ioA, ioB);
    const Wide gain = joinHalves(ioFeedback.gainA, ioFeedback.gainB);
    const Wide a = joinHalves(ioFeedback.a, ioFeedback.a);
    const Wide oneMinusA = joinHalves(ioFeedback.oneMinusA, ioFeedback.oneMinusA);
    const Wide dcWide = joinHalves(inDc, inDc);
    const Wide sign = _mm256_setr_ps(1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f);
    const __m256i ring = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0);
    Wide damp = joinHalves(ioFeedback.dampA, ioFeedback.dampB);
    float *bufA = ioA.buffer, *bufB = ioB.buffer;
    const float dc = inDc.first();
    const float *inL = inIO.inL, *inR = inIO.inR;
    const int n = inIO.samples;
    for (int i = 0; i < n; ++i) {
        const float next = inFade.at[i + 1][0];
        const float P = Plain ? pre.readTogether(inFade.at[i][0]) : pre.read(inFade.at[i][0]);
        pre.write<Plain>((inL[i] + inR[i]) * 0.1f, dc, next);
        const uint32_t w = (inWrite + uint32_t(i)) & kMask;
        const Wide c = joinHalves(inComb[0][i], inComb[1][i]);
        const Wide vP = _mm256_set1_ps(P);
        if constexpr (Metal)
            damp = (gain * _mm256_permutevar8x32_ps(c, ring) + sign * vP) * oneMinusA + damp * a;
        else
            damp = (gain * c + vP) * oneMinusA + damp * a;
        pair.write<Plain>(damp, dcWide, everyLane(inFade.at[i + 1][0]), bufA, bufB, w);
    }
    if constexpr (Plain)
        pre.joinReaders();
    ioPre = pre;
    ioFeedback.dampA = lowHalf(damp);
    ioFeedback.dampB = highHalf(damp);
    pair.splitWriters(ioA, ioB);
}

// transpose() in both halves at once: rows [sample s | sample s + 4] become columns [lane l of
// samples 0-3 | lane l of samples 4-7].
[[gnu::always_inline, gnu::target("avx2")]] inline void transposeHalves(Wide *io) {
    const Wide t0 = _mm256_unpacklo_ps(io[0], io[1]), t1 = _mm256_unpacklo_ps(io[2], io[3]);
    const Wide t2 = _mm256_unpackhi_ps(io[0], io[1]), t3 = _mm256_unpackhi_ps(io[2], io[3]);
    io[0] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    io[1] = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    io[2] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    io[3] = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}
// Rows i + s and i + 4 + s of a quad's values (s = 0-3), as columns over eight samples.
[[gnu::always_inline, gnu::target("avx2")]] inline void columnsOf(const Float4 *inRows, Wide *outColumns) {
    for (int s = 0; s < 4; ++s)
        outColumns[s] = joinHalves(inRows[s], inRows[s + 4]);
    transposeHalves(outColumns);
}
// outputPass eight samples to a register (each lane one sample), with the diffusers' writes of
// each eight samples as soon as their values are there (both quads in one register, sample by
// sample as writePass takes them): nothing the call reads is written in it.
template <bool Unity>
[[gnu::always_inline, gnu::target("avx2")]] inline void
outputPassWide(const ReverbStereoIO &inIO, const KRevCall &inCall, NetworkRun &ioRun,
               const Float4 (*inComb)[kBlockSamples], const Float4 (*inDiff)[kBlockSamples],
               const FadeRamp &inFade) {
    const Wide f = _mm256_set1_ps(inCall.diffFeedback), mix = _mm256_set1_ps(inCall.diffMix);
    const Wide dry = _mm256_set1_ps(inCall.dry), wet = _mm256_set1_ps(inCall.wet);
    Wide left[8], right[8];
    for (int k = 0; k < 8; ++k) {
        left[k] = _mm256_set1_ps(ioRun.left[k]);
        right[k] = _mm256_set1_ps(ioRun.right[k]);
    }
    QuadPair diffusers(ioRun.diffA, ioRun.diffB);
    const Wide dc = joinHalves(ioRun.dc, ioRun.dc);
    float *bufA = ioRun.diffA.buffer, *bufB = ioRun.diffB.buffer;
    Wide wetL = _mm256_setzero_ps(), wetR = _mm256_setzero_ps();
    for (int i = 0; i < inIO.samples; i += 8) {
        Wide c[8], e[8], u[8];
        columnsOf(&inComb[0][i], c);
        columnsOf(&inComb[1][i], c + 4);
        columnsOf(&inDiff[0][i], e);
        columnsOf(&inDiff[1][i], e + 4);
        Wide SL = left[0] * c[0], SR = right[0] * c[0];
        for (int k = 1; k < 8; ++k) {
            SL = SL + left[k] * c[k];
            SR = SR + right[k] * c[k];
        }
        Wide DL, DR;
        diffuse(e, f, SL, u, DL);
        diffuse(e + 4, f, SR, u + 4, DR);
        // Back to rows: u[s] holds the first quad's samples s and 4 + s, u[4 + s] the second's.
        transposeHalves(u);
        transposeHalves(u + 4);
        for (int half = 0; half < 2; ++half)
            for (int s = 0; s < 4; ++s) {
                const int at = i + 4 * half + s;
                const Wide row = half == 0 ? _mm256_permute2f128_ps(u[s], u[4 + s], 0x20)
                                           : _mm256_permute2f128_ps(u[s], u[4 + s], 0x31);
                diffusers.write<Unity>(row, dc, everyLane(inFade.at[at + 1][0]), bufA, bufB,
                                       (ioRun.write + uint32_t(at)) & kMask);
            }
        wetL = SL + (DL - SL) * mix;
        wetR = SR + (DR - SR) * mix;
        // Both inputs are loaded before either output is stored: the pairs may share channels.
        const Wide inL = _mm256_loadu_ps(inIO.inL + i), inR = _mm256_loadu_ps(inIO.inR + i);
        _mm256_storeu_ps(inIO.outL + i, inL * dry + wetL * wet);
        _mm256_storeu_ps(inIO.outR + i, inR * dry + wetR * wet);
    }
    diffusers.splitWriters(ioRun.diffA, ioRun.diffB);
    ioRun.wetL = _mm_cvtss_f32(_mm_shuffle_ps(highHalf(wetL), highHalf(wetL), 3));
    ioRun.wetR = _mm_cvtss_f32(_mm_shuffle_ps(highHalf(wetR), highHalf(wetR), 3));
}

// flush() in eight lanes.
[[gnu::always_inline, gnu::target("avx2")]] inline Wide flushWide(Wide inX) {
    const __m256i exponentMask = _mm256_set1_epi32(0x7F800000);
    const __m256i exponent = _mm256_and_si256(_mm256_castps_si256(inX), exponentMask);
    const __m256i bad = _mm256_or_si256(_mm256_cmpeq_epi32(exponent, _mm256_setzero_si256()),
                                        _mm256_cmpeq_epi32(exponent, exponentMask));
    return _mm256_andnot_ps(_mm256_castsi256_ps(bad), inX);
}
[[gnu::always_inline, gnu::target("avx2")]] inline void storeHalves(Wide inX, float *outLow, float *outHigh) {
    lowHalf(inX).storeUnaligned(outLow);
    highHalf(inX).storeUnaligned(outHigh);
}

// LaneQuad::end for two quads in eight lanes, the first quad low: each lane the same operations.
[[gnu::always_inline, gnu::target("avx2")]] inline void endPairWide(const LaneQuad &inA, const LaneQuad &inB,
                                                                    float inScale, uint32_t inWrite,
                                                                    KRevLineQuad &ioA, KRevLineQuad &ioB) {
    const __m128i write = _mm_set1_epi32(int(inWrite)), mask = _mm_set1_epi32(int(kMask));
    storeIndices(_mm_and_si128(_mm_sub_epi32(write, loadIndices(inA.newBack)), mask), ioA.readIndex);
    storeIndices(_mm_and_si128(_mm_sub_epi32(write, loadIndices(inB.newBack)), mask), ioB.readIndex);
    storeHalves(flushWide(joinHalves(inA.newIn, inB.newIn)), ioA.lastInput, ioB.lastInput);
    storeHalves(flushWide(joinHalves(inA.newOut, inB.newOut)), ioA.lastOutput, ioB.lastOutput);
    inA.newCoef.storeUnaligned(ioA.allpassCoef); // flushed where the tap was set
    inB.newCoef.storeUnaligned(ioB.allpassCoef);
    storeHalves(flushWide(joinHalves(inA.gainTarget, inB.gainTarget)), ioA.gain, ioB.gain);
    storeHalves(flushWide(joinHalves(inA.dcIn, inB.dcIn)), ioA.dcLastInput, ioB.dcLastInput);
    storeHalves(flushWide(joinHalves(inA.dcOut, inB.dcOut)), ioA.dcOutput, ioB.dcOutput);
    Wide meanSquare = joinHalves(inA.energy, inB.energy) * _mm256_set1_ps(inScale);
    meanSquare = _mm256_and_ps(_mm256_cmp_ps(meanSquare, _mm256_setzero_ps(), _CMP_GE_OQ), meanSquare);
    const Wide rms = _mm256_sqrt_ps(meanSquare);
    const Wide level = joinHalves(Float4::loadUnaligned(ioA.level), Float4::loadUnaligned(ioB.level));
    storeHalves(flushWide((level + (rms - level) * _mm256_set1_ps(0.01f)) * _mm256_set1_ps(0.999f)),
                ioA.level, ioB.level);
}

// Four floats from inLow and four from inHigh in one register.
[[gnu::always_inline, gnu::target("avx2")]] inline Wide pair(const float *inLow, const float *inHigh) {
    return joinHalves(Float4::loadUnaligned(inLow), Float4::loadUnaligned(inHigh));
}

// The new readers' warm-ups of two quads (read positions inRead, all-pass inCoef), each of the ten
// rows one gather. Where no lane's ten samples wrap round the end of its line (nearly always), the
// rows share one index vector and step the gather's base.
[[gnu::always_inline, gnu::target("avx2")]] inline void warmUpPair(const PairIndex &inLines, __m256i inRead,
                                                                   Wide inCoef, Wide &outIn, Wide &outOut) {
    const __m256i mask = _mm256_set1_epi32(int(kMask));
    const __m256i from = _mm256_and_si256(_mm256_sub_epi32(inRead, _mm256_set1_epi32(10)), mask);
    Wide in, out;
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(from, _mm256_set1_epi32(int(kMask) - 9))) == 0) {
        const __m256i index = inLines.indices(from);
        in = _mm256_i32gather_ps(inLines.base + 4, index, 4);
        out = _mm256_i32gather_ps(inLines.base, index, 4);
        for (int s = 2; s < 10; ++s) {
            const Wide x = _mm256_i32gather_ps(inLines.base + 4 * s, index, 4);
            const Wide y = (x - out) * inCoef + in;
            in = x;
            out = y;
        }
    } else {
        const __m256i oneStep = _mm256_set1_epi32(1);
        __m256i at = _mm256_add_epi32(from, oneStep);
        in = inLines.gather(at);
        out = inLines.gather(from);
        for (int s = 2; s < 10; ++s) {
            at = _mm256_add_epi32(at, oneStep);
            const Wide x = inLines.gather(at);
            const Wide y = (x - out) * inCoef + in;
            in = x;
            out = y;
        }
    }
    outIn = in;
    outOut = out;
}

// setLineDelays with no reset, two quads to a register: planQuadDelays, the warm-up (each of its
// ten rows one gather) and finishQuadDelays, lane by lane the same operations.
[[gnu::noinline, gnu::target("avx2")]] void setLineDelaysWide(KRevVoiceState &ioLane, const float *inMs,
                                                              const float *inFactor, float inRate,
                                                              KRevCall &outCall) {
    LaneQuad *outLanes = outCall.quads;
    __m256i nearest = _mm256_set1_epi32(int(kMask));
    bool unity[2];
    const __m256i write = _mm256_set1_epi32(int(ioLane.writeIndex)), mask = _mm256_set1_epi32(int(kMask));
    const __m256i oneStep = _mm256_set1_epi32(1);
    const Wide one = _mm256_set1_ps(1.0f);
    for (int q = 0; q < 4; q += 2) {
        KRevLineQuad &a = ioLane.quads[q], &b = ioLane.quads[q + 1];
        const Wide level = pair(a.level, b.level);
        const Wide gainTarget =
            _mm256_blendv_ps(one, _mm256_div_ps(one, level), _mm256_cmp_ps(level, one, _CMP_GT_OQ));
        const Wide oldIn = pair(a.lastInput, b.lastInput), oldOut = pair(a.lastOutput, b.lastOutput);
        const Wide oldCoef = pair(a.allpassCoef, b.allpassCoef);
        const __m256i oldRead = joinIndices(a.readIndex, b.readIndex);
        Wide lastIn = oldIn, lastOut = oldOut, coef = oldCoef;
        __m256i read = oldRead;
        const Wide factor = joinHalves(Float4(inFactor[q]), Float4(inFactor[q + 1]));
        Wide seconds = pair(inMs + 4 * q, inMs + 4 * q + 4) * _mm256_set1_ps(0.001f) * factor;
        const Wide shortest = _mm256_set1_ps(1e-4f);
        seconds = _mm256_blendv_ps(shortest, seconds, _mm256_cmp_ps(seconds, shortest, _CMP_GT_OQ));
        const Wide period = pair(a.period, b.period);
        const Wide moved = _mm256_or_ps(_mm256_cmp_ps(seconds, period, _CMP_LT_OQ),
                                        _mm256_cmp_ps(seconds, period, _CMP_GT_OQ));
        if (_mm256_movemask_ps(moved) != 0) {
            Wide d = seconds * _mm256_set1_ps(inRate);
            const Wide least = _mm256_set1_ps(kMinDelay), most = _mm256_set1_ps(kMaxDelay);
            d = _mm256_blendv_ps(least, d, _mm256_cmp_ps(d, least, _CMP_GE_OQ));
            d = _mm256_blendv_ps(most, d, _mm256_cmp_ps(most, d, _CMP_GE_OQ));
            d = d - _mm256_set1_ps(0.3f);
            const __m256i k = _mm256_sub_epi32(_mm256_cvttps_epi32(d), oneStep);
            const __m256i newRead = _mm256_and_si256(_mm256_sub_epi32(write, k), mask);
            const Wide p = d - _mm256_cvtepi32_ps(k) - _mm256_set1_ps(0.7f);
            const Wide newCoef = (one - p) / (one + p);
            Wide in, out;
            warmUpPair(PairIndex(a.buffer, b.buffer), newRead, newCoef, in, out);
            lastIn = _mm256_blendv_ps(lastIn, flushWide(in), moved);
            lastOut = _mm256_blendv_ps(lastOut, flushWide(out), moved);
            coef = _mm256_blendv_ps(coef, flushWide(newCoef), moved);
            read = _mm256_castps_si256(
                _mm256_blendv_ps(_mm256_castsi256_ps(read), _mm256_castsi256_ps(newRead), moved));
            storeHalves(_mm256_blendv_ps(period, flushWide(seconds), moved), a.period, b.period);
            storeHalves(_mm256_blendv_ps(pair(a.delaySamples, b.delaySamples), flushWide(d), moved),
                        a.delaySamples, b.delaySamples);
        }
        // LaneQuad::begin of both quads from the registers: the line's reader, then the tap.
        LaneQuad &runA = outLanes[q], &runB = outLanes[q + 1];
        runA.buffer = a.buffer;
        runB.buffer = b.buffer;
        const __m256i oldBack = _mm256_sub_epi32(write, oldRead), newBack = _mm256_sub_epi32(write, read);
        storeIndices(_mm256_castsi256_si128(oldBack), runA.oldBack);
        storeIndices(_mm256_extracti128_si256(oldBack, 1), runB.oldBack);
        storeIndices(_mm256_castsi256_si128(newBack), runA.newBack);
        storeIndices(_mm256_extracti128_si256(newBack, 1), runB.newBack);
        const Wide gain = pair(a.gain, b.gain);
        const Wide fields[] = {oldIn,
                               oldOut,
                               oldCoef,
                               lastIn,
                               lastOut,
                               coef,
                               pair(a.dcLastInput, b.dcLastInput),
                               pair(a.dcOutput, b.dcOutput),
                               gain,
                               gainTarget - gain,
                               _mm256_setzero_ps(),
                               gainTarget};
        Float4 LaneQuad::*const members[] = {&LaneQuad::oldIn,    &LaneQuad::oldOut, &LaneQuad::oldCoef,
                                             &LaneQuad::newIn,    &LaneQuad::newOut, &LaneQuad::newCoef,
                                             &LaneQuad::dcIn,     &LaneQuad::dcOut,  &LaneQuad::gain,
                                             &LaneQuad::gainStep, &LaneQuad::energy, &LaneQuad::gainTarget};
        for (size_t f = 0; f < std::size(fields); ++f) {
            runA.*members[f] = lowHalf(fields[f]);
            runB.*members[f] = highHalf(fields[f]);
        }
        // noteRuns for the two quads.
        nearest = _mm256_min_epu32(nearest, _mm256_and_si256(_mm256_sub_epi32(oldBack, oneStep), mask));
        nearest = _mm256_min_epu32(nearest, _mm256_and_si256(_mm256_sub_epi32(newBack, oneStep), mask));
        unity[q / 2] = _mm256_movemask_ps(_mm256_and_ps(
                           _mm256_cmp_ps(gain, one, _CMP_EQ_OQ),
                           _mm256_cmp_ps(gainTarget - gain, _mm256_setzero_ps(), _CMP_EQ_OQ))) == 0xFF;
    }
    nearest = _mm256_min_epu32(nearest, _mm256_permute2x128_si256(nearest, nearest, 1));
    nearest = _mm256_min_epu32(nearest, _mm256_shuffle_epi32(nearest, _MM_SHUFFLE(1, 0, 3, 2)));
    nearest = _mm256_min_epu32(nearest, _mm256_shuffle_epi32(nearest, _MM_SHUFFLE(2, 3, 0, 1)));
    outCall.nearest = uint32_t(_mm256_cvtsi256_si32(nearest));
    outCall.combsUnity = unity[0];
    outCall.diffusersUnity = unity[1];
}

// The passes compiled for the baseline processor, and the wide passes above where AVX2 is there to
// run them (two quads, or eight samples, to a register; no fused multiply-add, which AVX2 does not
// bring and the build keeps off), so both give the same bits. Chosen once at set-up (KRevPasses).
struct SsePasses {
    // The comb quads' reads, then the diffuser quads'.
    [[gnu::noinline]] static void read(NetworkRun &ioRun, const FadeRamp &inFade, int inSamples,
                                       Float4 (*outComb)[kBlockSamples], Float4 (*outDiff)[kBlockSamples]) {
        readPass(ioRun.combA, ioRun.combB, inFade, inSamples, ioRun.write, outComb[0], outComb[1]);
        readPass(ioRun.diffA, ioRun.diffB, inFade, inSamples, ioRun.write, outDiff[0], outDiff[1]);
    }
    template <bool Metal, bool Plain>
    [[gnu::noinline]] static void feedback(const ReverbStereoIO &inIO, const Float4 (*inComb)[kBlockSamples],
                                           const FadeRamp &inFade, uint32_t inWrite, Float4 inDc,
                                           ReverbLineRun &ioPre, CombFeedback &ioFeedback, LaneQuad &ioA,
                                           LaneQuad &ioB) {
        feedbackPass<Metal, Plain>(inIO, inComb, inFade, inWrite, inDc, ioPre, ioFeedback, ioA, ioB);
    }
    [[gnu::noinline]] static void output(const ReverbStereoIO &inIO, const KRevCall &inCall,
                                         NetworkRun &ioRun, const Float4 (*inComb)[kBlockSamples],
                                         Float4 (*ioDiff)[kBlockSamples]) {
        outputPass(inIO, inCall, ioRun, inComb, ioDiff);
    }
    template <bool Unity>
    [[gnu::noinline]] static void write(LaneQuad &ioA, LaneQuad &ioB, const Float4 (*inValues)[kBlockSamples],
                                        const FadeRamp &inFade, int inSamples, uint32_t inWrite,
                                        Float4 inDc) {
        writePass<Unity>(ioA, ioB, inValues, inFade, inSamples, inWrite, inDc);
    }
    // The output sums and diffusers, then the diffusers' writes.
    template <bool Unity>
    static void outputAndWrite(const ReverbStereoIO &inIO, const KRevCall &inCall, NetworkRun &ioRun,
                               const Float4 (*inComb)[kBlockSamples], Float4 (*ioDiff)[kBlockSamples],
                               const FadeRamp &inFade) {
        output(inIO, inCall, ioRun, inComb, ioDiff);
        write<Unity>(ioRun.diffA, ioRun.diffB, ioDiff, inFade, inIO.samples, ioRun.write, ioRun.dc);
    }
};
struct AvxPasses {
    // The four quads' ends, two a step.
    [[gnu::noinline, gnu::target("avx2")]] static void end(const NetworkRun &inRun, float inScale,
                                                           uint32_t inWrite, KRevLineQuad *ioQuads) {
        endPairWide(inRun.combA, inRun.combB, inScale, inWrite, ioQuads[0], ioQuads[1]);
        endPairWide(inRun.diffA, inRun.diffB, inScale, inWrite, ioQuads[2], ioQuads[3]);
    }
    // The comb quads' reads, then the diffuser quads'.
    [[gnu::noinline, gnu::target("avx2")]] static void read(NetworkRun &ioRun, const FadeRamp &inFade,
                                                            int inSamples, Float4 (*outComb)[kBlockSamples],
                                                            Float4 (*outDiff)[kBlockSamples]) {
        readPassWide(ioRun.combA, ioRun.combB, inFade, inSamples, ioRun.write, outComb[0], outComb[1]);
        readPassWide(ioRun.diffA, ioRun.diffB, inFade, inSamples, ioRun.write, outDiff[0], outDiff[1]);
    }
    template <bool Metal, bool Plain>
    [[gnu::noinline, gnu::target("avx2")]] static void
    feedback(const ReverbStereoIO &inIO, const Float4 (*inComb)[kBlockSamples], const FadeRamp &inFade,
             uint32_t inWrite, Float4 inDc, ReverbLineRun &ioPre, CombFeedback &ioFeedback, LaneQuad &ioA,
             LaneQuad &ioB) {
        feedbackPassWide<Metal, Plain>(inIO, inComb, inFade, inWrite, inDc, ioPre, ioFeedback, ioA, ioB);
    }
    template <bool Unity>
    [[gnu::noinline, gnu::target("avx2")]] static void
    outputAndWrite(const ReverbStereoIO &inIO, const KRevCall &inCall, NetworkRun &ioRun,
                   const Float4 (*inComb)[kBlockSamples], Float4 (*ioDiff)[kBlockSamples],
                   const FadeRamp &inFade) {
        outputPassWide<Unity>(inIO, inCall, ioRun, inComb, ioDiff, inFade);
    }
};

// The call in passes, for readers at least a call behind the write: what the call reads was
// written before it, so every read comes first, then the comb feedback sample by sample, then the
// output sums and the diffusers four samples to a register, then the diffusers' writes. Each lane
// and each sample takes the very operations of the sample-by-sample loop, so the bits are the same.
template <class Passes, bool Metal>
void runInPasses(const ReverbStereoIO &inIO, const KRevCall &inCall, const FadeRamp &inFade,
                 NetworkRun &ioRun) {
    const int n = inIO.samples;
    Float4 comb[2][kBlockSamples], diff[2][kBlockSamples];
    Passes::read(ioRun, inFade, n, comb, diff);
    if (inCall.combsUnity && ioRun.pre.unityGain() && ioRun.pre.readersTogether())
        Passes::template feedback<Metal, true>(inIO, comb, inFade, ioRun.write, ioRun.dc, ioRun.pre,
                                               ioRun.feedback, ioRun.combA, ioRun.combB);
    else
        Passes::template feedback<Metal, false>(inIO, comb, inFade, ioRun.write, ioRun.dc, ioRun.pre,
                                                ioRun.feedback, ioRun.combA, ioRun.combB);
    if (inCall.diffusersUnity)
        Passes::template outputAndWrite<true>(inIO, inCall, ioRun, comb, diff, inFade);
    else
        Passes::template outputAndWrite<false>(inIO, inCall, ioRun, comb, diff, inFade);
}

// One call of either network.
template <bool Metal> void runNetwork(const ReverbStereoIO &inIO, KRevVoiceState *ioLane, KRevCall &ioCall) {
    NetworkRun run(ioLane, ioCall, Metal);
    const uint32_t n = uint32_t(inIO.samples);
    const FadeRamp *ramp = fadeRamp(inIO.samples);
    const bool ahead = ramp && ioCall.nearest >= n - 1;
    if (ahead && KRevPasses::chosen() == KRevPasses::Copy::kAvx2)
        runInPasses<AvxPasses, Metal>(inIO, ioCall, *ramp, run);
    else if (ahead)
        runInPasses<SsePasses, Metal>(inIO, ioCall, *ramp, run);
    else
        runSampleBySample<Metal>(inIO, ioCall, run);

    const uint32_t write = run.writeAfter(inIO.samples);
    storePreDelay(run.pre, ioCall.pre, ioCall.invN, ioLane->preDelayLine);
    if (KRevPasses::chosen() == KRevPasses::Copy::kAvx2) {
        AvxPasses::end(run, ioCall.invN, write, ioLane->quads);
    } else {
        run.combA.end(ioLane->quads[0], ioCall.invN, write);
        run.combB.end(ioLane->quads[1], ioCall.invN, write);
        run.diffA.end(ioLane->quads[2], ioCall.invN, write);
        run.diffB.end(ioLane->quads[3], ioCall.invN, write);
    }
    ioLane->writeIndex = write;
    endCall(ioLane, ioCall, run.wetL, run.wetR, run.feedback.dampA, run.feedback.dampB);
}

} // namespace

namespace {
LaneCopyChoice gPassesChoice("Grid reverb: the sample passes run the AVX2 copy",
                             "Grid reverb: the sample passes run the SSE2 copy");
} // namespace

void KRevPasses::chooseOnce() { gPassesChoice.chooseOnce(); }

void KRevPasses::use(Copy inCopy) { gPassesChoice.use(inCopy); }

KRevPasses::Copy KRevPasses::chosen() { return gPassesChoice.chosen(); }

void AM_KRev::processReverb(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                            AM_RenderContext *inContext) {
    const ReverbStereoIO io(inStart, inCount, inEntry, inContext);
    auto *lane = static_cast<KRevVoiceState *>(inEntry->voiceState);
    const auto &p = *static_cast<const KRevData *>(inEntry->data);
    KRevCall call;
    if (beginCall(io, lane, p, *inCount, inContext, call))
        runNetwork<false>(io, lane, call);
}

void AM_KRev::processMetalVerb(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext) {
    const ReverbStereoIO io(inStart, inCount, inEntry, inContext);
    auto *lane = static_cast<KRevVoiceState *>(inEntry->voiceState);
    const auto &p = *static_cast<const KRevData *>(inEntry->data);
    KRevCall call;
    if (beginCall(io, lane, p, *inCount, inContext, call))
        runNetwork<true>(io, lane, call);
}
