#pragma once

// What the processor (and the system, which must save the wider registers) can run beyond the
// baseline x86-64 the build targets.
bool processorRunsAvx2();
// AVX-512 Foundation (with the system saving the 512-bit registers and masks).
bool processorRunsAvx512();
