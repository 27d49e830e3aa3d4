#pragma once
// The voice-lane loop of the oversampled state-variable types (LP 12dB, HP 12dB, BP RezBand, LP
// Allround) and two-pole feedback low-passes (LP MS2035, LP MS20SK) for processors with AVX2,
// compiled in the one file built for it and chosen once at load (without AVX2 the lane form of
// FilterLaneOversampling.h runs).
//
// The loop works on lane pairs: every vector of the lane layout (FilterLaneOversampling.h: lane c
// of the one-voice vector, voice k in lane k) is taken two at a time, the two vectors that share
// their coefficients and their place in the recursion (left and right of a frame or of a filter,
// the oversampler's lanes 0 and 1 beside its lanes 2 and 3), in one register: the first in the
// lower half, the second in the upper one. Every lane does the one-voice form's operations in its
// order (no fused multiply-add: the build keeps -ffp-contract=off), so each voice gets the
// one-voice form's output and state to the bit; only the width of the instructions changes.
//
// The pair form runs the same loop over eight voices (two groups) in AVX-512 registers, compiled in
// its own file and chosen once at load as well: a half then holds eight voices.
//
// Everything here is a template over a layout of the including file's own (an anonymous namespace)
// and the foundation's wider vector types (internal to each unit), or, in the baseline units only,
// over Float4 (the recursions the one-voice and SSE2 forms share with the loop), so no function
// compiled for AVX2 or AVX-512 can be linked in for a baseline caller.

#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "filters/multimode/KestrelFilterCurves.h"

class KernelWidths;

// Everything the loop calls goes inline: a call would pass its vectors through memory.
#define SVF_LANES_INLINE [[gnu::always_inline]] inline
#define SVF_LANES_INLINE_LAMBDA __attribute__((always_inline))
// The steps too, but for an address-sanitized build: instrumenting four inlined copies of them
// takes the compiler minutes.
#if defined(__SANITIZE_ADDRESS__)
#define SVF_LANES_INLINE_STEP
#else
#define SVF_LANES_INLINE_STEP __attribute__((always_inline))
#endif

namespace SvfLanes {

// The state-variable types, then the two-pole feedback low-passes.
enum class Type { kLP12dB, kHP12dB, kBPRezBand, kLPAllround, kMS2035, kMS20SK };

// The sections of the up- and downsampling half-band designs (AM_math::kHalfband4 and
// kHalfband12Steep; the math header stays out of the AVX2 file, whose static initialisers would
// run on every processor).
constexpr int kUpSections = 2;
constexpr int kDownSections = 6;
// A pair: eight floats, the lower half's four voices and the upper half's (the pair form's sixteen:
// eight voices a half).
constexpr int kPair = 2 * kLaneVoices;
// The two-pole types' bound on the second pole's runaway (FilterTwoPoleState's).
constexpr float kRunawayKnee = 0.4f, kRunawayRange = 0.1f;

// The loop's states, coefficients and channels for V voices side by side (a pair of 2 V floats).
template <int V> struct BlockOf {
    static constexpr int kVoices = V;
    static constexpr int kWidth = 2 * V;
    static constexpr int kAlign = 4 * kWidth;
    // The oversampler's states: [vector][pair][half * V + voice], pair p holding lanes 2p and
    // 2p + 1 of the one-voice state vector.
    alignas(kAlign) float up1[kUpSections + 1][2][kWidth];
    alignas(kAlign) float up2[kUpSections + 1][2][kWidth];
    alignas(kAlign) float down1[kDownSections + 1][2][kWidth];
    alignas(kAlign) float down2[kDownSections + 1][2][kWidth];
    // The filters' states: [pair][half * V + voice], pair 0 the first filter's left and right, pair
    // 1 LP Allround's second filter's.
    alignas(kAlign) float low[2][kWidth];
    alignas(kAlign) float band[2][kWidth];
    // The coefficients at each control value and the drive, voice k in element k.
    alignas(32) float freq[kControlValuesPerBlock][V];
    alignas(32) float damp[kControlValuesPerBlock][V];
    alignas(32) float drive[V];
    // The two-pole types' states ([0] left and right, [1] the unused lanes 2 and 3, carried as
    // they are), their one-poles' G and H at each control value, input gain and feedback.
    alignas(kAlign) float pole1In[2][kWidth], pole2In[2][kWidth], pole1Out[2][kWidth], pole2Out[2][kWidth];
    alignas(32) float g[kControlValuesPerBlock][V];
    alignas(32) float h[kControlValuesPerBlock][V];
    alignas(32) float gain[V];
    alignas(32) float feedback[V];
    // The half-band designs' coefficients of each pair (lanes 0 and 2 of the designs' vectors).
    float upCoefficients[2][kUpSections];
    float downCoefficients[2][kDownSections];
    const float *inLeft[V], *inRight[V];
    float *outLeft[V], *outRight[V];
    int samples; // a multiple of four
    Type type;
};
using Block = BlockOf<kLaneVoices>;
// The pair form's: both groups' voices, the first's in elements 0-3 of each half.
using PairBlock = BlockOf<kPairVoices>;

// The loop; only where gWidths allows it.
void runAvx2(Block &ioBlock);
// The copy the voice-lane form runs: the SSE2 form, or the loop above where the process's width
// allows it.
extern KernelWidths gWidths;

// The pair form's loop over eight voices (two groups) in AVX-512 registers; only where
// gPairWidths allows it.
void runAvx512(PairBlock &ioBlock);
// Which way the pair form goes: the lane form a group at a time (its baseline), or both groups in
// one pass of the AVX-512 copy where the process's width allows it.
extern KernelWidths gPairWidths;

// The recursions every form of these types runs, over a vector type P: the one-voice form (left and
// right in one vector), the SSE2 lane form (a vector per channel) and the loop below (a lane pair a
// register).

// The state-variable integrators saturate through A: S for LP 12dB, T for the others.
template <Type T, class P> SVF_LANES_INLINE P integratorCurve(P x) {
    if constexpr (T == Type::kLP12dB)
        return FilterCurve::parabolic(x);
    else
        return FilterCurve::rationalTanh(x);
}
// One frame of C state-variable chains on the inputs inU, outH their high-passes. Every step goes
// over the chains before the next, so their recursions interleave instruction by instruction; each
// chain still takes the one-voice operations in order.
template <Type T, int C, class P>
SVF_LANES_INLINE void svfFrame(P F, P Q, const P *inU, P *ioLow, P *ioBand, P *outH) {
    for (int c = 0; c < C; ++c)
        ioLow[c] = ioLow[c] + integratorCurve<T>(F * ioBand[c]);
    for (int c = 0; c < C; ++c)
        outH[c] = inU[c] - Q * ioBand[c] - ioLow[c];
    for (int c = 0; c < C; ++c)
        ioBand[c] = FilterCurve::limit10(ioBand[c] + integratorCurve<T>(F * outH[c]));
    for (int c = 0; c < C; ++c)
        ioLow[c] = FilterCurve::limit10(ioLow[c]);
}
// A state-variable chain's output: the type's tap and the driven band, times ten.
template <Type T, class P> SVF_LANES_INLINE P svfOutput(P inH, P inBand, P inLow, P inDrive) {
    const P driven = P(0.2f) * FilterCurve::rationalTanh(inDrive * inBand);
    const P tap = T == Type::kHP12dB ? inH : T == Type::kBPRezBand ? inBand : inLow;
    return P(10.0f) * (tap + driven);
}
// One frame of the two-pole feedback low-passes (LP MS2035, LP MS20SK): two bilinear one-poles with
// the second's output fed back, the curves where the type has them; p1, p2, y1, y2 the poles' last
// inputs and outputs.
template <Type T, class P>
SVF_LANES_INLINE P twoPoleFrame(P x, P inFeedback, P G, P H, P &p1, P &p2, P &y1, P &y2) {
    P in1, in2;
    if constexpr (T == Type::kMS2035) {
        const P f = inFeedback * y2;
        in1 = FilterCurve::rationalTanh(x - f);
        y1 = G * (in1 + p1) - H * y1;
        in2 = FilterCurve::rationalTanh(y1 + f);
    } else {
        const P f = inFeedback * FilterCurve::rationalTanh(P(4.0f) * y2);
        in1 = x - f;
        y1 = G * (in1 + p1) - H * y1;
        in2 = y1 + f;
    }
    p1 = in1;
    y2 = FilterCurve::runawayLimit(G * (in2 + p2) - H * y2, kRunawayKnee, kRunawayRange);
    p2 = in2;
    return P(10.0f) * y2;
}

// The loop over a layout L: L::V is the pair type P, a foundation vector type (Float8: four voices
// a half; Float16: eight), used through its plain operations (+ - *, min, max, andNot,
// reciprocalEstimate, & |, > giving a mask, select, signBits, load, store, loadTwice), and the
// curves of FilterCurve over it.
//   L::kVoices                        the voices a half holds (the block is BlockOf<L::kVoices>)
//   L::loadSamples(left, right, i, out[4]) / L::storeSamples(left, right, i, in[4])
//                                     samples i .. i + 3 of the voices' channels: out[t] holds
//                                     sample t, left in the lower half
template <class L> struct Kernel {
    using P = typename L::V;
    using Block = BlockOf<L::kVoices>;
    static constexpr int kWidth = Block::kWidth;
    // N vectors in a row through a cascade of all-pass sections (y = (x - y') c + x'): io[n][p]
    // is pair p of vector n, inK[p] the sections' coefficients of pair p; pair inPair alone. A
    // section's states are loaded once, carried through the N vectors in registers and stored once.
    template <int Sections, int N>
    SVF_LANES_INLINE static void cascadePair(float (&ioStates)[Sections + 1][2][kWidth], P (&io)[N][2],
                                             const P (&inK)[2][Sections], int inPair) {
        P x[N];
        for (int n = 0; n < N; ++n)
            x[n] = io[n][inPair];
        for (int k = 0; k < Sections; ++k) {
            P in = P::load(ioStates[k][inPair]), out = P::load(ioStates[k + 1][inPair]);
            for (int n = 0; n < N; ++n) {
                const P y = (x[n] - out) * inK[inPair][k] + in;
                in = x[n];
                out = y;
                x[n] = y;
            }
            in.store(ioStates[k][inPair]);
        }
        x[N - 1].store(ioStates[Sections][inPair]);
        for (int n = 0; n < N; ++n)
            io[n][inPair] = x[n];
    }
    // The state-variable recursion: its states, the control value's coefficients and one frame.
    template <Type T> struct Svf {
        static constexpr int kPairs = T == Type::kLPAllround ? 2 : 1;
        P low[2], band[2], F, Q, drive;

        SVF_LANES_INLINE explicit Svf(const Block &io)
            : low{P::load(io.low[0]), P::load(io.low[1])}, band{P::load(io.band[0]), P::load(io.band[1])},
              F(0.0f), Q(0.0f), drive(P::loadTwice(io.drive)) {}
        SVF_LANES_INLINE void store(Block &io) const {
            for (int p = 0; p < 2; ++p) {
                low[p].store(io.low[p]);
                band[p].store(io.band[p]);
            }
        }
        SVF_LANES_INLINE void control(const Block &io, int j) {
            F = P::loadTwice(io.freq[j]);
            Q = P::loadTwice(io.damp[j]);
        }
        // One frame, both channels: inX is the frame's left and right at the oversampled rate.
        SVF_LANES_INLINE P frame(P inX) {
            // The second filter takes the first's low of the previous frame.
            const P u[2] = {P(0.1f) * inX, low[0]};
            P h[2];
            svfFrame<T, kPairs>(F, Q, u, low, band, h);
            constexpr int last = kPairs - 1; // LP Allround puts out its second filter
            return svfOutput<T>(h[last], band[last], low[last], drive);
        }
    };

    // The two-pole feedback low-passes: their states and the control value's coefficients.
    template <Type T> struct TwoPole {
        P p1, p2, y1, y2, G, H, gain, feedback;

        SVF_LANES_INLINE explicit TwoPole(const Block &io)
            : p1(P::load(io.pole1In[0])), p2(P::load(io.pole2In[0])), y1(P::load(io.pole1Out[0])),
              y2(P::load(io.pole2Out[0])), G(0.0f), H(0.0f), gain(P::loadTwice(io.gain)),
              feedback(P::loadTwice(io.feedback)) {}
        SVF_LANES_INLINE void store(Block &io) const {
            p1.store(io.pole1In[0]);
            p2.store(io.pole2In[0]);
            y1.store(io.pole1Out[0]);
            y2.store(io.pole2Out[0]);
        }
        SVF_LANES_INLINE void control(const Block &io, int j) {
            G = P::loadTwice(io.g[j]);
            H = P::loadTwice(io.h[j]);
        }
        SVF_LANES_INLINE P frame(P inX) {
            return twoPoleFrame<T>(gain * inX, feedback, G, H, p1, p2, y1, y2);
        }
    };

    // Software-pipelined: while the filter takes the frames of one step (two base samples), the
    // up-sampler prepares the next step's frames and the down-sampler takes the step before's,
    // their pieces placed between the frames. The frames' recursion is the one long chain; the
    // oversampler's chains, which wait on nothing of the filter's, fill the cycles it leaves.
    template <class Frames> static void pipeline(Block &io) {
        P upK[2][kUpSections], downK[2][kDownSections];
        for (int p = 0; p < 2; ++p) {
            for (int k = 0; k < kUpSections; ++k)
                upK[p][k] = P(io.upCoefficients[p][k]);
            for (int k = 0; k < kDownSections; ++k)
                downK[p][k] = P(io.downCoefficients[p][k]);
        }
        Frames recursion(io);
        P in[4], out[4] = {P(0.0f), P(0.0f), P(0.0f), P(0.0f)};
        P ready[4][2];    // the step's frames at four times the rate
        P filtered[4][2]; // the step before's frames, filtered
        P u[2][2];
        // The up-sampler's pieces for the step of base samples t and t + 1 of in.
        auto upFirst = [&](int t) SVF_LANES_INLINE_LAMBDA {
            u[0][0] = u[0][1] = in[t];
            u[1][0] = u[1][1] = in[t + 1];
            cascadePair<kUpSections, 2>(io.up1, u, upK, 0);
            cascadePair<kUpSections, 2>(io.up1, u, upK, 1);
        };
        auto upSecond = [&](P(&outFrames)[4][2], int inPair) SVF_LANES_INLINE_LAMBDA {
            if (inPair == 0) {
                outFrames[0][0] = outFrames[0][1] = u[0][0];
                outFrames[1][0] = outFrames[1][1] = u[0][1];
                outFrames[2][0] = outFrames[2][1] = u[1][0];
                outFrames[3][0] = outFrames[3][1] = u[1][1];
            }
            cascadePair<kUpSections, 4>(io.up2, outFrames, upK, inPair);
        };
        // The down-sampler's pieces for the step whose output samples are t and t + 1 of out.
        P previous2 = P(0.0f), previous1 = P(0.0f);
        P w[2][2];
        auto downFirst = [&](int inPair) SVF_LANES_INLINE_LAMBDA {
            if (inPair == 0)
                previous2 = P::load(io.down2[kDownSections][1]);
            cascadePair<kDownSections, 4>(io.down2, filtered, downK, inPair);
            if (inPair == 1) {
                w[0][0] = filtered[0][0] + previous2;
                w[0][1] = filtered[1][0] + filtered[0][1];
                w[1][0] = filtered[2][0] + filtered[1][1];
                w[1][1] = filtered[3][0] + filtered[2][1];
            }
        };
        auto downSecond = [&](int inPair, int t) SVF_LANES_INLINE_LAMBDA {
            if (inPair == 0)
                previous1 = P::load(io.down1[kDownSections][1]);
            cascadePair<kDownSections, 2>(io.down1, w, downK, inPair);
            if (inPair == 1) {
                out[t] = (w[0][0] + previous1) * P(0.25f);
                out[t + 1] = (w[1][0] + w[0][1]) * P(0.25f);
            }
        };
        // One step: its frames from ready into filtered, with the pieces of the step after's
        // up-sampling (from base sample upT of in) and the step before's down-sampling (to
        // sample downT of out) between them.
        auto step = [&](bool kUp, bool kDown, int inControl, int upT, int downT) SVF_LANES_INLINE_STEP {
            recursion.control(io, inControl);
            P y[4][2], next[4][2];
            auto frames = [&](int n) SVF_LANES_INLINE_LAMBDA {
                for (int f = 0; f < 2; ++f)
                    y[n][f] = recursion.frame(ready[n][f]);
            };
            frames(0);
            if (kUp)
                upFirst(upT);
            if (kDown)
                downFirst(0);
            frames(1);
            if (kUp)
                upSecond(next, 0);
            if (kDown)
                downFirst(1);
            frames(2);
            if (kUp)
                upSecond(next, 1);
            if (kDown)
                downSecond(0, downT);
            frames(3);
            if (kDown)
                downSecond(1, downT);
            for (int n = 0; n < 4; ++n)
                for (int f = 0; f < 2; ++f) {
                    filtered[n][f] = y[n][f];
                    if (kUp)
                        ready[n][f] = next[n][f];
                }
        };
        // Four base samples share a control value: two steps.
        const int controls = io.samples / 4;
        L::loadSamples(io.inLeft, io.inRight, 0, in);
        upFirst(0);
        upSecond(ready, 0);
        upSecond(ready, 1);
        for (int m = 0; m < controls; ++m) {
            if (m == 0) {
                step(true, false, m, 2, 2);
            } else {
                step(true, true, m, 2, 2);
                L::storeSamples(io.outLeft, io.outRight, 4 * (m - 1), out);
            }
            if (m + 1 < controls) {
                L::loadSamples(io.inLeft, io.inRight, 4 * (m + 1), in);
                step(true, true, m, 0, 0);
            } else {
                step(false, true, m, 0, 0);
            }
        }
        downFirst(0);
        downFirst(1);
        downSecond(0, 2);
        downSecond(1, 2);
        L::storeSamples(io.outLeft, io.outRight, 4 * (controls - 1), out);
        recursion.store(io);
    }

    static void run(Block &io) {
        static constexpr void (*kPipelines[])(Block &) = {
            &pipeline<Svf<Type::kLP12dB>>,     &pipeline<Svf<Type::kHP12dB>>,
            &pipeline<Svf<Type::kBPRezBand>>,  &pipeline<Svf<Type::kLPAllround>>,
            &pipeline<TwoPole<Type::kMS2035>>, &pipeline<TwoPole<Type::kMS20SK>>};
        kPipelines[int(io.type)](io);
    }
};

} // namespace SvfLanes
