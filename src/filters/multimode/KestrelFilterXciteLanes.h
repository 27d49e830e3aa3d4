#pragma once
// LP Xcite's voice-lane sample loop, apart from its set-up so that it can be compiled twice: for
// SSE2 (two voices a register) and for AVX2 (four voices a register, a second copy chosen once at
// load where the processor has it). Every table holds voice k in lane k; each lane does the
// one-voice form's double operations in its order (no fused multiply-add: the build keeps
// -ffp-contract=off), so both copies give each voice the one-voice form's output to the bit.
//
// The loop designs the sections' coefficients for the call (unless every voice's kept ones still
// hold), then runs two passes over the samples, each with both channels side by side and its
// states in registers: the first low-pass section (and the exciter's coefficient ramp), then the
// exciter and the second section. Where every voice's right channel is its left to the bit (a
// voice fed the same signal on both), only the left one runs, both passes in one. Only the order
// in which the independent recursions are stepped changes, never a lane's arithmetic.
//
// Everything here is a template over the vector type: Double2 in the baseline unit, Double4 (of an
// anonymous namespace) in the AVX2 one, so the two copies share no compiled function.

#include <cstddef>
#include <cstdint>

#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "foundation/AM_Simd.h"

class KernelWidths;

namespace XciteLanes {

// A section's written-out coefficients: m11, m12, m21, m22, n1, n2, d, c1, c2.
constexpr int kCoefficients = 9;
// A channel's carried states: the first section's two, the second's two, then low1, band1, low2,
// band2 of the exciter.
constexpr int kStates = 8;

struct Block {
    // The angle's target at each control value, the smoothed angle before the call (after it, once
    // run) and the first section's damping.
    alignas(32) double omegaTarget[kControlValuesPerBlock][kLaneVoices];
    alignas(32) double omegaSmoothed[kLaneVoices];
    alignas(32) double damping[kLaneVoices];
    // The sections' coefficients at each control value, written by the loop.
    alignas(32) double section1[kControlValuesPerBlock][kCoefficients][kLaneVoices];
    alignas(32) double section2[kControlValuesPerBlock][kCoefficients][kLaneVoices];
    // The exciter's coefficient per channel: its value before the call and its step per sample,
    // then written out for every sample by the first pass.
    alignas(32) double freqStart[2][kLaneVoices];
    alignas(32) double freqStep[2][kLaneVoices];
    alignas(32) double freq[2][kBlockSamples][kLaneVoices];
    alignas(32) double state[2][kStates][kLaneVoices];
    alignas(32) double gHalf[kLaneVoices];
    alignas(32) double gPlus[kLaneVoices];
    alignas(32) double y1[2][kBlockSamples][kLaneVoices]; // the first section's output
    alignas(32) float io[2][kBlockSamples][kLaneVoices];  // the input, then the output
    int controls;
    int voices; // the lanes past them hold numbers of voice 0, zero state and zero input
    // Row 0 of both sections' tables holds every control value's coefficients (each voice's kept
    // ones): the loop designs nothing and leaves the smoothed angles as they are.
    bool keptCoefficients;
    // Every lane's damping is the plain low-pass's (no resonance), so its second section is its
    // first to the bit: only section1 is designed and read, for both.
    bool sameSections;
    // 1: every voice's right channel is its left to the bit (input, states, exciter coefficient),
    // so only the left one runs and the caller takes its numbers for both.
    int channels;
    // For runAvx2OnCarried: each lane's carried {left, right} pairs in the voice's own record (the
    // eight states in their order, then the exciter's coefficient; lanes past the group point at
    // a zeroed spare). The exciter's target for each lane, for both ways.
    double *carried[kLaneVoices];
    alignas(32) double freqTarget[kLaneVoices];
    // For runAvx2OnCarried, where not null (kept coefficients, one section table): each lane's
    // kept set (the coefficients in the order of a table's rows), read instead of section1.
    const double *keptSets[kLaneVoices];
};

// The carried pairs a voice's record holds: the kStates states, then the exciter's coefficient.
constexpr int kCarriedPairs = kStates + 1;

// The sample loop's two copies. Avx2 only where gWidths allows it.
void runSse2(Block &ioBlock);
void runAvx2(Block &ioBlock);
// The one-channel AVX2 loop straight on the voices' records: it takes the states and exciter
// coefficients from Block::carried (setting the ramp towards freqTarget), runs and writes them
// back as {left, left}, instead of the caller moving them through the block. A one-chunk call
// spends more on that move than on its samples. False, having written nothing there, when some
// lane's right channel is not its left to the bit or some lane's state test does not sum to a
// finite number; io must then go the two-channel way. The input (io[0]) must already be gathered
// and the same on both channels.
bool runAvx2OnCarried(Block &ioBlock);

// A still group's call (every voice computing on kept coefficients of one section table, its
// set-up as it was): each lane's left input and output channel (the right ones kBlockSamples
// further on; lanes past the group read zeros and write to a spare), its record's carried pairs
// and kept set, its drive setting and exciter target.
struct StillCall {
    const float *in[kLaneVoices];
    float *out[kLaneVoices];
    double *carried[kLaneVoices];
    const double *keptSets[kLaneVoices];
    alignas(16) float drives[kLaneVoices];
    alignas(16) float targets[kLaneVoices];
    int chunks;
    int voices;
};
// A full still group's lanes kept between its calls, in its first voice's record: while it holds,
// its four voices' carried states live here alone (their own fields are stale until given back),
// with what the group's still pass reads of their set-ups in lanes.
struct alignas(16) GroupRecord {
    double carried[kCarriedPairs][kLaneVoices]; // each voice's left values (its right ones the same)
    double kept[kCoefficients][kLaneVoices];    // the kept coefficient rows
    double gHalf[kLaneVoices], gPlus[kLaneVoices], freqTarget[kLaneVoices];
    void *voices[kLaneVoices]; // the voices' records, in lane order
    int32_t holds;
};

// The AVX2 one-channel pass of a still group from its voices' buffers and records: gathers the
// input and runs where every voice's right channel is its left to the bit (input and carried
// pairs), its input passes the frame's silence test (|left| + |right| summed over samples 0, 15,
// ..., 15 * chunks, at least FilterFrame::kSilence) and its state test sums to a finite number;
// then writes the states back (into inParkIn's lanes instead, where given: a full group) and the
// output to both channels. False, having written nothing, otherwise.
bool runAvx2Still(const StillCall &inCall, GroupRecord *inParkIn = nullptr);
// The same pass for a full group whose states and set-up lanes ioRecord holds: the input gathered
// and tested as above, the state test on the record's lanes, which the pass moves on.
bool runAvx2Kept(const StillCall &inCall, GroupRecord &ioRecord);

// The one-voice form's call on kept coefficients (both channels): its channels, its record's
// kCarriedPairs carried {left, right} pairs, both sections' kept sets (in the order of a table's
// rows) and the exciter's drive terms and target.
struct OneVoiceCall {
    const float *inLeft, *inRight;
    float *outLeft, *outRight;
    double *carried;
    const double *section1, *section2;
    double gHalf, gPlus, target;
    int samples;
};
// Its AVX2 loop: an earlier sample's second section and exciter stage beside a later sample's
// first ones in a register, each lane doing the one-voice form's operations in its order. For
// calls of kOneVoiceSamples to kBlockSamples samples.
void runOneVoiceAvx2(const OneVoiceCall &inCall);
constexpr int kOneVoiceSamples = 8;

// Where a voice record's fields for kept group records lie in its algorithm area: the lane form's
// bookkeeping, which a one-voice run never writes. For tests, which compare the rest.
struct ParkedBytes {
    size_t offset, size;
};
ParkedBytes parkedBytes();

// The copy the voice-lane form runs: AVX2 where the process's width allows it.
extern KernelWidths gWidths;
// Whether a still group has run its AVX2 pass since the last clear. For tests: a group check
// that turned too strict would cost only speed, the frame's steps writing the same.
bool stillPassRan();
void clearStillPassRan();

// Each lane's magnitude, for a vector type in AM_simd or in an anonymous namespace inside it.
template <class V> V magnitude(V inValue) {
    using AM_simd::abs;
    return abs(inValue);
}

// A vector type of doubles (Double2, Double4) as the sample loop reads it.
template <class Vector> struct LaneOps {
    using V = Vector;
    static constexpr int kWidth = int(sizeof(V) / sizeof(double));
    static V load(const double *inData) { return V::load(inData); }
    static void store(double *outData, V inValue) { inValue.store(outData); }
    static V loadFloats(const float *inData) { return V::loadFloats(inData); }
    static void storeFloats(float *outData, V inValue) { inValue.storeFloats(outData); }
    static V abs(V inValue) { return magnitude(inValue); }
};

// The sample loop over the lanes from inLane on, Ops::kWidth of them (Ops a LaneOps).
template <class Ops> struct Kernel {
    using V = typename Ops::V;
    static constexpr int kChannels = 2; // the passes run both of the block's channels

    // One step of a section: y = d x + c1 s1 + c2 s2, s1' = n1 x + m12 s2 + m11 s1,
    // s2' = n2 x + m21 s1 + m22 s2.
    struct Section {
        V m11, m12, m21, m22, n1, n2, d, c1, c2;
        static Section at(const double (&inTable)[kCoefficients][kLaneVoices], int inLane) {
            return {Ops::load(inTable[0] + inLane), Ops::load(inTable[1] + inLane),
                    Ops::load(inTable[2] + inLane), Ops::load(inTable[3] + inLane),
                    Ops::load(inTable[4] + inLane), Ops::load(inTable[5] + inLane),
                    Ops::load(inTable[6] + inLane), Ops::load(inTable[7] + inLane),
                    Ops::load(inTable[8] + inLane)};
        }
        V step(V &ioS1, V &ioS2, V x) const {
            const V s1 = ioS1, s2 = ioS2;
            const V y = d * x + c1 * s1 + c2 * s2;
            ioS1 = n1 * x + m12 * s2 + m11 * s1;
            ioS2 = n2 * x + m21 * s1 + m22 * s2;
            return y;
        }
    };

    // The coefficients at the smoothed angles (the smoothing and design of the one-voice form):
    // g = tan(w / 2) = sin w / (1 + cos w), then per section a1 = 1 / (1 + g (g + k)), a2 = g a1,
    // a3 = g a2, and the low-pass output v2.
    static void writeSection(double (&outTable)[kCoefficients][kLaneVoices], int inLane, V g, V k) {
        const V one(1.0), two(2.0), zero(0.0);
        const V a1 = one / (one + g * (g + k));
        const V a2 = g * a1, a3 = g * a2;
        Ops::store(outTable[0] + inLane, two * a1 - one);
        Ops::store(outTable[1] + inLane, zero - two * a2);
        Ops::store(outTable[2] + inLane, two * a2);
        Ops::store(outTable[3] + inLane, one - two * a3);
        Ops::store(outTable[4] + inLane, two * a2);
        Ops::store(outTable[5] + inLane, two * a3);
        Ops::store(outTable[6] + inLane, a3);
        Ops::store(outTable[7] + inLane, a2);
        Ops::store(outTable[8] + inLane, one - a3);
    }
    static void design(Block &io, int inLane) {
        const V damping = Ops::load(io.damping + inLane), rate(0.05), one(1.0), plain(2.0);
        // Three loops, so that the divides of different control values overlap.
        V omega[kControlValuesPerBlock], g[kControlValuesPerBlock];
        V smoothed = Ops::load(io.omegaSmoothed + inLane);
        for (int j = 0; j < io.controls; ++j) {
            smoothed = smoothed + (Ops::load(io.omegaTarget[j] + inLane) - smoothed) * rate;
            omega[j] = smoothed;
        }
        Ops::store(io.omegaSmoothed + inLane, smoothed);
        for (int j = 0; j < io.controls; ++j)
            g[j] = AM_simd::sinPoly(omega[j]) / (one + AM_simd::cosPoly(omega[j]));
        for (int j = 0; j < io.controls; ++j) {
            writeSection(io.section1[j], inLane, g[j], damping);
            if (!io.sameSections)
                writeSection(io.section2[j], inLane, g[j], plain);
        }
    }

    using Rows = double[kCoefficients][kLaneVoices];
    static const Rows &secondSection(const Block &inBlock, int inRow) {
        return inBlock.sameSections ? inBlock.section1[inRow] : inBlock.section2[inRow];
    }
    // The coefficient rows a call runs through: one for the whole call where the kept coefficients
    // hold, otherwise one a control value.
    static int coefficientRows(const Block &inBlock) { return inBlock.keptCoefficients ? 1 : inBlock.controls; }

    static void firstSection(Block &io, int inLane) {
        V s1[kChannels], s2[kChannels], freq[kChannels], step[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            s1[c] = Ops::load(io.state[c][0] + inLane), s2[c] = Ops::load(io.state[c][1] + inLane);
            freq[c] = Ops::load(io.freqStart[c] + inLane), step[c] = Ops::load(io.freqStep[c] + inLane);
        }
        const V scale(double(0.2f));
        const int rows = coefficientRows(io), span = 4 * io.controls / rows;
        for (int r = 0; r < rows; ++r) {
            const Section k = Section::at(io.section1[r], inLane);
            for (int i = span * r; i < span * (r + 1); ++i)
                for (int c = 0; c < kChannels; ++c) {
                    const V x = Ops::loadFloats(io.io[c][i] + inLane) * scale;
                    Ops::store(io.y1[c][i] + inLane, k.step(s1[c], s2[c], x));
                    freq[c] = freq[c] + step[c];
                    Ops::store(io.freq[c][i] + inLane, freq[c]);
                }
        }
        for (int c = 0; c < kChannels; ++c)
            Ops::store(io.state[c][0] + inLane, s1[c]), Ops::store(io.state[c][1] + inLane, s2[c]);
    }

    // The exciter and the second section of one channel.
    struct Exciter {
        V s1, s2, low1, band1, low2, band2;

        void load(const double (&inState)[kStates][kLaneVoices], int inLane) {
            s1 = Ops::load(inState[2] + inLane), s2 = Ops::load(inState[3] + inLane);
            low1 = Ops::load(inState[4] + inLane), band1 = Ops::load(inState[5] + inLane);
            low2 = Ops::load(inState[6] + inLane), band2 = Ops::load(inState[7] + inLane);
        }
        void store(double (&outState)[kStates][kLaneVoices], int inLane) const {
            Ops::store(outState[2] + inLane, s1), Ops::store(outState[3] + inLane, s2);
            Ops::store(outState[4] + inLane, low1), Ops::store(outState[5] + inLane, band1);
            Ops::store(outState[6] + inLane, low2), Ops::store(outState[7] + inLane, band2);
        }
        V step(const Section &inK, V y1, V freq, V gHalf, V gPlus) {
            low1 = low1 + freq * band1;
            const V high1 = y1 - low1 - band1;
            band1 = band1 + freq * high1;
            const V e = V(2.0) * high1;
            low2 = low2 + freq * band2;
            const V biased = e + V(0.04);
            const V d = biased / ((Ops::abs(biased) + V(1.0)) * gPlus);
            const V high2 = d - low2 - band2;
            band2 = band2 + freq * high2;
            const V v = y1 - (high2 - e) * gHalf;
            return inK.step(s1, s2, v) * V(5.0);
        }
    };

    static void exciterAndSecondSection(Block &io, int inLane) {
        Exciter exciters[kChannels];
        for (int c = 0; c < kChannels; ++c)
            exciters[c].load(io.state[c], inLane);
        const V gHalf = Ops::load(io.gHalf + inLane), gPlus = Ops::load(io.gPlus + inLane);
        const int rows = coefficientRows(io), span = 4 * io.controls / rows;
        for (int r = 0; r < rows; ++r) {
            const Section k = Section::at(secondSection(io, r), inLane);
            for (int i = span * r; i < span * (r + 1); ++i)
                for (int c = 0; c < kChannels; ++c) {
                    const V y = exciters[c].step(k, Ops::load(io.y1[c][i] + inLane),
                                                 Ops::load(io.freq[c][i] + inLane), gHalf, gPlus);
                    Ops::storeFloats(io.io[c][i] + inLane, y);
                }
        }
        for (int c = 0; c < kChannels; ++c)
            exciters[c].store(io.state[c], inLane);
    }

    // One channel in one pass: the first section's step beside the exciter's and the second
    // section's, so that its work fills the exciter's wait and no first-section output is stored.
    // The exciter's last coefficient goes to the freq table's last row. With SameSections (one
    // section table for both) the second section steps with the first one's coefficients, which
    // spares a second set of them in the registers.
    template <bool SameSections> static void oneChannel(Block &io, int inLane) {
        V state[kStates];
        for (int m = 0; m < kStates; ++m)
            state[m] = Ops::load(io.state[0][m] + inLane);
        V freq = Ops::load(io.freqStart[0] + inLane);
        oneChannelOn<SameSections>(io, inLane, state, freq, Ops::load(io.freqStep[0] + inLane));
        for (int m = 0; m < kStates; ++m)
            Ops::store(io.state[0][m] + inLane, state[m]);
        Ops::store(io.freq[0][4 * io.controls - 1] + inLane, freq);
    }
    // The pass on states and exciter coefficient held by the caller (in the order of the block's);
    // inKept, where given, is both sections' coefficients for a call on kept ones (SameSections).
    template <bool SameSections>
    [[gnu::always_inline]] static void oneChannelOn(Block &io, int inLane, V (&ioState)[kStates], V &ioFreq,
                                                    V inStep, const Section *inKept = nullptr) {
        V s1 = ioState[0], s2 = ioState[1], freq = ioFreq;
        Exciter exciter{ioState[2], ioState[3], ioState[4], ioState[5], ioState[6], ioState[7]};
        const V scale(double(0.2f));
        const V gHalf = Ops::load(io.gHalf + inLane), gPlus = Ops::load(io.gPlus + inLane);
        // Kept coefficients hold for the whole call: loaded once, not once a control value.
        const int rows = coefficientRows(io), span = 4 * io.controls / rows;
        for (int r = 0; r < rows; ++r) {
            const Section k1 = inKept ? *inKept : Section::at(io.section1[r], inLane);
            const Section k2 = SameSections ? k1 : Section::at(io.section2[r], inLane);
            for (int i = span * r; i < span * (r + 1); ++i) {
                const V y1 = k1.step(s1, s2, Ops::loadFloats(io.io[0][i] + inLane) * scale);
                freq = freq + inStep;
                Ops::storeFloats(io.io[0][i] + inLane, exciter.step(k2, y1, freq, gHalf, gPlus));
            }
        }
        ioState[0] = s1, ioState[1] = s2, ioState[2] = exciter.s1, ioState[3] = exciter.s2;
        ioState[4] = exciter.low1, ioState[5] = exciter.band1, ioState[6] = exciter.low2;
        ioState[7] = exciter.band2, ioFreq = freq;
    }

    static void passes(Block &io) {
        for (int lane = 0; lane < io.voices; lane += Ops::kWidth)
            firstSection(io, lane);
        for (int lane = 0; lane < io.voices; lane += Ops::kWidth)
            exciterAndSecondSection(io, lane);
    }

    static void run(Block &io) {
        if (!io.keptCoefficients)
            for (int lane = 0; lane < io.voices; lane += Ops::kWidth)
                design(io, lane);
        if (io.channels == 1) {
            for (int lane = 0; lane < io.voices; lane += Ops::kWidth)
                io.sameSections ? oneChannel<true>(io, lane) : oneChannel<false>(io, lane);
        } else {
            passes(io);
        }
    }
};

} // namespace XciteLanes
