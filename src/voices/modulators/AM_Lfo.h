#pragma once
// The cut-down synthesizer's LFO: one bipolar control row (or three: triangle, square, random with
// a symmetry control), free-running at 0.1 s, 1 s or 10 s per cycle or locked to the host tempo,
// eight waves, a phase offset and exponential rate modulation. The per-voice kind restarts on
// notes, fades in and has depth modulation; the global kind restarts on bar lines. It tells its
// listeners when a cycle (and in the per-value forms a half cycle) starts.

#include <array>
#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/modules/AM_ModuleRow.h"

namespace LfoWave {
constexpr int32_t kSine = 0;
constexpr int32_t kTriangle = 1;
constexpr int32_t kSawUp = 2;
constexpr int32_t kSawDown = 3;
constexpr int32_t kSquareHiLo = 4;
constexpr int32_t kSquareLoHi = 5;
constexpr int32_t kRandomHold = 6;
constexpr int32_t kRandomGlide = 7;
} // namespace LfoWave

namespace LfoRestart {
constexpr int32_t kSync = 0; // per voice: locked to the song position
constexpr int32_t kGate = 1;
constexpr int32_t kSingle = 2; // every voice plays voice 0's curve
constexpr int32_t kRandom = 3;
} // namespace LfoRestart

struct LfoData {
    int32_t sync, trig, wave;
    float symmetry; // Sym, percent
    float phaseOffset;
    int32_t outputRow; // first control row written
    float valueMeter;  // VMet: the last output (other threads read it)
    float smoothing;   // 2 sin(80 pi / fs)
    uint8_t perVoice, multiOutput, pad[2];
    float delay;       // Dly
    float depthAmount; // DMD1
    int32_t depthSource;
    float rate; // octaves
    float freqAmount;
    int32_t freqSource;
    float depth2Amount; // no row sets these two
    int32_t depth2Source;
    int32_t lastChunk;
    int32_t voiceStarted; // a first voice started after silence
};

struct LfoVoice {
    double phase; // 0..1
    float fade;
    int32_t barCount;
    float lastTarget;
    float smoothVelocity, smoothOutput;
    float previousRandom, currentRandom;
    int32_t lastHalf;
    int32_t resync;
    double lastShifted;
    int32_t wave;
    float lastTriangle, lastSquare, lastRandom;
};

class AM_Lfo : public AM_AudioObject {
  public:
    AM_Lfo(AM_AudioMan *inAudioMan, const char *inName, bool inPerVoice, bool inMultiOutput);

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    int getVoiceStateSize() override { return sizeof(LfoVoice); }
    int getDataSize() override { return sizeof(LfoData); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    bool isFreeRunning() override;
    bool sharesVoiceState() override;
    void reset(AM_RenderContext *inContext) override;
    void getModOutputName(int inOutput, ModSourceInfo *outInfo) override;

    virtual void setAltProcess(int inVariant) { myAltProcess = inVariant; }

    static void processSingle(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                              AM_RenderContext *inContext);
    static void processAlt(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                           AM_RenderContext *inContext);
    static void processMultiOutput(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                   AM_RenderContext *inContext);

    LfoData *data() const { return static_cast<LfoData *>(myData); }
    bool perVoice() const { return myPerVoice; }
    bool multiOutput() const { return myMultiOutput; }

  private:
    bool myPerVoice, myMultiOutput;
    int32_t myAltProcess = 0;
    // This instance's rows: the defaults that depend on its name change no other instance.
    std::array<ModuleRow, 11> myRows{};
};

// Cycles per second (Sync -3..-1) or per quarter note (Sync 0..23); other values are clamped.
double lfoSyncRate(int32_t inSync);
