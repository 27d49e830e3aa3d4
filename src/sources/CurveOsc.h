#pragma once
// The wavetable oscillator ("OSC1: Oscillator1" .. "OSC4"): a wave set of 16 waves (point curves
// and sampled cycles, both stored in presets), one playable table per voice rendered from it, and
// a process function per PolyWave value and use of sync or PWM.

#include <atomic>
#include <cstdint>
#include <memory>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "foundation/AM_ZeroedArray.h"
#include "sources/CurveOscEffects.h"
#include "sources/CurveOscPitch.h"
#include "sources/CurveOscWaveSet.h"
#include "sources/KeyVelZones.h"
#include "sources/SourceCall.h"

// The module data block: parameter values where getParamValueAddress points (int32 for lists and
// whole numbers, float otherwise), the blobs inline, then the private latch.
struct CurveOscData {
    int32_t Wave;
    float Tune;
    int32_t KeySrc;
    float KeyScl;
    int32_t TMSrc;
    float TMDpt;
    float Phse;
    int32_t PhsMSrc;
    float PhsMDpt;
    float WNum;
    int32_t WPSrc;
    float WPDpt;
    int32_t VtoS;
    float VtoD;
    CurveOscCurveSet Curve;
    CurveOscSampleSet WaTb;
    float Prec;
    int32_t FX1Tp;
    float SFX1;
    int32_t FX1Sc;
    float FX1Dt;
    int32_t FX2Tp;
    float SFX2;
    int32_t FX2Sc;
    float FX2Dt;
    float Dtun;
    int32_t Poly;
    float Vol;
    int32_t VolSc;
    float VolDt;
    float Pan;
    int32_t PanSc;
    float PanDt;
    int32_t SncOn;
    float Sync;
    int32_t SncSc;
    float SncDt;
    float PolW;
    KeyVelZones KVsc;
    int32_t PwmOn;
    int32_t RePhs;
    float Norm;
    int32_t Rend;
    // The lane until the first reset, then the key-follow source that reset resolved.
    int32_t keySourceLatch;
};
static_assert(sizeof(CurveOscData) == 56 + 8196 + 8192 + 88 + 16 + 16 + 4, "fields in stored order");

// Working values of one spectral-effect slot: ten floats drawn at reset, five counters.
struct CurveOscFxState {
    float values[10];
    int32_t counters[5];
};
static_assert(sizeof(CurveOscFxState) == 60);

// Per-voice state. Phases persist across notes; only Reset Phase restarts them.
struct CurveOscVoice {
    uint32_t masterPhase[4]; // sync master per main wave, 23 bits
    float gainLeft[4];       // last call's targets, before the zone gain
    float gainRight[4];
    uint32_t tablePhase[8]; // readers: 0-3 main, 4-7 second (PWM), 27 bits significant
    float syncRing[4][4];
    uint32_t extraPhase[7]; // the extra waves of PolyWave value 3
    int32_t pwmOffset;
    int32_t renderRequest; // the next render replaces the table without a crossfade
    float fadePosition;    // weight of the previous table
    float fadeStep;        // per output sample
    int32_t renderCountdown;
    float *WaveTables; // the module's buffer for this voice (CurveOsc::kTableFloats floats)
    float zoneGainValue;
    float heldValue[4];
    CurveOscFxState fxState1;
    CurveOscFxState fxState2;
    float lastFx1Amount;
    float lastFx2Amount;
    float lastPitch;
    float lastWarp;
    int32_t missingTableLogged; // the voice has said once that it has no table
};
static_assert(offsetof(CurveOscVoice, WaveTables) % alignof(float *) == 0);

class CurveOsc : public AM_AudioObject {
  public:
    static constexpr int kParamCount = 43;
    // 2048 entries of {new value, previous minus new}, three guard entries, and spare room.
    static constexpr int kTableFloats = 4112;
    static constexpr uint32_t kSeedStart = 704107794u;

    // The parameter indexes named outside the row table.
    enum Param {
        kWave = 0,
        kCurve = 14,
        kFX1Tp = 16,
        kFX2Tp = 20,
        kPoly = 24,
        kKVsc = 26,
        kWaTb = 39,
        kRend = 42
    };

    // inLane (0 or 1) selects the key-follow source the latch starts from.
    CurveOsc(AM_AudioMan *inAudioMan, const char *inName, int inLane);

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    int getVoiceStateSize() override { return static_cast<int>(sizeof(CurveOscVoice)); }
    int getDataSize() override { return static_cast<int>(sizeof(CurveOscData)); }
    void initData(AM_RenderContext *inContext) override;
    // The voice blocks were copied from voice 0, table pointer included: each voice gets its own.
    void voicesChanged() override {
        if (myVoiceState)
            attachTables();
    }
    ModuleTable moduleTable() override;
    void parameterChanged(int inIndex, float &ioValue, float inRate) override;
    AMM_ObjectMethod *getMethod(const AM_PathSegment *inSegments, int inCount) override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    // The free forms (no sync or PWM) take up to four voices a call, each SSE lane one voice.
    ModuleLaneProcessFn getLaneProcessFunction(ModuleProcessFn inProcess) override;
    void reset(AM_RenderContext *inContext) override;
    // The render's transform set belongs to the instance, so voices render one after another.
    bool sharesVoiceState() override { return true; }
    bool alwaysSharesVoiceState() override { return true; }
    void randomize(float inAmount) override { randomizeParameters(*this, inAmount); }

    // The sample form of one wave (counted from 1, clamped to 1..16): at most 128 values, each
    // clamped to [-1, 1] (not a number: -1); every voice then renders afresh.
    virtual void setWave(int inWave, const float *inValues, int inCount);
    virtual void getWave(int inWave, float *outValues, int inCount);

    // Randomising shared with the FM oscillator: lists keep their value (or default) unless the
    // draw falls under the amount, floats move towards a random value by the amount; hidden and
    // display-only rows, blobs and Tune, KeyScl, WPDpt and VtoD (their indexes there) stay.
    static void randomizeParameters(AM_AudioObject &inModule, float inAmount);

    // The process functions, one per PolyWave value and use of sync or PWM.
    static ModuleProcessForm processSingle, processSingleFree, processDual, processDualFree, processQuad,
        processQuadFree, processPoly3, processPoly3Free;
    // Their voice-lane forms: each voice's output and state are the one-voice form's to the bit.
    static ModuleLaneProcessForm laneSingleFree, laneDualFree, laneQuadFree, lanePoly3Free;

    // Builds the voice's playable table anew (or decides it need not): the wave set at the wave
    // position, the two spectral effects, the harmonics below half the sample rate at the pitch,
    // normalising, and the crossfade from the previous table. inChunk selects the control values
    // (value 4 * chunk + 3 of a row), inPitch is in semitones, inIncrementBits are the 23 fraction
    // bits of the per-sample phase increment in cycles. Uses the instance's FFT work buffers
    // through its services; without them the previous table stays.
    static void renderWavetable(int *inChunk, float *inPitch, int *inIncrementBits,
                                ModuleProcessContext *inEntry, AM_RenderContext *inContext);
    // The harmonic limit for a per-sample increment in cycles: 1 .. 1023 (1023 for an increment
    // of 0, below 0 or not a number).
    static int bandLimitFor(float inIncrement);

    // The mode renderers at wave position w (1 .. 16). The Geo renderers and GeoBlend fill the
    // 2048-sample wave buffer, the Spectro renderers the packed spectrum (re = spectrum,
    // im = spectrum + 1024); SpectroBlend lowers ioTaperLimit to at most 128.
    static void renderGeoMorph(float inPosition, const CurveOscData &inData, float *outWave);
    static void renderSpectroMorph(float inPosition, const CurveOscData &inData, float *outWave,
                                   float *outSpectrum);
    static void renderGeoBlend(float inPosition, const CurveOscData &inData, float *outWave);
    static void renderSpectroBlend(float inPosition, const CurveOscData &inData, float *outSpectrum,
                                   int *ioTaperLimit);

    // SpectroMorph's logarithmic harmonic axis: band h (1 .. 1023, row h - 1) ends at curve sample
    // `end` with the fraction `fraction` of that sample.
    struct SpectroBand {
        int32_t end;
        float fraction;
    };
    static const SpectroBand *spectroMorphBands();

    // The spectral effects (type 1 .. 24); see CurveOscEffects.h for the argument list.
    static SpectralEffectForm fxFundamental, fxOddForEven, fxBrilliance, fxFilter, fxBandworks,
        fxRegisterizer, fxScrambler, fxTurbulence, fxExpander, fxSymmetry, fxPhaseXFer, fxPhaseRoot,
        fxTrajector, fxRipples, fxFormanzilla, fxSyncMojo, fxFractalz, fxExophase, fxScale, fxScatter,
        fxChopLift, fxHyperComb, fxPhaseDist, fxWrap;

    // The generator of voice start values, one per instance (AM_GeneratorSet). Tests set and read
    // the process-wide one, which oscillators run alone use.
    static void setVoiceSeed(uint32_t inSeed);
    static uint32_t voiceSeed();
    // One step of that generator with multiplier k.
    static constexpr uint32_t seedStep(uint32_t inState, uint32_t inMultiplier) {
        const uint32_t next = inState * inMultiplier + 1912066978u;
        return next >= 3321332641u ? next - 3321332641u : next;
    }

    CurveOscData *oscData() const { return static_cast<CurveOscData *>(myData); }
    CurveOscVoice *oscVoice(int inVoice) const { return static_cast<CurveOscVoice *>(voiceStateOf(inVoice)); }
    int lane() const { return myLane; }
    int patchVersion() const { return myPatchVersion; }

  private:
    // Points every voice at its slice of the table buffer, made anew when the voice count changed.
    void attachTables();
    void drawStartValues(CurveOscVoice &outVoice);

    int32_t myPatchVersion = 0;
    int32_t myLane = 0;
    AM_ZeroedArray<float> myTables; // voices x kTableFloats, zero-filled at set-up
    int myTableVoices = 0;
};
