#pragma once
// The FM oscillator ("FMO1: FMO1" .. "FMO4"): one of eight single-cycle generator waves (the sine
// and seven shapes built from it), its phase modulated by the input, by its own output (two
// ways) or by a low-passed input, or ring-modulating the input. Pitch follows key, tune, vibrato
// and a modulation; with Poly two detuned oscillators sound, spread by Width.

#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "sources/KeyVelZones.h"
#include "sources/SourceCall.h"

// The data block: the values in stored order (not the table's), then the private latch.
struct FMData {
    int32_t Wave;
    float Tune;
    int32_t KeySrc;
    float KeyScl;
    int32_t TMSrc;
    float TMDpt;
    int32_t FMSrc;
    float FMDpt;
    float FM;
    int32_t VtoS;
    float VtoD;
    float Dtun;
    int32_t Poly;
    float PolW;
    float Vol;
    int32_t VolSc;
    float VolDt;
    float Pan;
    int32_t PanSc;
    float PanDt;
    int32_t Getr;
    KeyVelZones KVsc;
    // The lane until the first reset, then the key-follow source that reset resolved.
    int32_t keySourceLatch;
};
static_assert(sizeof(FMData) == 21 * 4 + 16 + 4);

// Oscillator B is used only by the Poly form.
struct FMVoice {
    int32_t resetFlag;
    uint32_t phaseA;            // 23 bits, one cycle = 2^23
    float modAmount;            // the mode's amount at the end of the last chunk
    float feedbackA, feedbackB; // modes 1 and 4: feedback for the next sample
    float historyA, historyB;   // mode 4: half the square of the last output
    uint32_t phaseB;
    float zoneGainValue;
    float gainLeftA, gainRightA, gainLeftB, gainRightB; // last call's targets, before the zone gain
    float filterA, filterB;                             // mode 3: low-pass memory of the modulating input
};
static_assert(sizeof(FMVoice) == 15 * 4);

class FM_Osc : public AM_AudioObject {
  public:
    static constexpr int kParamCount = 22;
    static constexpr int kGenerators = 8;
    static constexpr int kTableSize = 2048;
    // The parameter indexes named outside the row table.
    enum Param { kWave = 0, kPoly = 19, kGetr = 21 };

    // inLane (0 or 1) selects the key-follow source the latch starts from.
    FM_Osc(AM_AudioMan *inAudioMan, const char *inName, int inLane, bool inPerVoice = true);

    int getVoiceStateSize() override { return static_cast<int>(sizeof(FMVoice)); }
    int getDataSize() override { return static_cast<int>(sizeof(FMData)); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void parameterChanged(int inIndex, float &ioValue, float inRate) override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    void reset(AM_RenderContext *inContext) override;
    void randomize(float inAmount) override;

    static ModuleProcessForm process, processPoly;

    // The table of a generator (2048 samples and 4 guards, spanning -1 .. 1): generator 0 and any
    // value outside 1 .. 7 read the shared sine table. The seven derived tables are built once per
    // process, on first use, and kept.
    static const float *generatorTable(int32_t inGenerator);

    FMData *fmData() const { return static_cast<FMData *>(myData); }
    FMVoice *fmVoice(int inVoice) const { return static_cast<FMVoice *>(voiceStateOf(inVoice)); }
    int lane() const { return myLane; }

  private:
    int32_t myLane = 0;
};
