#pragma once
// The state of the current ladders LP Vintage and LP Vintage2 (in the voice record's algorithm
// area). Left and right sit in lanes 0 and 1 of each vector.

#include "foundation/AM_Oversampling.h"
#include "foundation/AM_Simd.h"

struct FilterLadderState {
    AM_simd::Float4 upState[AM_math::kUpStageStateVectors];
    AM_simd::Float4 downState[AM_math::kDownStageStateVectors];
    AM_simd::Float4 integrator[4];         // i1 .. i4, left and right in lanes 0 and 1
    AM_simd::Float4 stageOut[4];           // y1 .. y4
    AM_simd::Float4 feedbackPrev;          // i4 one frame before the last
    AM_simd::Float4 pendingOut;            // the last frame's output, written one frame late
    float ladderCoef;                      // g of the call
    float feedback, inputGain, outputGain; // k, gi, go as ramped
    // Set at a clear: the rate constants keep the sample rate of that moment.
    float noteMax, noteRef, rateFactor, noteScale;
};

class KernelWidths;

// Which copy of LP Vintage's and LP Vintage2's voice-lane loop runs: the SSE2 form, or the AVX2
// copy (left and right in one register) where the process's width allows it.
namespace LadderLanes {
extern KernelWidths gWidths;
} // namespace LadderLanes
