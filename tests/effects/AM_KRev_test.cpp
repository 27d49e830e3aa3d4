#include "effects/AM_KRev.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "ReverbTestRig.h"
#include "effects/ReverbMemory.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/KernelWidths.h"
#include "support/LogCapture.h"

namespace amkrevtest {

namespace {

using reverbtest::Stereo;
using RevRig = reverbtest::Rig<AM_KRev>;

std::function<void(int, float &, float &)> noise(unsigned inSeed, float inLevel = 1.0f) {
    return [state = inSeed, inLevel](int, float &l, float &r) mutable {
        state = state * 1664525u + 1013904223u;
        l = inLevel * float(int32_t(state)) * (1.0f / 2147483648.0f);
        state = state * 1664525u + 1013904223u;
        r = inLevel * float(int32_t(state)) * (1.0f / 2147483648.0f);
    };
}

void quietModulation(RevRig &ioRig) {
    ioRig.set("Dpt", 0);
    ioRig.set("DSpd", 0);
}

// --- a step-by-step scalar form of both networks, line by line with one fade per tap ---------------

// The lane of the step-by-step form: every line a plain AM_DelayLine over its own stretch of
// memory, one line after another.
struct ReferenceLane {
    int32_t resetFlag = 1, silenceCount = 0;
    float *delayMemory = nullptr;
    AM_DelayLine preDelayLine{}, combLines[8]{}, diffuserLines[8]{};
    float dampState[8] = {};
    float combPhase = 0.0f, diffuserPhase = 0.0f;
    std::vector<float> memory;
};

AM_DelayLine referenceLine(float *inBuffer, uint32_t inSize) {
    AM_DelayLine line{};
    line.buffer = inBuffer;
    line.mask = inSize - 1;
    line.maxDelay = float(inSize - 3);
    line.minDelay = 2.5f;
    return line;
}

// A fresh lane as set-up gives it (silent, a reset pending), beside a fresh module lane.
std::unique_ptr<ReferenceLane> freshReference() {
    auto lane = std::make_unique<ReferenceLane>();
    lane->memory.assign(kKRevMemoryFloats, 0.0f);
    float *block = lane->memory.data();
    lane->delayMemory = block;
    for (int k = 0; k < 8; ++k) {
        lane->combLines[k] = referenceLine(block + std::size_t(k) * kKRevSegment, kKRevSegment);
        lane->diffuserLines[k] = referenceLine(block + std::size_t(8 + k) * kKRevSegment, kKRevSegment);
    }
    lane->preDelayLine = referenceLine(block + std::size_t(16) * kKRevSegment, kKRevPreDelayFloats);
    return lane;
}

float refRead(AM_DelayLine &line, AM_DelayTap &tap, float invN) {
    const uint32_t p = line.readIndex & line.mask;
    const float x = line.buffer[p];
    const float y = (x - line.lastOutput) * line.allpassCoef + line.lastInput;
    line.lastInput = x;
    line.lastOutput = y;
    line.readIndex = p + 1;
    const uint32_t q = tap.readIndex & line.mask;
    const float x2 = line.buffer[q];
    const float y2 = (x2 - tap.lastOutput) * tap.allpassCoef + tap.lastInput;
    tap.lastInput = x2;
    tap.lastOutput = y2;
    tap.readIndex = q + 1;
    const float result = y + (y2 - y) * tap.fade;
    tap.fade += invN;
    return result;
}

void refWrite(AM_DelayLine &line, AM_DelayTap &tap, float x, float d) {
    const uint32_t w = line.writeIndex & line.mask;
    const float v = x - line.dcLastInput + d * line.dcOutput;
    line.dcLastInput = x;
    line.dcOutput = v;
    line.buffer[w] = v * (line.gain + (tap.gainTarget - line.gain) * tap.fade);
    line.writeIndex = w + 1;
    tap.energy += v * v;
}

float tri(float x) {
    if (x >= 2.0f)
        x -= 2.0f;
    return fabsf(x - 1.0f);
}

// One call of N samples over the lane, as the networks are described step by step.
void referenceCall(ReferenceLane &lane, const KRevData &p, float sr, int count, const float *inL,
                   const float *inR, float *outL, float *outR, bool metal) {
    const int N = 16 * count;
    const float invN = 1.0f / float(N);
    lane.combPhase += (16.0f * (p.speed * 0.01f) + 1.6f) * float(count) / sr;
    if (lane.combPhase >= 2.0f)
        lane.combPhase -= 2.0f;
    if (lane.silenceCount > p.silenceHold) {
        float sum = 0.0f;
        for (int i = 0; i < N; ++i)
            sum += fabsf(inL[i]) + fabsf(inR[i]);
        if (sum >= 1e-5f) {
            lane.silenceCount = 0;
        } else {
            for (int i = 0; i < N; ++i)
                outL[i] = outR[i] = 0.0f;
            return;
        }
    }
    static const float base[8] = {27.21951f, 28.97561f, 37.97561f, 40.75610f,
                                  31.14634f, 33.07317f, 34.68293f, 36.36585f};
    static const float offs[8] = {0, 0.5f, 1, 1.5f, 0, 0.5f, 1, 1.5f};
    AM_DelayTap comb[8], diff[8], pre;
    const int reset = lane.resetFlag;
    for (int k = 0; k < 8; ++k) {
        const float ms = base[k] * (2.0f + p.depth * 0.001f * tri(lane.combPhase + offs[k]));
        AM_DelayLine::setDelayMs(&lane.combLines[k], &comb[k], &ms, p.size * 0.01f, sr, reset);
    }
    lane.diffuserPhase += (16.0f * (p.diffMod * 0.01f) + 1.6f) * float(count) / sr;
    if (lane.diffuserPhase >= 2.0f)
        lane.diffuserPhase -= 2.0f;
    const float dd = p.diffSpeed * 0.001f, psi = lane.diffuserPhase;
    const float dms[8] = {55.6f * (1.0f + dd * tri(psi)),        44.1f * (1.0f + dd * tri(psi + 0.5f)),
                          34.1f * (1.0f + dd * tri(psi + 1.0f)), 22.5f * (1.0f + dd * tri(psi + 1.5f)),
                          55.6f * (1.0f - dd * tri(psi + 1.5f)), 44.1f * (1.0f - dd * tri(psi + 1.0f)),
                          34.1f * (1.0f - dd * tri(psi + 0.5f)), 22.5f * (1.0f - dd * tri(psi))};
    for (int j = 0; j < 8; ++j)
        AM_DelayLine::setDelayMs(&lane.diffuserLines[j], &diff[j], &dms[j], p.diffSize * 0.01f, sr, reset);
    AM_DelayLine::setDelayMs(&lane.preDelayLine, &pre, &p.preDelay, 1.0f, sr, reset);
    float g[8];
    const float fb = p.feedback * 0.01f;
    for (int k = 0; k < 8; ++k) {
        const float t = lane.combLines[k].period;
        g[k] = fb >= 0.1f ? powf(fb * fb * fb, t) : 10.0f * fb * powf(0.001f, t);
    }
    const float damp = p.damp * 0.004f;
    float w = 13048.14f * (1.35f - damp) / sr;
    if (w > 3.1415927f)
        w = 3.1415927f;
    const float c = cosf(w);
    float a = (2.0f - c) - sqrtf((2.0f - c) * (2.0f - c) - 1.0f);
    if (damp < 0.25f)
        a *= 4.0f * damp;
    const float d = 1.0f - 10.0f / sr;
    float s[8];
    if (reset) {
        lane.resetFlag = 0;
        std::memset(lane.delayMemory, 0, sizeof(float) * 16 * 8192);
        for (float &x : s)
            x = 0.0f;
    } else {
        std::memcpy(s, lane.dampState, sizeof s);
    }
    static const float revW[8] = {0.2f, 0.8f, 0.7f, 0.95f, 0.8f, 0.2f, 0.3f, 0.05f};
    static const float metW[8] = {0.05f, 0.3f, 0.7f, 0.95f, 0.2f, 0.8f, 0.2f, 0.8f};
    const float *wl = metal ? metW : revW;
    const float f = p.diffFeedback * 0.01f, emix = p.diffMix * 0.01f;
    float wetL = 0, wetR = 0;
    for (int i = 0; i < N; ++i) {
        const float L = inL[i], R = inR[i];
        const float P = refRead(lane.preDelayLine, pre, invN);
        refWrite(lane.preDelayLine, pre, (L + R) * 0.1f, d);
        float cc[8];
        for (int k = 0; k < 8; ++k)
            cc[k] = refRead(lane.combLines[k], comb[k], invN);
        for (int k = 0; k < 8; ++k) {
            float feed;
            if (!metal)
                feed = g[k] * cc[k] + P;
            else if (k == 7)
                feed = -g[7] * cc[0] - P;
            else
                feed = k % 2 ? g[k] * cc[k + 1] - P : g[k] * cc[k + 1] + P;
            s[k] = feed * (1.0f - a) + s[k] * a;
            refWrite(lane.combLines[k], comb[k], s[k], d);
        }
        float SL = 0, SR = 0;
        for (int k = 0; k < 8; ++k) {
            SL = k == 0 ? wl[0] * cc[0] : SL + wl[k] * cc[k];
            SR = k == 0 ? (1.0f - wl[0]) * cc[0] : SR + (1.0f - wl[k]) * cc[k];
        }
        float e[8];
        for (int j = 0; j < 8; ++j)
            e[j] = refRead(lane.diffuserLines[j], diff[j], invN);
        auto side = [&](int o, float x) {
            const float q3 = e[o + 2] - f * e[o + 3], y3 = e[o + 3] + f * q3;
            const float u2 = x - f * y3, oo = y3 + f * u2;
            const float q1 = e[o] - f * e[o + 1], y1 = e[o + 1] + f * q1;
            const float u0 = oo - f * y1, out = y1 + f * u0;
            refWrite(lane.diffuserLines[o], diff[o], u0, d);
            refWrite(lane.diffuserLines[o + 1], diff[o + 1], q1, d);
            refWrite(lane.diffuserLines[o + 2], diff[o + 2], u2, d);
            refWrite(lane.diffuserLines[o + 3], diff[o + 3], q3, d);
            return out;
        };
        const float DL = side(0, SL), DR = side(4, SR);
        wetL = SL + (DL - SL) * emix;
        wetR = SR + (DR - SR) * emix;
        outL[i] = L * (p.dry * 0.01f) + wetL * (p.wet * 0.01f);
        outR[i] = R * (p.dry * 0.01f) + wetR * (p.wet * 0.01f);
    }
    lane.silenceCount = fabsf(wetL) + fabsf(wetR) >= 1e-5f ? 0 : lane.silenceCount + 1;
    for (int k = 0; k < 8; ++k)
        AM_DelayLine::storeTap(&lane.combLines[k], &comb[k], &invN);
    AM_DelayLine::storeTap(&lane.preDelayLine, &pre, &invN);
    for (int j = 0; j < 8; ++j)
        AM_DelayLine::storeTap(&lane.diffuserLines[j], &diff[j], &invN);
    std::memcpy(lane.dampState, s, sizeof s);
}

// The module and the step-by-step form run side by side, call by call; counts the output samples
// where the two differ bit for bit.
struct LockStep {
    LockStep(RevRig &ioRig, int inMode)
        : rig(ioRig), metal(inMode == 1), data(*static_cast<const KRevData *>(ioRig.module().getData())) {}

    // One call of inSpan samples from inStart of the bench's block, its input from inSource (zero while
    // inQuiet), the step-by-step form at inRate.
    void call(int inStart, int inSpan, float inRate,
              const std::function<void(int, float &, float &)> &inSource, bool inQuiet = false) {
        float *inL = rig.bench().channel(0) + inStart, *inR = rig.bench().channel(1) + inStart;
        for (int i = 0; i < inSpan; ++i) {
            inSource(0, inL[i], inR[i]);
            if (inQuiet)
                inL[i] = inR[i] = 0.0f;
        }
        rig.bench().runBlock(inStart / 16, inSpan / 16);
        float refL[64], refR[64];
        referenceCall(*reference, data, inRate, inSpan / 16, inL, inR, refL, refR, metal);
        for (int i = 0; i < inSpan; ++i)
            mismatches += std::memcmp(&refL[i], rig.bench().channel(2) + inStart + i, 4) != 0 ||
                          std::memcmp(&refR[i], rig.bench().channel(3) + inStart + i, 4) != 0;
    }
    void call(int inStart, int inSpan, const std::function<void(int, float &, float &)> &inSource) {
        call(inStart, inSpan, rig.rate(), inSource);
    }

    RevRig &rig;
    const bool metal;
    const KRevData &data;
    std::unique_ptr<ReferenceLane> reference = freshReference();
    int mismatches = 0;
};

// Where call inCall of inSpan samples starts in the bench's 64-sample block.
int startOf(int inCall, int inSpan) {
    return inSpan == 64 ? 0 : inSpan == 32 ? 32 * (inCall % 2) : 16 * (inCall % 4);
}

// Both compiled copies of the passes (the second only where the processor runs it) and both modes;
// the copy the product chose is put back after.
void forEachCopyAndMode(const std::function<void(SimdWidth, int)> &inRun) {
    KernelWidths::chooseOnce(); // the product's choice, put back after
    const SimdWidth chosenAtSetUp = KRevPasses::gWidths.width();
    for (SimdWidth copy : {SimdWidth::kSse2, SimdWidth::kAvx2})
        for (int mode = 0; mode < 2; ++mode)
            inRun(copy, mode);
    KRevPasses::gWidths.use(chosenAtSetUp);
}

// --- the table ------------------------------------------------------------------------------------

TEST(KRevTable, FourteenRowsWithTheDiffuserRateAndDepthAsStored) {
    RevRig rig;
    AM_KRev &rev = rig.module();
    EXPECT_EQ(rev.getNumParams(), 14);
    EXPECT_STREQ(rev.getParamInfo(11)->longName, "Diff Mod");
    EXPECT_STREQ(rev.getParamInfo(12)->longName, "Diff Speed");
    EXPECT_EQ(rev.getParamInfo(13)->flags, 0xBu);
    EXPECT_EQ(rev.getParamInfo(13)->maxValue, 250.0f);
    EXPECT_EQ(rev.getParamInfo(0)->flags, 0x20u);
    EXPECT_EQ(rev.getParamInfo(14), nullptr);
    const ValueNameList *names = nullptr;
    ASSERT_EQ(rev.getValueNames(0, &names), 2);
    EXPECT_STREQ(names[1].name, "MetalVerb");
    EXPECT_EQ(rev.getValueNames(1, &names), 0);
    EXPECT_EQ(static_cast<KRevData *>(rev.getData())->silenceHold, 200);
    EXPECT_EQ(rev.getParamValueAddress(14), nullptr);
    EXPECT_EQ(rev.getParamValueAddress(12), &static_cast<KRevData *>(rev.getData())->diffSpeed);
}

// --- the vector form against the scalar steps --------------------------------------------------------

TEST(KRevNetworks, BothNetworksEqualTheStepByStepFormBitForBit) {
    // Long lines (every reader a call or more behind the write), lines shorter than a call, long
    // lines made short mid-run, and input loud enough that the lines' write gains fall below 1 and
    // come back (the level guard at work, then at rest); a pre-delay that moves for a while.
    RevRig first; // the set-up picks the copy the product runs
    // Long lines whose delays jump by hundreds of samples and stay a call or more behind the write
    // (the comb lines, or the diffuser lines alone): readers far from where they stood in one call,
    // beside the slowly moving ones of every other call. Comb lines of about 60 to 90 samples: the
    // first two comb readers about a 64-sample call behind the write, the others more. Short lines
    // made long: readers that stood within a call of the write now far behind it.
    const struct {
        float size, diffSize, laterSize, laterDiffSize;
        int blocks;
        float level, laterLevel;
    } cases[] = {{75, 50, 75, 50, 7500, 0.5f, 0.5f},       {1, 1, 1, 1, 2500, 0.5f, 0.5f},
                 {75, 50, 1, 50, 6000, 0.5f, 0.5f},        {75, 50, 75, 50, 7500, 40.0f, 0.01f},
                 {75, 50, 40, 50, 5600, 0.5f, 0.5f},       {75, 50, 75, 30, 5600, 0.5f, 0.5f},
                 {2.25f, 50, 2.25f, 50, 1500, 0.5f, 0.5f}, {0.3f, 50, 75, 50, 6000, 0.5f, 0.5f}};
    forEachCopyAndMode([&](SimdWidth inCopy, int inMode) {
        for (const auto &c : cases) {
            RevRig rig;
            KRevPasses::gWidths.use(inCopy);
            rig.set("Mode", float(inMode));
            rig.set("Dpt", 100);
            rig.set("DSpd", 100);
            rig.set("Spd", 90);
            rig.set("DMod", 70);
            rig.set("Damp", 80);
            rig.set("FB", 95);
            rig.set("Pre", 12);
            rig.set("Size", c.size);
            rig.set("DSize", c.diffSize);
            rig.separateOutput();
            ASSERT_EQ(rig.module().lane(0)->resetFlag, 1);
            LockStep run(rig, inMode);
            auto source = noise(11, c.level);
            bool guarded = false, rested = false;
            const int spans[3] = {64, 32, 16};
            for (int block = 0; block < c.blocks && run.mismatches == 0; ++block) { // 10 s at 48 kHz for 7500
                const int span = spans[block % 3];
                // Feedback, damping and comb times that move mid-run and then stand still, so kept
                // coefficients are both reused and taken again.
                if (block >= 2000 && block < 2100)
                    rig.set("Pre", float(12 + block % 7));
                if (block == 2500) {
                    rig.set("FB", 40);
                    rig.set("Damp", 10);
                } else if (block == 5000) {
                    rig.set("FB", 5);
                    rig.set("Dpt", 0);
                    rig.set("Size", c.laterSize);
                    rig.set("DSize", c.laterDiffSize);
                    source = noise(11, c.laterLevel);
                }
                bool unity = true;
                for (const KRevLineQuad &quad : rig.module().lane(0)->quads)
                    for (float gain : quad.gain)
                        unity = unity && gain == 1.0f;
                guarded = guarded || !unity;
                rested = rested || (guarded && unity);
                for (int start = 0; start < 64; start += span)
                    run.call(start, span, source);
            }
            EXPECT_EQ(run.mismatches, 0)
                << "mode " << inMode << ", size " << c.size << " then " << c.laterSize << ", diffuser size "
                << c.diffSize << " then " << c.laterDiffSize << ", copy " << int(inCopy);
            if (c.level > 1.0f) {
                EXPECT_TRUE(guarded && rested) << "mode " << inMode;
            }
        }
    });
}

TEST(KRevNetworks, WhatACallKeepsFollowsASettingMovedBetweenTwoCalls) {
    // One-chunk calls (the smallest the engine makes) with one setting moved between two calls: the
    // call before and the call after, and a while on, equal the step-by-step form. Feedback across
    // the switch to the fixed base and by one step, sizes, modulation depth and rate, pre-delay; the
    // run goes on past the longest comb delay, so what a moved gain writes is heard. The feedback
    // also moves while the comb times stand still (no comb modulation: Dpt held at 0), so nothing
    // but the feedback itself tells the kept gains to go.
    const struct {
        const char *key;
        float from, to;
        const char *heldKey = nullptr;
        float heldValue = 0.0f;
    } cases[] = {{"FB", 43, 44},           {"FB", 43, 5},           {"FB", 5, 95},          {"Size", 75, 74},
                 {"DSize", 50, 20},        {"Dpt", 50, 0},          {"Dpt", 0, 50},         {"Spd", 50, 51},
                 {"DMod", 50, 90},         {"DSpd", 55, 0},         {"Pre", 0, 30},         {"Damp", 4, 60},
                 {"Dry", 82, 81},          {"Wet", 52, 0},          {"DFB", 70, 69},        {"EMix", 100, 50},
                 {"FB", 43, 44, "Dpt", 0}, {"FB", 43, 5, "Dpt", 0}, {"FB", 5, 95, "Dpt", 0}};
    forEachCopyAndMode([&](SimdWidth inCopy, int inMode) {
        for (const auto &c : cases) {
            RevRig rig;
            KRevPasses::gWidths.use(inCopy);
            rig.set("Mode", float(inMode));
            rig.set(c.key, c.from);
            if (c.heldKey)
                rig.set(c.heldKey, c.heldValue);
            rig.separateOutput();
            LockStep run(rig, inMode);
            auto source = noise(5, 0.5f);
            for (int call = 0; call < 800; ++call) {
                if (call == 300)
                    rig.set(c.key, c.to);
                run.call(startOf(call, 16), 16, source);
            }
            EXPECT_EQ(run.mismatches, 0)
                << c.key << " " << c.from << " to " << c.to << " (" << (c.heldKey ? c.heldKey : "-")
                << " held), mode " << inMode << ", copy " << int(inCopy);
        }
    });
}

TEST(KRevNetworks, ARateOrACallLengthMovedBetweenTwoCallsFollowsTheStepByStepForm) {
    // The settings stand still while the context's rate or the call's length moves between two
    // calls (and back later): what a call takes from the settings, the rate and the length alone
    // must follow each of them. Rates a step apart, far apart and the rate the context leaves unset
    // (0: the reverb runs at 48 kHz); calls of one chunk and of four.
    const struct {
        float rateBefore, rateAfter;
        int spanBefore, spanAfter;
    } cases[] = {{48000, 44100, 16, 16}, {48000, 48000.004f, 16, 16}, {44100, 96000, 64, 64},
                 {48000, 0, 16, 16},     {0, 48000, 16, 16},          {48000, 48000, 16, 64},
                 {48000, 48000, 64, 16}, {48000, 44100, 64, 16}};
    forEachCopyAndMode([&](SimdWidth inCopy, int inMode) {
        for (const auto &c : cases) {
            RevRig rig;
            KRevPasses::gWidths.use(inCopy);
            rig.set("Mode", float(inMode));
            rig.separateOutput();
            LockStep run(rig, inMode);
            auto source = noise(7, 0.5f);
            for (int call = 0; call < 900; ++call) {
                const bool after = call >= 300 && call < 600;
                const float rate = after ? c.rateAfter : c.rateBefore;
                const int span = after ? c.spanAfter : c.spanBefore;
                rig.bench().context().sampleRate = rate;
                run.call(span == 64 ? 0 : 16 * (call % 4), span, rate > 0.0f ? rate : 48000.0f, source);
            }
            EXPECT_EQ(run.mismatches, 0)
                << "rate " << c.rateBefore << " to " << c.rateAfter << ", span " << c.spanBefore << " to "
                << c.spanAfter << ", mode " << inMode << ", copy " << int(inCopy);
        }
    });
}

TEST(KRevNetworks, DelaysPastTheLinesOrUnderTheShortestFollowTheStepByStepForm) {
    // Delay times held at the lines' ends: at 192 kHz the longest comb and diffuser times pass the
    // line length, and at 8 kHz with the smallest ranges they fall under the shortest delay, so the
    // clamps of both ends decide the readers (with the modulation moving them across the limit and
    // back). One-chunk and four-chunk calls.
    const struct {
        float rate, size, diffSize;
        int span;
    } cases[] = {
        {192000, 100, 100, 16}, {192000, 100, 100, 64}, {8000, 0.5f, 0.5f, 16}, {8000, 0.5f, 0.5f, 64}};
    forEachCopyAndMode([&](SimdWidth inCopy, int inMode) {
        for (const auto &c : cases) {
            RevRig rig;
            KRevPasses::gWidths.use(inCopy);
            rig.set("Mode", float(inMode));
            rig.set("Size", c.size);
            rig.set("DSize", c.diffSize);
            rig.set("Dpt", 100);
            rig.set("DSpd", 100);
            rig.set("Spd", 100);
            rig.set("DMod", 100);
            rig.separateOutput();
            rig.bench().context().sampleRate = c.rate;
            LockStep run(rig, inMode);
            auto source = noise(5, 0.5f);
            for (int call = 0; call < 1500; ++call)
                run.call(startOf(call, c.span), c.span, c.rate, source);
            // The longest comb line held at the line's end, or the shortest at the least delay.
            const KRevLineQuad &comb = rig.module().lane(0)->quads[0];
            if (c.rate > 96000.0f)
                EXPECT_EQ(comb.delaySamples[3], float(kKRevSegment - 3) - 0.3f);
            else
                EXPECT_EQ(comb.delaySamples[0], 2.5f - 0.3f);
            EXPECT_EQ(run.mismatches, 0) << "rate " << c.rate << ", span " << c.span << ", mode " << inMode
                                         << ", copy " << int(inCopy);
        }
    });
}

TEST(KRevNetworks, NotANumberForASizeHoldsTheLinesAtTheShortestDelayAsTheStepByStepForm) {
    // A size that is not a number (a broken modulation value) makes every time of its lines NaN:
    // the lower clamp then gives the shortest delay, in both compiled copies as in the step-by-step
    // form, so the reverb still sounds and no reader lands anywhere else. First the comb size, then
    // the diffuser size as well; one-chunk and four-chunk calls.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    forEachCopyAndMode([&](SimdWidth inCopy, int inMode) {
        for (int span : {16, 64}) {
            RevRig rig;
            KRevPasses::gWidths.use(inCopy);
            rig.set("Mode", float(inMode));
            rig.set("Dpt", 100);
            rig.set("DSpd", 100);
            rig.set("Spd", 100);
            rig.set("DMod", 100);
            rig.set("Size", nan);
            rig.separateOutput();
            LockStep run(rig, inMode);
            auto source = noise(7, 0.5f);
            bool heard = false;
            for (int call = 0; call < 1200; ++call) {
                if (call == 600)
                    rig.set("DSize", nan);
                const int start = startOf(call, span);
                run.call(start, span, source);
                for (int i = 0; i < span; ++i) {
                    const float outL = rig.bench().channel(2)[start + i];
                    heard = heard || (std::isfinite(outL) && outL != 0.0f);
                }
            }
            // Every line at the shortest time (0.1 ms), as a delay in samples less the reader's 0.3.
            const float shortest = 1e-4f * rig.rate() - 0.3f;
            for (int q = 0; q < 4; ++q)
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(rig.module().lane(0)->quads[q].delaySamples[k], shortest)
                        << "quad " << q << " line " << k;
            EXPECT_TRUE(heard);
            EXPECT_EQ(run.mismatches, 0)
                << "span " << span << ", mode " << inMode << ", copy " << int(inCopy);
        }
    });
}

TEST(KRevNetworks, ARestartOrLinesMadeShortBetweenTwoCallsFollowTheStepByStepForm) {
    // Between two calls: a restart (the lines cleared, every reader set afresh), lines made shorter
    // than a call (the call then runs sample by sample from the same set-up) and long again, and a
    // restart while the lines are short; calls of one chunk and of four.
    const struct {
        int span;
        float shortSize; // the size between the middle two events
        bool restartFirst, restartLater;
    } cases[] = {{16, 1, true, false},
                 {16, 1, false, true},
                 {64, 1, true, true},
                 {16, 0.3f, true, true},
                 {64, 0.3f, false, false}};
    forEachCopyAndMode([&](SimdWidth inCopy, int inMode) {
        for (const auto &c : cases) {
            RevRig rig;
            KRevPasses::gWidths.use(inCopy);
            rig.set("Mode", float(inMode));
            rig.set("FB", 90);
            rig.separateOutput();
            LockStep run(rig, inMode);
            auto source = noise(9, 0.5f);
            for (int call = 0; call < 1200; ++call) {
                const bool restart = (call == 300 && c.restartFirst) || (call == 700 && c.restartLater);
                if (restart) {
                    rig.module().reset(nullptr);
                    run.reference->resetFlag = 1;
                    run.reference->silenceCount = 0;
                }
                if (call == 500)
                    rig.set("Size", c.shortSize);
                else if (call == 900)
                    rig.set("Size", 75);
                run.call(startOf(call, c.span), c.span, source);
            }
            EXPECT_EQ(run.mismatches, 0)
                << "span " << c.span << ", short size " << c.shortSize << ", restarts " << c.restartFirst
                << c.restartLater << ", mode " << inMode << ", copy " << int(inCopy);
        }
    });
}

TEST(KRevNetworks, ASleepWithTheSettingsRateOrLengthMovedFollowsTheStepByStepForm) {
    // The gate closes (quiet input for long enough), and while it is closed the comb rate, the
    // diffuser rate, the comb depth, the context's rate, the call length or the compiled copy moves;
    // then input comes back. A closed gate's call moves the comb phase on by its own step, not the
    // kept set-up's, so every call before, during and after the sleep equals the step-by-step form.
    const struct {
        const char *key; // moved while asleep (null: none)
        float to;
        float rateAsleep; // the context's rate from the sleep on
        int spanAsleep;   // the call length from the sleep on (16, 32 or 64 samples)
        bool switchCopy;
    } cases[] = {{"Spd", 90, 48000, 16, false},  {"DMod", 90, 48000, 16, false},
                 {nullptr, 0, 44100, 16, false}, {nullptr, 0, 48000, 64, false},
                 {"Spd", 10, 96000, 64, true},   {"Dpt", 100, 48000, 32, false}};
    forEachCopyAndMode([&](SimdWidth inCopy, int inMode) {
        for (const auto &c : cases) {
            RevRig rig;
            KRevPasses::gWidths.use(inCopy);
            rig.set("Mode", float(inMode));
            rig.set("FB", 5); // a short tail: the gate closes within the quiet stretch
            rig.set("DFB", 20);
            rig.separateOutput();
            LockStep run(rig, inMode);
            auto source = noise(13, 0.5f);
            bool slept = false;
            for (int call = 0; call < 10000; ++call) {
                const bool quiet = call >= 200 && call < 9000;
                const bool asleep = call >= 8500;
                if (call == 8500) {
                    slept = rig.module().lane(0)->silenceCount > run.data.silenceHold;
                    if (c.key)
                        rig.set(c.key, c.to);
                    if (c.switchCopy)
                        KRevPasses::gWidths.use(inCopy == SimdWidth::kSse2 ? SimdWidth::kAvx2
                                                                           : SimdWidth::kSse2);
                }
                const float rate = asleep ? c.rateAsleep : 48000.0f;
                const int span = asleep ? c.spanAsleep : 16;
                rig.bench().context().sampleRate = rate;
                run.call(startOf(call, span), span, rate, source, quiet);
            }
            EXPECT_TRUE(slept) << "the gate was not closed when the change came";
            EXPECT_EQ(run.mismatches, 0)
                << (c.key ? c.key : "-") << " rate " << c.rateAsleep << " span " << c.spanAsleep << " switch "
                << c.switchCopy << ", mode " << inMode << ", copy " << int(inCopy);
        }
    });
}

// --- decay, density, stereo ------------------------------------------------------------------------

TEST(KRevSound, DecayTimeFollowsTheFeedbackLaw) {
    const struct {
        float feedback;
        double rt60;
    } cases[] = {{30, 1.9128}, {43, 2.7290}, {70, 6.4565}};
    for (int mode = 0; mode < 2; ++mode)
        for (const auto &c : cases) {
            RevRig rig;
            rig.set("Mode", float(mode));
            rig.set("Dry", 0);
            rig.set("Damp", 0);
            rig.set("EMix", 0);
            rig.set("FB", c.feedback);
            quietModulation(rig);
            const Stereo ir = rig.impulse(1.5 * c.rt60);
            EXPECT_NEAR(reverbtest::schroederRt60(ir, rig.rate()), c.rt60, 0.05 * c.rt60)
                << "mode " << mode << ", FB " << c.feedback;
        }
}

TEST(KRevSound, TailsGrowDenseAndStayDecorrelated) {
    for (int mode = 0; mode < 2; ++mode) {
        RevRig rig;
        rig.set("Mode", float(mode));
        rig.set("Dry", 0);
        const Stereo ir = rig.impulse(1.1);
        EXPECT_GT(reverbtest::echoDensity(ir.left, rig.rate(), 1.0),
                  reverbtest::echoDensity(ir.left, rig.rate(), 0.1))
            << "mode " << mode;
        EXPECT_LT(std::fabs(reverbtest::correlation(ir, rig.rate(), 0.1, 1.0)), 0.8) << "mode " << mode;
    }
}

// --- identities ---------------------------------------------------------------------------------------

// Whole samples between writing an impulse into a line and its first read, for a delay of inMs x
// inFactor milliseconds at 48 kHz, computed in float as the kit does: floor(t * rate - 0.3) - 1.
int lineDelaySamples(float inMs, float inFactor) {
    const float d = inMs * 0.001f * inFactor * 48000.0f - 0.3f;
    return int(d) - 1;
}

// The value of largest magnitude (with its sign) that a line took at samples inFrom..inTo of a
// render of inRendered samples since the reset.
float peakWritten(const KRevVoiceState &inLane, int inLine, int inRendered, int inFrom, int inTo) {
    float peak = 0.0f;
    for (int m = inFrom; m <= inTo; ++m) {
        const float v = inLane.sample(inLine, inLane.writeIndex - uint32_t(inRendered - m));
        if (std::fabs(v) > std::fabs(peak))
            peak = v;
    }
    return peak;
}

TEST(KRevIdentities, EMixZeroHearsTheCombSumsOnly) {
    // With EMix 0 the wet signal is the comb sum, whatever the diffusers hold: two runs that differ
    // only in the diffusers give the same output bit for bit.
    Stereo outs[2];
    for (int run = 0; run < 2; ++run) {
        RevRig rig;
        rig.set("EMix", 0);
        rig.set("Dry", 0);
        rig.set("DFB", run == 0 ? 0.0f : 90.0f);
        rig.set("DSize", run == 0 ? 10.0f : 100.0f);
        outs[run] = rig.render(9600, noise(4));
    }
    EXPECT_EQ(outs[0].left, outs[1].left);
    EXPECT_EQ(outs[0].right, outs[1].right);
}

TEST(KRevIdentities, DiffuserFeedbackZeroIsADelayChainThroughLinesTwoThreeZeroOne) {
    RevRig rig;
    rig.set("Dry", 0);
    rig.set("FB", 0); // each comb line passes the impulse once
    rig.set("Damp", 0);
    rig.set("DFB", 0);
    rig.set("EMix", 100);
    quietModulation(rig);
    rig.set("DSize", 50);
    const Stereo ir = rig.impulse(0.4);
    // Comb-only reference: the same settings with EMix 0.
    RevRig plain;
    plain.set("Dry", 0);
    plain.set("FB", 0);
    plain.set("Damp", 0);
    plain.set("EMix", 0);
    quietModulation(plain);
    const Stereo combs = plain.impulse(0.4);
    // Left chain: lines 2, 3, 0, 1 at half their base times; right: 6, 7, 4, 5 (the same times).
    const int chain = lineDelaySamples(34.1f, 0.5f) + lineDelaySamples(22.5f, 0.5f) +
                      lineDelaySamples(55.6f, 0.5f) + lineDelaySamples(44.1f, 0.5f);
    auto first = [](const std::vector<float> &inSide) {
        for (size_t i = 0; i < inSide.size(); ++i)
            if (inSide[i] != 0.0f)
                return int(i);
        return -1;
    };
    ASSERT_GE(first(combs.left), 0);
    EXPECT_EQ(first(ir.left) - first(combs.left), chain);
    EXPECT_EQ(first(ir.right) - first(combs.right), chain);
}

TEST(KRevIdentities, MetalVerbRingsDownwardsWithAlternatingSigns) {
    RevRig rig;
    rig.set("Mode", 1);
    rig.set("Dry", 0);
    rig.set("Damp", 0);
    rig.set("FB", 100);
    quietModulation(rig);
    KRevVoiceState *lane = rig.module().lane(0);
    auto blocks = [](int inSamples) { return (inSamples + 63) / 64 * 64; };
    // The pre-delayed impulse enters every comb line: + on even lines, - on odd ones.
    int rendered = 64;
    rig.impulse(rendered / 48000.0);
    for (int k = 0; k < 8; ++k) {
        const float entered = peakWritten(*lane, k, rendered, 0, 63);
        EXPECT_GT(k % 2 ? -entered : entered, 0.01f) << "line " << k;
    }
    // Line 0's content passes into line 7 inverted (after line 0's delay) ...
    const float size = 75 * 0.01f;
    const int d0 = lineDelaySamples(27.21951f * 2.0f, size), d1 = lineDelaySamples(28.97561f * 2.0f, size);
    ASSERT_LT(d0 + 40, d1);
    const int t0 = blocks(d0 + 30);
    rig.silence((t0 - rendered) / 48000.0);
    rendered = t0;
    EXPECT_LT(peakWritten(*lane, 7, rendered, d0, d0 + 20), -0.01f);
    EXPECT_NEAR(peakWritten(*lane, 0, rendered, d0, d0 + 20), 0.0f, 1e-4f)
        << "line 0 feeds line 7 only";
    // ... and line 1's (negative) content passes into line 0 with its sign (after line 1's delay).
    const int t1 = blocks(d1 + 30);
    rig.silence((t1 - rendered) / 48000.0);
    rendered = t1;
    EXPECT_LT(peakWritten(*lane, 0, rendered, d1, d1 + 20), -0.01f);
}

TEST(KRevIdentities, CombTriangleRunsAtTheSpeedRate) {
    for (float speed : {0.0f, 50.0f, 100.0f}) {
        RevRig rig;
        rig.set("Spd", speed);
        const int seconds = 2;
        rig.render(seconds * 48000, noise(2));
        const double cycles = seconds * (0.05 + 0.005 * speed) * 2.0; // phase runs over [0, 2)
        const double want = std::fmod(cycles, 2.0);
        EXPECT_NEAR(rig.module().lane(0)->combPhase, want, 1e-3) << "Spd " << speed;
    }
}

// --- resets and the silence gate ------------------------------------------------------------------

TEST(KRevResets, AModeChangeOrAStateLoadCutsTheTail) {
    for (int how = 0; how < 2; ++how) {
        RevRig rig;
        rig.set("Dry", 0);
        rig.impulse(0.3);
        ASSERT_GT(reverbtest::energy(rig.silence(0.02), rig.rate(), 0, 0.02), 1e-8);
        if (how == 0)
            rig.set("Mode", 1);
        else
            rig.module().receive(nullptr, AM_Message_StateLoad, 0, nullptr);
        const Stereo after = rig.silence(0.5);
        for (size_t i = 0; i < after.left.size(); ++i)
            ASSERT_TRUE(after.left[i] == 0.0f && after.right[i] == 0.0f) << (how ? "load " : "mode ") << i;
    }
}

TEST(KRevGate, AnyInputReopensTheGate) {
    struct Case {
        const char *name;
        std::function<void(int, float &, float &)> source;
    };
    const Case cases[] = {
        {"anti-phase",
         [](int i, float &l, float &r) {
             l = 0.5f * std::sin(0.01f * float(i));
             r = -l;
         }},
        {"fs/8 sine", [](int i, float &l, float &r) { l = r = 0.5f * std::sin(0.78539816f * float(i)); }},
        {"one click at sample 37", [](int i, float &l, float &r) { l = r = i == 37 ? 0.5f : 0.0f; }},
    };
    for (const Case &c : cases) {
        RevRig rig;
        rig.separateOutput();
        rig.silence(0.5); // more than 201 quiet calls
        ASSERT_GT(rig.module().lane(0)->silenceCount, 200);
        const Stereo out = rig.render(64, c.source);
        double e = 0;
        for (float v : out.left)
            e += double(v) * v;
        EXPECT_GT(e, 1e-6) << c.name;
        EXPECT_LE(rig.module().lane(0)->silenceCount, 1) << c.name; // open again
    }
}

TEST(KRevGate, AClosedGateOpensWhenACallsMagnitudesSumToTheThreshold) {
    // The gate opens when the sum of |left| + |right| over a call reaches 1e-5: zeros of either
    // sign and a whisper below it leave it closed, the same whisper a little louder opens it.
    const struct {
        const char *name;
        float left, right; // at the first sample of the call, zeros elsewhere
        int zeroSign;      // the other samples: +0 or -0
        bool opens;
    } cases[] = {
        {"plus zeros", 0.0f, 0.0f, 1, false},     {"minus zeros", -0.0f, -0.0f, -1, false},
        {"sum 8e-6", 4e-6f, -4e-6f, 1, false},    {"sum 1.2e-5", 6e-6f, -6e-6f, -1, true},
        {"a subnormal", 1e-40f, 0.0f, -1, false}, {"one side 2e-5", 0.0f, 2e-5f, 1, true},
    };
    for (const auto &c : cases) {
        RevRig rig;
        rig.separateOutput();
        rig.silence(0.5);
        const int32_t closedFor = rig.module().lane(0)->silenceCount;
        ASSERT_GT(closedFor, 200);
        const float zero = c.zeroSign < 0 ? -0.0f : 0.0f;
        rig.render(
            16,
            [&](int i, float &l, float &r) {
                l = i == 0 ? c.left : zero;
                r = i == 0 ? c.right : zero;
            },
            16);
        if (c.opens)
            EXPECT_LE(rig.module().lane(0)->silenceCount, 1) << c.name;
        else
            EXPECT_EQ(rig.module().lane(0)->silenceCount, closedFor) << c.name;
    }
}

TEST(KRevGate, AClosedGateSilencesASeparatePairAndLeavesASharedOne) {
    RevRig separate, shared;
    separate.separateOutput();
    separate.silence(0.5);
    shared.silence(0.5);
    for (int i = 0; i < 64; ++i)
        separate.bench().channel(2)[i] = 7.0f;
    const Stereo a = separate.silence(64.0 / 48000);
    for (float v : a.left)
        EXPECT_EQ(v, 0.0f);
    const Stereo b = shared.render(64, [](int, float &l, float &r) { l = r = 1e-9f; });
    EXPECT_EQ(b.left[0], 1e-9f); // nothing written over the input
}

TEST(KRevGate, EachCallCountsAsQuietByItsLastWetPairOnBothSides) {
    // With Dry 0 and Wet 100 the output is the wet pair itself, so the count of quiet calls follows
    // from the output: it restarts at a call whose last pair sums to the threshold in magnitude and
    // grows by one otherwise. Bursts of noise on one side or both, then their tails; one-chunk and
    // four-chunk calls; both compiled copies.
    KernelWidths::chooseOnce(); // the product's choice, put back after
    const SimdWidth chosenAtSetUp = KRevPasses::gWidths.width();
    for (SimdWidth copy : {SimdWidth::kSse2, SimdWidth::kAvx2})
        for (int span : {16, 64})
            for (int side = 0; side < 3; ++side) {
                RevRig rig;
                KRevPasses::gWidths.use(copy);
                rig.set("Dry", 0);
                rig.set("Wet", 100);
                rig.set("Size", 5);
                rig.set("FB", 30);
                rig.separateOutput();
                auto source = noise(3, 0.5f);
                int expected = 0, wrong = 0, restarts = 0;
                for (int call = 0; call < 3000; ++call) {
                    const int start = span == 64 ? 0 : 16 * (call % 4);
                    float *inL = rig.bench().channel(0) + start, *inR = rig.bench().channel(1) + start;
                    const bool burst = call % 500 < 20;
                    for (int i = 0; i < span; ++i) {
                        float l = 0.0f, r = 0.0f;
                        if (burst)
                            source(0, l, r);
                        inL[i] = side == 1 ? 0.0f : l;
                        inR[i] = side == 0 ? 0.0f : r;
                    }
                    rig.bench().runBlock(start / 16, span / 16);
                    const float lastL = rig.bench().channel(2)[start + span - 1];
                    const float lastR = rig.bench().channel(3)[start + span - 1];
                    const bool quiet = !(std::fabs(lastL) + std::fabs(lastR) >= 1e-5f);
                    restarts += !quiet && expected > 0 ? 1 : 0;
                    expected = quiet ? expected + 1 : 0;
                    if (expected <= 200) // past the hold the gate closes and silences the pair
                        wrong += rig.module().lane(0)->silenceCount != expected ? 1 : 0;
                }
                EXPECT_EQ(wrong, 0) << "span " << span << ", side " << side << ", copy " << int(copy);
                EXPECT_GT(restarts, 0);
            }
    KRevPasses::gWidths.use(chosenAtSetUp);
}

// --- state ----------------------------------------------------------------------------------------------

TEST(KRevState, TheDampingStatesACallLeavesAreFiniteNormalsOrPlusZero) {
    // Input loud enough to overflow the comb loop (infinities, then NaN) and the quiet after it: at
    // the end of every call each damping state is +0 or a normal finite float, the frame's rule for
    // stored state. Both networks and both compiled copies, one-chunk and four-chunk calls.
    KernelWidths::chooseOnce(); // the product's choice, put back after
    const SimdWidth chosenAtSetUp = KRevPasses::gWidths.width();
    for (SimdWidth copy : {SimdWidth::kSse2, SimdWidth::kAvx2})
        for (int mode = 0; mode < 2; ++mode)
            for (int span : {16, 64}) {
                RevRig rig;
                KRevPasses::gWidths.use(copy);
                rig.set("Mode", float(mode));
                rig.set("FB", 100);
                rig.separateOutput();
                int bad = 0;
                bool overflowed = false;
                for (int call = 0; call < 400; ++call) {
                    const int start = span == 64 ? 0 : 16 * (call % 4);
                    const float level = call >= 20 && call < 40 ? 3e38f : call < 20 ? 0.5f : 0.0f;
                    for (int i = 0; i < span; ++i) {
                        rig.bench().channel(0)[start + i] = level * (i % 2 ? 1.0f : -1.0f);
                        rig.bench().channel(1)[start + i] = level;
                    }
                    rig.bench().runBlock(start / 16, span / 16);
                    for (int i = 0; i < span; ++i)
                        overflowed = overflowed || !std::isfinite(rig.bench().channel(2)[start + i]);
                    for (float state : rig.module().lane(0)->dampState) {
                        const bool plusZero = std::bit_cast<uint32_t>(state) == 0u;
                        bad += plusZero || std::isnormal(state) ? 0 : 1;
                    }
                }
                EXPECT_TRUE(overflowed) << "the burst never overflowed the loop";
                EXPECT_EQ(bad, 0) << "mode " << mode << ", span " << span << ", copy " << int(copy);
            }
    KRevPasses::gWidths.use(chosenAtSetUp);
}

// --- memory -------------------------------------------------------------------------------------------

void *failingAllocate(std::size_t) {
    return nullptr;
}

TEST(KRevMemory, WithoutMemoryTheInputPassesAndTheNextSetUpRetries) {
    AM_AudioThreadLog::flush();
    LogCapture log;
    ReverbMemory::setAllocateHook(&failingAllocate);
    RevRig rig;
    ReverbMemory::setAllocateHook(nullptr);
    ASSERT_EQ(rig.module().lane(0)->delayMemory, nullptr);
    rig.separateOutput();
    std::vector<float> inR;
    auto source = noise(8);
    const Stereo out = rig.render(320, [&](int i, float &l, float &r) {
        source(i, l, r);
        inR.push_back(r);
    });
    EXPECT_EQ(out.right, inR);
    AM_AudioThreadLog::flush();
    int lines = 0;
    for (const std::string &entry : log.entries())
        lines += entry == "myData->WaveTables is NULL" ? 1 : 0;
    EXPECT_EQ(lines, 1);
    rig.bench().root().resetAll(&rig.bench().context());
    ASSERT_NE(rig.module().lane(0)->delayMemory, nullptr);
}

} // namespace

} // namespace amkrevtest
