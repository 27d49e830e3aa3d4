// The current family of the cross-modulation filter: one control stage that turns cutoff, key,
// offset and the audio-rate side chain into a one-pole coefficient pair per sample, and a
// four-lane ladder at four times the rate whose drivers differ in their saturation curves, their
// output stage and their gains.

#include <algorithm>
#include <atomic>
#include <cstring>

#include "filters/FilterLaneOversampling.h"
#include "filters/xmf/AM_XMF.h"
#include "filters/xmf/XMFFrame.h"
#include "filters/xmf/XMFLanes.h"
#include "foundation/AM_Oversampling.h"
#include "foundation/AM_STD.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"
#include "foundation/KernelWidths.h"

using AM_simd::Float4;

// --- saturation curves --------------------------------------------------------------------------

namespace {
// The lane kernel's curves (XMFLanes.h) over one register, so both forms share their formulas.
struct OneRegister {
    using V = Float4;
    static V min(V a, V b) { return AM_simd::min(a, b); }
    static V max(V a, V b) { return AM_simd::max(a, b); }
    static V magnitude(V inValue) { return andNot(-0.0f, inValue); }
    static bool allAtMost(V a, V b) { return signBits(a <= b) == 0xF; }
    static V reciprocalEstimate(V inValue) { return AM_simd::reciprocalEstimate(inValue); }
};
using Curves = XMFLanes::Kernel<OneRegister>;
} // namespace

Float4 XMFCurve::series(Float4 x) {
    return Curves::series(x);
}
Float4 XMFCurve::rational(Float4 x) {
    return Curves::rational(x);
}
Float4 XMFCurve::biased(Float4 x) {
    return Curves::curve<XMFLanes::Curve::kBiased>(x, rational(0.4f));
}
Float4 XMFCurve::quadratic(Float4 x) {
    return Curves::quadratic(x);
}
Float4 XMFCurve::fold(Float4 x) {
    return Curves::fold(x);
}

XMFGains xmfDriverGains(int inDriver, float inOverload) {
    if (inDriver == 0)
        return {AM_math::dBToGain(0.36f * inOverload) / 6.0f,
                6.0f * AM_math::dBToGain(inOverload < 40.0f ? -0.45f * inOverload : -18.0f)};
    return {AM_math::dBToGain(0.48f * inOverload) / 6.0f,
            6.0f * AM_math::dBToGain(inOverload < 50.0f ? -0.24f * inOverload : -12.0f)};
}

// --- control stage --------------------------------------------------------------------------------

void AM_XMF::computeCoefficients(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                 AM_RenderContext *inContext) {
    const XMFCall call(inStart, inCount, inEntry, inContext);
    XMFVoice &v = *call.voice;
    const XMFData &d = *call.data;
    if (v.resetFlag) {
        v.cutoffNote = 138.0f;
        v.xfmDepth = 0.0f;
        v.coefficientRamp[0] = v.coefficientRamp[1] = 0.0f;
        v.conversion =
            Float4(150.0f, 69.0f, -345.5752f * 1.442695f * inContext->inverseSampleRate, 1.0f / 12.0f);
        std::memset(v.legacyState, 0, sizeof(v.legacyState));
        XMFState::clearOversampling(v);
        std::memset(&v.ladder[XMFLadder::kS1], 0, sizeof(Float4) * (XMFLadder::kCount - XMFLadder::kS1));
        // The first filter's first stage starts charged: released, it sounds as a click.
        const float charge = 0.02f * d.Click;
        v.ladder[XMFLadder::kS1] = Float4(charge, charge, 0.0f, 0.0f);
    }

    call.rampNotes(0.4f, 0.4f, [&](int n, float offset) {
        v.coefficientPairs[n][0] = v.cutoffNote + offset + v.xfmDepth * call.sideLeft[n];
        v.coefficientPairs[n][1] = v.cutoffNote - offset + v.xfmDepth * call.sideRight[n];
    });

    // Notes to one-pole coefficients at four times the rate, two samples per vector.
    const Float4 highest = v.conversion.broadcast<0>(), reference = v.conversion.broadcast<1>();
    const Float4 scale = v.conversion.broadcast<2>(), perOctave = v.conversion.broadcast<3>();
    float *pairs = &v.coefficientPairs[0][0];
    for (int n = 0; n < 2 * call.samples; n += 4) {
        Float4 note = Float4::loadUnaligned(pairs + n);
        note = min(max(note, AM_math::kZero4), highest); // NaN becomes 0
        const Float4 ratio = AM_math::fastExp2x4((note - reference) * perOctave);
        const Float4 c = AM_math::kOne4 - AM_math::fastExp2x4(scale * ratio);
        c.storeUnaligned(pairs + n);
    }
}

// --- drivers -------------------------------------------------------------------------------------

namespace {

using XMFLanes::kDiffed, XMFLanes::kParallel, XMFLanes::kSerial, XMFLanes::kSingle;
using XMFLanes::OutputStage;

// The ladder over the call's frames, in place in the voice's frame buffer.
template <int DriverIndex, int Route>
void runFrames(XMFVoice &v, const XMFData &d, int inFrames, Float4 inRampStep) {
    using namespace XMFLadder;
    constexpr XMFLanes::Driver Driver = XMFLanes::kDrivers[DriverIndex];
    Float4 y0 = v.ladder[kInput], s1 = v.ladder[kS1], y1 = v.ladder[kY1], s2 = v.ladder[kS2];
    Float4 y2 = v.ladder[kY2], s3 = v.ladder[kS3], y3 = v.ladder[kY3], s4 = v.ladder[kS4];
    Float4 y4 = v.ladder[kY4], s4p = v.ladder[kS4Previous], mix = v.ladder[kMix];
    const Float4 m0 = Float4::load(d.poleMix[0]), m1 = Float4::load(d.poleMix[1]);
    const Float4 m2 = Float4::load(d.poleMix[2]), m3 = Float4::load(d.poleMix[3]);
    const Float4 m4 = Float4::load(d.poleMix[4]);
    const Float4 drive = 1.0f + 0.2f * d.OLoad;
    const Float4 biasTanh = Curves::rational(0.4f);
    Float4 ramp = v.ramp;
    float g0 = v.coefficientRamp[0], g1 = v.coefficientRamp[1], step0 = 0.0f, step1 = 0.0f;
    float *frames = reinterpret_cast<float *>(v.frames);

    for (int i = 0; i < inFrames; ++i) {
        const float *pair = v.coefficientPairs[i >> 2];
        if constexpr (Driver.interpolate) {
            if ((i & 3) == 0) {
                step0 = (pair[0] - g0) / 4.0f;
                step1 = (pair[1] - g1) / 4.0f;
            }
            g0 += step0;
            g1 += step1;
        } else {
            g0 = pair[0];
            g1 = pair[1];
        }
        ramp = ramp + inRampStep;
        const Float4 res = ramp.broadcast<0>(), inGain = ramp.broadcast<1>(), outGain = ramp.broadcast<2>();

        Float4 y;
        if constexpr (Driver.output == OutputStage::kSeriesOnDrive)
            y = outGain * Curves::series(drive * mix);
        else if constexpr (Driver.output == OutputStage::kPlainAtStart)
            y = outGain * mix;
        else
            y = mix;

        // Routing: the frame's input (lanes 0-1), the ladder's input and coefficients, the output.
        float *frame = frames + 2 * i;
        const Float4 x = Float4::loadLow(frame);
        Float4 input, g, out;
        if constexpr (Route == kSerial) {
            input = lowHalves(x, y);
            out = highHalves(y, y);
        } else if constexpr (Route == kParallel) {
            input = lowHalves(x, x);
            out = y + highHalves(y, y);
        } else if constexpr (Route == kDiffed) {
            input = lowHalves(x, x);
            out = y - highHalves(y, y);
        } else {
            input = x; // lanes 2 and 3 are fed zeros
            out = y;
        }
        if constexpr (Route == kSingle)
            g = Float4(g0, g1, g0, g1);
        else
            g = Float4(g0, g0, g1, g1);

        const Float4 n0 = Curves::curve<Driver.sat[0]>(inGain * input - res * (s4 + s4p), biasTanh);
        s1 = s1 + g * (n0 - y1);
        const Float4 n1 = Curves::curve<Driver.sat[1]>(s1, biasTanh);
        s2 = s2 + g * (n1 - y2);
        const Float4 n2 = Curves::curve<Driver.sat[2]>(s2, biasTanh);
        s3 = s3 + g * (n2 - y3);
        const Float4 n3 = Curves::curve<Driver.sat[3]>(s3, biasTanh);
        s4p = s4;
        s4 = s4 + g * (n3 - y4);
        const Float4 n4 = Curves::curve<Driver.sat[4]>(s4, biasTanh);
        // The first four taps enter one frame old, the last one new.
        mix = m0 * y0 + m1 * y1 + m2 * y2 + m3 * y3 + m4 * n4;
        if constexpr (Driver.output == OutputStage::kPlainAtEnd)
            mix = outGain * mix;
        y0 = n0, y1 = n1, y2 = n2, y3 = n3, y4 = n4;

        out.storeLow(frame);
    }

    v.ladder[kInput] = y0, v.ladder[kS1] = s1, v.ladder[kY1] = y1, v.ladder[kS2] = s2;
    v.ladder[kY2] = y2, v.ladder[kS3] = s3, v.ladder[kY3] = y3, v.ladder[kS4] = s4;
    v.ladder[kY4] = y4, v.ladder[kS4Previous] = s4p, v.ladder[kMix] = mix;
    v.ramp = ramp;
    v.coefficientRamp[0] = g0;
    v.coefficientRamp[1] = g1;
}

// A voice's call up to its ladder, in both forms: the control stage, then the block parameters
// (resonance and the driver's gains) ramped over the call's frames, or taken at once by a voice
// that starts afresh.
template <int DriverIndex>
[[gnu::always_inline]] inline XMFCall startVoice(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                                 AM_RenderContext *inContext, Float4 &outRampStep) {
    AM_XMF::computeCoefficients(inStart, inCount, inEntry, inContext);
    const XMFCall call(inStart, inCount, inEntry, inContext);
    XMFVoice &v = *call.voice;
    const XMFGains gains = xmfDriverGains(XMFLanes::kDrivers[DriverIndex].gainsOf, call.data->OLoad);
    const Float4 target = Float4(0.04f * call.data->Res, gains.in, gains.out, gains.out);
    outRampStep = v.resetFlag ? Float4::zero() : (target - v.ramp) / float(4 * call.samples);
    if (v.resetFlag)
        v.ramp = target;
    return call;
}
// And after it.
void finishVoice(XMFVoice &ioVoice) {
    ioVoice.resetFlag = 0;
    XMFState::clearIfNotFinite(ioVoice, ioVoice.ladder, XMFLadder::kCount);
}

template <int DriverIndex>
void processCurrent(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext) {
    if (*inCount <= 0)
        return;
    Float4 rampStep;
    const XMFCall call = startVoice<DriverIndex>(inStart, inCount, inEntry, inContext, rampStep);
    XMFVoice &v = *call.voice;
    const XMFData &d = *call.data;
    const int frames = 4 * call.samples;

    AM_math::oversampleUp4x(v.frames, call.inLeft, call.inRight, call.samples, v.up1xTo2x, v.up2xTo4x);
    using Frames = void (*)(XMFVoice &, const XMFData &, int, Float4);
    static constexpr Frames kRoutes[4] = {&runFrames<DriverIndex, kSingle>, &runFrames<DriverIndex, kSerial>,
                                          &runFrames<DriverIndex, kParallel>,
                                          &runFrames<DriverIndex, kDiffed>};
    kRoutes[d.Rout >= kSerial && d.Rout <= kDiffed ? d.Rout : kSingle](v, d, frames, rampStep);
    AM_math::oversampleDown4x(call.outLeft, call.outRight, v.frames, call.samples, v.down2xTo1x,
                              v.down4xTo2x);
    finishVoice(v);
}

} // namespace

// --- voice lanes -----------------------------------------------------------------------------------

// Up to four voices side by side: every vector of the one-voice ladder (lanes: first filter left,
// right, second filter left, right) becomes four vectors, one per such lane, voice k in lane k, so
// each voice's lane does the one-voice form's operations in its order and its output and state are
// that form's to the bit. Lanes past the group run on zeros and voice 0's coefficients. The ladder
// itself runs in XMFLanes.h's kernel, in the copy chosen at load.
namespace {

// The group's ladder into the kernel's block: states, pole mixes, ramps, the coefficient pairs.
// Lanes past the group take voice 0's numbers and start from zero states and ramps.
void fillBlock(XMFVoice *const *inVoices, const XMFData *const *inData, int inCount, int inSamples,
               const Float4 *inRampSteps, XMFLanes::Block &out) {
    const auto of = [inCount](int k) { return k < inCount ? k : 0; };
    // out[c] = lane c of inVector(k) across the voices k.
    const auto gather = [&](bool inZeroPast, float(*outLanes)[kLaneVoices], auto inVector) {
        Float4 v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = inZeroPast && k >= inCount ? Float4::zero() : inVector(of(k));
        AM_simd::transpose4(v[0], v[1], v[2], v[3]);
        for (int c = 0; c < 4; ++c)
            v[c].store(outLanes[c]);
    };
    for (int f = 0; f < XMFLanes::kCount; ++f)
        gather(true, out.ladder[f], [&](int k) { return inVoices[k]->ladder[f]; });
    for (int p = 0; p < 5; ++p)
        gather(false, out.poleMix[p], [&](int k) { return Float4::load(inData[k]->poleMix[p]); });
    gather(true, out.ramp, [&](int k) { return inVoices[k]->ramp; });
    gather(false, out.rampStep, [&](int k) { return inRampSteps[k]; });
    for (int k = 0; k < 4; ++k) {
        const XMFVoice &v = *inVoices[of(k)];
        out.drive[k] = 1.0f + 0.2f * inData[of(k)]->OLoad;
        out.coefficients[0][k] = v.coefficientRamp[0];
        out.coefficients[1][k] = v.coefficientRamp[1];
        for (int n = 0; n < inSamples; ++n) {
            out.pairs[n][0][k] = v.coefficientPairs[n][0];
            out.pairs[n][1][k] = v.coefficientPairs[n][1];
        }
    }
}

// The block's states back into the group's voices.
void emptyBlock(const XMFLanes::Block &in, XMFVoice *const *outVoices, int inCount) {
    // outVector(k) = lane k of in[c] across the lanes c.
    const auto scatter = [&](const float(*inLanes)[kLaneVoices], auto outVector) {
        Float4 v[4] = {Float4::load(inLanes[0]), Float4::load(inLanes[1]), Float4::load(inLanes[2]),
                       Float4::load(inLanes[3])};
        AM_simd::transpose4(v[0], v[1], v[2], v[3]);
        for (int k = 0; k < inCount; ++k)
            outVector(k) = v[k];
    };
    for (int f = 0; f < XMFLanes::kCount; ++f)
        scatter(in.ladder[f], [&](int k) -> Float4 & { return outVoices[k]->ladder[f]; });
    scatter(in.ramp, [&](int k) -> Float4 & { return outVoices[k]->ramp; });
    for (int k = 0; k < inCount; ++k) {
        outVoices[k]->coefficientRamp[0] = in.coefficients[0][k];
        outVoices[k]->coefficientRamp[1] = in.coefficients[1][k];
    }
}

// A group's lane call around the ladder: the voices' set-up, their oversampled frames and the
// kernel's block, then the states back into the voices and the frames down into their outputs.
struct GroupRun {
    int voices = 0;
    int samples = 0;
    XMFVoice *voiceRecords[4];
    const XMFData *data[4];
    Float4 rampSteps[4];
    FilterLanes::SpareChannel silence, discard;
    float *outLeft[4], *outRight[4];
    Float4 *up1[4] = {}, *up2[4] = {}, *down1[4] = {}, *down2[4] = {};
    FilterLanes::UpCascade upStage1, upStage2;
    FilterLanes::DownCascade down2xTo1x, down4xTo2x;
    alignas(32) FilterLanes::LaneVector work[2 * kBlockSamples];
    XMFLanes::Block block;

    template <int DriverIndex>
    void prepare(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                 AM_RenderContext *const *inContexts, int inVoices) {
        voices = inVoices;
        const float *inLeft[4], *inRight[4];
        for (int k = 0; k < 4; ++k) {
            inLeft[k] = inRight[k] = silence.samples;
            outLeft[k] = outRight[k] = discard.samples;
        }
        for (int k = 0; k < voices; ++k) {
            const XMFCall call =
                startVoice<DriverIndex>(inStart, inCount, inEntries[k], inContexts[k], rampSteps[k]);
            XMFVoice &v = *call.voice;
            voiceRecords[k] = &v;
            data[k] = call.data;
            samples = call.samples;
            inLeft[k] = call.inLeft, inRight[k] = call.inRight;
            outLeft[k] = call.outLeft, outRight[k] = call.outRight;
            up1[k] = v.up1xTo2x, up2[k] = v.up2xTo4x, down1[k] = v.down2xTo1x, down2[k] = v.down4xTo2x;
        }
        // The oversampler runs the four voices side by side too (FilterLaneOversampling.h).
        upStage1.gather(up1, voices);
        upStage2.gather(up2, voices);
        down2xTo1x.gather(down1, voices);
        down4xTo2x.gather(down2, voices);
        FilterLanes::upsample4x(inLeft, inRight, samples, upStage1, upStage2, work);
        fillBlock(voiceRecords, data, voices, samples, rampSteps, block);
        block.frames = reinterpret_cast<float *>(work);
        block.frameCount = 4 * samples;
    }

    void finish() {
        emptyBlock(block, voiceRecords, voices);
        FilterLanes::downsample4x(work, samples, down2xTo1x, down4xTo2x, outLeft, outRight);
        upStage1.scatter(up1, voices);
        upStage2.scatter(up2, voices);
        down2xTo1x.scatter(down1, voices);
        down4xTo2x.scatter(down2, voices);
        for (int k = 0; k < voices; ++k)
            finishVoice(*voiceRecords[k]);
    }
};

// The routing every voice of the group shares, or -1 where they differ (another instance's voices).
int sharedRouting(ModuleProcessContext *const *inEntries, int inVoices) {
    const int route = static_cast<const XMFData *>(inEntries[0]->data)->Rout;
    for (int k = 1; k < inVoices; ++k)
        if (static_cast<const XMFData *>(inEntries[k]->data)->Rout != route)
            return -1;
    return route;
}

template <int DriverIndex>
void processCurrentLanes(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                         AM_RenderContext *const *inContexts, int inVoices) {
    const int voices = inVoices < 4 ? inVoices : 4;
    if (*inCount <= 0 || voices <= 0)
        return;
    // Voices of other routings (another instance's) go one by one.
    const int route = sharedRouting(inEntries, voices);
    if (voices == 1 || route < 0) {
        for (int k = 0; k < voices; ++k) {
            int start = *inStart, count = *inCount;
            processCurrent<DriverIndex>(&start, &count, inEntries[k], inContexts[k]);
        }
        return;
    }
    GroupRun run;
    run.prepare<DriverIndex>(inStart, inCount, inEntries, inContexts, voices);
    if (XMFLanes::gWidths.wide())
        XMFLanes::runAvx2(DriverIndex, route, run.block);
    else
        XMFLanes::runSse2(DriverIndex, route, run.block);
    run.finish();
}

// Two full groups (entries 0-3 and 4-7) of one routing in one AVX-512 pass; anything else, or
// without AVX-512, the lane form a group at a time. Each voice's work is its own, so setting up
// the second group before the first is finished leaves every voice as two lane calls would.
template <int DriverIndex>
void processCurrentPair(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                        AM_RenderContext *const *inContexts, int inVoices) {
    const int route = inVoices == kPairVoices ? sharedRouting(inEntries, kPairVoices) : -1;
    if (*inCount <= 0 || route < 0 || !XMFLanes::gPairWidths.wide()) {
        for (int first = 0; first < inVoices; first += kLaneVoices)
            processCurrentLanes<DriverIndex>(inStart, inCount, inEntries + first, inContexts + first,
                                             std::min(kLaneVoices, inVoices - first));
        return;
    }
    GroupRun runs[2];
    runs[0].prepare<DriverIndex>(inStart, inCount, inEntries, inContexts, kLaneVoices);
    runs[1].prepare<DriverIndex>(inStart, inCount, inEntries + kLaneVoices, inContexts + kLaneVoices,
                                 kLaneVoices);
    XMFLanes::runAvx512(DriverIndex, route, runs[0].block, runs[1].block);
    runs[0].finish();
    runs[1].finish();
}

// The SSE2 copy of the kernel: two four-voice registers a step.
struct Pair {
    Float4 lo, hi;
    Pair() = default;
    Pair(Float4 inLow, Float4 inHigh) : lo(inLow), hi(inHigh) {}
    explicit Pair(float inValue) : lo(inValue), hi(inValue) {}
};
inline Pair operator+(Pair a, Pair b) {
    return {a.lo + b.lo, a.hi + b.hi};
}
inline Pair operator-(Pair a, Pair b) {
    return {a.lo - b.lo, a.hi - b.hi};
}
inline Pair operator*(Pair a, Pair b) {
    return {a.lo * b.lo, a.hi * b.hi};
}
inline Pair operator/(Pair a, Pair b) {
    return {a.lo / b.lo, a.hi / b.hi};
}

struct XMFSse2Ops {
    using V = Pair;
    static V load(const float *inData) { return {Float4::load(inData), Float4::load(inData + 4)}; }
    static void store(float *outData, V inValue) {
        inValue.lo.store(outData);
        inValue.hi.store(outData + 4);
    }
    static void storeLow(float *outData, V inValue) { inValue.lo.store(outData); }
    static V twice(const float *inData) { return {Float4::load(inData), Float4::load(inData)}; }
    static V lowTwice(V inValue) { return {inValue.lo, inValue.lo}; }
    static V highTwice(V inValue) { return {inValue.hi, inValue.hi}; }
    static V min(V a, V b) { return {AM_simd::min(a.lo, b.lo), AM_simd::min(a.hi, b.hi)}; }
    static V max(V a, V b) { return {AM_simd::max(a.lo, b.lo), AM_simd::max(a.hi, b.hi)}; }
    static V magnitude(V inValue) { return {andNot(-0.0f, inValue.lo), andNot(-0.0f, inValue.hi)}; }
    static bool allAtMost(V a, V b) { return (signBits(a.lo <= b.lo) & signBits(a.hi <= b.hi)) == 0xF; }
    static V reciprocalEstimate(V inValue) {
        return {AM_simd::reciprocalEstimate(inValue.lo), AM_simd::reciprocalEstimate(inValue.hi)};
    }
    static V zero() { return {Float4::zero(), Float4::zero()}; }
};

} // namespace

KernelWidths
    XMFLanes::gWidths("Cross-modulation filter: voice lanes (SSE2 one ladder lane a register, AVX2 two)",
                      SimdWidth::kAvx2);
KernelWidths
    XMFLanes::gPairWidths("Cross-modulation filter: pair form (SSE2 the lane form a group at a time, "
                          "AVX-512 two groups a register)",
                          SimdWidth::kAvx512);

void XMFLanes::runSse2(int inDriver, int inRouting, Block &ioBlock) {
    Kernel<XMFSse2Ops>::runDriver(inDriver, inRouting, OneBlock<XMFSse2Ops>{ioBlock});
}

// The current family's drivers by number: the one-voice form, its lane form and its pair form.
struct AM_XMF::DriverForms {
    ModuleProcessFn one;
    ModuleLaneProcessFn lanes, pair;
};

const AM_XMF::DriverForms AM_XMF::kDrivers[5] = {
    {&processCurrent<0>, &processCurrentLanes<0>, &processCurrentPair<0>},
    {&processCurrent<1>, &processCurrentLanes<1>, &processCurrentPair<1>},
    {&processCurrent<2>, &processCurrentLanes<2>, &processCurrentPair<2>},
    {&processCurrent<3>, &processCurrentLanes<3>, &processCurrentPair<3>},
    {&processCurrent<4>, &processCurrentLanes<4>, &processCurrentPair<4>},
};

ModuleProcessFn AM_XMF::currentProcess(int inDriver) {
    return kDrivers[inDriver >= 0 && inDriver <= 4 ? inDriver : 1].one;
}

const AM_XMF::DriverForms *AM_XMF::driverFormsOf(ModuleProcessFn inProcess) {
    for (const DriverForms &forms : kDrivers)
        if (forms.one == inProcess)
            return &forms;
    return nullptr;
}

ModuleLaneProcessFn AM_XMF::getLaneProcessFunction(ModuleProcessFn inProcess) {
    const DriverForms *forms = driverFormsOf(inProcess);
    return forms ? forms->lanes : nullptr;
}

ModuleLaneProcessFn AM_XMF::getPairLaneProcessFunction(ModuleProcessFn inProcess) {
    const DriverForms *forms = driverFormsOf(inProcess);
    return forms ? forms->pair : nullptr;
}
