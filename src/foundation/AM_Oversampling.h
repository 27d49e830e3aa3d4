#pragma once
// Stereo polyphase IIR half-band oversampling, two channels and both polyphase branches per
// 4-lane vector. An oversampled stereo signal is an array of vectors {L, R, L, R} holding two
// consecutive frames (lanes 0-1 the earlier one). Counts are samples per channel at the base rate
// and must be multiples of 4 (the modules pass 16 per chunk). Buffers and states are 16-byte
// aligned; the caller owns one zero-initialised state per stage and direction.

#include "foundation/AM_Simd.h"

namespace AM_math {

// State vectors of one stage: the first section's previous input, then every section's output.
constexpr int kUpStageStateVectors = 3;   // the two sections of kHalfband4
constexpr int kDownStageStateVectors = 7; // the six sections of kHalfband12Steep

// inCount samples per channel to inCount vectors at twice the rate (kHalfband4).
void oversampleUp2x(AM_simd::Float4 *outVectors, const float *inLeft, const float *inRight, int inCount,
                    AM_simd::Float4 *ioState);
// inCount samples per channel to 2 x inCount vectors at four times the rate; outVectors must hold
// 2 x inCount vectors.
void oversampleUp4x(AM_simd::Float4 *outVectors, const float *inLeft, const float *inRight, int inCount,
                    AM_simd::Float4 *ioState1xTo2x, AM_simd::Float4 *ioState2xTo4x);
// One decimating kHalfband12Steep stage over inCount vectors, in place: lanes 0 and 1 of each
// vector become the decimated (not yet halved) sample of each channel.
void halfbandAllpass(AM_simd::Float4 *ioVectors, int inCount, AM_simd::Float4 *ioState);
// inCount vectors at twice the rate to inCount samples per channel; the vectors are overwritten.
void oversampleDown2x(float *outLeft, float *outRight, AM_simd::Float4 *ioVectors, int inCount,
                      AM_simd::Float4 *ioState);
// 2 x inCount vectors at four times the rate to inCount samples per channel; the vectors are
// overwritten.
void oversampleDown4x(float *outLeft, float *outRight, AM_simd::Float4 *ioVectors, int inCount,
                      AM_simd::Float4 *ioState2xTo1x, AM_simd::Float4 *ioState4xTo2x);

} // namespace AM_math
