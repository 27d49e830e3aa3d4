// The cut-down synthesizer's LFO: stored tables per form, restarts and the three process forms.

#include "voices/modulators/AM_Lfo.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "AudioModulesFrame/audioman/AM_ProcessingRoad.h"
#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "AudioModulesFrame/modules/AM_ModuleServices.h"
#include "foundation/AM_DspTables.h"
#include "foundation/AM_math.h"
#include "voices/modulators/LfoNames.h"
#include "voices/modulators/MeterStore.h"
#include "voices/modulators/TwoPoleSmoother.h"

namespace {

using FlagSet::kAutomatable;
using FlagSet::kModulated;
using FlagSet::kModulatedUnpublished;
using FlagSet::kSourceSelector;
using FlagSet::kStructural;
using FlagSet::sourceKind;

// The position in this list is the stored Trig value that voiceEvent switches on, so the order
// cannot change without changing the restarts. "random" is the switch's default case.
const ValueNameList kVoiceTrigNames[] = {{"sync"}, {"gate"}, {"single"}, {"random"}};
const ValueNameList kLfoWaveNames[] = {{"sine"},      {"triangle"},  {"saw up"},    {"saw down"},
                                       {"sqr hi-lo"}, {"sqr lo-hi"}, {"rand hold"}, {"rand glide"}};

// What differs between the three row tables. The values are filled in by position below, so a new
// field has to go into all three calls in the same place.
struct FormFlags {
    float trigMax, trigDef;
    uint32_t trigFlags, phaseFlags, depthSourceFlags, modFlags, freqSourceFlags;
    bool symmetry; // row 2 is "Sym" (multi-output) instead of "Wave"
    ValueNames trigNames;
};

// The first five rows are the ones a global instance exposes; the rows from 5 on are for per-voice
// instances. A row added for voices only therefore belongs after row 4.
constexpr std::array<ModuleRow, 11> makeLfoRows(FormFlags f) {
    using Data = LfoData;
    return {
        moduleRow(0,
                  {.key = "Sync",
                   .name = "Sync",
                   .type = k_int,
                   .min = -3,
                   .max = 23,
                   .def = 2,
                   .flags = kAutomatable},
                  AM_FIELD(kData, Data, sync), LfoNames::kSync),
        moduleRow(1,
                  {.key = "Trig",
                   .name = "Restart",
                   .type = k_int,
                   .max = f.trigMax,
                   .def = f.trigDef,
                   .flags = f.trigFlags},
                  AM_FIELD(kData, Data, trig), f.trigNames),
        f.symmetry
            ? moduleRow(2, {.key = "Sym", .name = "Symmetry", .max = 100, .def = 50, .flags = kModulated},
                        AM_FIELD(kData, Data, symmetry))
            : moduleRow(2,
                        {.key = "Wave",
                         .name = "Waveform",
                         .type = k_int,
                         .max = 7,
                         .def = 1,
                         .flags = kStructural},
                        AM_FIELD(kData, Data, wave), kLfoWaveNames),
        moduleRow(3, {.key = "Phse", .name = "Phase", .max = 100, .flags = f.phaseFlags},
                  AM_FIELD(kData, Data, phaseOffset)),
        moduleRow(4, {.key = "VMet", .name = "ValueMeter", .type = k_meter, .min = -1, .max = 1},
                  AM_FIELD(kData, Data, valueMeter)),
        moduleRow(5, {.key = "Dly", .name = "Delay", .max = 100, .flags = kModulated},
                  AM_FIELD(kData, Data, delay)),
        moduleRow(6, {.key = "DMS1", .name = "DepthMod Src1", .type = k_int, .flags = f.depthSourceFlags},
                  AM_FIELD(kData, Data, depthSource)),
        moduleRow(7, {.key = "DMD1", .name = "DepthMod Dpt1", .max = 100, .flags = f.modFlags},
                  AM_FIELD(kData, Data, depthAmount)),
        moduleRow(8, {.key = "Rate", .name = "Rate", .min = -5, .max = 5, .flags = f.modFlags},
                  AM_FIELD(kData, Data, rate)),
        moduleRow(9, {.key = "FMS1", .name = "FreqMod Src1", .type = k_int, .flags = f.freqSourceFlags},
                  AM_FIELD(kData, Data, freqSource)),
        moduleRow(10, {.key = "FMD1", .name = "FreqMod Dpt", .min = -5, .max = 5, .flags = f.modFlags},
                  AM_FIELD(kData, Data, freqAmount)),
    };
}

constexpr uint32_t kDepthSource = kSourceSelector | sourceKind(6); // 0x60010
constexpr auto kLfoVoiceRows = makeLfoRows({3, 1, 0, kModulatedUnpublished, kDepthSource,
                                            kModulatedUnpublished, kSourceSelector, false, kVoiceTrigNames});
// Here Trig is a number of bars, 0 to 32, not a restart mode: 0 turns bar restarts off and 4
// restarts the phase at every fourth bar start.
constexpr auto kLfoGlobalRows = makeLfoRows({32, 0, 0, kModulated, kDepthSource, kModulatedUnpublished,
                                             kSourceSelector, false, LfoNames::kGlobalTrig});
constexpr auto kMultiRows = makeLfoRows({3, 1, kAutomatable, kModulated, kDepthSource | kAutomatable,
                                         kModulated, kSourceSelector | kAutomatable, true, kVoiceTrigNames});
// The constructor patches rows 0, 6 and 7 by index, so a row out of order would get another row's
// default.
static_assert(rowsInOrder(kLfoVoiceRows) && rowsInOrder(kLfoGlobalRows) && rowsInOrder(kMultiRows));

// Cycles per second for Sync -3, -2 and -1. The other Sync values count cycles per quarter note,
// which is why the code keeps testing for a negative Sync.
constexpr double kSecondRates[3] = {10.0, 1.0, 0.1};
// Largest phase step for each chunk of 16 samples: at 48000 Hz there are 3000 chunks a second, so
// the smoothed form tops out at 75 cycles a second.
constexpr double kPhaseLimitPerChunk = 0.025;
// Largest phase step for each control value, which spans 4 samples: at 48000 Hz that is 12000
// values a second and at most 1200 cycles a second.
constexpr double kPhaseLimitPerValue = 0.1;

// Rows lie one after another, kControlValuesPerBlock values each. A source outside the rows, such
// as -1, reads as 0, so an unassigned source adds nothing to the rate.
float lfoRowValue(const AM_RenderContext &inContext, int32_t inSource, int inPosition) {
    if (inSource < 0 || inSource >= inContext.controlRowCount)
        return 0.0f;
    return inContext.controlValues[inSource * kControlValuesPerBlock + inPosition];
}

// inLow..1 from the instance generator (0 without one).
float drawFrom(AM_AudioObject *inObject, float inLow = -1.0f) {
    AM_ModuleServices *services = inObject ? inObject->getServices() : nullptr;
    return services ? services->random(inLow, 1.0f) : 0.0f;
}

// Cycles per quarter note of the present rate, whatever unit Sync gives it in.
double cyclesPerQuarter(const LfoData &inData, double inTempo, double inFactor) {
    // A rate in cycles per second is divided by the quarters per second: 1 cycle a second at tempo
    // 120 gives 0.5 cycles per quarter.
    if (inData.sync < 0)
        return lfoSyncRate(inData.sync) * 60.0 / inTempo * inFactor;
    return lfoSyncRate(inData.sync) * inFactor;
}

double fractionalPart(double inValue) {
    return inValue - std::floor(inValue);
}

// The common start of every form: the shared "single" state, bar restarts, rate and resync. Inlined
// into each form, so a per-voice call of a few values keeps the frame in registers.
struct CallFrame {
    LfoVoice *voice;
    int32_t message; // the voice index sent with the cycle messages
    double factor;   // 2^(rate in octaves)
    double tempo;
    bool replay; // another voice of the same chunk: only the stored value is written
};

inline CallFrame beginLfoCall(ModuleProcessContext *inEntry, AM_RenderContext *inContext, int inLast) {
    LfoData &data = *static_cast<LfoData *>(inEntry->data);
    CallFrame frame{static_cast<LfoVoice *>(inEntry->voiceState), data.perVoice ? inEntry->voice : -1, 1.0,
                    usableTempo(inContext->tempo), false};
    // In "single" every voice plays voice 0's state. The first voice to render a chunk advances it
    // and the others get a replay; without this the shared phase would move once per sounding
    // voice. The replay frame returns before the rate is worked out, so its factor is still 1.
    if (data.perVoice && data.trig == LfoRestart::kSingle) {
        frame.voice = static_cast<LfoVoice *>(inEntry->object->voiceStateOf(0));
        frame.message = -1;
        if (inContext->chunkCounter == data.lastChunk) {
            frame.replay = true;
            return frame;
        }
        data.lastChunk = inContext->chunkCounter;
    }
    LfoVoice &voice = *frame.voice;
    // Counts bar starts and restarts on the one that reaches Trig: with Trig 2 the first bar start
    // only counts and the second sets the phase to 0. The last ramp target is kept, so the
    // smoothed form moves to the new value from the old one.
    if (!data.perVoice && data.trig > 0 && inContext->barStartFlag) {
        if (++voice.barCount >= data.trig) {
            voice.phase = 0.0;
            voice.barCount = 0;
        }
    }
    // The rate is in octaves and its modulation is read once, at the call's last control value.
    // Rate 1 with amount 2 and a source at 0.5 gives 2 octaves, a factor of about 4.
    const float r = data.rate + data.freqAmount * lfoRowValue(*inContext, data.freqSource, inLast);
    // fastExp2(0) is exactly 1: the usual unmodulated rate skips the polynomial.
    frame.factor = r == 0.0f ? 1.0 : AM_math::fastExp2(r);
    return frame;
}

// The phase step for inSamples samples: 16 for each chunk in the smoothed form, 4 for each value
// in the other two. With Sync -2, factor 1 and 48000 Hz, 16 samples move the phase by 16 / 48000,
// about 0.00033.
double phaseIncrement(const LfoData &inData, const AM_RenderContext &inContext, const CallFrame &inFrame,
                      int inSamples, double inLimit) {
    double cycles = lfoSyncRate(inData.sync);
    // Synced rates are per quarter note, so they are multiplied by quarters per second: tempo 120
    // doubles them.
    if (inData.sync >= 0)
        cycles *= inFrame.tempo / 60.0;
    const double increment = cycles * inContext.inverseSampleRateD * inSamples * inFrame.factor;
    // The finite test comes first because clamp lets a NaN through, and a NaN added to the phase
    // would stay there. Such a step becomes 0 and the phase stands still for the call.
    return std::isfinite(increment) ? std::clamp(increment, 0.0, inLimit) : 0.0;
}

// Locks the phase to the song position; true when it did.
inline bool applyResync(const LfoData &inData, const AM_RenderContext &inContext, const CallFrame &inFrame) {
    LfoVoice &voice = *inFrame.voice;
    // voiceEvent only raises this flag; the phase is set at the voice's next render, from the song
    // position and rate of that call. Clearing it makes the lock happen once per note, after which
    // the phase runs on by itself.
    if (!voice.resync)
        return false;
    voice.resync = 0;
    // At position 5.5 quarters and 0.5 cycles per quarter the product is 2.75, so the phase
    // becomes 0.75.
    const double phase =
        fractionalPart(inContext.position * cyclesPerQuarter(inData, inFrame.tempo, inFrame.factor));
    voice.phase = std::isfinite(phase) ? phase : 0.0;
    return true;
}

// Advances the phase; true when it wrapped.
bool advance(LfoVoice &ioVoice, double inIncrement) {
    // A single subtraction is enough only because phaseIncrement limits the step; a step above 1
    // could leave the phase out of range. A phase of exactly 1.0 is kept and wraps on the next
    // step.
    ioVoice.phase += inIncrement;
    if (ioVoice.phase > 1.0) {
        ioVoice.phase -= 1.0;
        return true;
    }
    return false;
}

// Adds the offset without touching the stored phase, so a modulated offset never accumulates.
// Phase 0.8 with an offset of 50 percent gives 1.3, which wraps to 0.3.
double shifted(const LfoData &inData, const LfoVoice &inVoice) {
    double F = inVoice.phase + inData.phaseOffset * 0.01;
    if (F > 1.0)
        F -= 1.0;
    return F;
}

// Takes the shifted phase, 0 to 1 inclusive, and returns a value in -1..1. The random waves also
// change the voice's state, so call this once per step.
float waveValue(const LfoData &inData, LfoVoice &ioVoice, double inF, AM_AudioObject *inObject) {
    const float F = float(inF);
    switch (inData.wave) {
    case LfoWave::kSine:
        return sineOfCycle(inF);
    case LfoWave::kTriangle:
        // Starts at the bottom: F 0 gives -1, 0.5 gives 1 and 0.75 gives 0.
        return 1.0f - std::fabs(F - 0.5f) * 4.0f;
    case LfoWave::kSawUp:
        return 2.0f * F - 1.0f;
    case LfoWave::kSawDown:
        return 1.0f - 2.0f * F;
    case LfoWave::kSquareHiLo:
        return F <= 0.5f ? 1.0f : -1.0f;
    case LfoWave::kSquareLoHi:
        return F <= 0.5f ? -1.0f : 1.0f;
    // Both random waves draw once per half cycle, when the shifted phase changes halves. The old
    // goal becomes the new start, so the glide has no jump between halves.
    default: {
        const int32_t half = inF > 0.5 ? 1 : 0;
        if (half != ioVoice.lastHalf) {
            ioVoice.lastHalf = half;
            ioVoice.previousRandom = ioVoice.currentRandom;
            ioVoice.currentRandom = drawFrom(inObject);
        }
        // The held wave plays the glide's start value, so a new draw is heard one half cycle after
        // it was made.
        if (inData.wave == LfoWave::kRandomHold)
            return ioVoice.previousRandom;
        // Measures the glide from the start of the present half: F 0.75 gives (0.75 - 0.5) * 2 =
        // 0.5, halfway between the two draws.
        const float h = half ? 0.5f : 0.0f;
        return (F - h) * 2.0f * (ioVoice.currentRandom - ioVoice.previousRandom) + ioVoice.previousRandom;
    }
    }
}

// The per-voice fade-in for a call of inValues control values (1 for a global instance).
float fadeFactor(const LfoData &inData, LfoVoice &ioVoice, const AM_RenderContext &inContext, int inValues) {
    // The fade grows once per call and the grown value is returned, so it is constant within a
    // call and a note's first call is already above 0. A global instance has no fade.
    if (!inData.perVoice)
        return 1.0f;
    if (ioVoice.fade < 1.0f) {
        const float D = inData.delay * 0.01f;
        // The bracket is counted in control values of 4 samples each, so the fade lasts about 16 *
        // D^3 seconds: Dly 50 gives 0.5 * 48000 = 24000 values, 2 seconds at 48000 Hz. The added
        // sample period keeps the divisor above 0 at Dly 0, where the first call already reaches
        // full depth.
        const float grow =
            float(inValues) / ((4.0f * D * D * D + inContext.inverseSampleRate) * inContext.sampleRate);
        ioVoice.fade = std::min(1.0f, ioVoice.fade + grow);
    }
    return ioVoice.fade;
}

// Each amount blends between a constant 1 and its source, and the two blends multiply. An amount
// of 50 percent with a source at 0.4 gives 0.5 + 0.2 = 0.7. With amount 0 the source has no
// effect; with 100 percent and no valid source the output is 0.
float depthFactor(const LfoData &inData, const AM_RenderContext &inContext, int inLast) {
    if (!inData.perVoice)
        return 1.0f;
    const float d1 = inData.depthAmount * 0.01f, d2 = inData.depth2Amount * 0.01f;
    return (1.0f - d1 + d1 * lfoRowValue(inContext, inData.depthSource, inLast)) *
           (1.0f - d2 + d2 * lfoRowValue(inContext, inData.depth2Source, inLast));
}

// Returns where the call's first value goes, four values per chunk. Row 0 and rows past the end
// give null, and the process forms then return before they touch any voice state.
float *outputRow(const LfoData &inData, AM_RenderContext *inContext, int inOffset, int inStart) {
    const int row = inData.outputRow + inOffset;
    if (row <= 0 || row >= inContext->controlRowCount)
        return nullptr;
    if (inContext->rowMarks)
        inContext->rowMarks[row] = 1;
    return inContext->controlValues + row * kControlValuesPerBlock + 4 * inStart;
}

// inRise spread over inValues steps. A power of two divides exactly as its reciprocal multiplies,
// and the multiply is shorter.
float spreadOver(float inRise, int inValues) {
    // Needs at least 1 value: 0 would pass the power-of-two test and divide by zero. The caller
    // has already returned when its chunk count is 0.
    if ((inValues & (inValues - 1)) == 0)
        return inRise * (1.0f / float(inValues));
    return inRise / float(inValues);
}

// The smoother's coefficient depends only on the sample rate: at 48000 Hz the sine's argument is
// about 0.00524 and the result about 0.0105.
float smoothingOf(const AM_RenderContext &inContext) {
    return float(2.0 * std::sin(80.0 * 3.14159265358979323846 * inContext.inverseSampleRateD));
}

// A stored 0 means not worked out yet. Once set, the value is kept here whatever the context says,
// so a changed sample rate takes effect through reset.
float ensureSmoothing(LfoData &ioData, const AM_RenderContext &inContext) {
    if (ioData.smoothing == 0.0f)
        ioData.smoothing = smoothingOf(inContext);
    return ioData.smoothing;
}

} // namespace

double lfoSyncRate(int32_t inSync) {
    // The clamp keeps the index inside both tables for any stored Sync; -3 maps to the first entry
    // of the per-second table.
    const int32_t sync = std::clamp(inSync, -3, 23);
    return sync < 0 ? kSecondRates[sync + 3] : kSwingNotesPerQuarter[sync];
}

AM_Lfo::AM_Lfo(AM_AudioMan *inAudioMan, const char *inName, bool inPerVoice, bool inMultiOutput)
    : AM_AudioObject(inAudioMan, inName), myPerVoice(inPerVoice), myMultiOutput(inMultiOutput) {
    const int outputs = inMultiOutput ? 3 : 1;
    // A global instance registers only the first five rows, and each output takes one modulation
    // slot.
    setup(0x1040020, inPerVoice ? 11 : 5, 0, outputs, outputs);
    myRows = inMultiOutput ? kMultiRows : inPerVoice ? kLfoVoiceRows : kLfoGlobalRows;
    if (!inPerVoice)
        return;
    // "LFO1: Lfo1" and its like: half a cycle per quarter note and full depth from the wheel.
    const char *one = std::strchr(myName, '1');
    // True when the name's first '1' is not its first character: "LFO1" counts, and so does
    // "LFO10", but "LFO2" does not.
    const bool numbered = one && one > myName;
    myRows[0].info.defaultValue = numbered ? 2.0f : 6.0f;
    myRows[7].info.defaultValue = numbered ? 100.0f : 0.0f;
    // Replaces the whole flag word, so in the three-output form this row also loses kAutomatable.
    if (numbered)
        myRows[6].info.flags = kDepthSource;
}

void AM_Lfo::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // Only notes that a first voice has started; the "single" restart in voiceEvent uses the note
    // up. The message must therefore arrive before that voice's start event. Neither voice message
    // is passed on to the base class.
    if (inMessage == AM_Message_FirstVoiceStarted) {
        if (LfoData *d = data())
            d->voiceStarted = 1;
        return;
    }
    if (inMessage == AM_Message_LastVoiceStopped)
        return;
    AM_AudioObject::receive(inSender, inMessage, inValue, inData);
}

// The process functions are static and see only the data block, so what they need from the object
// is copied into it here.
void AM_Lfo::initData(AM_RenderContext *) {
    LfoData *d = data();
    d->outputRow = myFirstModSlot;
    d->perVoice = myPerVoice ? 1 : 0;
    d->multiOutput = myMultiOutput ? 1 : 0;
    d->lastChunk = -1;
}

ModuleTable AM_Lfo::moduleTable() {
    // Hands out the instance's own rows, not the shared tables, because the constructor may have
    // changed their defaults.
    return {myRows.data(), myNumParams};
}

void AM_Lfo::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    LfoData *d = data();
    if ((inEvent != VoiceEvent::kStart && inEvent != VoiceEvent::kContinue) || !d || !myVoiceState ||
        inVoice < 0 || inVoice >= myVoiceCount)
        return;
    auto *voice = static_cast<LfoVoice *>(voiceStateOf(inVoice));
    // Notes do not restart a global instance; its phase restarts on bar starts in beginLfoCall.
    if (!myPerVoice) {
        voice->fade = 0.0f;
        return;
    }
    // Clearing the ramp's start and the smoother along with the phase makes a new note rise from 0
    // instead of from the voice's previous note.
    auto restartAtZero = [](LfoVoice &ioVoice, double inPhase) {
        ioVoice.phase = inPhase;
        ioVoice.lastTarget = ioVoice.smoothVelocity = ioVoice.smoothOutput = 0.0f;
    };
    switch (d->trig) {
    // The ramp and smoother keep their state here, unlike in the other restarts; processSingle
    // handles the jump when it applies the lock.
    case LfoRestart::kSync:
        voice->resync = 1;
        break;
    case LfoRestart::kGate:
        restartAtZero(*voice, 0.0);
        break;
    case LfoRestart::kSingle:
        // Only the voice that follows a first-voice message restarts the shared state. Later
        // voices return before the draws and the fade below, so they leave the running LFO alone.
        if (!d->voiceStarted)
            return;
        d->voiceStarted = 0;
        voice = static_cast<LfoVoice *>(voiceStateOf(0));
        // Forgets the last rendered chunk, so the next call renders the restarted state even if
        // this chunk was already played; otherwise it would replay the old value.
        d->lastChunk = -1;
        restartAtZero(*voice, 0.0);
        break;
    default:
        restartAtZero(*voice, drawFrom(this, 0.0f));
        break;
    }
    // Both ends of the glide are drawn anew, so no value from the previous note is heard. When the
    // shifted phase starts in the second half, waveValue draws once more at once.
    voice->previousRandom = drawFrom(this);
    voice->currentRandom = drawFrom(this);
    voice->lastHalf = 0;
    voice->fade = 0.0f;
}

// The three-output form takes precedence over the alternative one. processSingle works out one
// wave value per call and smooths the way to it; processAlt works out every control value and does
// not smooth.
ModuleProcessFn AM_Lfo::getProcessFunction(AM_RenderContext *) {
    if (myMultiOutput)
        return &processMultiOutput;
    return myAltProcess != 0 ? &processAlt : &processSingle;
}

bool AM_Lfo::isFreeRunning() {
    const LfoData *d = data();
    return d && d->trig == LfoRestart::kSingle;
}

// "single" renders voice 0's state for every voice; the random waves (and the three-output form's
// random row) draw from the instance generator.
bool AM_Lfo::sharesVoiceState() {
    const LfoData *d = data();
    return d && (d->trig == LfoRestart::kSingle || d->wave == LfoWave::kRandomHold ||
                 d->wave == LfoWave::kRandomGlide || d->multiOutput);
}

void AM_Lfo::reset(AM_RenderContext *inContext) {
    LfoData *d = data();
    // Recomputed even when already set, so a new sample rate takes effect here. Without a usable
    // context the old coefficient stays.
    if (d && inContext && inContext->sampleRate > 0.0f)
        d->smoothing = smoothingOf(*inContext);
    if (!myVoiceState)
        return;
    // Resets the phase, bar count and random draws only; the fade, the ramp target and the
    // smoother's state carry on.
    for (int v = 0; v < myVoiceCount; ++v) {
        auto &voice = *static_cast<LfoVoice *>(voiceStateOf(v));
        voice.phase = 0.0;
        voice.barCount = 0;
        voice.previousRandom = drawFrom(this);
        voice.currentRandom = drawFrom(this);
    }
}

void AM_Lfo::getModOutputName(int inOutput, ModSourceInfo *outInfo) {
    if (!outInfo)
        return;
    char text[64];
    if (myMultiOutput) {
        // The order must match the rows written by processMultiOutput: triangle, square, random.
        static const char *const kSuffix[3] = {"Tri", "Sqr", "Rnd"};
        std::snprintf(text, sizeof text, "%s %s", longName(), kSuffix[std::clamp(inOutput, 0, 2)]);
    } else {
        std::snprintf(text, sizeof text, "%s", longName());
    }
    copyToField(outInfo->name, sizeof outInfo->name, text);
    outInfo->flags = 0x80001 | (myPerVoice && inOutput == 0 ? 0x800000 : 0);
    outInfo->one = 1;
}

// Start and count are in chunks of four control values: start 1 and count 2 write 8 values, and
// the last one has index 11 in the row. The wave is evaluated once, at the phase the call ends on,
// and the values before it are a smoothed ramp.
void AM_Lfo::processSingle(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                           AM_RenderContext *inContext) {
    LfoData &data = *static_cast<LfoData *>(inEntry->data);
    const int n = *inCount, values = 4 * n, last = 4 * (*inStart + n) - 1;
    float *out = outputRow(data, inContext, 0, *inStart);
    if (!out || n <= 0)
        return;
    const CallFrame frame = beginLfoCall(inEntry, inContext, last);
    if (frame.replay) {
        // A replay writes only the call's last value, taken from the meter that the rendering
        // voice has just stored.
        out[values - 1] = data.valueMeter;
        return;
    }
    // First, so no value of the call is held across the rare sine call in it.
    const float smoothing = ensureSmoothing(data, *inContext);
    LfoVoice &voice = *frame.voice;
    const bool jumped = applyResync(data, *inContext, frame);
    // Read after bar restarts and the position lock, so neither jump is taken for a finished cycle
    // below.
    const double before = voice.phase;
    const double increment = phaseIncrement(data, *inContext, frame, 16 * n, kPhaseLimitPerChunk * n);
    advance(voice, increment);
    float K = waveValue(data, voice, shifted(data, voice), inEntry->object);
    K *= fadeFactor(data, voice, *inContext, values) * depthFactor(data, *inContext, last);
    // After a position lock the ramp starts at the new value and stays flat, so it does not sweep
    // from a point unrelated to the new phase; the smoother still softens the change.
    const float from = jumped ? K : voice.lastTarget;
    const float step = spreadOver(K - from, values);
    const float lastValue = TwoPoleSmoother::runRamp(smoothing, voice.smoothOutput, voice.smoothVelocity,
                                                     from, step, out, values);
    MeterStore::store(data.valueMeter, lastValue);
    // Keeps the unsmoothed target, not the smoother's output, so the next ramp starts exactly
    // where this one was heading.
    voice.lastTarget = K;
    // The phase only falls during the call when it wraps: 0.99 plus 0.02 ends at 0.01.
    if (before > voice.phase)
        inEntry->object->notify(0, AM_Message_LfoCycle, frame.message, nullptr);
}

void AM_Lfo::processAlt(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext) {
    LfoData &data = *static_cast<LfoData *>(inEntry->data);
    const int n = *inCount, values = 4 * n, last = 4 * (*inStart + n) - 1;
    float *out = outputRow(data, inContext, 0, *inStart);
    if (!out || n <= 0)
        return;
    const CallFrame frame = beginLfoCall(inEntry, inContext, last);
    if (frame.replay) {
        out[values - 1] = data.valueMeter;
        return;
    }
    LfoVoice &voice = *frame.voice;
    applyResync(data, *inContext, frame);
    const double increment = phaseIncrement(data, *inContext, frame, 4, kPhaseLimitPerValue);
    // Fade and depth are worked out once and hold for the whole call, so their changes appear as
    // steps between calls.
    const float shape = fadeFactor(data, voice, *inContext, values) * depthFactor(data, *inContext, last);
    const double previousShifted = voice.lastShifted;
    bool wrapped = false;
    for (int j = 0; j < values; ++j) {
        // The bitwise form matters: a short-circuiting || would stop advancing the phase after the
        // first wrap.
        wrapped |= advance(voice, increment);
        voice.lastShifted = shifted(data, voice);
        out[j] = waveValue(data, voice, voice.lastShifted, inEntry->object) * shape;
    }
    MeterStore::store(data.valueMeter, out[values - 1]);
    if (wrapped)
        inEntry->object->notify(0, AM_Message_LfoCycle, frame.message, nullptr);
    // Compares the shifted phase before the call with the one at its end, so a call sends at most
    // one half-cycle message.
    if (previousShifted < 0.5 && voice.lastShifted >= 0.5)
        inEntry->object->notify(0, AM_Message_LfoHalfCycle, frame.message, nullptr);
}

void AM_Lfo::processMultiOutput(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                AM_RenderContext *inContext) {
    LfoData &data = *static_cast<LfoData *>(inEntry->data);
    const int n = *inCount, values = 4 * n, last = 4 * (*inStart + n) - 1;
    float *rows[3] = {outputRow(data, inContext, 0, *inStart), outputRow(data, inContext, 1, *inStart),
                      outputRow(data, inContext, 2, *inStart)};
    // All three rows must exist; otherwise nothing is written and the phase does not move.
    if (!rows[0] || !rows[1] || !rows[2] || n <= 0)
        return;
    const CallFrame frame = beginLfoCall(inEntry, inContext, last);
    LfoVoice &voice = *frame.voice;
    if (frame.replay) {
        // Each output has its own stored value for replays, because the meter holds only the
        // triangle.
        rows[0][values - 1] = voice.lastTriangle;
        rows[1][values - 1] = voice.lastSquare;
        rows[2][values - 1] = voice.lastRandom;
        return;
    }
    applyResync(data, *inContext, frame);
    const double increment = phaseIncrement(data, *inContext, frame, 4, kPhaseLimitPerValue);
    const float shape = fadeFactor(data, voice, *inContext, values) * depthFactor(data, *inContext, last);
    // The fraction of the cycle in which the triangle rises: 0 gives a falling saw, 1 a rising one
    // and 0.5 an even triangle.
    const double S = std::clamp(double(data.symmetry) * 0.01, 0.0, 1.0);
    const double previousShifted = voice.lastShifted;
    bool wrapped = false;
    for (int j = 0; j < values; ++j) {
        wrapped |= advance(voice, increment);
        const double E = shifted(data, voice);
        // A fall in the shifted phase marks the new cycle, so the draw lines up with the offset
        // wave and not with the raw phase.
        if (E < voice.lastShifted) {
            voice.previousRandom = voice.currentRandom;
            voice.currentRandom = drawFrom(inEntry->object);
        }
        voice.lastShifted = E;
        float triangle, square, random;
        // Testing S >= 1 here keeps a phase of exactly 1.0 out of the other branch, which would
        // divide by 1 - S = 0. With S 0.25 and E 0.125 the triangle is at 0 and the random value
        // is halfway through its glide.
        if (E < S || S >= 1.0) {
            triangle = S > 0.0 ? float(2.0 * E / S - 1.0) : -1.0f;
            square = -1.0f;
            random = voice.previousRandom +
                     (voice.currentRandom - voice.previousRandom) * (S > 0.0 ? float(E / S) : 0.0f);
        } else {
            // Falls from 1 at S to -1 at the cycle's end: S 0.25 and E 0.625 give 1 - 0.75 / 0.75
            // = 0. The random output rests on the goal it reached at S.
            triangle = float(1.0 - (E - S) * 2.0 / (1.0 - S));
            square = 1.0f;
            random = voice.currentRandom;
        }
        rows[0][j] = voice.lastTriangle = triangle * shape;
        rows[1][j] = voice.lastSquare = square * shape;
        rows[2][j] = voice.lastRandom = random * shape;
    }
    MeterStore::store(data.valueMeter, voice.lastTriangle);
    if (wrapped)
        inEntry->object->notify(0, AM_Message_LfoCycle, frame.message, nullptr);
    // The second message marks the triangle's peak at S, not the middle of the cycle; with S 0 it
    // is not sent.
    if (previousShifted < S && voice.lastShifted >= S)
        inEntry->object->notify(0, AM_Message_LfoHalfCycle, frame.message, nullptr);
}
