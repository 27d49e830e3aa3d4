#pragma once
// What the module base needs of its audio manager: parameter access by global index, the host
// callback and the instance's random generator. The audio manager implements it; a module finds
// it as the sender of the registration message (7), and test benches hand in their own.

#include <cstdint>

struct ParamInfo;

class AM_ModuleServices {
  public:
    virtual ~AM_ModuleServices() = default;

    // Global index of a module's own parameter, or -1.
    virtual int findParameterIndex(int inModuleIndex, int inIndexInModule) = 0;
    // Descriptor of a global parameter, or null.
    virtual const ParamInfo *getParameterInfo(int inGlobalIndex) = 0;
    virtual float getParameter(int inGlobalIndex) = 0;
    // Sets through the parameter manager (clamped, rounded, modules told).
    virtual void setParameter(int inGlobalIndex, float inValue) = 0;
    // opcode 1: the engine changed parameter inValue itself; opcode 0: a controller page.
    virtual void callHost(int32_t inOpcode, int32_t inValue) = 0;
    // low + (high - low) * u, u in [0, 1) from the instance generator.
    virtual float random(float inLow, float inHigh) = 0;
    // The parameter manager recounts which modulation sources the patch uses (after a change of
    // a grid's routing); nothing to do without one.
    virtual void recountModSourceUse() {}
    // The instance's 2048-point FFT work buffers: samples, packed spectrum, and the spectrum's
    // sine half (spectrum + 1024). Nulls when there are none.
    virtual void getFFTBuffers(float **outTime, float **outSpectrum, float **outImaginary) {
        if (outTime)
            *outTime = nullptr;
        if (outSpectrum)
            *outSpectrum = nullptr;
        if (outImaginary)
            *outImaginary = nullptr;
    }
    // Inverse (spectrum to samples) or forward transform of those buffers, in the instance's
    // spectrum convention; nothing without buffers.
    virtual void runFFT(bool inInverse) { (void)inInverse; }
};
