// The wavetable oscillator's unison forms: PolyWave dual (two waves), quad (four) and the value 3
// (the four main waves and seven extra waves in four pan groups), each with and without sync/PWM.
// Detune spreads the main waves to P + D, P - D, P - 0.303 D and P + 0.291 D (D = Detune / 100
// semitones), Poly Width spreads their pans. The sync/PWM forms convert pitch with the shared
// cubic, the free forms with the table converters.

#include "sources/CurveOscPitch.h"
#include "sources/CurveOscPlayerLanes.h"

using AM_simd::Float4;
using AM_simd::Int4;
using CurveOscPlayer::basePitch;
using CurveOscPlayer::Call;
using CurveOscPlayer::ChunkPitch;
using CurveOscPlayer::cubicFrequency;
using CurveOscPlayer::kGains;
using CurveOscPlayer::kPoly3Gains;
using CurveOscPlayer::LaneChunkPitch;
using CurveOscPlayer::LaneControls;
using CurveOscPlayer::LaneFade;
using CurveOscPlayer::LaneTables;
using CurveOscPlayer::masterIncrement;
using CurveOscPlayer::NoExtras;
using CurveOscPlayer::NoLaneExtras;
using CurveOscPlayer::playForm;
using CurveOscPlayer::readAt;
using CurveOscPlayer::readerIncrement;
using CurveOscPlayer::syncOn;
using CurveOscPlayer::syncShift;
using CurveOscPlayer::tablePoint;

namespace {

// The main waves' pitches; the products 0.303 D and 0.291 D are formed in double.
void mainPitches(const Call &inCall, int j, float (&outPitch)[4]) {
    const float p = basePitch(inCall, j, false);
    const float d = inCall.data.Dtun * 0.01f;
    outPitch[0] = p + d;
    outPitch[1] = p - d;
    outPitch[2] = static_cast<float>(static_cast<double>(p) - 0.303 * static_cast<double>(d));
    outPitch[3] = static_cast<float>(static_cast<double>(p) + 0.291 * static_cast<double>(d));
}

// Pan terms of the main waves: - w, + w, - 0.6 w, + 0.6 w with w = Poly Width / 200.
constexpr auto widths = []<int N>(const Call &inCall, float (&outWidth)[N]) {
    const float w = inCall.data.PolW * 0.005f;
    const float all[4] = {-w, w, -(0.6f * w), 0.6f * w};
    for (int i = 0; i < N; ++i)
        outWidth[i] = all[i];
};

// Sync/PWM forms: each main wave its own master at its pitch, the reader at pitch + S.
template <int N> void syncedPitches(const Call &inCall, int j, ChunkPitch<N> &outPitch, float *outShift) {
    float pitch[4];
    mainPitches(inCall, j, pitch);
    const float rate = inCall.context->inverseSampleRate;
    const bool sync = syncOn(inCall);
    const float shift = sync ? syncShift(inCall, j) : 0.0f;
    for (int w = 0; w < N; ++w) {
        if (sync) {
            const float master = cubicFrequency(pitch[w]);
            const float reader = cubicFrequency(pitch[w] + shift);
            outPitch.increment[w] = readerIncrement(reader, rate);
            outPitch.masterIncrement[w] = masterIncrement(master, rate);
            outPitch.ratio[w] = reader / master;
        } else {
            outPitch.increment[w] = readerIncrement(cubicFrequency(pitch[w]), rate);
        }
    }
    outPitch.renderPitch = sync ? pitch[0] + shift : pitch[0];
    if (outShift)
        *outShift = shift;
}

// --- the extra waves of the value 3 ------------------------------------------------------------

// Extra wave e (0..6 for e1..e7) and the pitch factor of D it plays at.
constexpr float kExtraDetune[7] = {1.51f, 1.232f, 0.5f, 0.75f, -0.5f, -1.252f, -1.49f};

// A float phase step: the reader as a signed 32-bit number plus the increment in float, truncated;
// a sum that is not a number or at or above 2^31 becomes -2^31.
inline uint32_t floatStep(uint32_t inPhase, float inIncrement) {
    const float sum = static_cast<float>(static_cast<int32_t>(inPhase)) + inIncrement;
    if (!(sum < 2147483648.0f) || !(sum >= -2147483648.0f))
        return 0x80000000u;
    return static_cast<uint32_t>(static_cast<int32_t>(sum));
}

struct Poly3Extras {
    static constexpr bool kActive = true;
    uint32_t phase[7] = {};
    uint32_t increment[7] = {};
    float floatIncrement[7] = {};
    uint32_t offset16 = 0; // the chunk's phase offset in 27-bit units
    CurveOscVoice *voice = nullptr;
    const float *table = nullptr;
    float fade = 0.0f;
    float pulseValue[7] = {};

    void begin(const Call &inCall) {
        voice = &inCall.voice;
        table = voice->WaveTables;
        for (int e = 0; e < 7; ++e)
            phase[e] = inCall.starting && inCall.data.RePhs ? 0u : voice->extraPhase[e];
    }
    void end(const Call &) {
        for (int e = 0; e < 7; ++e)
            voice->extraPhase[e] = phase[e];
    }

    // Pitches e1, e2, e6, e7 (those take inShift) and e3, e4, e5 through the table converter, in
    // two calls of four (the fourth pitch of the second, P - 0.75 D, is not used).
    void setPitches(const Call &inCall, int j, float inShift) {
        const float p = basePitch(inCall, j, false);
        const float d = inCall.data.Dtun * 0.01f;
        float shifted[4] = {p + kExtraDetune[0] * d + inShift, p + kExtraDetune[1] * d + inShift,
                            p + kExtraDetune[5] * d + inShift, p + kExtraDetune[6] * d + inShift};
        float plain[4] = {p + kExtraDetune[2] * d, p + kExtraDetune[3] * d, p + kExtraDetune[4] * d,
                          p - 0.75f * d};
        CurveOscPitch::toFrequencyQuad(&shifted[0], &shifted[1], &shifted[2], &shifted[3]);
        CurveOscPitch::toFrequencyQuad(&plain[0], &plain[1], &plain[2], &plain[3]);
        const float frequency[7] = {shifted[0], shifted[1], plain[0],  plain[1],
                                    plain[2],   shifted[2], shifted[3]};
        const float rate = inCall.context->inverseSampleRate;
        for (int e = 0; e < 7; ++e) {
            increment[e] = readerIncrement(frequency[e], rate);
            floatIncrement[e] = static_cast<float>(increment[e]);
        }
    }

    // Free form: integer steps, interpolated reads added to their groups (e4 half in 2 and 3).
    void advanceFree() {
        for (int e = 0; e < 7; ++e)
            phase[e] += increment[e];
    }
    template <bool Fading, int N> void addFree(const float *inTable, float inFade, float (&ioHeld)[N]) {
        static_assert(N == 4);
        float x[7];
        for (int e = 0; e < 7; ++e)
            x[e] = readAt<Fading>(inTable, phase[e], inFade);
        const float half = 0.5f * x[3];
        ioHeld[0] = ioHeld[0] + x[0] + x[1];
        ioHeld[1] = ioHeld[1] + x[2] + half;
        ioHeld[2] = ioHeld[2] + half + x[4];
        ioHeld[3] = ioHeld[3] + x[5] + x[6];
    }

    // Sync/PWM form: e1, e2, e6, e7 step in float, e3, e4, e5 in integers; values are table
    // points (no interpolation) as the difference of the two offset positions.
    void chunkOffset(uint32_t inOffset16) { offset16 = inOffset16; }
    void advanceSynced() {
        for (int e : {0, 1, 5, 6})
            phase[e] = floatStep(phase[e], floatIncrement[e]);
        for (int e : {2, 3, 4})
            phase[e] += increment[e];
    }
    // The pulses of all seven extras at this sample, once (e4 serves two groups).
    void preparePulses(float inFade) {
        fade = inFade;
        for (int e = 0; e < 7; ++e)
            pulseValue[e] = pulse(e);
    }
    float pulse(int e) const {
        return tablePoint(table, phase[e] + offset16, fade) - tablePoint(table, phase[e] - offset16, fade);
    }
    float groupSynced(int inWave) const {
        switch (inWave) {
        case 0:
            return pulseValue[0] + pulseValue[1];
        case 1:
            return pulseValue[2] + 0.5f * pulseValue[3];
        case 2:
            return 0.5f * pulseValue[3] + pulseValue[4];
        default:
            return pulseValue[5] + pulseValue[6];
        }
    }
    // A restart of main wave w sets its group's extra readers to 0 at once; the blend around it
    // reads them there.
    void restart(int inWave) {
        static constexpr int kGroups[4][2] = {{0, 1}, {2, 3}, {3, 4}, {5, 6}};
        for (int e : kGroups[inWave]) {
            phase[e] = 0;
            pulseValue[e] = pulse(e);
        }
    }
};

void dualFreePitches(const Call &inCall, int j, ChunkPitch<2> &outPitch, NoExtras &) {
    float pitch[4];
    mainPitches(inCall, j, pitch);
    CurveOscPitch::toFrequencyPair(&pitch[0], &pitch[1]);
    const float rate = inCall.context->inverseSampleRate;
    outPitch.increment[0] = readerIncrement(pitch[0], rate);
    outPitch.increment[1] = readerIncrement(pitch[1], rate);
    outPitch.renderPitch = pitch[0]; // wave 1's frequency in Hz
}

// The extra readers of one main wave's group in the lanes, for that wave's pass: readers A and B.
// e4, which two groups share, is halved in both and stepped by each from the chunk's start; the
// later pass keeps its phase.
template <int A, int B, bool HalfA, bool HalfB, bool KeepsA, bool KeepsB> struct Poly3LaneGroup {
    Int4 phaseA, phaseB, incrementA, incrementB;

    void advance() {
        phaseA = phaseA + incrementA;
        phaseB = phaseB + incrementB;
    }
    // The wave's held output plus its two extra readers, in the one-voice form's order.
    template <bool AnyFading> void add(const LaneTables &inTables, const LaneFade &inFade, Float4 &ioHeld) {
        Float4 a = laneRead<AnyFading>(inTables, phaseA, inFade);
        Float4 b = laneRead<AnyFading>(inTables, phaseB, inFade);
        if constexpr (HalfA)
            a = Float4(0.5f) * a;
        if constexpr (HalfB)
            b = Float4(0.5f) * b;
        ioHeld = (ioHeld + a) + b;
    }
    template <class LaneExtras> void end(LaneExtras &ioExtras) const {
        if constexpr (KeepsA)
            ioExtras.phase[A] = phaseA;
        if constexpr (KeepsB)
            ioExtras.phase[B] = phaseB;
    }
};

// The extra waves of four voices, one lane each: the free form's integer steps and reads. Groups:
// wave 1 e1 + e2, wave 2 e3 + e4 / 2, wave 3 e4 / 2 + e5, wave 4 e6 + e7.
struct Poly3LaneExtras {
    static constexpr bool kActive = true;
    Int4 phase[7], increment[7];

    void beginPhases(const Poly3Extras *const (&inLanes)[kLaneVoices]) {
        for (int e = 0; e < 7; ++e)
            phase[e] = Int4(int32_t(inLanes[0]->phase[e]), int32_t(inLanes[1]->phase[e]),
                            int32_t(inLanes[2]->phase[e]), int32_t(inLanes[3]->phase[e]));
    }
    void endPhases(Poly3Extras (&outExtras)[kLaneVoices], const int *inLive, int inLiveCount) const {
        for (int e = 0; e < 7; ++e) {
            alignas(16) uint32_t words[kLaneVoices];
            phase[e].store(words);
            for (int i = 0; i < inLiveCount; ++i)
                outExtras[inLive[i]].phase[e] = words[i];
        }
    }
    template <int A, int B, bool HalfA, bool HalfB, bool KeepsA, bool KeepsB>
    Poly3LaneGroup<A, B, HalfA, HalfB, KeepsA, KeepsB> groupOf() const {
        return {phase[A], phase[B], increment[A], increment[B]};
    }
    template <int W> auto group() const {
        if constexpr (W == 0)
            return groupOf<0, 1, false, false, true, true>();
        else if constexpr (W == 1)
            return groupOf<2, 3, false, true, true, false>();
        else if constexpr (W == 2)
            return groupOf<3, 4, true, false, true, true>();
        else
            return groupOf<5, 6, false, false, true, true>();
    }
};

} // namespace

void CurveOsc::processDual(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                           AM_RenderContext *inContext) {
    // Both waves restart with wave 1's frequency ratio.
    playForm<2, true>(
        inStart, inCount, inEntry, inContext, kGains, widths,
        [](const Call &inCall, int j, ChunkPitch<2> &outPitch, NoExtras &) {
            syncedPitches(inCall, j, outPitch, nullptr);
        },
        true);
}

void CurveOsc::processDualFree(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext) {
    playForm<2, false>(inStart, inCount, inEntry, inContext, kGains, widths, &dualFreePitches);
}

void CurveOsc::processQuad(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                           AM_RenderContext *inContext) {
    playForm<4, true>(inStart, inCount, inEntry, inContext, kGains, widths,
                      [](const Call &inCall, int j, ChunkPitch<4> &outPitch, NoExtras &) {
                          syncedPitches(inCall, j, outPitch, nullptr);
                      });
}

namespace {
// The four main waves through the table converter; the renderer sees P.
void freeQuadPitches(const Call &inCall, int j, ChunkPitch<4> &outPitch, NoExtras &) {
    float pitch[4];
    mainPitches(inCall, j, pitch);
    CurveOscPitch::toFrequencyQuad(&pitch[0], &pitch[1], &pitch[2], &pitch[3]);
    for (int w = 0; w < 4; ++w)
        outPitch.increment[w] = readerIncrement(pitch[w], inCall.context->inverseSampleRate);
    outPitch.renderPitch = basePitch(inCall, j, false);
}

void poly3FreePitches(const Call &inCall, int j, ChunkPitch<4> &outPitch, Poly3Extras &ioExtras) {
    NoExtras none;
    freeQuadPitches(inCall, j, outPitch, none);
    ioExtras.setPitches(inCall, j, 0.0f);
}

// --- the free forms' pitches in the voice lanes, one voice a lane ----------------------------------

// mainPitches from the base pitch P of each lane; waves 3 and 4 formed in double.
void laneMainPitches(Float4 inPitch, Float4 inDetune, Float4 (&outPitch)[4]) {
    using AM_simd::Double2;
    outPitch[0] = inPitch + inDetune;
    outPitch[1] = inPitch - inDetune;
    const Double2 p[2] = {AM_simd::lowToDouble(inPitch), AM_simd::highToDouble(inPitch)};
    const Double2 d[2] = {AM_simd::lowToDouble(inDetune), AM_simd::highToDouble(inDetune)};
    const Double2 below(0.303), above(0.291);
    outPitch[2] = AM_simd::toFloat4(p[0] - below * d[0], p[1] - below * d[1]);
    outPitch[3] = AM_simd::toFloat4(p[0] + above * d[0], p[1] + above * d[1]);
}

void dualFreeLanePitches(const LaneControls &inLanes, int j, LaneChunkPitch<2> &outPitch, NoLaneExtras &) {
    const Float4 p = inLanes.pitch(j);
    const Float4 first = CurveOscPitch::toFrequencyLanes(p + inLanes.detune);
    const Float4 second = CurveOscPitch::toFrequencyLanes(p - inLanes.detune);
    outPitch.increment[0] = inLanes.readerIncrement(first);
    outPitch.increment[1] = inLanes.readerIncrement(second);
    outPitch.renderPitch = first;
}

// The four main waves from the lanes' base pitch; the renderer sees P.
void mainLanePitches(const LaneControls &inLanes, Float4 inPitch, LaneChunkPitch<4> &outPitch) {
    Float4 pitch[4];
    laneMainPitches(inPitch, inLanes.detune, pitch);
    for (int w = 0; w < 4; ++w)
        outPitch.increment[w] = inLanes.readerIncrement(CurveOscPitch::toFrequencyLanes(pitch[w]));
    outPitch.renderPitch = inPitch;
}
void quadFreeLanePitches(const LaneControls &inLanes, int j, LaneChunkPitch<4> &outPitch, NoLaneExtras &) {
    mainLanePitches(inLanes, inLanes.pitch(j), outPitch);
}

// Poly3Extras::setPitches per lane, without the unused fourth pitch of its second quad.
void poly3FreeLanePitches(const LaneControls &inLanes, int j, LaneChunkPitch<4> &outPitch,
                          Poly3LaneExtras &ioExtras) {
    const Float4 p = inLanes.pitch(j);
    mainLanePitches(inLanes, p, outPitch);
    for (int e = 0; e < 7; ++e) {
        Float4 pitch = p + Float4(kExtraDetune[e]) * inLanes.detune;
        if (e < 2 || e > 4)
            pitch = pitch + Float4::zero(); // the free form's sync shift, 0 (turns -0 into +0)
        ioExtras.increment[e] = inLanes.readerIncrement(CurveOscPitch::toFrequencyLanes(pitch));
    }
}
} // namespace

void CurveOsc::processQuadFree(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext) {
    playForm<4, false>(inStart, inCount, inEntry, inContext, kGains, widths, &freeQuadPitches);
}

void CurveOsc::processPoly3(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                            AM_RenderContext *inContext) {
    playForm<4, true, Poly3Extras>(
        inStart, inCount, inEntry, inContext, kPoly3Gains, widths,
        [](const Call &inCall, int j, ChunkPitch<4> &outPitch, Poly3Extras &ioExtras) {
            float shift = 0.0f;
            syncedPitches(inCall, j, outPitch, &shift);
            ioExtras.setPitches(inCall, j, shift);
        });
}

void CurveOsc::processPoly3Free(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                AM_RenderContext *inContext) {
    playForm<4, false, Poly3Extras>(inStart, inCount, inEntry, inContext, kPoly3Gains, widths,
                                    &poly3FreePitches);
}

// --- voice lanes ---------------------------------------------------------------------------------

void CurveOsc::laneDualFree(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                            AM_RenderContext *const *inContexts, int inVoices) {
    playFreeLanes<2, NoExtras, NoLaneExtras>(&processDualFree, inStart, inCount, inEntries, inContexts,
                                             inVoices, kGains, widths, &dualFreePitches,
                                             &dualFreeLanePitches);
}

void CurveOsc::laneQuadFree(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                            AM_RenderContext *const *inContexts, int inVoices) {
    playFreeLanes<4, NoExtras, NoLaneExtras>(&processQuadFree, inStart, inCount, inEntries, inContexts,
                                             inVoices, kGains, widths, &freeQuadPitches,
                                             &quadFreeLanePitches);
}

void CurveOsc::lanePoly3Free(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                             AM_RenderContext *const *inContexts, int inVoices) {
    playFreeLanes<4, Poly3Extras, Poly3LaneExtras>(&processPoly3Free, inStart, inCount, inEntries, inContexts,
                                                   inVoices, kPoly3Gains, widths, &poly3FreePitches,
                                                   &poly3FreeLanePitches);
}
