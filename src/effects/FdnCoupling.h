#pragma once
// How the lines of a feedback delay network feed each other, as a plain function over one sample's
// line outputs. Sum: the Householder reflection I - (2/L)11^T, lossless and fully mixing. Ring:
// each line takes the next line's output, the last takes the first's inverted (a signed
// permutation). Parallel: every line only itself. The injection sign of line k goes with it: the
// ring alternates it so that a mono input spreads with both signs.

enum class FdnCoupling { kSum, kRing, kParallel };

template <int L, FdnCoupling C> inline void fdnCouple(const float *inX, float *outY) {
    if constexpr (C == FdnCoupling::kSum) {
        constexpr float kShare = L == 4 ? 0.5f : L == 6 ? 0.33333334f : 0.25f;
        static_assert(L == 4 || L == 6 || L == 8, "sums are defined for 4, 6 and 8 lines");
        float sum = inX[0];
        for (int k = 1; k < L; ++k)
            sum += inX[k];
        const float s = -sum * kShare;
        for (int k = 0; k < L; ++k)
            outY[k] = inX[k] + s;
    } else if constexpr (C == FdnCoupling::kRing) {
        for (int k = 0; k < L - 1; ++k)
            outY[k] = inX[k + 1];
        outY[L - 1] = -inX[0];
    } else {
        for (int k = 0; k < L; ++k)
            outY[k] = inX[k];
    }
}

// +1 or -1: the sign with which line k of the coupling receives the injection.
template <FdnCoupling C> constexpr float fdnInjectionSign(int inLine) {
    return C == FdnCoupling::kRing && (inLine & 1) ? -1.0f : 1.0f;
}
