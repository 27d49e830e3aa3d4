#pragma once
// The engine services modules see (AM_ModuleServices), as one small object of the audio manager:
// parameter access through the host parameters, the instance's random generator, its 2048-point
// FFT with the two work buffers, and the swing's restart when the first voice starts. A module
// finds it through getServices once the audio manager has registered the modules.

#include <cstdint>
#include <memory>

#include "AudioModulesFrame/modules/AM_ModuleServices.h"

class AM_FFT;
class AM_HostParameters;
struct AM_PluginInfo;
struct AM_RenderContext;

class AM_EngineServices : public AM_ModuleServices {
  public:
    static constexpr int kFFTLength = 2048;
    static constexpr int32_t kInitialSeedA = 5687865;
    static constexpr int32_t kInitialSeedB = 0x3e174be;

    // Both outlive the services (the audio manager owns all three); the plug-in info's
    // newPatchVersion chooses the spectrum convention.
    AM_EngineServices(AM_HostParameters &inParameters, const AM_PluginInfo &inInfo);
    ~AM_EngineServices() override;
    AM_EngineServices(const AM_EngineServices &) = delete;
    AM_EngineServices &operator=(const AM_EngineServices &) = delete;

    int findParameterIndex(int inModuleIndex, int inIndexInModule) override;
    const ParamInfo *getParameterInfo(int inGlobalIndex) override;
    float getParameter(int inGlobalIndex) override;
    void setParameter(int inGlobalIndex, float inValue) override;
    void callHost(int32_t inOpcode, int32_t inValue) override;
    // Uniform in [low, high) from the instance generator: the signed multiply-with-carry sequence,
    // computed in unsigned arithmetic. Its callers on one instance must not overlap.
    float random(float inLow, float inHigh) override;
    void getRandomSeeds(int32_t *outA, int32_t *outB) const;
    void recountModSourceUse() override;
    void getFFTBuffers(float **outTime, float **outSpectrum, float **outImaginary) override;
    void runFFT(bool inInverse) override;
    // The transform runFFT runs on a length-2048 transform's buffers. The new convention (patches
    // of version 2.5 or later) negates the sine half around the inverse and scales the forward
    // result by 2 (cosine half) and -2 (sine half).
    static void transformInConvention(AM_FFT &inFFT, float *ioTime, float *ioSpectrum, bool inInverse,
                                      bool inNewConvention);
    // A voice circuit's first voice started (its message to the audio manager): the swing counts
    // its cycles from the present song position, when the host gives one.
    static void firstVoiceStarted(AM_RenderContext *ioContext);

  private:
    AM_HostParameters &myParameters;
    const AM_PluginInfo &myInfo;
    std::unique_ptr<AM_FFT> myFFT;
    float *myFFTTime = nullptr;
    float *myFFTSpectrum = nullptr;
    int32_t mySeedA = kInitialSeedA;
    int32_t mySeedB = kInitialSeedB;
};
