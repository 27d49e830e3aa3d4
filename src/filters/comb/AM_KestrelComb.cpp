/*
 * Holds the comb filter module: its parameter table, the arithmetic that turns parameters and
 * modulation into per-call values, the bursts that prefill a delay line, and the ownership of the
 * delay memory. One block serves all voices; attachBuffers sizes it and layOutRecords points the
 * lines and grains of the voice records into it, so those pointers last only as long as the block.
 * Note starts and resets merely raise a voice's resetRequest flag. chooseProcess maps the mode and
 * render mode to a process function, and the plain comb's own is formed at the end from
 * CombStructure.
 */
#include "filters/comb/AM_KestrelComb.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "filters/comb/AM_KestrelCombFrame.h"
#include "foundation/AM_SharedRandom.h"

namespace {

using FlagSet::kModulated;

// Leaving out inDefault gives 0, so rows such as key scale and volume pass 100 themselves. Every
// row built here carries kModulated, whether or not it is a modulation depth.
constexpr ParamRowFields depth(const char *inKey, const char *inName, float inMin, float inMax,
                               float inDefault = 0) {
    return {.key = inKey,
            .name = inName,
            .type = k_float,
            .min = inMin,
            .max = inMax,
            .def = inDefault,
            .flags = kModulated};
}
// inFlags replaces the default rather than adding to it, so a caller that passes its own flags
// must repeat kSourceSelector if it still wants it, as the KeySrc and VtoS rows do.
constexpr ParamRowFields selector(const char *inKey, const char *inName,
                                  uint32_t inFlags = ParamFlag::kSourceSelector) {
    return {.key = inKey, .name = inName, .type = k_int, .flags = inFlags};
}

constexpr ValueNameList kModeNames[AM_KestrelComb::kNumModes] = {
    {"Comb"}, {"Split Comb"}, {"Split Dual"}, {"Diff Comb"}, {"Dissonant"}, {"Cluster"}, {"Blown"},
};
// The order is the stored value of Fill and must match the numbers CombBurst::fill tests: 0 noise,
// 1 saw, 2 square.
constexpr ValueNameList kFillNames[3] = {{"Noise"}, {"Saw"}, {"Square"}};

// A row's first number is its place in the table, 0 to 35. The maxima of Mode (6) and Fill (2) are
// the last indices of their name lists, so a new name needs a higher maximum too.
constexpr ModuleRow kCombRows[AM_KestrelComb::kNumParams] = {
    moduleRow(0, {.key = "Mode", .name = "Mode", .type = k_int, .max = 6, .flags = ParamFlag::kStructural},
              AM_FIELD(kData, KestrelCombData, Mode), kModeNames),
    moduleRow(1, depth("Tune", "Tune", -24, 24), AM_FIELD(kData, KestrelCombData, Tune)),
    moduleRow(2,
              selector("KeySrc", "key source",
                       ParamFlag::sourceKind(2) | ParamFlag::kHidden | ParamFlag::kSourceSelector),
              AM_FIELD(kData, KestrelCombData, KeySrc)),
    moduleRow(3, depth("KeyScl", "key scale", -200, 200, 100), AM_FIELD(kData, KestrelCombData, KeyScl)),
    moduleRow(4, selector("TMSrc", "TuneModSrc"), AM_FIELD(kData, KestrelCombData, TMSrc)),
    moduleRow(5, depth("TMDpt", "TuneModDepth", -24, 24), AM_FIELD(kData, KestrelCombData, TMDpt)),
    moduleRow(6, depth("Detn", "Detune", -100, 100), AM_FIELD(kData, KestrelCombData, Detn)),
    moduleRow(7,
              selector("VtoS", "Vibrato Src",
                       ParamFlag::kFirstMarkedDefault | ParamFlag::kHidden | ParamFlag::kSourceSelector),
              AM_FIELD(kData, KestrelCombData, VtoS)),
    moduleRow(8, depth("VtoD", "Vibrato", 0, 100), AM_FIELD(kData, KestrelCombData, VtoD)),
    moduleRow(9, depth("FB", "Feedback", -100, 100), AM_FIELD(kData, KestrelCombData, FB)),
    moduleRow(10, selector("FBSrc", "FBModSrc"), AM_FIELD(kData, KestrelCombData, FBSrc)),
    moduleRow(11, depth("FBDpt", "FBModDepth", -100, 100), AM_FIELD(kData, KestrelCombData, FBDpt)),
    moduleRow(12, depth("Damp", "Damp", 0, 100), AM_FIELD(kData, KestrelCombData, Damp)),
    moduleRow(13, selector("DmpSrc", "DampModSrc"), AM_FIELD(kData, KestrelCombData, DmpSrc)),
    moduleRow(14, depth("DmpDpt", "DampModDepth", -100, 100), AM_FIELD(kData, KestrelCombData, DmpDpt)),
    moduleRow(15, depth("Exc", "PreFill", 0, 100), AM_FIELD(kData, KestrelCombData, Exc)),
    moduleRow(16, depth("Inj", "Input", -100, 100), AM_FIELD(kData, KestrelCombData, Inj)),
    moduleRow(17, selector("InjSrc", "InModSrc"), AM_FIELD(kData, KestrelCombData, InjSrc)),
    moduleRow(18, depth("InjDpt", "InputMod", -100, 100), AM_FIELD(kData, KestrelCombData, InjDpt)),
    moduleRow(19, depth("Tne", "Tone", 0, 100, 50), AM_FIELD(kData, KestrelCombData, Tne)),
    moduleRow(20, selector("TneSrc", "ToneModSrc"), AM_FIELD(kData, KestrelCombData, TneSrc)),
    moduleRow(21, depth("TneDpt", "ToneMod", -100, 100), AM_FIELD(kData, KestrelCombData, TneDpt)),
    moduleRow(22, depth("Sec", "Flavour", -100, 100), AM_FIELD(kData, KestrelCombData, Sec)),
    moduleRow(23, selector("SecSrc", "SecModSrc"), AM_FIELD(kData, KestrelCombData, SecSrc)),
    moduleRow(24, depth("SecDpt", "FlavourMod", -100, 100), AM_FIELD(kData, KestrelCombData, SecDpt)),
    moduleRow(25, depth("Dist", "Distortion", 0, 100), AM_FIELD(kData, KestrelCombData, Dist)),
    moduleRow(26, depth("Dry", "Dry", 0, 100), AM_FIELD(kData, KestrelCombData, Dry)),
    moduleRow(27, depth("Vol", "Volume", 0, 200, 100), AM_FIELD(kData, KestrelCombData, Vol)),
    moduleRow(28, selector("VolSc", "VolumeModSrc", FlagSet::kSelector),
              AM_FIELD(kData, KestrelCombData, VolSc)),
    moduleRow(29, depth("VolDt", "VolumeModDepth", -100, 100), AM_FIELD(kData, KestrelCombData, VolDt)),
    moduleRow(30, depth("Pan", "Pan", -100, 100), AM_FIELD(kData, KestrelCombData, Pan)),
    moduleRow(31, selector("PanSc", "PanModSrc", FlagSet::kSelector),
              AM_FIELD(kData, KestrelCombData, PanSc)),
    moduleRow(32, depth("PanDt", "PanModDepth", -100, 100), AM_FIELD(kData, KestrelCombData, PanDt)),
    moduleRow(33, {.key = "Poly", .name = "Poly", .type = k_int, .max = 1, .flags = ParamFlag::kStructural},
              AM_FIELD(kData, KestrelCombData, Poly)),
    moduleRow(34, depth("PolW", "Width", 0, 100, 50), AM_FIELD(kData, KestrelCombData, PolW)),
    moduleRow(35, {.key = "Fill", .name = "Fill", .type = k_int, .max = 2},
              AM_FIELD(kData, KestrelCombData, Fill), kFillNames),
};
static_assert(rowsInOrder(kCombRows));

// While this is set, attachBuffers skips its allocation and ends up in the same state as if memory
// had run out.
std::atomic<bool> gFailAllocations{false};

// --- "Comb": two parallel loops, one per stereo side --------------------------------------------

struct CombStructure : CombSides {
    static constexpr bool kClearsFilter = false;
    static void run(CombRun &r) {
        // The hook takes two values by reference and leaves both alone, so this structure adds no
        // shaping of its own.
        runShaped(r, [](float &, float &) {});
    }
};

} // namespace

// --- per-call values ------------------------------------------------------------------------------

void combOutputTargets(const CombCall &inCall, float outTargets[4]) {
    using std::clamp;
    const KestrelCombData &d = *inCall.data;
    // Pan -100 to 100 moves the centre from 0 to 1, and the width spreads the two sides evenly
    // around it. With Pan 0, PolW 50, Vol 100 and no modulation, c is 0.5 and w 0.25, so p1 is
    // 0.25, p2 is 0.75 and the targets are 0.866, 0.5, 0.5, 0.866.
    const float c = 0.5f + 0.005f * d.Pan + 0.02f * d.PanDt * inCall.mod(d.PanSc);
    const float w = 0.005f * d.PolW;
    const float p1 = clamp(c - w, 0.001f, 0.999f), p2 = clamp(c + w, 0.001f, 0.999f);
    // The floor of 0 keeps modulation from turning the level negative, which would flip the
    // output's polarity.
    const float level = clamp(0.01f * d.Vol + 0.01f * d.VolDt * inCall.mod(d.VolSc), 0.0f, 2.0f);
    // Square roots make the pan equal-power: the squares of a side's two gains add up to level
    // squared wherever the side sits.
    outTargets[0] = std::sqrt(1.0f - p1) * level;
    outTargets[1] = std::sqrt(p1) * level;
    outTargets[2] = std::sqrt(1.0f - p2) * level;
    outTargets[3] = std::sqrt(p2) * level;
}

CombValues combValues(const CombCall &inCall, float inDampTerm) {
    using std::clamp;
    const KestrelCombData &d = *inCall.data;
    CombValues v{};
    v.fs = inCall.context->sampleRate;
    v.invFs = inCall.context->inverseSampleRate;
    combOutputTargets(inCall, v.target);

    // This is the stored damping without its modulation. The pitch term below uses it, so
    // modulating the damping moves the filter but not the note.
    const float damp = 0.01f * d.Damp;
    // A sum in notes. At key scale 100 the key source counts 64 notes per unit, so with the other
    // terms at 0 a source value of 0.5 gives 76 + 32 = 108. Full vibrato depth adds half a note at
    // a source value of 1.
    v.n = 76.0f + d.Tune + 0.005f * d.VtoD * inCall.mod(d.VtoS) + 0.64f * d.KeyScl * inCall.mod(d.KeySrc) +
          d.TMDpt * inCall.mod(d.TMSrc) + inDampTerm * damp * damp;
    // Detune moves the two notes in opposite directions: 100 puts them one note above and one
    // below, two notes apart.
    v.nPlus = v.n + 0.01f * d.Detn;
    v.nMinus = v.n - 0.01f * d.Detn;

    const float phi = clamp(0.01f * d.FB + 0.01f * d.FBDpt * inCall.mod(d.FBSrc), -1.0f, 1.0f);
    // Sign and size are kept apart because combLineGain raises the size to a fractional power,
    // which would be NaN for a negative base. Zero counts as positive.
    v.feedbackSign = phi >= 0.0f ? 1.0f : -1.0f;
    v.feedback = std::fabs(phi);

    const float delta = clamp(damp + 0.01f * d.DmpDpt * inCall.mod(d.DmpSrc), 0.0f, 1.0f);
    // A clamp of the note to 24 to 160 written with absolute values. For n = 200 it gives (176 +
    // 184 - 40) / 2 = 160, and between the limits it gives n itself.
    const float nc = (std::fabs(v.n - 24.0f) + 184.0f - std::fabs(v.n - 160.0f)) * 0.5f;
    // The cutoff follows the note, from 13.5 times its frequency without damping down to 3.5 times
    // at full damping.
    const float fc = AM_math::NoteToFrequency(nc) * 10.0f * (1.35f - delta);
    // A cutoff above half the sample rate is held at pi; beyond that the cosine would turn back
    // and the filter would darken again.
    const float omega = std::min(2.0f * CombMath::kPi * fc / v.fs, CombMath::kPi);
    const float b = 2.0f - cosf(omega);
    // The pole of a one-pole low-pass that is 3 dB down at omega. b is never below 1, so the root
    // is real; at omega = pi, b is 3 and p about 0.172.
    float p = b - std::sqrt(b * b - 1.0f);
    // Below a quarter of the damping range the pole fades linearly to 0, so no damping means no
    // filtering at any note. At 0.25 the factor reaches 1, so the two branches meet without a
    // jump.
    if (delta < 0.25f)
        p = 4.0f * delta * p;
    v.p = p;
    v.p2 = p * p;

    v.J = clamp(0.005f * d.Inj + 0.005f * d.InjDpt * inCall.mod(d.InjSrc), -0.5f, 0.5f);
    v.tau = clamp(0.1f + 0.008f * d.Tne + 0.008f * d.TneDpt * inCall.mod(d.TneSrc), 0.1f, 0.9f);
    v.psi = clamp(0.01f * d.Sec + 0.01f * d.SecDpt * inCall.mod(d.SecSrc), -1.0f, 1.0f);
    v.D = 0.01f * d.Dist;
    v.X = 0.01f * d.Exc;
    v.dry = 0.01f * d.Dry;
    v.R = 1.0f - v.invFs;
    return v;
}

float combLineGain(const CombValues &inValues, float inPeriod, bool inSigned) {
    const float a = inValues.feedback;
    const float g = a >= 0.1f ? powf(a * a * a, inPeriod) : 10.0f * a * powf(0.001f, inPeriod);
    return inSigned ? inValues.feedbackSign * g : g;
}

// --- bursts ------------------------------------------------------------------------------------------

namespace CombBurst {

// The line's writeIndex is the burst's length and must be set, to at least 1, before the call. The
// ramp includes both ends, so length + 1 samples are written: length 4 at amplitude 1 gives 1,
// 0.5, 0, -0.5, -1.
void fillSaw(AM_DelayLine &ioLine, float inAmplitude) {
    const int length = int(ioLine.writeIndex);
    const float step = 2.0f * inAmplitude / float(length);
    for (int i = 0; i <= length; ++i)
        ioLine.buffer[i] = inAmplitude - float(i) * step;
}

void fillSquare(AM_DelayLine &ioLine, float inAmplitude) {
    const int length = int(ioLine.writeIndex);
    const int half = length / 2;
    for (int i = 0; i < half; ++i)
        ioLine.buffer[i] = inAmplitude;
    for (int i = half; i < length; ++i)
        ioLine.buffer[i] = -inAmplitude;
    // The sample at the step becomes 0, which balances an odd length: 5 samples come out as +, +,
    // 0, -, -.
    ioLine.buffer[half] = 0.0f;
}

// Needs delaySamples as well as writeIndex set beforehand, since the sums are divided by the
// delay.
void fillNoise(AM_DelayLine &ioLine, float inAmplitude) {
    const int length = int(ioLine.writeIndex);
    float v = 0.0f, sum = 0.0f, magnitude = 0.0f;
    for (int i = 0; i <= length; ++i) {
        const float r = 2.0f * AM_SharedRandom::nextUnit() - 1.0f;
        // The average of the new draw and the previous output, a gentle low-pass on the noise.
        v = r + (v - r) * 0.5f;
        ioLine.buffer[i] = v;
        sum += v;
        magnitude += std::fabs(v);
    }
    const float delay = ioLine.delaySamples;
    // A run of draws that all came out 0 leaves a silent burst rather than 0 / 0.
    const float scale = magnitude > 0.0f ? inAmplitude * delay / magnitude : 0.0f;
    // Taking out the mean removes the burst's offset, and the scale brings the average magnitude
    // to about the amplitude: a magnitude sum of 25 over a delay of 100 averages 0.25, so an
    // amplitude of 0.5 gives a scale of 2.
    const float mean = sum / delay;
    for (int i = 0; i <= length; ++i)
        ioLine.buffer[i] = (ioLine.buffer[i] - mean) * scale;
}

// Any value other than 1 or 2 falls back to noise.
void fill(AM_DelayLine &ioLine, int32_t inFill, float inAmplitude) {
    if (inFill == 1)
        fillSaw(ioLine, inAmplitude);
    else if (inFill == 2)
        fillSquare(ioLine, inAmplitude);
    else
        fillNoise(ioLine, inAmplitude);
}

} // namespace CombBurst

// --- the module ----------------------------------------------------------------------------------------

AM_KestrelComb::AM_KestrelComb(AM_AudioMan *inAudioMan, const char *inName, int inLane)
    : AM_AudioObject(inAudioMan, inName), myLane(inLane) {
    setup(AM_Type_PerVoice | AM_Type_AudioModule, kNumParams, 1, 0, 0);
}

AM_KestrelComb::~AM_KestrelComb() = default;

void AM_KestrelComb::failAllocationsForTest(bool inFail) {
    gFailAllocations.store(inFail);
}

// There is no check here: callers make sure that myVoiceState exists and the index is in range.
KestrelCombVoice &AM_KestrelComb::voice(int inVoice) const {
    return *static_cast<KestrelCombVoice *>(voiceStateOf(inVoice));
}

// The record holds pointers to its delay memory, not the samples, which live in myBlock.
int AM_KestrelComb::getVoiceStateSize() {
    return sizeof(KestrelCombVoice);
}

int AM_KestrelComb::getDataSize() {
    return sizeof(KestrelCombData);
}

// A new block is made when there is none, when the voice count differs or when the quarter
// outgrows it; a shorter quarter reuses the old one. Once the old block is released the records
// still point into it, so layOutRecords must follow on every path.
void AM_KestrelComb::attachBuffers(int32_t inQuarter) {
    const int voices = std::max(myVoiceCount, 1);
    if (!myBlock || myBlockVoices != voices || inQuarter > myBlockQuarter) {
        // Set-up threads only: memory assignment and voice-count changes.
        myBlock.reset();
        if (!gFailAllocations.load())
            myBlock = AM_allocateZeroed<float>(size_t(voices) * size_t(4 * inQuarter + 4));
        // After a failed allocation both sizes are 0 and the block is null, so the next call tries
        // again.
        myBlockVoices = myBlock ? voices : 0;
        myBlockQuarter = myBlock ? inQuarter : 0;
    }
    layOutRecords(inQuarter);
}

// Never allocates: inQuarter is at most the block's quarter (or there is no block).
void AM_KestrelComb::layOutRecords(int32_t inQuarter) {
    const int voices = std::max(myVoiceCount, 1);
    // Kept even without a block, so that voicesChanged can ask for the same length again.
    myQuarter = inQuarter;
    // The stride comes from the block's quarter, not the one in use, so voices keep their places
    // when the lines get shorter. With a block quarter of 8192 and 4096 in use, voice 1 still
    // starts at float 32772 and its quarters follow 4096 apart.
    const size_t stride = size_t(4 * myBlockQuarter + 4);
    for (int v = 0; v < voices; ++v) {
        KestrelCombVoice &record = voice(v);
        record.resetRequest = 1;
        record.lineBuffer = myBlock ? myBlock.get() + size_t(v) * stride : nullptr;
        record.quarterLength = myBlock ? inQuarter : 0;
        for (int k = 0; k < 4; ++k) {
            float *quarter = record.lineBuffer ? record.lineBuffer + k * inQuarter : nullptr;
            record.line[k] = AM_DelayLine{};
            record.line[k].buffer = quarter;
            // Works as a wrap mask only if the quarter is a power of two: 4096 gives 4095.
            record.line[k].mask = uint32_t(inQuarter - 1);
            record.line[k].maxDelay = float(inQuarter - 3);
            record.line[k].minDelay = 2.0f;
            record.grain[k] = CombGrain{};
            // The grain shares its quarter with the line of the same index, so writing through one
            // overwrites the other. Its capacity is fixed, so a quarter must hold at least that
            // many samples.
            record.grain[k].store = quarter;
            record.grain[k].capacity = kCombGrainCapacity;
        }
    }
}

void AM_KestrelComb::initData(AM_RenderContext *inContext) {
    if (KestrelCombData *d = data()) {
        // The latch starts at this module's lane and is marked unresolved; voiceEvent later passes
        // both to resolveKeySource.
        d->keySourceLatch = myLane;
        d->keySourceResolved = 0;
    }
    // Data can be set up before the voice memory exists; the buffers are then left to a later
    // call.
    if (myVoiceState)
        attachBuffers(combQuarterLength(inContext ? inContext->sampleRate : 0.0f));
}

// A changed voice count makes attachBuffers build a new block, so the lines' contents are lost;
// with the same count the pointers are just set again.
void AM_KestrelComb::voicesChanged() {
    // setVoices copied voice 0's record, buffer pointer included: each voice gets its own part.
    if (myVoiceState)
        attachBuffers(myQuarter > 0 ? myQuarter : combQuarterLength(0.0f));
}

void AM_KestrelComb::prepareSampleRate(AM_RenderContext *inContext) {
    // A set-up thread: the block grows for a rate that wants longer lines.
    if (myVoiceState && inContext)
        attachBuffers(combQuarterLength(inContext->sampleRate));
}

ModuleTable AM_KestrelComb::moduleTable() {
    return kCombRows;
}

void AM_KestrelComb::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    // The start only raises the flag and touches no delay memory. The key source below is resolved
    // on every event, whatever the voice index.
    if (inEvent == VoiceEvent::kStart && myVoiceState && inVoice >= 0 && inVoice < myVoiceCount)
        voice(inVoice).resetRequest = 1;
    if (KestrelCombData *d = data())
        resolveKeySource(d->KeySrc, d->keySourceLatch, d->keySourceResolved);
}

// The render mode matters for three modes that have a scalar twin; the others have one form for
// both. Mode 0 and any unknown value give the plain comb.
ModuleProcessFn AM_KestrelComb::chooseProcess(int32_t inMode, int32_t inRenderMode) {
    const bool vector = inRenderMode >= kVectorMode;
    switch (inMode) {
    case CombMode::kSplitComb:
        return processSplitComb;
    case CombMode::kSplitDual:
        return vector ? processSplitDual : processSplitDualScalar;
    case CombMode::kDiffComb:
        return vector ? processDiffComb : processDiffCombScalar;
    case CombMode::kDissonant:
        return vector ? processDissonant : processDissonantScalar;
    case CombMode::kCluster:
        return processCluster;
    case CombMode::kBlown:
        return processBlown;
    default:
        return processComb;
    }
}

ModuleProcessFn AM_KestrelComb::getProcessFunction(AM_RenderContext *inContext) {
    // The voices go on from the states the previous structure left.
    const KestrelCombData *d = data();
    const AM_RenderContext *context = inContext ? inContext : myContext;
    // Without data the mode counts as 0, and without any context the vector form is chosen.
    return chooseProcess(d ? d->Mode : 0, context ? context->processingMode : kVectorMode);
}

void AM_KestrelComb::reset(AM_RenderContext *inContext) {
    if (!myVoiceState)
        return;
    const AM_RenderContext *context = inContext ? inContext : myContext;
    const int32_t quarter = combQuarterLength(context ? context->sampleRate : 0.0f);
    // reset also runs on the audio thread (a voice-mode change restarts the voices' subtree), so it
    // never allocates: a new rate lays the records out again inside the block the rate's set-up
    // step sized (prepareSampleRate); a rate that arrived without it gets the longest quarter the
    // block holds. Without a block the voices stay dry. At the same rate buffers and contents stay.
    if (!myBlock)
        return;
    // The smaller of two powers of two is still one, so the wrap masks stay valid. If the block
    // holds 4096 and the rate wants 8192, the lines stay at 4096.
    const int32_t fitting = std::min(quarter, myBlockQuarter);
    // layOutRecords raises every voice's resetRequest itself, hence the early return.
    if (fitting != myQuarter) {
        layOutRecords(fitting);
        return;
    }
    for (int v = 0; v < std::max(myVoiceCount, 1); ++v)
        voice(v).resetRequest = 1;
}

// CombStructure is local to this file, so the frame's instance for it has to be formed here;
// chooseProcess hands it out through this pointer.
const ModuleProcessFn AM_KestrelComb::processComb = &CombFrame::run<CombStructure>;
