#pragma once
// The reverb of the effects grid: a pre-delay, eight damped comb lines and two nested all-pass
// diffusers (one per output side), with slowly modulated comb and diffuser delays. Two networks:
// "Reverb" (each comb line feeds itself) and "MetalVerb" (the comb lines form one ring).
// When every reader of a call stands at least the call's length behind the write (all but the
// smallest sizes), nothing the call reads is written in it, so the call runs in passes (all reads,
// the comb feedback and writes, the output sums and diffusers); otherwise sample by sample. Each
// lane does the scalar form's operations, so both networks equal it to the bit.

#include <cstdint>

#include "effects/KRevGains.h"
#include "effects/ReverbModule.h"
#include "foundation/AM_DelayLine.h"

class KernelWidths;
struct ParamInfo;

constexpr int kKRevSegment = 8192; // floats of each comb and diffuser line
constexpr int kKRevQuadFloats = 4 * kKRevSegment; // a quad's lines; quad q starts q of these into the block
constexpr int kKRevPreDelayFloats = 32768;
constexpr int kKRevMemoryFloats = 16 * kKRevSegment + kKRevPreDelayFloats + 64;

// Four delay lines side by side: sample i of lane l sits at buffer[4 * i + l], so a write of the
// four is one vector store. A lane holds what AM_DelayLine holds for one line; the four share the
// line length (kKRevSegment) and the limits of the read position.
struct KRevLineQuad {
    float lastInput[4], lastOutput[4]; // the line's reader and its all-pass
    float allpassCoef[4];
    float dcLastInput[4], dcOutput[4]; // the write's DC blocker
    float gain[4];                     // gain applied to what is written; 1 after a reset
    float level[4];                    // smoothed RMS of what is written; 1 after a reset
    float delaySamples[4];             // last delay set, minus 0.3
    float period[4];                   // last delay set in seconds, to detect a change
    uint32_t readIndex[4];
    float *buffer; // 4 * kKRevSegment floats of the lane's block
};

// What a call takes from the settings, the sample rate and its length alone, kept with the bits it
// was taken from: a call whose settings, rate and length stand still (nearly every call) takes it
// after one compare of the key instead of working it out again.
struct KRevCallSetUp {
    // The key: the thirteen settings a call reads (dry to pre-delay, as KRevData lays them out),
    // the context's rate and the call's chunk count, compared by their bits.
    float settings[13];
    float contextRate;
    int32_t count;
    int32_t kept;                 // 0 in a zeroed record: nothing kept yet
    float rate;                   // the rate the call runs at
    float combStep, diffuserStep; // the modulation phases' advance in one call
    float combDepth, diffuserDepth, size, diffSize, feedback;
    // In KRevCall's order.
    float a, oneMinusA, dc, dry, wet, diffFeedback, diffMix, invN;
};

struct KRevVoiceState {
    int32_t resetFlag;    // the next call clears the lines and damping states
    int32_t silenceCount; // consecutive calls whose last wet pair was quiet
    float *delayMemory;   // owned by the module
    AM_DelayLine preDelayLine;
    // Comb lines 0-3, comb lines 4-7, diffuser lines 0-3, diffuser lines 4-7. Every call writes
    // all sixteen once per sample, so they share one write position.
    KRevLineQuad quads[4];
    uint32_t writeIndex;
    float dampState[8];
    float combPhase, diffuserPhase; // 0 <= phase < 2
    int32_t noMemoryLogged;
    // Coefficients of the last call and what they were taken from, so a call takes its powers and
    // its cosine again only when a comb time, the feedback, the damping or the rate moved (the
    // zeroed record holds a rate of 0: nothing kept yet).
    float combGain[8], combGainPeriod[8], combGainFeedback;
    KRevGainBase gainBase;
    float dampA, dampFrom, dampRate;
    KRevCallSetUp setUp;

    // The sample line k holds at position inIndex (masked here): combs 0-7, diffusers 8-15.
    float sample(int inLine, uint32_t inIndex) const {
        return quads[inLine / 4].buffer[4 * (inIndex & uint32_t(kKRevSegment - 1)) + uint32_t(inLine % 4)];
    }
};

// The two compiled copies of the sample passes: the baseline one, and one for processors with AVX2
// that runs two quads (or eight samples) to a register, lane by lane the same operations (no fused
// multiply-add: the same bits).
namespace KRevPasses {
extern KernelWidths gWidths;
} // namespace KRevPasses

// The fourteen parameter values in table order, then the silence gate's hold.
struct KRevData {
    int32_t mode;
    float dry, wet, feedback, damp, size, speed, depth;
    float diffFeedback, diffSize, diffMix;
    float diffMod;   // "Diff Mod": the RATE of the diffuser modulation
    float diffSpeed; // "Diff Speed": its DEPTH (stored names kept for presets)
    float preDelay;  // milliseconds
    int32_t silenceHold;
};
static_assert(sizeof(KRevData) == 15 * 4, "fifteen 32-bit words");

class AM_KRev : public ReverbModule<KRevVoiceState> {
  public:
    static constexpr int kParams = 14;

    AM_KRev(AM_AudioMan *inAudioMan, const char *inName);

    // A state load starts from silence.
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    int getVoiceStateSize() override { return int(sizeof(KRevVoiceState)); }
    int getDataSize() override { return int(sizeof(KRevData)); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    // Asks every lane's next call to clear its lines. Never allocates: it may run on the audio thread.
    void reset(AM_RenderContext *inContext) override;

    static void processReverb(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                              AM_RenderContext *inContext);
    static void processMetalVerb(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                 AM_RenderContext *inContext);

    KRevVoiceState *lane(int inLane) { return static_cast<KRevVoiceState *>(voiceStateOf(inLane)); }
};
