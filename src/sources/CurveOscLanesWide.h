#pragma once
// The wavetable oscillator's lane output in its two compiled copies: the baseline one (four samples
// a store, in CurveOscPlayerLanes.h) and the AVX2 one (eight samples a store, the width the filters
// after the oscillator read them with: a read spanning two narrower stores still on their way to
// memory waits until both are written, which at one-chunk calls is every read). Chosen once at
// load where the processor has AVX2; both give the same bits (each sample is its input plus its
// sum, one addition).

#include "AudioModulesFrame/modules/AM_RenderContext.h"

class KernelWidths;
namespace AM_simd {
struct Float4;
}

namespace CurveOscPlayer {

// The compiled copy of the lanes' output: the AVX2 one where the process's width allows it or the
// baseline one, both giving the same bits; tests compare them.
extern KernelWidths gWidths;

// Each voice's output over one chunk (inSample samples past its channel pointers) as its input
// plus its lane of the sums, both channels (left sums, sources and targets first), eight samples
// a store. Only where gWidths allows it.
void addSumsWide(const AM_simd::Float4 *inSumLeft, const AM_simd::Float4 *inSumRight,
                 const float *const *inLeft, const float *const *inRight, float *const *outLeft,
                 float *const *outRight, int inSample);

} // namespace CurveOscPlayer
