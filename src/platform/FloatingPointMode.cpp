/*
 * Switches denormal handling through two bits of the SSE control register, which each thread has
 * for itself; the scoped form restores the whole saved register.
 */
#include "platform/FloatingPointMode.h"

#include <xmmintrin.h>

namespace {
constexpr unsigned int kFlushToZero = 0x8000;
constexpr unsigned int kDenormalsAreZero = 0x0040;
} // namespace

ScopedFlushDenormals::ScopedFlushDenormals() : mySavedCsr(_mm_getcsr()) {
    _mm_setcsr(mySavedCsr | kFlushToZero | kDenormalsAreZero);
}

ScopedFlushDenormals::~ScopedFlushDenormals() { _mm_setcsr(mySavedCsr); }

void setThreadFlushDenormals() { _mm_setcsr(_mm_getcsr() | kFlushToZero | kDenormalsAreZero); }
