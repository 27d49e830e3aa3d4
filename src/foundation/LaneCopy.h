// The compiled copies of a voice-lane loop: the baseline SSE2 one and the AVX2 one. Only the
// enumeration, so the files built for AVX2 include nothing that could compile an inline function.

#pragma once

enum class LaneCopy { kSse2, kAvx2 };
