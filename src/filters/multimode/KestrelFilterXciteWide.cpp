// LP Xcite's voice-lane sample loop for AVX2: four voices a register. A compiled copy
// (docs/ARCHITECTURE.md): the sample loop's instance over Double4 and the still group's pass around
// it alone, every lane doing the SSE2 copy's operations.

#include "filters/multimode/KestrelFilterFrame.h"
#include "filters/multimode/KestrelFilterXciteLanes.h"
#include "foundation/AM_SimdFloat8.h"

namespace {

using AM_simd::Double4;
using AM_simd::Float4;
using AM_simd::Float8;
using Wide = XciteLanes::Kernel<XciteLanes::LaneOps<Double4>>;
using XciteLanes::kStates;

static_assert(XciteLanes::LaneOps<Double4>::kWidth == kLaneVoices, "one register holds the whole group");

} // namespace

void XciteLanes::runAvx2(Block &ioBlock) {
    Wide::run(ioBlock);
    AM_simd::leaveWide();
}

namespace {

// Fields m and m + 1 of the four lanes' pairs: one load a voice holds both {left, right} pairs,
// and the transpose brings the left values of each field together. ioDiffer collects the bits in
// which a right value differs from its left.
void takeTwoFields(double *const (&inCarried)[kLaneVoices], int m, Double4 (&outFields)[kStates],
                   Double4 &ioDiffer) {
    Double4 x[kLaneVoices];
    for (int k = 0; k < kLaneVoices; ++k)
        x[k] = Double4::loadUnaligned(inCarried[k] + 2 * m);
    AM_simd::transpose(x[0], x[1], x[2], x[3]);
    ioDiffer = ioDiffer | (x[0] ^ x[1]) | (x[2] ^ x[3]);
    outFields[m] = x[0], outFields[m + 1] = x[2];
}
// The way back: each voice's fields m and m + 1 as {left, left} pairs in one store.
void giveTwoFields(const Double4 (&inFields)[kStates], int m, double *const (&inCarried)[kLaneVoices]) {
    Double4 x[kLaneVoices] = {inFields[m], inFields[m], inFields[m + 1], inFields[m + 1]};
    AM_simd::transpose(x[0], x[1], x[2], x[3]);
    for (int k = 0; k < kLaneVoices; ++k)
        x[k].storeUnaligned(inCarried[k] + 2 * m);
}

// The kept coefficients of four voices' sets in lanes: a 4 x 4 transpose for each four of them,
// the last one gathered. Inlined: a call out would cost more than the transpose.
[[gnu::always_inline]] inline Wide::Section keptSection(const double *const (&inSets)[kLaneVoices]) {
    static_assert(XciteLanes::kCoefficients == 9);
    Double4 rows[XciteLanes::kCoefficients];
    for (int m = 0; m < 8; m += 4) {
        for (int k = 0; k < kLaneVoices; ++k)
            rows[m + k] = Double4::loadUnaligned(inSets[k] + m);
        AM_simd::transpose(rows[m], rows[m + 1], rows[m + 2], rows[m + 3]);
    }
    rows[8] = Double4(inSets[0][8], inSets[1][8], inSets[2][8], inSets[3][8]);
    return {rows[0], rows[1], rows[2], rows[3], rows[4], rows[5], rows[6], rows[7], rows[8]};
}

// Whether every lane's state test sums to a finite number: the one-voice form's sum of the
// magnitudes of the second section's states and the exciter's second stage, in its order, for a
// voice whose right channel is its left (so the channels' sums are one number twice). A state that
// fails is cleared by the frame first, so a still group hands it back.
[[gnu::always_inline]] inline bool tailsFinite(const Double4 (&inState)[kStates]) {
    Double4 sum = Double4::zero();
    for (int m : {2, 3, 6, 7})
        sum = sum + abs(inState[m]);
    return allSet(abs(sum + sum) < Double4(__builtin_inf()));
}

// The states and exciter coefficients into a record's lanes.
[[gnu::always_inline]] inline void storeStates(const Double4 (&inState)[kStates], Double4 inFreq,
                                               XciteLanes::GroupRecord &outRecord) {
    static_assert(kStates == 8); // written out, as keptPass's loads
    double(*c)[kLaneVoices] = outRecord.carried;
    inState[0].storeUnaligned(c[0]), inState[1].storeUnaligned(c[1]), inState[2].storeUnaligned(c[2]);
    inState[3].storeUnaligned(c[3]), inState[4].storeUnaligned(c[4]), inState[5].storeUnaligned(c[5]);
    inState[6].storeUnaligned(c[6]), inState[7].storeUnaligned(c[7]), inFreq.storeUnaligned(c[kStates]);
}

// A group's lanes into a record that keeps them: the states and exciter coefficients, the kept
// coefficients and the drive terms and targets the pass read.
void park(const XciteLanes::Block &inBlock, const Double4 (&inState)[kStates], Double4 inFreq,
          const Wide::Section &inKept, XciteLanes::GroupRecord &outRecord) {
    using namespace XciteLanes;
    storeStates(inState, inFreq, outRecord);
    const Double4 rows[kCoefficients] = {inKept.m11, inKept.m12, inKept.m21, inKept.m22, inKept.n1,
                                         inKept.n2,  inKept.d,   inKept.c1,  inKept.c2};
    for (int m = 0; m < kCoefficients; ++m)
        rows[m].storeUnaligned(outRecord.kept[m]);
    Double4::load(inBlock.gHalf).storeUnaligned(outRecord.gHalf);
    Double4::load(inBlock.gPlus).storeUnaligned(outRecord.gPlus);
    Double4::load(inBlock.freqTarget).storeUnaligned(outRecord.freqTarget);
}

// The one-channel pass on the records' carried pairs (runAvx2OnCarried's), the kept sets where
// given (always, with Kept: a still group's). With inParkIn the lanes go there, not to the records.
template <bool Kept = false>
[[gnu::always_inline]] inline bool onCarried(XciteLanes::Block &io, double *const (&carried)[kLaneVoices],
                                             const double *const (&inKeptSets)[kLaneVoices],
                                             XciteLanes::GroupRecord *inParkIn = nullptr) {
    using namespace XciteLanes;
    static_assert(kStates % 2 == 0 && kCarriedPairs == kStates + 1);
    constexpr int f = 2 * kStates; // the exciter coefficient's pair
    Double4 differ = Double4::zero();
    Double4 state[kStates];
    for (int m = 0; m < kStates; m += 2)
        takeTwoFields(carried, m, state, differ);
    const Double4 left(carried[0][f], carried[1][f], carried[2][f], carried[3][f]);
    const Double4 right(carried[0][f + 1], carried[1][f + 1], carried[2][f + 1], carried[3][f + 1]);
    differ = differ | (left ^ right);
    if (!noBitSet(differ) || !tailsFinite(state)) {
        AM_simd::leaveWide();
        return false;
    }
    // The ramp of the one-voice form: (target - start) / samples.
    const Double4 step = (Double4::load(io.freqTarget) - left) / Double4(double(4 * io.controls));
    Double4 freq = left;
    io.channels = 1;
    if (!Kept && !io.keptCoefficients)
        Wide::design(io, 0);
    if (Kept && inParkIn) {
        const Wide::Section kept = keptSection(inKeptSets);
        Wide::oneChannelOn<true>(io, 0, state, freq, step, &kept);
        park(io, state, freq, kept, *inParkIn);
        AM_simd::leaveWide();
        return true;
    }
    if (Kept || inKeptSets[0] != nullptr) {
        const Wide::Section kept = keptSection(inKeptSets);
        Wide::oneChannelOn<true>(io, 0, state, freq, step, &kept);
    } else if (io.sameSections)
        Wide::oneChannelOn<true>(io, 0, state, freq, step);
    else
        Wide::oneChannelOn<false>(io, 0, state, freq, step);
    for (int m = 0; m < kStates; m += 2)
        giveTwoFields(state, m, carried);
    alignas(32) double freqs[kLaneVoices];
    freq.store(freqs);
    for (int k = 0; k < kLaneVoices; ++k)
        carried[k][f] = carried[k][f + 1] = freqs[k];
    AM_simd::leaveWide();
    return true;
}

// Eight samples of the four lanes' left channels into the lanes' rows, and the bits in which a
// right channel differs from its left.
[[gnu::always_inline]] inline void gatherEight(const float *const (&inLeft)[kLaneVoices], int i,
                                               float (*outRows)[kLaneVoices], Float8 &ioDiffer) {
    Float8 a[kLaneVoices];
    for (int k = 0; k < kLaneVoices; ++k) {
        a[k] = Float8::loadUnaligned(inLeft[k] + i);
        ioDiffer = ioDiffer | (a[k] ^ Float8::loadUnaligned(inLeft[k] + kBlockSamples + i));
    }
    // Afterwards a[q] holds samples q and q + 4 of the four lanes.
    AM_simd::transposeHalves(a[0], a[1], a[2], a[3]);
    for (int q = 0; q < 4; ++q)
        a[q].storeHalves(outRows[i + q], outRows[i + q + 4]);
}
// The way back: eight samples of the lanes' rows to both channels of each lane.
[[gnu::always_inline]] inline void scatterEight(const float (*inRows)[kLaneVoices], int i,
                                                float *const (&inOut)[kLaneVoices]) {
    Float8 v[kLaneVoices];
    for (int q = 0; q < 4; ++q)
        v[q] = Float8::loadHalves(inRows[i + q], inRows[i + q + 4]);
    AM_simd::transposeHalves(v[0], v[1], v[2], v[3]);
    for (int k = 0; k < kLaneVoices; ++k) {
        v[k].storeUnaligned(inOut[k] + i);
        v[k].storeUnaligned(inOut[k] + kBlockSamples + i);
    }
}

// Whether every voice of the group passes the frame's silence test, its right channel its left.
[[gnu::always_inline]] inline bool allLoud(const float (*inRows)[kLaneVoices], int inChunks, int inVoices) {
    Float4 sum = Float4::zero();
    for (int i = 0; i <= inChunks; ++i) {
        const Float4 x = abs(Float4::load(inRows[15 * i]));
        sum = sum + (x + x);
    }
    const int loud = AM_simd::signBits(sum >= Float4(FilterFrame::kSilence));
    const int group = (1 << inVoices) - 1;
    return (loud & group) == group;
}

} // namespace

bool XciteLanes::runAvx2OnCarried(Block &io) {
    // A local copy, so that the stores through them need not reload them from the block.
    double *const carried[kLaneVoices] = {io.carried[0], io.carried[1], io.carried[2], io.carried[3]};
    return onCarried(io, carried, io.keptSets);
}

namespace {

// The input of a still call into the block's rows, and whether every voice's right channel is its
// left to the bit and loud enough for the frame's silence test.
[[gnu::always_inline]] inline bool gatherInput(const float *const (&inIn)[kLaneVoices], int inChunks,
                                               int inVoices, XciteLanes::Block &io) {
    Float8 differ = Float8::zero();
    for (int i = 0; i < kChunkSamples * inChunks; i += 8)
        gatherEight(inIn, i, io.io[0], differ);
    return noBitSet(differ) && allLoud(io.io[0], inChunks, inVoices);
}

// runAvx2Still for calls of Chunks chunks (0: the call's count). A one-chunk call, every call at
// host blocks of 16, runs its gather, level test and scatter without loops and its divide by a
// constant.
template <int Chunks>
[[gnu::always_inline]] inline bool stillPass(const XciteLanes::StillCall &inCall,
                                             XciteLanes::GroupRecord *inParkIn) {
    using namespace XciteLanes;
    Block io;
    const int chunks = Chunks != 0 ? Chunks : inCall.chunks;
    const int samples = kChunkSamples * chunks;
    if (!gatherInput(inCall.in, chunks, inCall.voices, io)) {
        AM_simd::leaveWide();
        return false;
    }
    // The drive terms and exciter targets as the lane set-up takes them.
    const Double4 drive = Double4::loadFloats(inCall.drives) / Double4(100.0);
    (drive * Double4(0.5)).store(io.gHalf);
    (drive + Double4(0.2)).store(io.gPlus);
    Double4::loadFloats(inCall.targets).store(io.freqTarget);
    io.controls = 4 * chunks;
    io.voices = inCall.voices;
    io.keptCoefficients = true;
    io.sameSections = true;
    // A local copy, so that the stores through them need not reload them from the call.
    double *const carried[kLaneVoices] = {inCall.carried[0], inCall.carried[1], inCall.carried[2],
                                          inCall.carried[3]};
    if (!onCarried<true>(io, carried, inCall.keptSets, inParkIn))
        return false;
    // Likewise: a store through one output pointer could otherwise be the next one's target.
    float *const out[kLaneVoices] = {inCall.out[0], inCall.out[1], inCall.out[2], inCall.out[3]};
    for (int i = 0; i < samples; i += 8)
        scatterEight(io.io[0], i, out);
    AM_simd::leaveWide();
    return true;
}

} // namespace

bool XciteLanes::runAvx2Still(const StillCall &inCall, GroupRecord *inParkIn) {
    return inCall.chunks == 1 ? stillPass<1>(inCall, inParkIn) : stillPass<0>(inCall, inParkIn);
}

namespace {

// runAvx2Kept for calls of Chunks chunks (0: the call's count): stillPass's steps with the lanes
// the record holds instead of the voices' records, on each lane's input and output channels.
template <int Chunks>
[[gnu::always_inline]] inline bool keptPass(const float *const (&inIn)[kLaneVoices],
                                            float *const (&inOut)[kLaneVoices], int inChunks,
                                            XciteLanes::GroupRecord &ioRecord) {
    using namespace XciteLanes;
    Block io;
    const int chunks = Chunks != 0 ? Chunks : inChunks;
    const int samples = kChunkSamples * chunks;
    // Written out, not as a loop: a loop of copies would become a block copy, and the states would
    // stay in memory through the pass.
    const auto *c = ioRecord.carried;
    Double4 state[kStates] = {Double4::loadUnaligned(c[0]), Double4::loadUnaligned(c[1]),
                              Double4::loadUnaligned(c[2]), Double4::loadUnaligned(c[3]),
                              Double4::loadUnaligned(c[4]), Double4::loadUnaligned(c[5]),
                              Double4::loadUnaligned(c[6]), Double4::loadUnaligned(c[7])};
    static_assert(kStates == 8);
    if (!gatherInput(inIn, chunks, kLaneVoices, io) || !tailsFinite(state)) {
        AM_simd::leaveWide();
        return false;
    }
    Double4::loadUnaligned(ioRecord.gHalf).store(io.gHalf);
    Double4::loadUnaligned(ioRecord.gPlus).store(io.gPlus);
    io.controls = 4 * chunks;
    io.voices = kLaneVoices;
    io.keptCoefficients = true;
    io.sameSections = true;
    io.channels = 1;
    // The ramp of the one-voice form: (target - start) / samples.
    const Double4 left = Double4::loadUnaligned(ioRecord.carried[kStates]);
    const Double4 step = (Double4::loadUnaligned(ioRecord.freqTarget) - left) / Double4(double(samples));
    Double4 freq = left;
    Double4 rows[kCoefficients];
    for (int m = 0; m < kCoefficients; ++m)
        rows[m] = Double4::loadUnaligned(ioRecord.kept[m]);
    const Wide::Section kept{rows[0], rows[1], rows[2], rows[3], rows[4], rows[5], rows[6], rows[7], rows[8]};
    Wide::oneChannelOn<true>(io, 0, state, freq, step, &kept);
    storeStates(state, freq, ioRecord);
    for (int i = 0; i < samples; i += 8)
        scatterEight(io.io[0], i, inOut);
    AM_simd::leaveWide();
    return true;
}

} // namespace

namespace {

using AM_simd::Double2;

// LP Xcite's one-voice loop on kept coefficients with its stages skewed: each register holds a
// later sample's first section or exciter stage in its upper half and an earlier sample's second
// one in its lower half (the lanes of a half: left, right). The second stages lag by a few samples,
// not one: a register's step waits on both halves, so a lag of one would chain each sample's first
// stage to the last one's saturator and second section. What passes between the stages waits in
// tables of the call's samples.
struct SkewedRun {
    // How far the exciter's second stage and the second section lag behind the first ones.
    static constexpr int kExciterLag = 3, kSectionLag = 6;
    static constexpr int kRows = kBlockSamples + kSectionLag;
    // Per sample, from kSectionLag rows before sample 0 on: the first section's output y1, the
    // first stage's high-pass e, the saturator's output and the second section's input.
    struct Tables {
        alignas(16) double y1[kRows][2], e[kRows][2], d[kRows][2], v[kRows][2];
    };

    // Held in registers through the call: the object stays in the caller's frame, its steps
    // inlined, and the tables lie apart from it.
    const float *inLeft, *inRight;
    float *outLeft, *outRight;
    Tables &t;
    Wide::Section k;
    Double4 s1, s2, low, band;
    // The exciter's coefficient of each stage's sample: both halves take the ramp's steps in turn.
    Double4 freq;
    Double2 step, gHalf, gPlus;

    static Double2 row(const double (&inTable)[kRows][2], int inSample) {
        return Double2::load(inTable[inSample + kSectionLag]);
    }
    static void setRow(double (&outTable)[kRows][2], int inSample, Double2 inValue) {
        inValue.store(outTable[inSample + kSectionLag]);
    }

    // One step of sample j's first stages (Leading) and of the second stage of sample j -
    // kExciterLag (ExciterLagging) and the second section of j - kSectionLag (SectionLagging); a
    // half without its sample keeps its states.
    template <bool Leading, bool ExciterLagging, bool SectionLagging> [[gnu::always_inline]] void at(int j) {
        using AM_simd::fromHalves, AM_simd::halves, AM_simd::highHalf, AM_simd::lowHalf;
        const int js = j - kSectionLag, je = j - kExciterLag;
        const Double2 x =
            Leading ? Double2(double(inLeft[j]), double(inRight[j])) * double(0.2f) : Double2::zero();
        const Double2 vs = SectionLagging ? row(t.v, js) : x;
        const Double4 kept1 = s1, kept2 = s2;
        const Double4 y = k.step(s1, s2, fromHalves(vs, Leading ? x : vs));
        if (!Leading)
            s1 = halves(s1, kept1), s2 = halves(s2, kept2);
        if (!SectionLagging)
            s1 = halves(kept1, s1), s2 = halves(kept2, s2);
        if (SectionLagging) {
            const Double2 out = Double2(lowHalf(y)) * 5.0;
            outLeft[js] = float(out.first());
            outRight[js] = float(out.second());
        }
        const Double2 y1j = highHalf(y);
        if (Leading)
            setRow(t.y1, j, y1j);
        const Double4 stepped = freq + fromHalves(step, step);
        freq = Leading && ExciterLagging ? stepped : Leading ? halves(freq, stepped) : halves(stepped, freq);
        const Double2 de = ExciterLagging ? row(t.d, je) : y1j;
        const Double4 keptLow = low, keptBand = band;
        low = low + freq * band;
        const Double4 high = fromHalves(de, Leading ? y1j : de) - low - band;
        band = band + freq * high;
        if (!Leading)
            low = halves(low, keptLow), band = halves(band, keptBand);
        if (!ExciterLagging)
            low = halves(keptLow, low), band = halves(keptBand, band);
        if (Leading) {
            const Double2 ej = Double2(2.0) * Double2(highHalf(high));
            const Double2 biased = ej + Double2(0.04);
            setRow(t.e, j, ej);
            setRow(t.d, j, biased / ((AM_simd::abs(biased) + Double2(1.0)) * gPlus));
        }
        if (ExciterLagging)
            setRow(t.v, je, row(t.y1, je) - (Double2(lowHalf(high)) - row(t.e, je)) * gHalf);
    }

    [[gnu::always_inline]] void run(int n) {
        constexpr int ke = kExciterLag, ks = kSectionLag;
        for (int j = 0; j < ke; ++j)
            at<true, false, false>(j);
        for (int j = ke; j < ks; ++j)
            at<true, true, false>(j);
        for (int j = ks; j < n; ++j)
            at<true, true, true>(j);
        for (int j = n; j < n + ke; ++j)
            at<false, true, true>(j);
        for (int j = n + ke; j < n + ks; ++j)
            at<false, false, true>(j);
    }
};

} // namespace

// Without predictive commoning: it would carry the tables' rows from their steps to the lagged
// ones in a rotation of spilled registers, a third more instructions a sample.
[[gnu::optimize("no-predictive-commoning")]] void XciteLanes::runOneVoiceAvx2(const OneVoiceCall &inCall) {
    using AM_simd::fromHalves, AM_simd::highHalf, AM_simd::lowHalf;
    double *const c = inCall.carried;
    const double *k1 = inCall.section1, *k2 = inCall.section2;
    // Coefficient m of both sections: the second's in the lower half, the first's in the upper.
    const auto both = [k1, k2](int m) { return Double4(k2[m], k2[m], k1[m], k1[m]); };
    SkewedRun::Tables tables;
    SkewedRun run{inCall.inLeft,
                  inCall.inRight,
                  inCall.outLeft,
                  inCall.outRight,
                  tables,
                  {both(0), both(1), both(2), both(3), both(4), both(5), both(6), both(7), both(8)},
                  // The carried pairs: the sections' states, low1, band1, low2, band2, the coefficient.
                  fromHalves(Double2::loadUnaligned(c + 4), Double2::loadUnaligned(c)),
                  fromHalves(Double2::loadUnaligned(c + 6), Double2::loadUnaligned(c + 2)),
                  fromHalves(Double2::loadUnaligned(c + 12), Double2::loadUnaligned(c + 8)),
                  fromHalves(Double2::loadUnaligned(c + 14), Double2::loadUnaligned(c + 10)),
                  fromHalves(Double2::loadUnaligned(c + 16), Double2::loadUnaligned(c + 16)),
                  Double2::zero(),
                  inCall.gHalf,
                  inCall.gPlus};
    run.step = (Double2(inCall.target) - Double2(lowHalf(run.freq))) / double(inCall.samples);
    run.run(inCall.samples);
    Double2(highHalf(run.s1)).storeUnaligned(c), Double2(highHalf(run.s2)).storeUnaligned(c + 2);
    Double2(lowHalf(run.s1)).storeUnaligned(c + 4), Double2(lowHalf(run.s2)).storeUnaligned(c + 6);
    Double2(highHalf(run.low)).storeUnaligned(c + 8), Double2(highHalf(run.band)).storeUnaligned(c + 10);
    Double2(lowHalf(run.low)).storeUnaligned(c + 12), Double2(lowHalf(run.band)).storeUnaligned(c + 14);
    Double2(lowHalf(run.freq)).storeUnaligned(c + 16);
    AM_simd::leaveWide();
}

bool XciteLanes::runAvx2Kept(const StillCall &inCall, GroupRecord &ioRecord) {
    const float *const in[kLaneVoices] = {inCall.in[0], inCall.in[1], inCall.in[2], inCall.in[3]};
    float *const out[kLaneVoices] = {inCall.out[0], inCall.out[1], inCall.out[2], inCall.out[3]};
    return inCall.chunks == 1 ? keptPass<1>(in, out, 1, ioRecord)
                              : keptPass<0>(in, out, inCall.chunks, ioRecord);
}
