/*
 * Moves all frequencies of a stereo pair by a set number of hertz and blends the result with the
 * dry input. The work is in process: it reads the modulated parameters once per call, has
 * phaseIncrement turn them into one oscillator step per channel, then mixes each sample down with
 * the quarter-rate carriers, low-passes both products and mixes them up again. Filter memories,
 * phases and the last mix stay in SidebandVoice between calls. The control methods only set
 * clearRequest there, and the next process call does the clearing before it renders.
 */
#include "filters/sideband/AM_Sideband.h"

#include <cmath>
#include <cstring>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "filters/FilterModuleFrame.h"
#include "foundation/AM_DspTables.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"

using AM_simd::Float4;

namespace {

using FlagSet::kModulated;
using FlagSet::kSelector;

// Each name is the shift at 100 units of "Freq": 100 times kHertzPerUnit gives 10, 200 and 4000
// Hz, so the two tables must change together.
constexpr ValueNameList kRangeNames[3] = {{"10Hz"}, {"200Hz"}, {"4kHz"}};

// "Freq", "Offs" and their depths count in units of the range, while "Mix" and its depth are
// percentages that process divides by 100.
constexpr ModuleRow kSidebandRows[AM_Sideband::kNumParams] = {
    moduleRow(0, {.key = "Range", .name = "Range", .type = k_int, .max = 2},
              AM_FIELD(kData, SidebandData, Range), kRangeNames),
    moduleRow(
        1,
        {.key = "Freq", .name = "Frequency", .type = k_float, .min = -100, .max = 100, .flags = kModulated},
        AM_FIELD(kData, SidebandData, Freq)),
    moduleRow(2, {.key = "FMSrc", .name = "FModSource", .type = k_int, .flags = kSelector},
              AM_FIELD(kData, SidebandData, FMSrc)),
    moduleRow(
        3,
        {.key = "FMDpt", .name = "FModDepth", .type = k_float, .min = -100, .max = 100, .flags = kModulated},
        AM_FIELD(kData, SidebandData, FMDpt)),
    moduleRow(
        4, {.key = "Offs", .name = "Offset", .type = k_float, .min = -100, .max = 100, .flags = kModulated},
        AM_FIELD(kData, SidebandData, Offs)),
    moduleRow(5, {.key = "OMSrc", .name = "OModSource", .type = k_int, .flags = kSelector},
              AM_FIELD(kData, SidebandData, OMSrc)),
    moduleRow(
        6,
        {.key = "OMDpt", .name = "OModDepth", .type = k_float, .min = -100, .max = 100, .flags = kModulated},
        AM_FIELD(kData, SidebandData, OMDpt)),
    moduleRow(7,
              {.key = "Mix",
               .name = "Mix",
               .type = k_float,
               .min = -100,
               .max = 100,
               .def = 50,
               .flags = kModulated},
              AM_FIELD(kData, SidebandData, Mix)),
    moduleRow(8, {.key = "MMSrc", .name = "MModSource", .type = k_int, .flags = kSelector},
              AM_FIELD(kData, SidebandData, MMSrc)),
    moduleRow(
        9,
        {.key = "MMDpt", .name = "MModDepth", .type = k_float, .min = -100, .max = 100, .flags = kModulated},
        AM_FIELD(kData, SidebandData, MMDpt)),
};
static_assert(rowsInOrder(kSidebandRows));

// Quarter-rate carriers: cos and sin of pi k / 2 for a sample's place k in its group of 4.
const Float4 kInPhase[4] = {{1, 1, 1, 1}, {0, 0, 0, 0}, {-1, -1, -1, -1}, {0, 0, 0, 0}};
const Float4 kQuadrature[4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}, {-1, -1, -1, -1}};
// Hertz per unit of "Freq" and "Offs" per range.
constexpr float kHertzPerUnit[3] = {0.1f, 2.0f, 40.0f};

// Callers check myVoiceState and the voice number first; nothing is checked here.
SidebandVoice &sidebandVoice(AM_AudioObject &inModule, int inVoice) {
    return *static_cast<SidebandVoice *>(inModule.voiceStateOf(inVoice));
}

// One step of the four-lane half-band low-pass: two all-pass sections (a + z^-2) / (1 + a z^-2)
// per lane; returns the second section's output.
inline Float4 halfbandStep(SidebandHalfband &ioState, Float4 inInput) {
    // p2 and q2 still hold the values of two steps ago here, so both sections are computed before
    // the shifts below. Shifting first would shorten the delay to one step.
    const Float4 p = AM_math::kHalfband4[0] * (inInput - ioState.p2) + ioState.x2;
    const Float4 q = AM_math::kHalfband4[1] * (p - ioState.q2) + ioState.p2;
    ioState.x2 = ioState.x1;
    ioState.x1 = inInput;
    ioState.p2 = ioState.p1;
    ioState.p1 = p;
    ioState.q2 = ioState.q1;
    ioState.q1 = q;
    return q;
}

// The half-band output per channel: half the sum of path 0 now and path 1 one step back.
inline Float4 halfbandOutput(const SidebandHalfband &inState, Float4 inQ) {
    // Valid only after halfbandStep, which has by then moved the previous q into q2. Lanes 0 and 1
    // of the result are left and right; the upper two carry nothing useful.
    return AM_math::kHalf4 * (inQ + AM_simd::highHalves(inState.q2, inState.q2));
}

struct Oscillator {
    float sine, cosine;
};
// sqrt(2) sin and cos of a 32-bit phase: the table's top 11 bits, linear between entries.
inline Oscillator oscillator(uint32_t inPhase) {
    // Phase 0x40000000, a quarter turn, gives i = 512 and f = 0, and the cosine reads a quarter
    // turn further on, at 1024. At i = 2047 the interpolation reads entry 2048, so the table needs
    // one entry past the full turn.
    const uint32_t i = inPhase >> 21;
    const float f = float(inPhase & 0x1FFFFFu) * (1.0f / 2097152.0f);
    const uint32_t c = (i + 512u) & 2047u;
    const float *t = sineTable2048;
    return {t[i] + (t[i + 1] - t[i]) * f, t[c] + (t[c + 1] - t[c]) * f};
}

bool finiteState(const SidebandVoice &inVoice) {
    // The 12 vectors are the six of inPhase and the six of quadrature right behind them, so a new
    // filter field changes this count.
    return FilterState::finiteSum(&inVoice.inPhase.x1, 12);
}

} // namespace

AM_Sideband::AM_Sideband(AM_AudioMan *inAudioMan, const char *inName, bool inPerVoice)
    : AM_AudioObject(inAudioMan, inName) {
    setup(AM_Type_AudioModule | (inPerVoice ? AM_Type_PerVoice : 0), kNumParams, 2, 0, 0);
}

int AM_Sideband::getVoiceStateSize() {
    return sizeof(SidebandVoice);
}

int AM_Sideband::getDataSize() {
    return sizeof(SidebandData);
}

void AM_Sideband::armAllVoices() {
    if (myVoiceState)
        for (int v = 0; v < myVoiceCount; ++v)
            sidebandVoice(*this, v).clearRequest = 1;
}

void AM_Sideband::initData(AM_RenderContext *) {
    armAllVoices();
}

void AM_Sideband::reset(AM_RenderContext *) {
    armAllVoices();
}

void AM_Sideband::randomize(float) {}

ModuleTable AM_Sideband::moduleTable() {
    return kSidebandRows;
}

void AM_Sideband::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    if (inEvent == VoiceEvent::kStart && myVoiceState && inVoice >= 0 && inVoice < myVoiceCount)
        sidebandVoice(*this, inVoice).clearRequest = 1;
}

ModuleProcessFn AM_Sideband::getProcessFunction(AM_RenderContext *) {
    return &process;
}

uint32_t AM_Sideband::phaseIncrement(float inShift, float inRate, float inInverseRate) {
    float cycles = (inShift + 0.25f * inRate) * inInverseRate;
    // Shifts beyond a quarter of the rate wrap around the rate, as a phase does.
    if (!(cycles >= 0.0f && cycles < 1.0f))
        cycles -= std::floor(cycles);
    // Adding 1 leaves the fraction of a cycle in the 23 mantissa bits, and the shift by 9 scales
    // it to 32 bits. No shift gives 1.25, mantissa 0x200000 and increment 0x40000000, a quarter of
    // 2^32. A sum that rounds up to 2.0 has mantissa 0, which is the correct wrap.
    const uint32_t bits = AM_math::floatBits(cycles + 1.0f);
    return (bits & 0x7FFFFFu) << 9;
}

void AM_Sideband::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                          AM_RenderContext *inContext) {
    const SidebandData &d = *static_cast<const SidebandData *>(inEntry->data);
    SidebandVoice &v = *static_cast<SidebandVoice *>(inEntry->voiceState);
    const AM_RenderContext &ctx = *inContext;

    // Modulation: control value 0 of the block, whatever the span.
    const float *control = ctx.controlValues;
    // A source's number times the run length finds its first value. The number is not checked, so
    // it must name an existing source.
    const float cF = control[kControlValuesPerBlock * d.FMSrc];
    const float cO = control[kControlValuesPerBlock * d.OMSrc];
    const float cM = control[kControlValuesPerBlock * d.MMSrc];
    const float perUnit = kHertzPerUnit[d.Range < 0 ? 0 : d.Range > 2 ? 2 : d.Range];
    const float f = d.Freq + d.FMDpt * cF, o = d.Offs + d.OMDpt * cO;
    // The offset spreads the channels: with Freq 10, Offs 5 and range 0, left moves by 0.5 Hz and
    // right by 1.5 Hz.
    const uint32_t incLeft = phaseIncrement((f - o) * perUnit, ctx.sampleRate, ctx.inverseSampleRate);
    const uint32_t incRight = phaseIncrement((f + o) * perUnit, ctx.sampleRate, ctx.inverseSampleRate);
    float m = d.Mix / 100.0f + d.MMDpt / 100.0f * cM;
    m = m >= -1.0f ? (m <= 1.0f ? m : 1.0f) : -1.0f; // NaN becomes -1

    // Clearing comes before any state is read, so the first sample already starts from silence in
    // the filters.
    if (v.clearRequest) {
        v.clearRequest = 0;
        std::memset(&v.inPhase, 0, sizeof(v.inPhase));
        std::memset(&v.quadrature, 0, sizeof(v.quadrature));
        v.phaseLeft = v.phaseRight = 0;
        v.lastMix = m; // no glide after a clear
    }
    // A mix of 0.5 gives wet 1 and dry 0.5; -1 gives wet -2 and dry 0, so negative values invert
    // the shifted signal.
    const float wetFrom = 2.0f * v.lastMix, dryFrom = 1.0f - std::fabs(v.lastMix);
    const float wetSpan = 2.0f * m - wetFrom, drySpan = (1.0f - std::fabs(m)) - dryFrom;
    v.lastMix = m;
    const FilterStereoCall call(inStart, inCount, inEntry, inContext);
    const int samples = call.samples;
    if (samples <= 0)
        return;
    const float *inLeft = call.inLeft, *inRight = call.inRight;
    float *outLeft = call.outLeft, *outRight = call.outRight;

    const float perSample = 1.0f / float(samples);
    uint32_t phaseLeft = v.phaseLeft, phaseRight = v.phaseRight;
    for (int j = 0; j < samples; ++j) {
        const float xl = inLeft[j], xr = inRight[j];
        const Float4 x = Float4(xl, xr, xl, xr);
        const int k = j & 3;
        const Float4 qi = halfbandStep(v.inPhase, x * kInPhase[k]);
        const Float4 qq = halfbandStep(v.quadrature, x * kQuadrature[k]);
        alignas(16) float i[4], q[4];
        halfbandOutput(v.inPhase, qi).store(i);
        halfbandOutput(v.quadrature, qq).store(q);
        // Unsigned overflow is the wrap at a full turn, so the phase needs no range check.
        phaseLeft += incLeft;
        phaseRight += incRight;
        const Oscillator l = oscillator(phaseLeft), r = oscillator(phaseRight);
        // The ramp ends at the new mix on the last sample, where the next call takes over from
        // lastMix.
        const float ramp = float(j + 1) * perSample;
        const float wet = wetFrom + wetSpan * ramp, dry = dryFrom + drySpan * ramp;
        // The sum keeps the sideband that moves up with the shift; a difference would give the
        // mirrored spectrum. Both inputs were read before either write, so output and input may
        // share buffers.
        outLeft[j] = wet * (l.cosine * i[0] + l.sine * q[0]) + dry * xl;
        outRight[j] = wet * (r.cosine * i[1] + r.sine * q[1]) + dry * xr;
    }
    v.phaseLeft = phaseLeft;
    v.phaseRight = phaseRight;
    // A NaN or infinity in the input would otherwise stay in the filters until the next note.
    if (!finiteState(v))
        v.clearRequest = 1;
}
