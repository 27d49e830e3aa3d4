// The comb structures of two lines in series and of four coupled lines: "Split Comb", "Split Dual",
// "Diff Comb" and "Dissonant". The four-wide forms (render mode 3 and up) and the scalar forms
// differ on purpose where noted; each runs its lines as plain per-line steps with the same
// per-sample results a four-lane version would give.

#include "filters/comb/AM_KestrelComb.h"
#include "filters/comb/AM_KestrelCombFrame.h"

namespace {

// One loop through two lines that share one period of the upper note.
struct SplitCombStructure {
    static constexpr float kDampTerm = 0.4f;
    static constexpr bool kClearsFilter = false;
    static int lines(const CombValues &v, CombLineUse out[4]) {
        out[0] = {0, v.nPlus, v.tau, true, true};
        out[1] = {2, v.nPlus, 1.0f - v.tau, false, false};
        return 2;
    }
    static void run(CombRun &r) {
        CombLineRun a = r.line[0], b = r.line[2];
        float sA = r.state[0], sB = r.state[2];
        const float gA = r.gain[0], gB = r.gain[2];
        const float p2 = r.values.p2, J = r.values.J, D = r.values.D, psi = r.values.psi;
        r.eachSample([&](float inL, float inR, float e, float &outA, float &outB) COMB_INLINE_STEP {
            const float i = J * (inL + inR) + e;
            const float yA = a.read(), yB = b.read();
            sB = yB + (sB - yB) * p2;
            sA = yA + (sA - yA) * p2;
            a.write(gA * sB + i);
            b.write(gB * CombMath::mixed(sA, D) + psi * i);
            outA = sB, outB = sA;
        });
        r.line[0] = a;
        r.line[2] = b;
        r.state[0] = sA;
        r.state[2] = sB;
    }
};

// Lines 0 and 1 at the detuned notes with factor tau, lines 2 and 3 with 1 - tau.
inline int splitLines(const CombValues &v, CombLineUse out[4]) {
    out[0] = {0, v.nPlus, v.tau, true, true};
    out[1] = {1, v.nMinus, v.tau, true, true};
    out[2] = {2, v.nPlus, 1.0f - v.tau, false, false};
    out[3] = {3, v.nMinus, 1.0f - v.tau, false, false};
    return 4;
}

// Two "Split Comb" loops side by side; the four-wide form does not saturate the second lines.
template <bool kVector> struct SplitDualStructure {
    static constexpr float kDampTerm = 0.4f;
    static constexpr bool kClearsFilter = false;
    static int lines(const CombValues &v, CombLineUse out[4]) { return splitLines(v, out); }
    static void run(CombRun &r) {
        CombLineRun l0 = r.line[0], l1 = r.line[1], l2 = r.line[2], l3 = r.line[3];
        float s0 = r.state[0], s1 = r.state[1], s2 = r.state[2], s3 = r.state[3];
        const float g0 = r.gain[0], g1 = r.gain[1], g2 = r.gain[2], g3 = r.gain[3];
        const float p2 = r.values.p2, J = r.values.J, D = r.values.D, psi = r.values.psi;
        r.eachSample([&](float inL, float inR, float e, float &outA, float &outB) COMB_INLINE_STEP {
            const float y0 = l0.read(), y1 = l1.read(), y2 = l2.read(), y3 = l3.read();
            s0 = y0 + (s0 - y0) * p2;
            s1 = y1 + (s1 - y1) * p2;
            s2 = y2 + (s2 - y2) * p2;
            s3 = y3 + (s3 - y3) * p2;
            const float iL = J * inL + e, iR = J * inR + e;
            l0.write(g0 * s2 + iL);
            l1.write(g1 * s3 + iR);
            if constexpr (kVector) {
                l2.write(g2 * s0 + psi * iL);
                l3.write(g3 * s1 + psi * iR);
            } else {
                l2.write(g2 * CombMath::mixed(s0, D) + psi * iL);
                l3.write(g3 * CombMath::mixed(s1, D) + psi * iR);
            }
            outA = (s0 + s2) * 0.5f, outB = (s1 + s3) * 0.5f;
        });
        r.line[0] = l0, r.line[1] = l1, r.line[2] = l2, r.line[3] = l3;
        r.state[0] = s0, r.state[1] = s1, r.state[2] = s2, r.state[3] = s3;
    }
};

// A comb loop per side with an all-pass stage of coefficient psi inside (lines 2 and 3 its delays).
struct DiffCombStructure {
    static constexpr float kDampTerm = 0.0f;
    static constexpr bool kClearsFilter = false;
    static int lines(const CombValues &v, CombLineUse out[4]) { return splitLines(v, out); }
    static void run(CombRun &r) {
        CombLineRun l0 = r.line[0], l1 = r.line[1], l2 = r.line[2], l3 = r.line[3];
        float s0 = r.state[0], s1 = r.state[1];
        const float g0 = r.gain[0], g1 = r.gain[1];
        const float p2 = r.values.p2, J = r.values.J, D = r.values.D, psi = r.values.psi;
        r.eachSample([&](float inL, float inR, float e, float &outA, float &outB) COMB_INLINE_STEP {
            const float y0 = l0.read(), y1 = l1.read(), y2 = l2.read(), y3 = l3.read();
            const float z0 = CombMath::mixed(y0, D) - psi * y2, z1 = CombMath::mixed(y1, D) - psi * y3;
            const float a0 = psi * z0 + y2, a1 = psi * z1 + y3;
            s0 = a0 + (s0 - a0) * p2;
            s1 = a1 + (s1 - a1) * p2;
            l0.write(J * inL + e + g0 * s0);
            l1.write(J * inR + e + g1 * s1);
            l2.write(z0);
            l3.write(z1);
            outA = 0.5f * s0, outB = 0.5f * s1;
        });
        r.line[0] = l0, r.line[1] = l1, r.line[2] = l2, r.line[3] = l3;
        r.state[0] = s0, r.state[1] = s1;
    }
};

// Four lines of non-harmonic lengths coupled through the Householder mix I - 1/2 * 11^T. The
// four-wide form scales each line by the gain of the line two places on.
template <bool kVector> struct DissonantStructure {
    static constexpr float kDampTerm = 0.4f;
    static constexpr bool kClearsFilter = false;
    static int lines(const CombValues &v, CombLineUse out[4]) {
        const float g = 0.5f + 0.4f * v.psi, e = 0.5f * v.tau, h = g * e;
        const float total = h + (g + e) + g + (h + g);
        out[0] = {0, v.nPlus, h / total, true, true};
        out[1] = {1, v.nMinus, (g + e) / total, true, true};
        out[2] = {2, v.nPlus, g / total, false, false};
        out[3] = {3, v.nMinus, (h + g) / total, false, false};
        return 4;
    }
    static void run(CombRun &r) {
        CombLineRun l0 = r.line[0], l1 = r.line[1], l2 = r.line[2], l3 = r.line[3];
        float s0 = r.state[0], s1 = r.state[1], s2 = r.state[2], s3 = r.state[3];
        const float G0 = kVector ? r.gain[2] : r.gain[0], G1 = kVector ? r.gain[3] : r.gain[1];
        const float G2 = kVector ? r.gain[0] : r.gain[2], G3 = kVector ? r.gain[1] : r.gain[3];
        const float p = r.values.p, q = 1.0f - r.values.p, J = r.values.J;
        r.eachSample([&](float inL, float inR, float e, float &outA, float &outB) COMB_INLINE_STEP {
            const float y0 = l0.read(), y1 = l1.read(), y2 = l2.read(), y3 = l3.read();
            const float mix = -0.5f * (y0 + y1 + y2 + y3);
            const float iL = J * inL + e, iR = J * inR + e;
            s0 = p * s0 + q * (G0 * (y0 + mix) + iL);
            s1 = p * s1 + q * (G1 * (y1 + mix) + iL);
            s2 = p * s2 + q * (G2 * (y2 + mix) + iR);
            s3 = p * s3 + q * (G3 * (y3 + mix) + iR);
            l0.write(s0);
            l1.write(s1);
            l2.write(s2);
            l3.write(s3);
            outA = (s0 + s2) * 0.5f, outB = (s1 + s3) * 0.5f;
        });
        r.line[0] = l0, r.line[1] = l1, r.line[2] = l2, r.line[3] = l3;
        r.state[0] = s0, r.state[1] = s1, r.state[2] = s2, r.state[3] = s3;
    }
};

} // namespace

const ModuleProcessFn AM_KestrelComb::processSplitComb = &CombFrame::run<SplitCombStructure>;
const ModuleProcessFn AM_KestrelComb::processSplitDual = &CombFrame::run<SplitDualStructure<true>>;
const ModuleProcessFn AM_KestrelComb::processSplitDualScalar = &CombFrame::run<SplitDualStructure<false>>;
const ModuleProcessFn AM_KestrelComb::processDiffComb = &CombFrame::run<DiffCombStructure>;
const ModuleProcessFn AM_KestrelComb::processDiffCombScalar = &CombFrame::run<DiffCombStructure>;
const ModuleProcessFn AM_KestrelComb::processDissonant = &CombFrame::run<DissonantStructure<true>>;
const ModuleProcessFn AM_KestrelComb::processDissonantScalar = &CombFrame::run<DissonantStructure<false>>;
