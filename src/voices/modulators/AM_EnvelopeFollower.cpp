// The envelope follower: its stored table, the filter design and the four process functions.

#include "voices/modulators/AM_EnvelopeFollower.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"
#include "voices/modulators/MeterStore.h"

namespace {

using FlagSet::kAutomatable;
using FlagSet::kModulated;
using FlagSet::kStructural;
// Turns the loudness of an input into a control signal of one value per four samples.
// getProcessFunction picks one of four entry points by channel mode and filter type, and they
// forward to two templates: followPair for a summed pair of channels, followChannel for a single
// one. What a voice carries from call to call lives in its FollowerState. Events and resets raise
// that state's flag, and the next process call consumes it before touching a sample. Threshold,
// smoothing and mode shape the pair path alone; the single-channel path uses just gain, attack and
// release.
constexpr uint32_t kFollowerList = kAutomatable | kStructural; // 0x24

const ValueNameList kFollowerModeNames[] = {{"Follow"}, {"AR Env"}};
// The position in the list is the stored number. 0 makes getProcessFunction choose the unfiltered
// functions, 1 and 2 have their own case in followerFilterCoefficients, and 3 falls to its
// default.
const ValueNameList kFilterNames[] = {{"signal"}, {"bandpass"}, {"lowpass"}, {"highpass"}};
const ValueNameList kFollowerChannelNames[] = {{"summed"}, {"stereo"}};
const ValueNameList kCurveNames[] = {{"linear"}, {"exponential"}};

using Data = EnvelopeFollowerData;
constexpr ModuleRow kFollowerRows[] = {
    moduleRow(0, {.key = "Mode", .name = "Mode", .type = k_int, .max = 1, .flags = kFollowerList},
              AM_FIELD(kData, Data, mode), kFollowerModeNames),
    moduleRow(
        1,
        {.key = "Attn", .name = "Attenuation", .type = k_float, .min = -36, .max = 36, .flags = kModulated},
        AM_FIELD(kData, Data, attenuation)),
    moduleRow(2,
              {.key = "Atk", .name = "Attack", .type = k_float, .max = 100, .def = 10, .flags = kModulated},
              AM_FIELD(kData, Data, attack)),
    moduleRow(3,
              {.key = "Rel", .name = "Release", .type = k_float, .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, Data, release)),
    moduleRow(4, {.key = "Inpt", .name = "InputMeter", .type = k_meter, .min = -96, .max = 0},
              AM_FIELD(kData, Data, inputMeter)),
    moduleRow(5,
              {.key = "Thrs",
               .name = "Threshold",
               .type = k_float,
               .min = -96,
               .max = 0,
               .def = -96,
               .flags = kModulated},
              AM_FIELD(kData, Data, threshold)),
    moduleRow(6,
              {.key = "Smth", .name = "Smooth", .type = k_float, .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, Data, smooth)),
    // The level meter is voice 0's.
    moduleRow(7, {.key = "Levl", .name = "Level", .type = k_meter, .max = 1},
              AM_FIELD(kVoice, FollowerState, level)),
    moduleRow(8, {.key = "FTyp", .name = "FilterType", .type = k_int, .max = 3, .flags = kFollowerList},
              AM_FIELD(kData, Data, filterType), kFilterNames),
    moduleRow(
        9,
        {.key = "FCut", .name = "FilterCutoff", .type = k_float, .max = 100, .def = 50, .flags = kModulated},
        AM_FIELD(kData, Data, cutoff)),
    moduleRow(10, {.key = "Chan", .name = "Channels", .type = k_int, .max = 1, .flags = kFollowerList},
              AM_FIELD(kData, Data, channels), kFollowerChannelNames),
    moduleRow(11, {.key = "Exp", .name = "Curve", .type = k_int, .max = 1, .flags = kFollowerList},
              AM_FIELD(kData, Data, exponential), kCurveNames),
};
// The first argument of each moduleRow is its position, so a row inserted in the middle needs the
// later ones renumbered or the build stops here.
static_assert(rowsInOrder(kFollowerRows));

constexpr float kPi = 3.14159265f;

// The values every variant derives from the rows.
struct Common {
    float gain, threshold, smoothing, attack, release;
};
// Decibels become linear gains, so +6 dB is about 1.995. Smooth 0..100 maps to a per-sample
// feedback of 0.98..0.99999, kept below 1 so the smoother still moves. The 0.01 added to attack
// and release keeps the divisors of the exponentials above zero when a setting is 0.
Common commonOf(const EnvelopeFollowerData &inData) {
    return {std::pow(10.0f, inData.attenuation / 20.0f), std::pow(10.0f, inData.threshold / 20.0f),
            inData.smooth * 0.0001999f + 0.98f, inData.attack + 0.01f, inData.release + 0.01f};
}

// The output row's values of this call, or null when the row is not there.
float *outputValues(const EnvelopeFollowerData &inData, AM_RenderContext *inContext, int inStart) {
    // Row 0 and below count as no output. The callers test the pointer for null and still advance
    // their state, so the envelope stays current without a destination.
    if (inData.outputRow <= 0 || inData.outputRow >= inContext->controlRowCount)
        return nullptr;
    if (inContext->rowMarks)
        inContext->rowMarks[inData.outputRow] = 1;
    // Each chunk yields four control values, so a call starting at chunk 2 writes from offset 8 of
    // its row.
    return inContext->controlValues + inData.outputRow * kControlValuesPerBlock + 4 * inStart;
}

// Makes the coefficients again when the cutoff moved or after a reset.
void refreshFilter(FollowerState &ioState, const EnvelopeFollowerData &inData, float inSampleRate,
                   bool inReset, bool inHalfAngle) {
    // The filter type is not compared here. It reaches the coefficients through a reset, which
    // getProcessFunction requests for the voices whenever a function is chosen.
    if (!inReset && ioState.cutoff == inData.cutoff)
        return;
    followerFilterCoefficients(inData.filterType, inData.cutoff, inSampleRate, inHalfAngle,
                               ioState.coefficient);
    ioState.cutoff = inData.cutoff;
    // The filter memory survives a plain cutoff move, so modulating the cutoff does not restart
    // the filter. Two floats belong to each of the two sections.
    if (inReset)
        std::fill_n(ioState.filterState, 4, 0.0f);
}

// The two-channel frame; inSections biquads (0, 1 or 2) sit in front of the rectifier.
template <int inSections>
void followPair(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext) {
    EnvelopeFollowerData &data = *static_cast<EnvelopeFollowerData *>(inEntry->data);
    FollowerState &state = *static_cast<FollowerState *>(inEntry->voiceState);
    // Remembered before the flag is cleared, because refreshFilter further down still needs to
    // know about the reset.
    const bool wasReset = state.resetFlag != 0;
    if (wasReset) {
        state.resetFlag = 0;
        state.smoothed = 0.0f;
        state.envelope = 0.0f;
    }
    const float sr = inContext->sampleRate, sps = inContext->inverseSampleRate;
    if constexpr (inSections > 0)
        refreshFilter(state, data, sr, wasReset, false);
    const Common c = commonOf(data);
    // Positions arrive in chunks and the loops run in control values of four samples each: a count
    // of 2 gives 8 values, or 32 samples.
    const int first = *inStart * kChunkSamples, values = *inCount * 4;
    const float *left = inContext->audioPool + inEntry->inputChannel * kBlockSamples + first;
    const float *right = left + kBlockSamples;
    float *out = outputValues(data, inContext, *inStart);

    float smoothed = state.smoothed, envelope = state.envelope;
    const bool ar = data.mode == 1;
    // Linear steps per sample for the AR envelope. Attack 10 at 48 kHz gives 10.01 * 0.0035 s,
    // about 1682 samples, plus one, so the rise is 1/1683. That extra sample period holds a step
    // below 1 however short the time is.
    const float rise = 1.0f / ((c.attack * 0.0035f + sps) * sr),
                fall = 1.0f / ((c.release * 0.0065f + sps) * sr);
    // A threshold of 0 dB is a gain of 1, which would make the divisor 1 - floor zero. The limit
    // leaves at least 0.01 of range.
    const float floor = std::min(c.threshold, 0.99f);
    // Per-sample factors for the distance between level and target. With attack 10 at 48 kHz the
    // distance shrinks to exp(kLn001) of itself after about 1682 samples.
    const float up = std::exp(AM_math::kLn001 / (sr * c.attack * 0.0035f)),
                down = std::exp(AM_math::kLn001 / (sr * c.release * 0.0065f));
    // Starting from the stored level means a call with no chunks leaves the meter as it was.
    float last = state.level;
    float level = floor + (1.0f - floor) * envelope;
    for (int j = 0; j < values; ++j) {
        for (int i = 4 * j; i < 4 * j + 4; ++i) {
            float x;
            if constexpr (inSections == 0) {
                x = std::fabs(left[i] + right[i]) * 0.5f * c.gain;
            } else {
                // The gain applies before the filter and again after it.
                float y = followerBiquad(state.coefficient, state.filterState,
                                         (left[i] + right[i]) * 0.5f * c.gain);
                // The second section shares the coefficients but needs its own memory, the upper
                // two floats of filterState.
                if constexpr (inSections == 2)
                    y = followerBiquad(state.coefficient, state.filterState + 2, y);
                x = std::fabs(y * c.gain);
            }
            // One-pole smoothing written as a step toward x: from 1 with an input of 0 and a
            // factor of 0.98, the next value is 0.98.
            smoothed = (smoothed - x) * c.smoothing + x;
            // In AR mode the smoothed signal acts as a gate: at or above the threshold the
            // envelope climbs, otherwise it falls. It may overshoot 0..1 within a group and is
            // clamped when the four samples are done.
            if (ar)
                envelope += smoothed >= c.threshold ? rise : -fall;
            else
                level = smoothed + (level - smoothed) * (smoothed >= level ? up : down);
        }
        envelope =
            ar ? std::clamp(envelope, 0.0f, 1.0f) : std::clamp((level - floor) / (1.0f - floor), 0.0f, 1.0f);
        // The curve shapes the output and the level meter. The envelope itself stays linear, so
        // the follower's feedback does not depend on the curve setting.
        last = data.exponential ? followerDecibelCurve(envelope, data.threshold) : envelope;
        if (out)
            out[j] = last;
        if (ar)
            continue;
        // Each group of four starts from the level its envelope stands for. That round trip through
        // the 0..1 scale nearly always gives the level back, so the next group goes on from the level
        // it has instead of waiting for the division, and takes the round trip's value when it moved.
        const float start = floor + (1.0f - floor) * envelope;
        // This also carries the clamp back into the level: one that reached 1.2 continues from 1,
        // and one that sank under the floor continues from the floor, so the next attack starts
        // without a backlog.
        if (start != level) [[unlikely]]
            level = start;
    }
    // The lower limit keeps the logarithm away from zero and puts silence at about -95.9 dB, just
    // inside the meter's range.
    MeterStore::store(data.inputMeter, 20.0f * std::log10(std::clamp(smoothed, 0.000016f, 1.0f)));
    MeterStore::store(state.level, last);
    state.envelope = envelope;
    state.smoothed = smoothed;
}

// The one-channel frame: RMS of four samples per control value, one follower step each.
template <bool inFiltered>
void followChannel(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext) {
    EnvelopeFollowerData &data = *static_cast<EnvelopeFollowerData *>(inEntry->data);
    FollowerState &state = *static_cast<FollowerState *>(inEntry->voiceState);
    const bool wasReset = state.resetFlag != 0;
    if (wasReset) {
        state.resetFlag = 0;
        state.envelope = 0.0f;
    }
    const float sr = inContext->sampleRate;
    if constexpr (inFiltered)
        refreshFilter(state, data, sr, wasReset, true);
    const Common c = commonOf(data);
    // The factors built from these are applied once per control value, not once per sample as in
    // followPair.
    const float upTime = inFiltered ? 0.001f : 0.035f, downTime = inFiltered ? 0.001f : 0.06f;
    const float up = std::exp(AM_math::kLn001 / (sr * c.attack * upTime)),
                down = std::exp(AM_math::kLn001 / (sr * c.release * downTime));
    const int first = *inStart * kChunkSamples, values = *inCount * 4;
    const float *in = inContext->audioPool + inEntry->inputChannel * kBlockSamples + first;
    float *out = outputValues(data, inContext, *inStart);
    float envelope = state.envelope;
    for (int j = 0; j < values; ++j) {
        float sum = 0.0f;
        for (int i = 4 * j; i < 4 * j + 4; ++i) {
            float x = in[i];
            if constexpr (inFiltered)
                x = followerBiquad(state.coefficient, state.filterState, x);
            else
                x *= c.gain;
            sum += x * x;
        }
        float r = std::sqrt(sum * 0.33333f);
        // The unfiltered path scales the samples before squaring. Here the gain comes once, after
        // the root, which has the same effect because it is positive.
        if constexpr (inFiltered)
            r *= c.gain;
        // Moves from r toward the old envelope by the factor, so a factor near 1 changes slowly.
        // The clamp is part of the stored state, so a loud input cannot push the envelope beyond 1
        // and delay its release.
        envelope = std::clamp(r + (envelope - r) * (envelope <= r ? up : down), 0.0f, 1.0f);
        if (out)
            out[j] = envelope;
    }
    state.envelope = envelope;
}

} // namespace

// Places a value on a decibel scale running from the threshold (0) to full scale (1): with -96 dB,
// a value at -48 dB gives about 0.5. Values under the threshold return 0 before any logarithm is
// taken. A threshold of 0 dB divides by 1 instead of zero.
float followerDecibelCurve(float inValue, float inThresholdDb) {
    if (inValue < AM_math::dBToGain(inThresholdDb))
        return 0.0f;
    const float d = inValue < 0.00001f ? -120.0f : AM_math::fastLog2(inValue) * 6.0377364f;
    return 1.0f - d / (inThresholdDb == 0.0f ? 1.0f : inThresholdDb);
}

float followerSine(float x) {
    return AM_simd::sinPoly(x);
}

// The cutoff is an offset in notes: 0 gives note 57, 50 gives 107 and 100 gives 157. The clamp
// therefore matters just for values outside the row's range. At 48 kHz the result stops at 23520
// Hz.
float followerFilterFrequency(float inCutoff, float inSampleRate) {
    const float note = std::clamp(inCutoff + 57.0f, 24.0f, 160.0f);
    // Kept below Nyquist so that low sample rates leave the section stable.
    return std::min(AM_math::NoteToFrequency(note), 0.49f * inSampleRate);
}

void followerFilterCoefficients(int inType, float inCutoff, float inSampleRate, bool inHalfAngle,
                                float outCoefficient[5]) {
    const float f = followerFilterFrequency(inCutoff, inSampleRate);
    // With the half angle the same cutoff lands an octave lower: 1000 Hz at 48 kHz gives 0.065
    // instead of 0.131 radians. The single-channel path asks for it, the pair path does not.
    const float w = (inHalfAngle ? kPi : 2.0f * kPi) * f / inSampleRate;
    // The cosine is taken as the sine of pi/2 - w. Folding it around 1 turns a polynomial result
    // slightly above 1, such as 1.0001, into 0.9999, so 1 - c cannot go negative.
    const float s = followerSine(w), c = 1.0f - std::fabs(1.0f - followerSine(kPi / 2.0f - w));
    const float alpha = s * 0.35460994f, a0 = 1.0f + alpha;
    float b0, b1, b2;
    switch (inType) {
    case 1:
        b0 = s / 2.0f, b1 = 0.0f, b2 = -s / 2.0f;
        break;
    case 2:
        // The three sum to 2 - 2c, as do the denominator terms a0, -2c and 1 - alpha, so a
        // constant input passes at gain 1.
        b0 = b2 = (1.0f - c) / 2.0f, b1 = 1.0f - c;
        break;
    default:
        b0 = b2 = (1.0f + c) / 2.0f, b1 = -(1.0f + c);
        break;
    }
    // Stored as b0, b1, b2, a1, a2 and divided by a0, so the biquad needs no division per sample.
    const float coefficient[5] = {b0, b1, b2, -2.0f * c, 1.0f - alpha};
    for (int k = 0; k < 5; ++k)
        outCoefficient[k] = coefficient[k] / a0;
}

// Mode 2 is stored as 1 with two channels; other modes are kept with one channel. The later test
// for a mode above 0 thus covers both 1 and 2.
AM_EnvelopeFollower::AM_EnvelopeFollower(AM_AudioMan *inAudioMan, const char *inName, int inChannelMode)
    : AM_AudioObject(inAudioMan, inName), myChannelMode(inChannelMode == 2 ? 1 : inChannelMode),
      myChannelCount(inChannelMode == 2 ? 2 : 1) {
    setup(AM_Type_Switchable | AM_Type_ModSource, static_cast<int>(std::size(kFollowerRows)), inChannelMode,
          1, inChannelMode == 2 ? 2 : 1);
}

void AM_EnvelopeFollower::initData(AM_RenderContext *) {
    auto *data = static_cast<EnvelopeFollowerData *>(myData);
    data->channels = 0;
    data->channelCount = myChannelCount;
    data->outputRow = myFirstModSlot;
}

ModuleTable AM_EnvelopeFollower::moduleTable() {
    return kFollowerRows;
}

// Any event on a valid voice restarts it, whatever its kind. Only the flag is set here; the
// voice's next process call clears the envelope and filter memory.
void AM_EnvelopeFollower::voiceEvent(int inVoice, int, float, float, AM_RenderContext *) {
    if (myVoiceState && inVoice >= 0 && inVoice < myVoiceCount)
        static_cast<FollowerState *>(voiceStateOf(inVoice))->resetFlag = 1;
}

// The reset comes first so that the chosen function starts with cleared state and, if it filters,
// with coefficients made for the current type. Without data the unfiltered variant is returned.
ModuleProcessFn AM_EnvelopeFollower::getProcessFunction(AM_RenderContext *inContext) {
    reset(inContext);
    const bool filtered = myData && static_cast<EnvelopeFollowerData *>(myData)->filterType != 0;
    if (myChannelMode > 0)
        return filtered ? &processFiltered : &processSignal;
    return filtered ? &processFilteredChannel0 : &processSignalChannel0;
}

// The envelope is zeroed at once, while the smoother and the filter memory wait for the flag to be
// handled in processing. Without voice state the loop does not run.
void AM_EnvelopeFollower::reset(AM_RenderContext *) {
    for (int v = 0; v < myVoiceCount && myVoiceState; ++v) {
        auto &state = *static_cast<FollowerState *>(voiceStateOf(v));
        state.resetFlag = 1;
        state.envelope = 0.0f;
    }
}

void AM_EnvelopeFollower::processSignal(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                        AM_RenderContext *inContext) {
    followPair<0>(inStart, inCount, inEntry, inContext);
}

void AM_EnvelopeFollower::processFiltered(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                          AM_RenderContext *inContext) {
    // "Follow" runs two sections in series, "AR Env" one.
    if (static_cast<const EnvelopeFollowerData *>(inEntry->data)->mode == 1)
        followPair<1>(inStart, inCount, inEntry, inContext);
    else
        followPair<2>(inStart, inCount, inEntry, inContext);
}

void AM_EnvelopeFollower::processSignalChannel0(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                                AM_RenderContext *inContext) {
    followChannel<false>(inStart, inCount, inEntry, inContext);
}

void AM_EnvelopeFollower::processFilteredChannel0(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                                  AM_RenderContext *inContext) {
    followChannel<true>(inStart, inCount, inEntry, inContext);
}
