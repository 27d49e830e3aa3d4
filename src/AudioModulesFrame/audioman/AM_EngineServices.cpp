// The engine services modules see: parameter access, the instance's random generator, its FFT,
// and the swing's restart when the first voice starts.

#include "AudioModulesFrame/audioman/AM_EngineServices.h"

#include <cstdlib>
#include <cstring>

#include "AudioModulesFrame/audioman/AM_HostParameters.h"
#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/records/AM_PluginInfo.h"
#include "foundation/AM_FFT.h"

namespace {

// Returns zeroed memory aligned to 16 bytes, which its owner gives back with std::free. The size
// is rounded up to a multiple of 16 because aligned_alloc expects a multiple of the alignment: 3
// floats need 12 bytes and get 16.
float *allocateFloats(int inCount) {
    const size_t bytes = (sizeof(float) * size_t(inCount) + 15) & ~size_t(15);
    auto *block = static_cast<float *>(std::aligned_alloc(16, bytes));
    std::memset(block, 0, bytes);
    return block;
}

} // namespace

AM_EngineServices::AM_EngineServices(AM_HostParameters &inParameters, const AM_PluginInfo &inInfo)
    : myParameters(inParameters), myInfo(inInfo) {
    myFFTTime = allocateFloats(kFFTLength);
    myFFTSpectrum = allocateFloats(kFFTLength);
    myFFTTime[0] = 1.0f; // a unit impulse until the first transform
    myFFT = std::make_unique<AM_FFT>(kFFTLength);
}

AM_EngineServices::~AM_EngineServices() {
    std::free(myFFTTime);
    std::free(myFFTSpectrum);
}

// --- parameters -----------------------------------------------------------------------------------

int AM_EngineServices::findParameterIndex(int inModuleIndex, int inIndexInModule) {
    return myParameters.findParameterIndex(inModuleIndex, inIndexInModule);
}

const ParamInfo *AM_EngineServices::getParameterInfo(int inGlobalIndex) {
    // The false marks the index as a global table index, not a published slot; the parameter reads
    // and writes below pass it for the same reason.
    return myParameters.getParameterInfo(inGlobalIndex, false);
}

float AM_EngineServices::getParameter(int inGlobalIndex) {
    return myParameters.getParameter(inGlobalIndex, false);
}

void AM_EngineServices::setParameter(int inGlobalIndex, float inValue) {
    myParameters.setParameter(inGlobalIndex, inValue, false);
}

void AM_EngineServices::callHost(int32_t inOpcode, int32_t inValue) {
    myParameters.callHost(inOpcode, inValue);
}

void AM_EngineServices::recountModSourceUse() {
    // Until a parameter manager is attached there is nothing to count, and the call does nothing.
    if (AM_ParaMan *paraMan = myParameters.getParaMan())
        paraMan->recountModSourceUse(false);
}

// --- random generator -----------------------------------------------------------------------------

// Multiply-with-carry on two 32-bit seeds with the signed semantics (arithmetic shift), computed
// without signed overflow.
float AM_EngineServices::random(float inLow, float inHigh) {
    // The low 16 bits are multiplied and the high half is added as the carry. Seed 5687865 splits
    // into low 51769 and high 86, so with factor 36969 the next seed is 1913848247.
    auto step = [](int32_t inSeed, uint32_t inFactor) {
        const uint32_t low = uint32_t(inSeed) & 0xFFFFu;
        const uint32_t high = uint32_t(inSeed >> 16); // arithmetic shift, sign-extended
        return int32_t(inFactor * low + high);
    };
    mySeedA = step(mySeedA, 36969u);
    mySeedB = step(mySeedB, 18000u);
    // The 23 kept bits become the mantissa of a float whose exponent is that of 1.0, so f lies in
    // [1, 2). Mantissa 0x400000 gives 1.5, which a range of 10 to 20 turns into 15.
    const uint32_t bits = (((uint32_t(mySeedA) << 16) + uint32_t(mySeedB)) & 0x7FFFFFu) | 0x3F800000u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return (inHigh - inLow) * (f - 1.0f) + inLow;
}

// Reads the seeds without advancing the sequence; either pointer may be null.
void AM_EngineServices::getRandomSeeds(int32_t *outA, int32_t *outB) const {
    if (outA)
        *outA = mySeedA;
    if (outB)
        *outB = mySeedB;
}

// --- FFT ---------------------------------------------------------------------------------------------

void AM_EngineServices::getFFTBuffers(float **outTime, float **outSpectrum, float **outImaginary) {
    if (outTime)
        *outTime = myFFTTime;
    if (outSpectrum)
        *outSpectrum = myFFTSpectrum;
    // Not a third buffer: it points at the sine half inside the spectrum, 1024 floats in, so
    // writes through either pointer are seen through the other.
    if (outImaginary)
        *outImaginary = myFFTSpectrum + kFFTLength / 2;
}

void AM_EngineServices::runFFT(bool inInverse) {
    // The patch version is read on each call, so a change of the info takes effect at the next
    // transform.
    transformInConvention(*myFFT, myFFTTime, myFFTSpectrum, inInverse, myInfo.newPatchVersion != 0);
}

void AM_EngineServices::transformInConvention(AM_FFT &inFFT, float *ioTime, float *ioSpectrum, bool inInverse,
                                              bool inNewConvention) {
    const int half = inFFT.getLength() / 2;
    float *sine = ioSpectrum + half;
    if (inInverse) {
        // The sign is flipped for the transform and flipped back after it, so the caller's sine
        // half does not stay negated.
        if (inNewConvention)
            for (int k = 0; k < half; ++k)
                sine[k] = -sine[k];
        inFFT.inverse(ioSpectrum, ioTime);
        if (inNewConvention)
            for (int k = 0; k < half; ++k)
                sine[k] = -sine[k];
        return;
    }
    inFFT.forward(ioSpectrum, ioTime);
    if (inNewConvention) {
        // A cosine value of 0.25 becomes 0.5 and a sine value of 0.25 becomes -0.5. The inverse
        // branch undoes the sign but not the factor 2, so a forward and inverse pair hands the
        // inverse doubled values.
        for (int k = 0; k < half; ++k) {
            ioSpectrum[k] *= 2.0f;
            sine[k] *= -2.0f;
        }
    }
}

// --- tempo ---------------------------------------------------------------------------------------------

void AM_EngineServices::firstVoiceStarted(AM_RenderContext *ioContext) {
    // Without a valid anchor both fields stay as they are; otherwise they change together, so the
    // cycle count starts at the new anchor.
    if (ioContext && ioContext->swingAnchorValid) {
        ioContext->swingAnchor = ioContext->position;
        ioContext->swingCycleCounter = 0.0;
    }
}
