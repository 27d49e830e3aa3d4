#include "platform/ProcessorFeatures.h"

bool processorRunsAvx2() {
    // The compiler's cpuid query also checks that the system enabled the AVX register state.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

bool processorRunsAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
}
