#pragma once
// The process's one vector width: the widest the processor runs, capped by the environment variable
// KESTREL_SIMD (sse2, avx2 or avx512) to compare widths or to pin one. Every kernel with wider
// copies (KernelWidths) runs no copy wider than this. Chosen and logged once, on the first ask:
// the set-up thread's first module.

enum class SimdWidth { kSse2, kAvx2, kAvx512 };

// "SSE2", "AVX2", "AVX-512".
const char *simdWidthName(SimdWidth inWidth);
// The widest the processor (and the system, which saves the wider registers) runs.
SimdWidth processorSimdWidth();
// inProcessor within the cap a KESTREL_SIMD text names; no text leaves it as it is, and so does a
// text that names no width (that case logged).
SimdWidth simdWidthWithin(SimdWidth inProcessor, const char *inCap);
// The process's width: processorSimdWidth() within KESTREL_SIMD, chosen and logged on the first call.
SimdWidth processSimdWidth();
