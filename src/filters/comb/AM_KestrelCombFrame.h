#pragma once
// What every structure of the comb filter shares: the module's data block, the voice record, the
// call's view of its buffers and control rows, the per-call values (pitch, feedback, damping,
// input and output gains), the line steps with their crossfaded tap, the saturation, the
// excitation bursts, and the frame that runs a loop structure around its per-sample loop.
//
// A loop structure is a struct with
//   static constexpr float kDampTerm;     the note's damping term factor
//   static constexpr bool kClearsFilter;  whether a voice start also clears svfState
//   static int lines(const CombValues &, CombLineUse out[4]);   the lines it runs
//   static void run(CombRun &);           the per-sample loop over the call
// and runs through CombFrame::run<Structure>.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "filters/FilterModuleFrame.h"
#include "foundation/AM_DelayLine.h"
#include "foundation/AM_math.h"

// The module data block: the 36 parameter values in row order, then the module's own words.
struct KestrelCombData {
    int32_t Mode;
    float Tune;
    int32_t KeySrc;
    float KeyScl;
    int32_t TMSrc;
    float TMDpt;
    float Detn;
    int32_t VtoS;
    float VtoD;
    float FB;
    int32_t FBSrc;
    float FBDpt;
    float Damp;
    int32_t DmpSrc;
    float DmpDpt;
    float Exc;
    float Inj;
    int32_t InjSrc;
    float InjDpt;
    float Tne;
    int32_t TneSrc;
    float TneDpt;
    float Sec;
    int32_t SecSrc;
    float SecDpt;
    float Dist;
    float Dry;
    float Vol;
    int32_t VolSc;
    float VolDt;
    float Pan;
    int32_t PanSc;
    float PanDt;
    int32_t Poly;
    float PolW;
    int32_t Fill;
    int32_t keySourceLatch;    // the lane until the first voice event, then the resolved key source
    int32_t keySourceResolved; // 1 once the lane has been added to the key source
};
static_assert(offsetof(KestrelCombData, Fill) == 35 * 4 &&
              offsetof(KestrelCombData, keySourceLatch) == 36 * 4);

// One Cluster grain player; its store is a quarter of the voice's line buffer.
struct CombGrain {
    float *store;
    int32_t capacity; // longest grain
    int32_t length;
    int32_t position; // record or play position; while waiting, the samples left to wait
    int32_t repeats;  // passes still to play, the current one included
    float gainLeft;
    float gainRight;
    float envelope;
    float envelopeStep;
    float energy; // sum of squares while recording, then the mean square
    float sum;
    int32_t state; // CombGrainState
};

namespace CombGrainState {
constexpr int32_t kWaiting = 0;
constexpr int32_t kRecording = 1;
constexpr int32_t kAttack = 2;
constexpr int32_t kRelease = 3;
} // namespace CombGrainState

// The grains' longest length, whatever the quarter length.
constexpr int32_t kCombGrainCapacity = 2047;

// One record per voice. lineBuffer points into the module's own block (never owned here, so the
// copies setVoices makes of voice 0's record own nothing either).
struct KestrelCombVoice {
    float loopState[4];
    int32_t resetRequest; // non-zero: the next call clears the voice and writes the burst
    float *lineBuffer;    // four quarters of quarterLength samples, then 4 spare floats
    int32_t quarterLength;
    AM_DelayLine line[4]; // line k over quarter k
    float outGain[4];     // first signal to left, to right, second signal to left, to right
    CombGrain grain[4];   // grain k over quarter k
    float svfState[4];    // "Blown": low-pass and band-pass of line A, then of line B
};

// Quarter lengths by sample rate: 2048 up to 48 kHz, doubled per octave of rate above it, so that
// the longest delay covers the same lowest pitch at every rate.
inline int32_t combQuarterLength(float inSampleRate) {
    if (inSampleRate > 96000.0f)
        return 8192;
    if (inSampleRate > 48000.0f)
        return 4096;
    return 2048;
}

// --- the call ----------------------------------------------------------------------------------------

struct CombCall : FilterStereoCall {
    int controlIndex; // the call's last control point within the block
    const KestrelCombData *data;
    KestrelCombVoice *voice;

    CombCall(const int *inStart, const int *inCount, ModuleProcessContext *inEntry,
             const AM_RenderContext *inContext)
        : FilterStereoCall(inStart, inCount, inEntry, inContext), controlIndex(4 * (*inStart + *inCount) - 1),
          data(static_cast<const KestrelCombData *>(inEntry->data)),
          voice(static_cast<KestrelCombVoice *>(inEntry->voiceState)) {}

    // The value of modulation source inRow at the call's last control point. A row outside the
    // control rows (a resolved key source one past the last row) reads the last row.
    float mod(int32_t inRow) const {
        const int last = context->controlRowCount - 1;
        const int row = inRow < 0 ? 0 : inRow > last ? (last < 0 ? 0 : last) : inRow;
        return context->controlValues[kControlValuesPerBlock * row + controlIndex];
    }

    // The dry signal alone: 0.01 * Dry times the input, in place or into the output channels.
    void writeDry() const {
        const float dry = 0.01f * data->Dry;
        for (int i = 0; i < samples; ++i) {
            const float l = inLeft[i] * dry, r = inRight[i] * dry;
            outLeft[i] = l;
            outRight[i] = r;
        }
    }
};

// --- per-call values ------------------------------------------------------------------------------

namespace CombMath {

constexpr float kPi = 3.14159265f;

// The loop saturation: 1.1963 a (1 - 0.24 a + 0.18 a^2 - 0.16 a^3) with a = min(|1.2471 u|, 1.2471).
// Without branches (the loop signal's sign is as good as random): the sign is copied from u.
inline float saturate(float u) {
    const float a = std::min(1.2471f, std::fabs(1.2471f * u));
    const float s = 1.1963f * a * (1.0f + a * (-0.24f + a * (0.18f - 0.16f * a)));
    return std::copysign(s, u);
}
// u blended towards its saturation by inD.
inline float mixed(float u, float inD) {
    return u + (saturate(u) - u) * inD;
}

} // namespace CombMath

struct CombValues {
    float fs, invFs;
    float n, nPlus, nMinus;
    float feedbackSign; // +1 or -1
    float feedback;     // |phi|, 0..1
    float p, p2;        // damping pole and its square
    float J;            // input gain
    float tau, psi;     // tone and flavour
    float D;            // distortion mix
    float X;            // burst amplitude
    float dry;
    float R; // DC-blocker pole
    float target[4];
};

// Everything a structure needs for one call; inDampTerm is the note's damping-term factor.
CombValues combValues(const CombCall &inCall, float inDampTerm);
// The four output-gain targets alone (pan positions, width and level).
void combOutputTargets(const CombCall &inCall, float outTargets[4]);

// The feedback gain of a line whose period is inPeriod seconds: the loop loses a^3 per second.
float combLineGain(const CombValues &inValues, float inPeriod, bool inSigned);

// --- the line steps ---------------------------------------------------------------------------------

// A line and its tap held in locals for the call's loop (the compiler keeps them out of memory,
// which the buffer writes could otherwise alias), stored back afterwards.
struct CombLineRun {
    float *buffer;
    uint32_t mask;
    uint32_t readIndex, tapReadIndex, writeIndex;
    float lastInput, lastOutput, allpassCoef;
    float tapLastInput, tapLastOutput, tapAllpassCoef;
    float fade, fadeStep;
    float gain, gainDelta;
    float dcLastInput, dcOutput, R;
    float energy;

    void load(const AM_DelayLine &inLine, const AM_DelayTap &inTap, float inFadeStep, float inR) {
        buffer = inLine.buffer;
        mask = inLine.mask;
        readIndex = inLine.readIndex;
        writeIndex = inLine.writeIndex;
        lastInput = inLine.lastInput;
        lastOutput = inLine.lastOutput;
        allpassCoef = inLine.allpassCoef;
        tapReadIndex = inTap.readIndex;
        tapLastInput = inTap.lastInput;
        tapLastOutput = inTap.lastOutput;
        tapAllpassCoef = inTap.allpassCoef;
        fade = inTap.fade;
        fadeStep = inFadeStep;
        gain = inLine.gain;
        gainDelta = inTap.gainTarget - inLine.gain;
        dcLastInput = inLine.dcLastInput;
        dcOutput = inLine.dcOutput;
        R = inR;
        energy = inTap.energy;
    }
    void store(AM_DelayLine &outLine, AM_DelayTap &outTap) const {
        outLine.readIndex = readIndex;
        outLine.writeIndex = writeIndex;
        outLine.lastInput = lastInput;
        outLine.lastOutput = lastOutput;
        outLine.dcLastInput = dcLastInput;
        outLine.dcOutput = dcOutput;
        outTap.readIndex = tapReadIndex;
        outTap.lastInput = tapLastInput;
        outTap.lastOutput = tapLastOutput;
        outTap.fade = fade;
        outTap.energy = energy;
    }

    // Both heads through their all-passes, crossfaded from the line's head to the tap's. Both
    // steps are always inlined: as calls out of the longer loops they kept the line in memory.
    [[gnu::always_inline]] float read() {
        const uint32_t i = readIndex & mask;
        readIndex = i + 1;
        const float x = buffer[i];
        const float y0 = (x - lastOutput) * allpassCoef + lastInput;
        lastInput = x;
        lastOutput = y0;
        const uint32_t j = tapReadIndex & mask;
        tapReadIndex = j + 1;
        const float x1 = buffer[j];
        const float y1 = (x1 - tapLastOutput) * tapAllpassCoef + tapLastInput;
        tapLastInput = x1;
        tapLastOutput = y1;
        const float y = y0 + (y1 - y0) * fade;
        fade = fade + fadeStep;
        return y;
    }
    // DC blocker, the gain moving towards the tap's target, and the energy of what is written.
    [[gnu::always_inline]] void write(float v) {
        const float d = R * dcOutput + (v - dcLastInput);
        dcLastInput = v;
        dcOutput = d;
        const uint32_t k = writeIndex & mask;
        buffer[k] = (gain + gainDelta * fade) * d;
        writeIndex = k + 1;
        energy = energy + d * d;
    }
};

// The four output gains of a call: current values and their per-sample increments.
struct CombOutputGains {
    float g[4];
    float step[4];
    void advance() {
        for (int k = 0; k < 4; ++k)
            g[k] += step[k];
    }
    // outL, outR from the first signal a and the second signal b, plus the dry input.
    void mix(float a, float b, float inDry, float inLeft, float inRight, float &outLeft,
             float &outRight) const {
        outLeft = g[0] * a + g[2] * b + inDry * inLeft;
        outRight = g[1] * a + g[3] * b + inDry * inRight;
    }
};

// What a structure's per-sample loop works on.
struct CombRun {
    const CombCall &call;
    const CombValues &values;
    KestrelCombVoice &voice;
    CombLineRun line[4]; // by line index; only the structure's lines are loaded
    float gain[4];       // feedback gain of each line, signed where the structure says so
    float state[4];      // loop states (loaded from and stored to loopState)
    CombOutputGains out;

    // The loop over the call: inSample(inL, inR, e, outA, outB) gives a sample's first and second
    // signal; e is the tiny offset added to the loops' input, its sign turned every sample.
    template <class Sample> [[gnu::always_inline]] void eachSample(Sample inSample) const {
        CombOutputGains gains = out;
        const float dry = values.dry;
        float e = 1e-12f;
        for (int n = 0; n < call.samples; ++n) {
            gains.advance();
            const float inL = call.inLeft[n], inR = call.inRight[n];
            float a, b;
            inSample(inL, inR, e, a, b);
            gains.mix(a, b, dry, inL, inR, call.outLeft[n], call.outRight[n]);
            e = -e;
        }
    }
};
// A structure's sample step goes inline into eachSample's loop, so its lines stay in registers.
#define COMB_INLINE_STEP __attribute__((always_inline))

// How a structure uses one line in a call.
struct CombLineUse {
    int line;
    float note;
    float factor;
    bool signedGain;
    bool burst;
};

// "Comb" and "Blown": a loop per stereo side through lines 0 and 2 at the detuned notes.
// inShape(yA, yB) works on what the lines give before the damping (the plain comb leaves it).
struct CombSides {
    static constexpr float kDampTerm = 0.16f;
    static int lines(const CombValues &v, CombLineUse out[4]) {
        out[0] = {0, v.nPlus, 1.0f, true, true};
        out[1] = {2, v.nMinus, 1.0f, true, true};
        return 2;
    }
    template <class Shape> static void runShaped(CombRun &r, Shape inShape) {
        CombLineRun a = r.line[0], b = r.line[2];
        float sA = r.state[0], sB = r.state[2];
        const float gA = r.gain[0], gB = r.gain[2];
        const float p2 = r.values.p2, J = r.values.J, D = r.values.D;
        r.eachSample([&](float inL, float inR, float e, float &outA, float &outB) COMB_INLINE_STEP {
            const float iL = J * inL + e, iR = J * inR + e;
            float yA = a.read(), yB = b.read();
            inShape(yA, yB);
            sA = yA + (sA - yA) * p2;
            sB = yB + (sB - yB) * p2;
            a.write(gA * CombMath::mixed(sA, D) + iL);
            b.write(gB * CombMath::mixed(sB, D) + iR);
            outA = sA, outB = sB;
        });
        r.line[0] = a;
        r.line[2] = b;
        r.state[0] = sA;
        r.state[2] = sB;
    }
};

// --- excitation bursts -----------------------------------------------------------------------------

namespace CombBurst {
// Samples 0 .. L of the line's quarter from +X down to -X.
void fillSaw(AM_DelayLine &ioLine, float inAmplitude);
// h = L / 2 samples of +X, then -X up to L - 1, sample h 0.
void fillSquare(AM_DelayLine &ioLine, float inAmplitude);
// Smoothed shared-random noise over 0 .. L, mean removed, scaled to a mean magnitude of X.
void fillNoise(AM_DelayLine &ioLine, float inAmplitude);
// By Fill: 1 saw, 2 square, anything else noise.
void fill(AM_DelayLine &ioLine, int32_t inFill, float inAmplitude);
} // namespace CombBurst

// --- the frame ----------------------------------------------------------------------------------------

namespace CombFrame {

// Clears the whole line buffer (four quarters).
inline void clearBuffer(KestrelCombVoice &ioVoice) {
    std::memset(ioVoice.lineBuffer, 0, sizeof(float) * size_t(4 * ioVoice.quarterLength));
}

// Output-gain start values and increments: at their targets after a voice start, else ramping
// from last call's values so that the call's last sample uses the targets.
inline CombOutputGains outputGains(const KestrelCombVoice &inVoice, const float inTargets[4], bool inStart,
                                   int inSamples) {
    CombOutputGains gains{};
    const float perSample = 1.0f / float(inSamples);
    for (int k = 0; k < 4; ++k) {
        gains.g[k] = inStart ? inTargets[k] : inVoice.outGain[k];
        gains.step[k] = inStart ? 0.0f : (inTargets[k] - inVoice.outGain[k]) * perSample;
    }
    return gains;
}

// Whether the call is silent: the current output gains and their increments add up to 0 or less.
inline bool isSilent(const CombOutputGains &inGains) {
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k)
        sum += inGains.g[k] + inGains.step[k];
    return !(sum > 0.0f);
}

template <class Structure>
void run(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext) {
    const CombCall call(inStart, inCount, inEntry, inContext);
    KestrelCombVoice &voice = *call.voice;
    if (!voice.lineBuffer) {
        call.writeDry();
        return;
    }
    const int start = voice.resetRequest != 0 ? 1 : 0;
    if (!start) {
        // Silent path first: nothing else is computed, and the lines keep the delay they play
        // (period and delaySamples included), so the next audible call glides to the new pitch.
        float targets[4];
        combOutputTargets(call, targets);
        if (isSilent(outputGains(voice, targets, false, call.samples))) {
            call.writeDry();
            return;
        }
    }
    const CombValues values = combValues(call, Structure::kDampTerm);
    CombLineUse uses[4];
    const int used = Structure::lines(values, uses);

    AM_DelayTap taps[4];
    for (int u = 0; u < used; ++u)
        AM_DelayLine::setDelayFromNote(&voice.line[uses[u].line], &taps[uses[u].line], &uses[u].note,
                                       uses[u].factor, values.fs, start);
    if (start) {
        voice.resetRequest = 0;
        clearBuffer(voice);
        for (int u = 0; u < used; ++u)
            if (uses[u].burst)
                CombBurst::fill(voice.line[uses[u].line], call.data->Fill, values.X);
        for (float &s : voice.loopState)
            s = 0.0f;
        if (Structure::kClearsFilter)
            for (float &s : voice.svfState)
                s = 0.0f;
    }
    CombRun run{call, values, voice, {}, {}, {}, outputGains(voice, values.target, start != 0, call.samples)};
    if (isSilent(run.out)) { // a voice start at volume 0: cleared and burst written, nothing sounds
        call.writeDry();
        return;
    }
    const float fadeStep = 1.0f / float(call.samples);
    for (int u = 0; u < used; ++u) {
        const int k = uses[u].line;
        run.line[k].load(voice.line[k], taps[k], fadeStep, values.R);
        run.gain[k] = combLineGain(values, voice.line[k].period, uses[u].signedGain);
    }
    for (int k = 0; k < 4; ++k)
        run.state[k] = voice.loopState[k];

    Structure::run(run);

    for (int u = 0; u < used; ++u) {
        const int k = uses[u].line;
        run.line[k].store(voice.line[k], taps[k]);
        AM_DelayLine::storeTap(&voice.line[k], &taps[k], &fadeStep);
    }
    for (int k = 0; k < 4; ++k) {
        voice.loopState[k] = run.state[k];
        voice.outGain[k] = values.target[k];
    }
}

} // namespace CombFrame
