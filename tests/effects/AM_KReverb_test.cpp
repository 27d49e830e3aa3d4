/*
 * Checks a stereo reverb from its parameter table down to its per-voice memory, mostly by
 * rendering impulses, noise or silence and measuring the result. The coupling matrices are tested
 * alone first, because the later energy and decay figures rest on the lines exchanging signal
 * without gain or loss. Sound tests build a rig, set parameters, then render; state carries over
 * between renders on the same rig, and several tests depend on that. The allocation hook, the copy
 * width and the audio-thread log outlive a single rig, so the order in which tests set, restore or
 * drain them matters.
 */
#include "effects/AM_KReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "ReverbTestRig.h"
#include "effects/FdnCoupling.h"
#include "effects/ReverbMemory.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/KernelWidths.h"
#include "support/LogCapture.h"

namespace amkreverbtest {

namespace {

using reverbtest::Rig;
using reverbtest::Stereo;
using FdnRig = Rig<AM_KReverb>;

// Modes whose network sums its lines or runs them in a ring or in parallel, all network first.
constexpr int kNetworkFirstModes[] = {0, 2, 4, 6, 7};

// Zeroes both modulation depths to hold the delay lengths still, so that energy and decay figures
// reflect only the loop gain.
void quietModulation(FdnRig &ioRig) {
    ioRig.set("Dpt", 0);
    ioRig.set("APDpt", 0);
}

// --- the table ----------------------------------------------------------------------------------

TEST(KReverbTable, RegistersThirtyNineOfFortySevenDescribedRows) {
    AM_KReverb reverb(nullptr, "Rev1: Reverb1");
    // The count covers registered parameters, while getParamInfo takes the index of a described
    // row. Rows 42 and 46 therefore answer although the count is 39, and 47 is the first index
    // past the table.
    EXPECT_EQ(reverb.getNumParams(), 39);
    struct Row {
        int index;
        const char *key, *name;
        float min, max, def;
        uint32_t flags;
    };
    const Row rows[] = {{0, "Mode", "Mode", 0, 7, 0, 0x20},        {3, "FB", "Diffusion", 0, 100, 43, 0xF},
                        {6, "T0", "T0", 0, 100, 19.95f, 0xF},      {24, "APFB", "AP Size", 0, 100, 75, 0xF},
                        {27, "EMix", "Emt Mix", 0, 100, 100, 0xF}, {32, "RZ", "RZ", 2, 20, 10, 0x80},
                        {35, "TX", "TX", -50, 50, 25, 0x80},       {38, "ERf", "ER_Filter", 0, 100, 100, 0xF},
                        {42, "DmpW", "DmpW", -100, 100, 30, 0},    {46, "ER2D", "ER2D", -100, 100, 0, 0}};
    for (const Row &row : rows) {
        const ParamInfo *info = reverb.getParamInfo(row.index);
        ASSERT_NE(info, nullptr) << row.key;
        EXPECT_STREQ(info->shortName, row.key);
        EXPECT_STREQ(info->longName, row.name);
        EXPECT_EQ(info->minValue, row.min) << row.key;
        EXPECT_EQ(info->maxValue, row.max) << row.key;
        EXPECT_EQ(info->defaultValue, row.def) << row.key;
        EXPECT_EQ(info->flags, row.flags) << row.key;
    }
    EXPECT_EQ(reverb.getParamInfo(47), nullptr);
}

// Mode runs from 0 to 7, hence eight names. A row without a name list reports 0, and the value
// address is null on both sides of the valid range 0 to 46.
TEST(KReverbTable, ModeNamesAndValueAddresses) {
    FdnRig rig;
    const ValueNameList *names = nullptr;
    ASSERT_EQ(rig.module().getValueNames(0, &names), 8);
    EXPECT_STREQ(names[0].name, "FDN4 - AP");
    EXPECT_STREQ(names[6].name, "8Ring - AP");
    EXPECT_STREQ(names[7].name, "8Par - AP");
    EXPECT_EQ(rig.module().getValueNames(3, &names), 0);
    EXPECT_NE(rig.module().getParamValueAddress(46), nullptr);
    EXPECT_EQ(rig.module().getParamValueAddress(47), nullptr);
    EXPECT_EQ(rig.module().getParamValueAddress(-1), nullptr);
}

// --- coupling ------------------------------------------------------------------------------------

template <int L, FdnCoupling C> std::vector<double> couplingMatrix() {
    // Column c of a linear map is its answer to the unit vector with a 1 at c, so L calls recover
    // the whole matrix, stored row by row. y starts uninitialised, so fdnCouple has to write all L
    // outputs.
    std::vector<double> m(L * L);
    for (int col = 0; col < L; ++col) {
        float x[L] = {}, y[L];
        x[col] = 1.0f;
        fdnCouple<L, C>(x, y);
        for (int row = 0; row < L; ++row)
            m[size_t(row * L + col)] = y[row];
    }
    return m;
}

// Multiplies the transposed matrix by the matrix itself, column against column, and expects the
// identity. A matrix that passes keeps the sum of squares of its inputs, so decay in the network
// has to come from the gains around the coupling.
template <int L, FdnCoupling C> void expectOrthogonal() {
    const auto m = couplingMatrix<L, C>();
    for (int i = 0; i < L; ++i)
        for (int j = 0; j < L; ++j) {
            double dot = 0;
            for (int k = 0; k < L; ++k)
                dot += m[size_t(k * L + i)] * m[size_t(k * L + j)];
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-6) << L << " lines, " << i << "," << j;
        }
}

TEST(FdnCoupling, SumsAreOrthogonalForFourSixAndEightLines) {
    expectOrthogonal<4, FdnCoupling::kSum>();
    expectOrthogonal<6, FdnCoupling::kSum>();
    expectOrthogonal<8, FdnCoupling::kSum>();
    expectOrthogonal<8, FdnCoupling::kRing>();
    expectOrthogonal<8, FdnCoupling::kParallel>();
    // The sum is the Householder reflection I - (2/L) 1 1^T.
    const auto m = couplingMatrix<6, FdnCoupling::kSum>();
    // For six lines the diagonal is 1 - 2/6 = 2/3 and every other entry is -1/3. A column then has
    // squared length 4/9 + 5 * 1/9 = 1, and two different columns give 2 * (2/3) * (-1/3) + 4 *
    // 1/9 = 0.
    EXPECT_NEAR(m[0], 1.0 - 2.0 / 6, 1e-7);
    EXPECT_NEAR(m[1], -2.0 / 6, 1e-7);
}

TEST(FdnCoupling, TheRingIsASignedPermutationDownwards) {
    const auto m = couplingMatrix<8, FdnCoupling::kRing>();
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            // Each output takes the next input, so y[0] = x[1] and y[6] = x[7], and the last row
            // closes the ring with y[7] = -x[0]. Exact equality is possible because values are
            // only moved or negated.
            const double want = row < 7 ? (col == row + 1 ? 1.0 : 0.0) : (col == 0 ? -1.0 : 0.0);
            EXPECT_EQ(m[size_t(row * 8 + col)], want) << row << "," << col;
        }
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(fdnInjectionSign<FdnCoupling::kRing>(k), k % 2 ? -1.0f : 1.0f);
    EXPECT_EQ(fdnInjectionSign<FdnCoupling::kSum>(3), 1.0f);
}

// At FB 100 the loop should lose nothing, so the fourth second must hold the energy of the first
// to within 1 dB, a ratio of about 0.79 to 1.26. Damping, EMix and modulation are zeroed so that
// they cannot disturb the level.
TEST(KReverbSound, LosslessNetworkKeepsItsEnergy) {
    FdnRig rig;
    rig.set("Mode", 4);
    rig.set("Dry", 0);
    rig.set("FB", 100);
    rig.set("Damp", 0);
    rig.set("EMix", 0);
    quietModulation(rig);
    const Stereo ir = rig.impulse(4.0);
    const double first = reverbtest::energy(ir, rig.rate(), 0.0, 1.0);
    const double fourth = reverbtest::energy(ir, rig.rate(), 3.0, 4.0);
    EXPECT_NEAR(10.0 * std::log10(fourth / first), 0.0, 1.0);
}

// --- sound ---------------------------------------------------------------------------------------

struct DecayCase {
    float feedback;
    double rt60; // 2.303 / -ln(fb)
};
// FB is a percentage: for 30 the time is 2.303 / -ln(0.3) = 2.303 / 1.204 = 1.913 s. As 60 dB is
// ln(1000) = 3 * 2.303, the law means that the amplitude falls by the factor fb in each third of a
// second.
constexpr DecayCase kDecays[] = {{30, 1.9128}, {43, 2.7290}, {70, 6.4565}};

TEST(KReverbSound, DecayTimeFollowsTheFeedbackLaw) {
    for (int mode : kNetworkFirstModes)
        for (const DecayCase &c : kDecays) {
            FdnRig rig;
            rig.set("Mode", float(mode));
            rig.set("Dry", 0);
            rig.set("Damp", 0);
            rig.set("EMix", 0);
            rig.set("FB", c.feedback);
            quietModulation(rig);
            // One and a half decay times take the tail to about -90 dB, so the 60 dB being
            // measured are not cut short by the end of the render. The tolerance scales with the
            // time: about 0.096 s at FB 30 and 0.32 s at FB 70.
            const Stereo ir = rig.impulse(1.5 * c.rt60);
            EXPECT_NEAR(reverbtest::schroederRt60(ir, rig.rate()), c.rt60, 0.05 * c.rt60)
                << "mode " << mode << ", FB " << c.feedback;
        }
}

TEST(KReverbSound, TailsGrowDenseAndStayDecorrelated) {
    for (int mode = 0; mode < 8; ++mode) {
        FdnRig rig;
        rig.set("Mode", float(mode));
        rig.set("Dry", 0);
        const Stereo ir = rig.impulse(1.1, 1.0f, 1.0f);
        const double early = reverbtest::echoDensity(ir.left, rig.rate(), 0.1);
        const double late = reverbtest::echoDensity(ir.left, rig.rate(), 1.0);
        EXPECT_GT(late, early) << "mode " << mode;
        // The other modes only have to grow denser with time; mode 4 must also reach an absolute
        // density of 0.8 by half a second.
        if (mode == 4) {
            EXPECT_GE(reverbtest::echoDensity(ir.left, rig.rate(), 0.5), 0.8);
        }
        // Taking the magnitude also rejects a tail whose channels are near copies of each other
        // with opposite sign.
        EXPECT_LT(std::fabs(reverbtest::correlation(ir, rig.rate(), 0.1, 1.0)), 0.8) << "mode " << mode;
    }
}

// --- mixing and resets ----------------------------------------------------------------------------

std::function<void(int, float &, float &)> noise(unsigned inSeed) {
    // The state lives in the closure, so a seed repeats its sequence and a copy of the function
    // runs on separately from the original. Each call takes two steps, one per channel. Reading
    // the 32 bits as signed and scaling by 2^-31 gives values from -1 to 1; state 0x40000000
    // becomes 0.5.
    return [state = inSeed](int, float &l, float &r) mutable {
        state = state * 1664525u + 1013904223u;
        l = float(int32_t(state)) * (1.0f / 2147483648.0f);
        state = state * 1664525u + 1013904223u;
        r = float(int32_t(state)) * (1.0f / 2147483648.0f);
    };
}

TEST(KReverbMix, WetZeroPassesTheInputOrSilence) {
    for (int mode = 0; mode < 8; ++mode) {
        FdnRig rig;
        rig.set("Mode", float(mode));
        rig.set("Wet", 0);
        rig.set("Dry", 100);
        rig.separateOutput();
        std::vector<float> inL, inR;
        auto source = noise(7);
        // The callback records exactly what it feeds in, so the output can be compared with the
        // input sample by sample, without any tolerance.
        const Stereo out = rig.render(4096, [&](int i, float &l, float &r) {
            source(i, l, r);
            inL.push_back(l);
            inR.push_back(r);
        });
        EXPECT_EQ(out.left, inL) << "mode " << mode;
        EXPECT_EQ(out.right, inR) << "mode " << mode;
        rig.set("Dry", 0);
        // Noise keeps arriving and the module has already been fed 4096 samples, yet every sample
        // must be exactly 0 from the first one on. A Dry level that faded down into this render
        // would fail here.
        const Stereo quiet = rig.render(2048, noise(9));
        for (size_t i = 0; i < quiet.left.size(); ++i)
            ASSERT_TRUE(quiet.left[i] == 0.0f && quiet.right[i] == 0.0f) << "mode " << mode << ", " << i;
    }
}

TEST(KReverbMix, AfterAResetSilentInputGivesExactZeros) {
    for (int mode = 0; mode < 8; ++mode) {
        FdnRig rig;
        rig.set("Mode", float(mode));
        rig.render(9600, noise(3));
        // The start event has to discard what 9600 samples of noise left behind. A second of
        // silent input gives leftovers time to come round, and the exact comparison with 0 rejects
        // even tiny residues.
        rig.module().voiceEvent(0, VoiceEvent::kStart, 1.0f, 0.0f, &rig.bench().context());
        const Stereo out = rig.silence(1.0);
        for (size_t i = 0; i < out.left.size(); ++i)
            ASSERT_TRUE(out.left[i] == 0.0f && out.right[i] == 0.0f) << "mode " << mode << ", sample " << i;
    }
}

TEST(KReverbMix, AModeChangeContinuesTheLines) {
    FdnRig rig;
    rig.set("Dry", 0);
    rig.impulse(0.2);
    rig.set("Mode", 4); // refreshes the routing, which asks for the process function again
    // A flag of 0 means that no restart is pending. The energy check below then shows by sound
    // that the impulse from before the change is still in the lines.
    EXPECT_EQ(rig.module().voice(0)->resetFlag, 0);
    const Stereo tail = rig.silence(0.05);
    EXPECT_GT(reverbtest::energy(tail, rig.rate(), 0.0, 0.05), 1e-6);
    // The same rate again prepares nothing: the tail survives.
    rig.module().reset(&rig.bench().context());
    EXPECT_EQ(rig.module().voice(0)->resetFlag, 0);
}

// --- the two compiled copies ----------------------------------------------------------------------

// The same bits in every mode from both copies (the AVX2 one only where the processor runs it):
// lines longer and shorter than a call, delays that move every call, input loud enough that the
// write gains fall below 1, and calls of 64, 32 and 16 samples.
TEST(KReverbCopies, BothCopiesGiveTheSameBitsInEveryMode) {
    FdnRig first; // the set-up picks the copy the product runs
    // gWidths is shared by all instances, so the width chosen at set-up is noted here and put back
    // after the last comparison.
    const SimdWidth chosenAtSetUp = KReverbCopies::gWidths.width();
    const struct {
        float size, apSize, depth, apDepth, level;
    } cases[] = {{100, 75, 2, 30, 0.5f}, {1, 1, 60, 90, 0.5f}, {40, 20, 100, 100, 30.0f}};
    for (int mode = 0; mode < 8; ++mode) {
        for (const auto &c : cases) {
            Stereo out[2];
            for (SimdWidth copy : {SimdWidth::kSse2, SimdWidth::kAvx2}) {
                // The copy is selected before the rig exists, so construction and each parameter
                // change already work with it.
                KReverbCopies::gWidths.use(copy);
                FdnRig rig;
                rig.set("Mode", float(mode));
                rig.set("Size", c.size);
                rig.set("APFB", c.apSize);
                rig.set("Dpt", c.depth);
                rig.set("APDpt", c.apDepth);
                rig.set("Spd", 100);
                rig.set("APSpd", 100);
                rig.separateOutput();
                // The seed starts anew for each copy, which gives both the same input. Within one
                // copy the sequence runs on through all three renders, because loud refers to
                // source and does not copy it.
                auto source = noise(5);
                auto loud = [&](int i, float &l, float &r) {
                    source(i, l, r);
                    l *= c.level;
                    r *= c.level;
                };
                Stereo &o = out[copy == SimdWidth::kAvx2];
                // One rig goes through all three call sizes, so each size starts from the state
                // the previous one left. 3072 divides evenly by each of them, into 48, 96 and 192
                // calls.
                for (int span : {64, 32, 16}) {
                    const Stereo part = rig.render(3072, loud, span);
                    o.left.insert(o.left.end(), part.left.begin(), part.left.end());
                    o.right.insert(o.right.end(), part.right.begin(), part.right.end());
                }
            }
            ASSERT_EQ(out[0].left.size(), out[1].left.size());
            // memcmp is stricter than == on floats: it tells 0.0 from -0.0, and it accepts a NaN
            // only if the bits are the same.
            EXPECT_EQ(std::memcmp(out[0].left.data(), out[1].left.data(), sizeof(float) * out[0].left.size()),
                      0)
                << "mode " << mode << ", size " << c.size;
            EXPECT_EQ(
                std::memcmp(out[0].right.data(), out[1].right.data(), sizeof(float) * out[0].right.size()), 0)
                << "mode " << mode << ", size " << c.size;
        }
    }
    KReverbCopies::gWidths.use(chosenAtSetUp);
}

TEST(KReverbInstances, EachKeepsItsOwnPreparedRate) {
    FdnRig a(44100.0f), b(96000.0f);
    a.set("Dry", 0);
    b.set("Dry", 0);
    a.impulse(0.2);
    b.impulse(0.2);
    // A reset of each at its own rate, after the other prepared for a different one.
    b.bench().root().resetAll(&b.bench().context());
    // This reset at 44100 comes straight after the other rig's at 96000. If both shared one stored
    // rate, it would look like a rate change and the tail checked below would be lost.
    a.bench().root().resetAll(&a.bench().context());
    EXPECT_EQ(a.module().lastPreparedRate(), 44100.0f);
    EXPECT_EQ(b.module().lastPreparedRate(), 96000.0f);
    EXPECT_GT(reverbtest::energy(a.silence(0.05), a.rate(), 0.0, 0.05), 1e-6);
    EXPECT_GT(reverbtest::energy(b.silence(0.05), b.rate(), 0.0, 0.05), 1e-6);
    // A new rate restarts from silence.
    a.bench().context().sampleRate = 48000.0f;
    // The rate and its inverse are separate fields, so they have to be changed together.
    a.bench().context().inverseSampleRate = 1.0f / 48000.0f;
    a.module().reset(&a.bench().context());
    // Nothing is rendered between the reset and this check, so the flag is still seen with the
    // restart pending.
    EXPECT_EQ(a.module().voice(0)->resetFlag, 1);
}

TEST(KReverbInstances, WithoutARateItPreparesFor48k) {
    // Flushing first delivers lines queued by earlier tests before the capture starts.
    AM_AudioThreadLog::flush();
    LogCapture log;
    FdnRig rig;
    AM_RenderContext context = rig.bench().context();
    // The context is a copy, so only the direct reset call sees a rate of zero and the rig's own
    // context keeps its rate.
    context.sampleRate = 0.0f;
    rig.module().reset(&context);
    EXPECT_EQ(rig.module().lastPreparedRate(), 48000.0f);
    AM_AudioThreadLog::flush();
    EXPECT_TRUE(log.contains("revSampleRate 48000"));
}

TEST(KReverbModulation, PhasesAdvanceWithTimeNotWithCalls) {
    FdnRig a, b;
    for (FdnRig *rig : {&a, &b}) {
        rig->set("Spd", 37);
        rig->set("APSpd", 81);
    }
    // Both rigs get 48000 samples, one in 750 calls and the other in 1500. A phase step that
    // ignored the call length would take the second twice as far. The tolerance covers rounding
    // from adding up different numbers of steps.
    a.render(48000, noise(1), 64);
    b.render(48000, noise(1), 32);
    EXPECT_NEAR(a.module().voice(0)->phaseF, b.module().voice(0)->phaseF, 1e-4);
    EXPECT_NEAR(a.module().voice(0)->phaseA, b.module().voice(0)->phaseA, 1e-4);
    // Rules out that the phases agree only because neither ever left zero.
    EXPECT_GT(a.module().voice(0)->phaseF, 0.0f);
}

// --- memory ---------------------------------------------------------------------------------------

void *failingAllocate(std::size_t) {
    return nullptr;
}

TEST(KReverbMemory, WithoutMemoryTheInputPassesAndTheNextSetUpRetries) {
    AM_AudioThreadLog::flush();
    LogCapture log;
    // The failing hook is in place only while the rig is built, so the first request for memory
    // fails and the later set-up call can succeed.
    ReverbMemory::setAllocateHook(&failingAllocate);
    FdnRig rig;
    ReverbMemory::setAllocateHook(nullptr);
    ASSERT_EQ(rig.module().voice(0)->delayMemory, nullptr);
    rig.separateOutput();
    std::vector<float> inL;
    auto source = noise(5);
    const Stereo out = rig.render(640, [&](int i, float &l, float &r) {
        source(i, l, r);
        inL.push_back(l);
    });
    EXPECT_EQ(out.left, inL);
    AM_AudioThreadLog::flush();
    int lines = 0;
    for (const std::string &entry : log.entries())
        lines += entry == "myData->WaveTables is NULL" ? 1 : 0;
    EXPECT_EQ(lines, 1); // once per voice, not per call

    // The rate is unchanged, yet the set-up call gives the voice its memory.
    rig.bench().root().resetAll(&rig.bench().context());
    ASSERT_NE(rig.module().voice(0)->delayMemory, nullptr);
    // With the dry path off, energy in the output has to come from the lines, which shows that the
    // new memory is in use.
    rig.set("Dry", 0);
    const Stereo wet = rig.impulse(0.2);
    EXPECT_GT(reverbtest::energy(wet, rig.rate(), 0.0, 0.2), 1e-6);
}

// Without separateOutput the input and output share their buffers, so passing the input means
// leaving them as they are. The ramp from 0 to 63 gives each sample its own value, which would
// reveal a doubled, cleared or shifted signal.
TEST(KReverbMemory, SharedPairsAreLeftAloneWithoutMemory) {
    ReverbMemory::setAllocateHook(&failingAllocate);
    FdnRig rig;
    ReverbMemory::setAllocateHook(nullptr);
    const Stereo out = rig.render(64, [](int i, float &l, float &r) { l = r = float(i); });
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(out.left[size_t(i)], float(i));
    // Drains what the render without memory queued, so that it does not turn up in a later test's
    // capture.
    AM_AudioThreadLog::flush();
}

} // namespace

namespace {

TEST(KReverbMemory, EveryVoiceOfAVoiceCircuitHasItsOwnBlock) {
    ScopedFlushDenormals flush;
    auto *voices = new bench::VoiceCircuit(3);
    bench::ModuleBench modules(4, voices);
    auto *reverb = new AM_KReverb(nullptr, "Rev1: Reverb1");
    ASSERT_TRUE(voices->addAudioChild(reverb));
    modules.prepare(48000.0f);
    ASSERT_EQ(reverb->getVoiceCount(), 3);
    for (int v = 0; v < 3; ++v) {
        KReverbVoiceState *state = reverb->voice(v);
        ASSERT_NE(state->delayMemory, nullptr) << v;
        // The first line has to begin exactly where the voice's own block begins.
        EXPECT_EQ(state->lines[0].buffer, state->delayMemory) << v;
        // Comparing with earlier voices covers each pair once: (1,0), (2,0) and (2,1).
        for (int w = 0; w < v; ++w)
            EXPECT_NE(state->delayMemory, reverb->voice(w)->delayMemory) << v << " and " << w;
    }
    // Runs one block with an impulse to show that processing completes with this memory in place;
    // the output is not examined.
    modules.channel(0)[0] = 1.0f;
    modules.runBlock();
}

} // namespace

} // namespace amkreverbtest
