#pragma once
// The half-band oversampler of AM_Oversampling for four voices side by side. The one-voice form
// keeps a stage's lanes {left A, right A, left B, right B} in one vector and steps one voice's
// chain of all-pass sections a vector at a time, each step waiting on the one before; here every
// such lane becomes a vector with voice k in lane k, so four voices' chains run at once. Each lane
// does the one-voice form's operations in its order (the stages are causal and keep their own
// states, so taking them sample by sample instead of call by call changes nothing), and every
// voice's output and states are that form's to the bit.
//
// Oversampled frames are kept in the lane layout: element c of a LaneVector is lane c of the
// one-voice work vector (two frames {L, R, L, R}), voice k in lane k. Lanes past the group run on
// zero input and zero state and are dropped. The multimode filter steps these a base sample at a
// time between its frames (KestrelFilterCurrent*.cpp); the cross-modulation filter runs whole calls.

#include <cstddef>

#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "foundation/AM_Oversampling.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"

namespace FilterLanes {

using AM_simd::Float4;

using LaneVector = Float4[4];

// A zeroed block for the lanes past the group: their input, and the place their output goes.
struct SpareChannel {
    alignas(16) float samples[kBlockSamples] = {};
};

// One cascade of first-order all-pass sections (y = (x - y') c + x') over the four lanes of the
// one-voice vector; s[n][c] is lane c of state vector n for every voice.
template <int Sections> struct LaneCascade {
    Float4 s[Sections + 1][4];

    // Lane c of every voice's state vectors (zero past inVoices); V is Float4 or its raw register.
    template <class V> void gather(V *const *inStates, int inVoices) {
        for (int n = 0; n <= Sections; ++n) {
            for (int k = 0; k < 4; ++k)
                s[n][k] = k < inVoices ? Float4(inStates[k][n]) : Float4::zero();
            AM_simd::transpose4(s[n][0], s[n][1], s[n][2], s[n][3]);
        }
    }
    template <class V> void scatter(V *const *outStates, int inVoices) const {
        for (int n = 0; n <= Sections; ++n) {
            Float4 v[4] = {s[n][0], s[n][1], s[n][2], s[n][3]};
            AM_simd::transpose4(v[0], v[1], v[2], v[3]);
            for (int k = 0; k < inVoices; ++k)
                outStates[k][n] = v[k];
        }
    }
    // One vector through the sections: io[c] is lane c; inA and inB the sections' coefficients of
    // lanes 0 and 1 and of lanes 2 and 3.
    // The vector is copied in and out, so it stays in registers through the sections (the
    // compiler could not tell a reference to it from the states).
    void step(LaneVector &io, const Float4 *inA, const Float4 *inB) {
        Float4 x[4] = {io[0], io[1], io[2], io[3]};
        for (int k = 0; k < Sections; ++k)
            for (int c = 0; c < 4; ++c) {
                const Float4 y = (x[c] - s[k + 1][c]) * (c < 2 ? inA[k] : inB[k]) + s[k][c];
                s[k][c] = x[c];
                x[c] = y;
            }
        for (int c = 0; c < 4; ++c) {
            s[Sections][c] = x[c];
            io[c] = x[c];
        }
    }
    // N vectors in a row, as N calls of step. The lanes are independent of one another, so they go
    // a pair at a time (both pairs share their coefficients): a section takes its two states
    // once, carries them through the N vectors in registers and stores them once.
    template <int N> void steps(LaneVector *io, const Float4 *inA, const Float4 *inB) {
        for (int c = 0; c < 4; c += 2) {
            const Float4 *coefficients = c < 2 ? inA : inB;
            Float4 x[N], z[N];
            for (int n = 0; n < N; ++n)
                x[n] = io[n][c], z[n] = io[n][c + 1];
            for (int k = 0; k < Sections; ++k) {
                const Float4 coefficient = coefficients[k];
                Float4 xIn = s[k][c], xOut = s[k + 1][c], zIn = s[k][c + 1], zOut = s[k + 1][c + 1];
                for (int n = 0; n < N; ++n) {
                    const Float4 xy = (x[n] - xOut) * coefficient + xIn;
                    const Float4 zy = (z[n] - zOut) * coefficient + zIn;
                    xIn = x[n], zIn = z[n];
                    xOut = xy, zOut = zy;
                    x[n] = xy, z[n] = zy;
                }
                s[k][c] = xIn, s[k][c + 1] = zIn;
            }
            s[Sections][c] = x[N - 1], s[Sections][c + 1] = z[N - 1];
            for (int n = 0; n < N; ++n)
                io[n][c] = x[n], io[n][c + 1] = z[n];
        }
    }
};

// The coefficients of a half-band design, lanes 0 and 1 and lanes 2 and 3 each spread over a vector.
template <int Sections> struct LaneCoefficients {
    Float4 a[Sections], b[Sections];
    template <class V> explicit LaneCoefficients(const V *inDesign) {
        for (int k = 0; k < Sections; ++k) {
            a[k] = Float4(inDesign[k]).broadcast<0>();
            b[k] = Float4(inDesign[k]).broadcast<2>();
        }
    }
};
using UpCoefficients = LaneCoefficients<AM_math::kHalfband4Sections>;
using DownCoefficients = LaneCoefficients<AM_math::kHalfband12SteepSections>;
using UpCascade = LaneCascade<AM_math::kHalfband4Sections>;
using DownCascade = LaneCascade<AM_math::kHalfband12SteepSections>;

// Four samples of four voices' channels, transposed: out[t] holds sample t of every voice.
inline void loadSamples(const float *const *inChannels, int i, Float4 out[4]) {
    for (int k = 0; k < 4; ++k)
        out[k] = Float4::loadUnaligned(inChannels[k] + i);
    AM_simd::transpose4(out[0], out[1], out[2], out[3]);
}
inline void storeSamples(float *const *outChannels, int i, const Float4 in[4]) {
    Float4 v[4] = {in[0], in[1], in[2], in[3]};
    AM_simd::transpose4(v[0], v[1], v[2], v[3]);
    for (int k = 0; k < 4; ++k)
        v[k].storeUnaligned(outChannels[k] + i);
}

// AM_math::oversampleUp4x: inSamples samples to 2 x inSamples vectors.
inline void upsample4x(const float *const *inLeft, const float *const *inRight, int inSamples,
                       UpCascade &ioStage1, UpCascade &ioStage2, LaneVector *outFrames) {
    const UpCoefficients k(AM_math::kHalfband4);
    for (int i = 0; i < inSamples; i += 4) {
        Float4 left[4], right[4];
        loadSamples(inLeft, i, left);
        loadSamples(inRight, i, right);
        for (int t = 0; t < 4; ++t) {
            LaneVector u = {left[t], right[t], left[t], right[t]};
            ioStage1.step(u, k.a, k.b);
            LaneVector &a = outFrames[2 * (i + t)], &b = outFrames[2 * (i + t) + 1];
            a[0] = u[0], a[1] = u[1], a[2] = u[0], a[3] = u[1];
            b[0] = u[2], b[1] = u[3], b[2] = u[2], b[3] = u[3];
            ioStage2.step(a, k.a, k.b);
            ioStage2.step(b, k.a, k.b);
        }
    }
}

// AM_math::halfbandAllpass for one vector: lanes 0 and 1 of the decimated vector (w + branch B's
// output of the previous vector); lanes 2 and 3 are dropped by every caller.
inline void halfbandStep(LaneVector &ioVector, DownCascade &ioStage, const DownCoefficients &inK,
                         Float4 &outLeft, Float4 &outRight) {
    constexpr int last = AM_math::kHalfband12SteepSections;
    const Float4 previousLeft = ioStage.s[last][2], previousRight = ioStage.s[last][3];
    ioStage.step(ioVector, inK.a, inK.b);
    outLeft = ioVector[0] + previousLeft;
    outRight = ioVector[1] + previousRight;
}

// halfbandStep for N vectors in a row: lanes 0 and 1 of each decimated vector.
template <int N>
inline void halfbandSteps(LaneVector *io, DownCascade &ioStage, const DownCoefficients &inK, Float4 *outLeft,
                          Float4 *outRight) {
    constexpr int last = AM_math::kHalfband12SteepSections;
    const Float4 previousLeft = ioStage.s[last][2], previousRight = ioStage.s[last][3];
    ioStage.template steps<N>(io, inK.a, inK.b);
    outLeft[0] = io[0][0] + previousLeft;
    outRight[0] = io[0][1] + previousRight;
    for (int n = 1; n < N; ++n) {
        outLeft[n] = io[n][0] + io[n - 1][2];
        outRight[n] = io[n][1] + io[n - 1][3];
    }
}

// AM_math::oversampleDown4x: 2 x inSamples vectors to inSamples samples per channel.
inline void downsample4x(LaneVector *ioFrames, int inSamples, DownCascade &ioStage2xTo1x,
                         DownCascade &ioStage4xTo2x, float *const *outLeft, float *const *outRight) {
    const DownCoefficients k(AM_math::kHalfband12Steep);
    const Float4 quarter = 0.25f;
    for (int i = 0; i < inSamples; i += 4) {
        Float4 left[4], right[4];
        for (int t = 0; t < 4; ++t) {
            LaneVector twice;
            halfbandStep(ioFrames[2 * (i + t)], ioStage4xTo2x, k, twice[0], twice[1]);
            halfbandStep(ioFrames[2 * (i + t) + 1], ioStage4xTo2x, k, twice[2], twice[3]);
            halfbandStep(twice, ioStage2xTo1x, k, left[t], right[t]);
            left[t] = left[t] * quarter;
            right[t] = right[t] * quarter;
        }
        storeSamples(outLeft, i, left);
        storeSamples(outRight, i, right);
    }
}

} // namespace FilterLanes
