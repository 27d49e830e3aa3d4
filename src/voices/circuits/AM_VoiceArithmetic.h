#pragma once
// The arithmetic every voice loop shares: the pitch of a key (transpose, tuning table, drift, fine
// tune), velocity and pressure indices, pitch bend, glide over a span and pressure slew. The
// synthesizer's voice circuits and the effect-only mode's MIDI section compute their voices
// through these, so they stay equal.
//
// Key-follow units: (pitch - 64) / 64, pitch in semitones with key 69 = A.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace VoiceArithmetic {

constexpr float kVelocityScale = 0.007874016f; // 1/127
constexpr float kFineTuneScale = 0.02f;        // cents -50..50 -> -1..1 semitone
constexpr float kRateModeScale = 5.3333335f;   // rate mode: 12 semitones take the time-mode duration
constexpr float kPressureSlewLimit = 0.0003f;  // per control value
constexpr int kDriftVoices = 36;
// The root circuit's smoothed pitch wheel, which bends every voice.
constexpr int kPitchWheelRow = 2;
// A voice's gate: a release fades it over 512 control values, a stolen voice over 127; the
// countdowns in chunks of a held, a released and a stolen voice, and the chunks a stolen voice's
// new note waits.
constexpr float kReleaseStep = 0.001953125f; // 1/512
constexpr float kStealStep = 0.007874016f;   // 1/127
constexpr int32_t kHeldCountdown = 1024;
constexpr int32_t kReleaseCountdown = 127;
constexpr int32_t kStealCountdown = 32;
constexpr int32_t kStealDelay = 31;

// A voice's chunks to its next event after a call of inCount chunks; "never" (INT_MAX) stays.
constexpr int32_t lowered(int32_t inStep, int inCount) {
    return inStep == INT_MAX ? INT_MAX : inStep - inCount;
}

// The tuning a voice circuit applies to keys.
struct Tuning {
    int32_t transpose = -12;      // semitones added to the key
    float fineTune = 0.0f;        // cents
    bool tableTuning = false;     // read the pitch of the transposed key from table
    const float *table = nullptr; // 128 pitches, one per key
    bool drift = false;           // add the voice's fixed detune
};

// The pitch of a key on a voice and the indices derived from it.
struct KeyPitch {
    float pitch;        // semitones
    int32_t keyIndex;   // key + transpose, within -12..127 (so the key index + 12 stays 0..139)
    int32_t tableIndex; // key + transpose within 0..127: for every table of 128 entries
};

// Semitones of detune of voice inVoice (0 outside the table).
float drift(int inVoice);

// A key index clamped to a table of 128 entries.
inline int32_t clampKey(int32_t inKey) {
    return inKey < 0 ? 0 : inKey > 127 ? 127 : inKey;
}

// pitch = (table[key + transpose] or key + transpose) + drift + fine tune * 0.02 + 12.
KeyPitch pitchOfKey(int32_t inKey, const Tuning &inTuning, int inVoice);

// The pitch of an already transposed key without drift (the duophonic mode's low and high notes).
float pitchOfTransposedKey(int32_t inKey, const Tuning &inTuning);

inline float velocityOf(int32_t inNoteVelocity) {
    return static_cast<float>(inNoteVelocity) * kVelocityScale;
}

inline float keyFollow(float inPitch) {
    return (inPitch - 64.0f) / 64.0f;
}

// Pitch bend in key-follow units: the up or down range in semitones times the wheel (-1..1) / 64.
inline float bendOf(float inPitchWheel, float inRangeUp, float inRangeDown) {
    return (inPitchWheel >= 0.0f ? inRangeUp : inRangeDown) * inPitchWheel / 64.0f;
}

// Where a glide to inPitch starts when the voice stands at inCurrent: PortaRange percent of the way
// back from the target.
inline float glideStartFrom(float inCurrent, float inPitch, float inPortaRange) {
    return inCurrent + (inPitch - inCurrent) * (1.0f - inPortaRange / 100.0f);
}

// A held voice takes new pitches: each one that moved glides there from where the voice stands,
// PortaRange percent of the way back.
template <class Voice> void retune(Voice &ioVoice, float inLow, float inHigh, float inPortaRange) {
    if (inLow != ioVoice.pitch) {
        ioVoice.glideStart = ioVoice.pitch;
        ioVoice.pitch = inLow;
        ioVoice.glide = 1.0f - inPortaRange / 100.0f;
    }
    if (inHigh != ioVoice.pitch2) {
        ioVoice.glideStart2 = ioVoice.pitch2;
        ioVoice.pitch2 = inHigh;
        ioVoice.glide2 = 1.0f - inPortaRange / 100.0f;
    }
}

// A released voice's countdown after a call of inCount chunks (a held one, at inHeld, waits): when it
// runs out the gate stops falling and the countdown rests at 0. Returns the gate row's mark, 0 once
// the gate has closed in this call.
template <class Voice> int32_t countDownGate(Voice &ioVoice, int inCount, int32_t inHeld) {
    if (ioVoice.countdown < inHeld) {
        ioVoice.countdown -= inCount;
        if (ioVoice.countdown < 1) {
            ioVoice.gateStep = 0.0f;
            ioVoice.countdown = 0;
            return 0;
        }
    }
    return 1;
}

// Where a voice's glide stands now, in semitones.
template <class Voice> float currentPitch(const Voice &inVoice) {
    return inVoice.glideStart + (inVoice.pitch - inVoice.glideStart) * inVoice.glide;
}

// A note's glide: from inFrom, PortaRange percent of the way back from the voice's pitch, or none
// (the voice stands at its pitch at once).
template <class Voice> void startGlide(Voice &ioVoice, bool inGlide, float inFrom, float inPortaRange) {
    if (inGlide) {
        ioVoice.glideStart = ioVoice.glideStart2 = glideStartFrom(inFrom, ioVoice.pitch, inPortaRange);
        ioVoice.glide = ioVoice.glide2 = 0.0f;
    } else {
        ioVoice.glideStart = ioVoice.glideStart2 = ioVoice.pitch;
        ioVoice.glide = ioVoice.glide2 = 1.0f;
    }
}

// A note's gate: open, not falling, its countdown waiting for the release.
template <class Voice> void openGate(Voice &ioVoice) {
    ioVoice.gate = 1.0f;
    ioVoice.gateStep = 0.0f;
    ioVoice.countdown = kHeldCountdown;
}

// A stolen voice fades fast, unless it is already closing faster (released or stolen).
template <class Voice> void fadeStolen(Voice &ioVoice) {
    if (ioVoice.countdown >= kHeldCountdown) {
        ioVoice.countdown = kStealCountdown;
        ioVoice.gateStep = kStealStep;
    }
}

// Without portamento a voice stands at its pitches at once.
template <class Voice> void skipGlideWithoutPorta(Voice &ioVoice, float inPorta, float inPorta2) {
    if (inPorta <= 0.0f && inPorta2 <= 0.0f) {
        ioVoice.glideStart = ioVoice.pitch;
        ioVoice.glideStart2 = ioVoice.pitch2;
        ioVoice.glide = ioVoice.glide2 = 1.0f;
    }
}

// One glide over a span of inChunks 16-sample chunks, in key-follow units: the value at the
// span's first control value and its increment per control value.
struct GlideRamp {
    float value;
    float increment;
};

// Advances ioProgress (0..1) from inStart to inTarget (semitones). inPortamento is the time in
// percent (cubed); progress grows by chunks * 4 * seconds per sample / w^3, so a glide takes as
// long whatever the span lengths, and Porta 100 is 4 seconds. In rate mode the time is per 12
// semitones of distance.
// Inline: every voice span of every voice runs both.
inline GlideRamp glideSpan(float inStart, float inTarget, float &ioProgress, float inPortamento, bool inRateMode,
                           int inChunks, float inSecondsPerSample) {
    const float target = keyFollow(inTarget);
    if (ioProgress >= 1.0f)
        return {target, 0.0f};
    const float w = inPortamento / 100.0f;
    if (!(w > 0.0f)) {
        ioProgress = 1.0f;
        return {target, 0.0f};
    }
    const float start = keyFollow(inStart);
    float rate = 4.0f * inSecondsPerSample / (w * w * w);
    const float distance = std::fabs(target - start);
    if (inRateMode && distance > 0.0f)
        rate /= distance * kRateModeScale;
    const float g0 = ioProgress;
    ioProgress = std::min(1.0f, g0 + static_cast<float>(inChunks) * rate);
    const float span = target - start;
    return {start + span * g0, span * (ioProgress - g0) / (4.0f * static_cast<float>(inChunks))};
}

// The pressure change per control value towards inTarget over inChunks chunks, limited.
inline float pressureStep(float inCurrent, float inTarget, int inChunks) {
    const float change = inTarget - inCurrent;
    if (change == 0.0f)
        return change; // a zero divided is that zero, and held pressure is the common case
    const float step = change / (4.0f * static_cast<float>(inChunks));
    return std::clamp(step, -kPressureSlewLimit, kPressureSlewLimit);
}

// A note event as the MIDI sinks take it: false for a key outside 0..127 or a value that is not
// finite (broken input); the velocity is clamped to 0..127 and a soft note-on stays a note-on.
bool noteOfEvent(float inKey, float inVelocity, int32_t &outKey, int32_t &outVelocity);

// A pressure event into a table of 128 entries by key index: key -1 sets every entry, a key within
// 0..127 the entry of key + transpose (clamped); other keys and non-finite values are ignored.
void storePressure(float *ioTable, int32_t inKey, float inValue, int32_t inTranspose);

} // namespace VoiceArithmetic
