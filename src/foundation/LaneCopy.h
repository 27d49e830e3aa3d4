// The compiled copies of a voice-lane loop (the baseline SSE2 one and the AVX2 one) and the pair
// form's ways. Only the enumerations, so the files built for AVX2 include nothing that could compile
// an inline function.

#pragma once

enum class LaneCopy { kSse2, kAvx2 };

// The pair form's way (two voice groups at once): the lane form a group at a time, or both groups
// in one pass of the AVX-512 copy.
enum class PairCopy { kLanes, kAvx512 };
