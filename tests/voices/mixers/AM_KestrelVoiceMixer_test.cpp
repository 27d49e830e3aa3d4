// The voice amplifier: stored table, pan and balance laws, the amplifier rows through the restricted
// source list, mute rules, the steal fade, its lane form and a settled voice's kept gains.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>
#include <xmmintrin.h>

#include "foundation/KernelWidths.h"
#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/VoiceTestSupport.h"
#include "voices/mixers/AM_KestrelVoiceMixer.h"
#include "voices/mixers/MixerTestSources.h"

namespace amkestrelvoicemixertest {

namespace {

using voicetest::Row;

using mixertest::kBase;
using mixertest::Sources;

class MixerRig {
  public:
    MixerRig() : rig(14) {
        sources = new Sources;
        mixer = new AM_KestrelVoiceMixer(nullptr, "VCA1: VoiceMix", 1, kBase);
        rig.add(sources);
        rig.add(mixer);
        rig.prepare(48000.0f);
        amp1 = sources->getFirstModSlot();
        amp2 = amp1 + 1;
        plain = amp1 + 2;
        rig.fillRow(amp1, 1.0f);
        rig.voiceEvent(0, VoiceEvent::kStart); // the voice circuit starts every voice it renders
    }
    void set(const char *inKey, float inValue) { rig.set(mixer, inKey, inValue); }
    // Fills every pair with (left, right) for the whole block.
    void fillPairs(float inLeft, float inRight) {
        for (int pair = 0; pair < 4; ++pair) {
            std::fill_n(rig.channel(2 * pair), kBlockSamples, inLeft);
            std::fill_n(rig.channel(2 * pair + 1), kBlockSamples, inRight);
        }
    }
    ModuleProcessContext &entry() { return *rig.root().entryOf(mixer); }
    bool finished() { return (rig.root().entryOf(mixer)->flags & ModuleEntryFlag::kVoiceSilent) != 0; }
    VoiceMixerVoice &voice() { return *static_cast<VoiceMixerVoice *>(mixer->getVoiceState()); }
    // Only pair 1 plays (the others have no amplifier row).
    void soloFirstPair() {
        for (const char *key : {"VCA2", "VCA3", "VCA4"})
            set(key, 2); // outside the list of two: not live, holding 0
    }

    ScopedFlushDenormals flush;
    bench::ModuleBench rig;
    Sources *sources;
    AM_KestrelVoiceMixer *mixer;
    int amp1, amp2, plain;
};

TEST(VoiceMixer, StoredTable) {
    AM_KestrelVoiceMixer mixer(nullptr, "VCA1: VoiceMix", 1, 0);
    std::vector<Row> rows = {{"Gate1", "Gate1", 0, 0, 0, 0, 0x10110}};
    std::deque<std::string> texts; // the rows point into these
    auto numbered = [&](const char *inText, int inNumber) {
        return texts.emplace_back(inText + std::to_string(inNumber)).c_str();
    };
    for (int n = 1; n <= 4; ++n) {
        rows.push_back({numbered("Pan", n), numbered("Pan", n), 1, -100, 100, 0, 0xb});
        rows.push_back({numbered("PanMS", n), numbered("Pan Mod Src", n), 0, 0, 0, 0, 0x10});
        rows.push_back({numbered("PanMD", n), numbered("Pan Mod Dpt", n), 1, -100, 100, 0, 0xb});
        rows.push_back({numbered("Vol", n), numbered("Volume", n), 1, 0, 100, 50, 0xb});
        rows.push_back({numbered("VCA", n), numbered("VCA", n), 0, 0, 0, 0, 0x500010});
        rows.push_back({numbered("ModSrc", n), numbered("Modulation", n), 0, 0, 0, 0, 0x10});
        rows.push_back({numbered("ModDpt", n), numbered("Mod Depth", n), 1, -100, 100, 0, 0xb});
    }
    for (int n = 1; n <= 4; ++n)
        rows.push_back({numbered("MT", n), numbered("Mute", n), 0, 0, 1, 0, 0x0});
    for (int n = 1; n <= 4; ++n)
        rows.push_back({numbered("PB", n), numbered("Panning", n), 0, 0, 1, 0, 0x0});
    for (int n = 1; n <= 4; ++n)
        rows.push_back({numbered("Bus", n), numbered("Bus", n), 0, 0, 2, 0, 0x0});
    rows.push_back({"Send1", "Send1", 1, 0, 100, 0, 0xb});
    rows.push_back({"SnSrc1", "SendMod1", 0, 0, 0, 0, 0x10});
    rows.push_back({"SnDpt1", "SendDepth1", 1, -100, 100, 0, 0xb});
    rows.push_back({"Send2", "Send2", 1, 0, 100, 0, 0xb});
    rows.push_back({"SnSrc2", "SendMod2", 0, 0, 0, 0, 0x10});
    rows.push_back({"SnDpt2", "SendDepth2", 1, -100, 100, 0, 0xb});
    rows.push_back({"AttS", "AttackSmooth", 0, 0, 1, 1, 0x0});
    voicetest::expectTable(mixer, rows);
    EXPECT_EQ(voicetest::valueNames(mixer, 33), "Pan|Bal");
    EXPECT_EQ(voicetest::valueNames(mixer, 36), "Pan|Bal");
    EXPECT_EQ(voicetest::valueNames(mixer, 37), "main|bus1|bus2");
    EXPECT_EQ(voicetest::valueNames(mixer, 40), "main|bus1|bus2");
    EXPECT_EQ(voicetest::valueNames(mixer, 41), "");
    EXPECT_EQ(mixer.getTypeFlags() & 0x40010, 0x40010);
}

TEST(VoiceMixer, AmplifierSelectorsDefaultToTheFirstAmplifierSource) {
    MixerRig m;
    const ParamInfo *vca = m.rig.getParameterInfo(m.rig.paramIndex(m.mixer, "VCA3"));
    ASSERT_NE(vca, nullptr);
    EXPECT_EQ(vca->maxValue, 1); // two restricted sources
    EXPECT_EQ(vca->defaultValue, 0);
    EXPECT_EQ(m.rig.getParameter(m.rig.paramIndex(m.mixer, "VCA3")), 0.0f);
    EXPECT_EQ(restrictedSourceRow(m.rig.context(), 1), m.amp2);
}

// At the centre: "Pan" gives 0.5 x Vol/100 on each side, "Bal" 0.707 x Vol/100; across the range
// "Bal" keeps L^2 + R^2 and "Pan" keeps each input side's power.
TEST(VoiceMixer, PanAndBalanceLaws) {
    for (float volume : {100.0f, 50.0f}) {
        for (float pan : {-100.0f, -60.0f, -20.0f, 0.0f, 30.0f, 100.0f}) {
            for (int balance : {0, 1}) {
                MixerRig m;
                m.soloFirstPair();
                m.set("AttS", 0);
                m.set("Vol1", volume);
                m.set("Pan1", pan);
                m.set("PB1", float(balance));
                m.fillPairs(1.0f, 1.0f);
                m.rig.runBlock();
                const float l = m.rig.channel(0)[63], r = m.rig.channel(1)[63];
                const float g = volume / 100.0f;
                if (balance) {
                    EXPECT_NEAR(l * l + r * r, g * g, 1e-5) << pan;
                    if (pan == 0.0f) {
                        EXPECT_NEAR(l, 0.70710678f * g, 1e-5);
                        EXPECT_NEAR(r, 0.70710678f * g, 1e-5);
                    }
                } else {
                    // Each input side alone: left input to (LL, LR), right input to (RL, RR).
                    MixerRig left;
                    left.soloFirstPair();
                    left.set("AttS", 0);
                    left.set("Vol1", volume);
                    left.set("Pan1", pan);
                    left.fillPairs(1.0f, 0.0f);
                    left.rig.runBlock();
                    const float ll = left.rig.channel(0)[63], lr = left.rig.channel(1)[63];
                    const float half = 0.5f * g;
                    if (pan >= 0.0f)
                        EXPECT_NEAR(ll * ll + lr * lr, half * half, 1e-5) << pan;
                    else
                        EXPECT_NEAR(ll, half, 1e-6) << pan;
                    if (pan == 0.0f) {
                        EXPECT_NEAR(l, half, 1e-6);
                        EXPECT_NEAR(r, half, 1e-6);
                    }
                }
            }
        }
    }
}

TEST(VoiceMixer, AttackSmoothRampsTheFirstSpan) {
    for (int smooth : {1, 0}) {
        MixerRig m;
        m.soloFirstPair();
        m.set("AttS", float(smooth));
        m.set("Vol1", 100);
        m.fillPairs(1.0f, 0.0f);
        m.rig.runBlock();
        const float *out = m.rig.channel(0);
        EXPECT_NEAR(out[63], 0.5f, 1e-6);
        if (smooth) {
            // Gain and amplifier both rise: the gain by 1/64 per sample, the amplifier in four steps.
            EXPECT_NEAR(out[0], 0.5f / 64.0f * 0.25f, 1e-6);
            for (int s = 1; s < 64; ++s)
                EXPECT_GT(out[s], out[s - 1]) << s;
        } else {
            EXPECT_NEAR(out[0], 0.5f * 0.25f, 1e-6); // only the amplifier's first step
            EXPECT_NEAR(out[3], 0.5f, 1e-6);
        }
    }
}

TEST(VoiceMixer, AmplifierFollowsItsRowWithModulation) {
    MixerRig m;
    m.soloFirstPair();
    m.set("AttS", 0);
    m.set("Vol1", 100);
    m.set("ModSrc1", float(m.plain));
    m.set("ModDpt1", 50);
    for (int j = 0; j < 16; ++j) {
        m.rig.controlRow(m.amp1)[j] = float(j) / 16.0f;
        m.rig.controlRow(m.plain)[j] = j % 2 ? 1.0f : -1.0f;
    }
    m.fillPairs(2.0f, 0.0f);
    m.rig.runBlock();
    float vca = 0.0f;
    for (int j = 0; j < 16; ++j) {
        const float target = (1.0f + 0.5f * (j % 2 ? 1.0f : -1.0f)) * float(j) / 16.0f;
        for (int k = 0; k < 4; ++k) {
            const float amp = k == 3 ? target : vca + float(k + 1) * (target - vca) * 0.25f;
            EXPECT_NEAR(m.rig.channel(0)[4 * j + k], amp * 2.0f * 0.5f, 1e-6) << j << " " << k;
        }
        vca = target;
    }
}

TEST(VoiceMixer, MuteAndLiveRows) {
    const struct {
        int mute, mark;
        float value;
        bool plays;
    } cases[] = {
        {0, 1, 1.0f, true},  {1, 1, 1.0f, false}, // a muted pair with a live row is cleared
        {1, 0, 0.5f, true},  {0, 0, 0.5f, true},  // a row nobody writes but holding a value still plays
        {0, 0, 0.0f, false}, {0, 1, 0.0f, true},  // a live row at 0 renders (silently)
    };
    for (const auto &c : cases) {
        MixerRig m;
        m.soloFirstPair();
        m.set("AttS", 0);
        m.set("MT1", float(c.mute));
        m.rig.fillRow(m.amp1, c.value, c.mark);
        m.fillPairs(1.0f, 1.0f);
        m.entry().flags &= ~ModuleEntryFlag::kVoiceSilent;
        m.rig.runBlock();
        const float expected = c.plays ? 0.25f * c.value : 0.0f; // Vol 50 at the centre
        EXPECT_NEAR(m.rig.channel(0)[63], expected, 1e-6) << c.mute << c.mark << c.value;
        EXPECT_EQ(m.rig.channel(2)[10], 0.0f); // the other pairs have no row
        EXPECT_EQ(m.finished(), !c.plays) << c.mute << c.mark << c.value;
    }
}

// A pair that carries silence (+0) is not scaled, but its state moves as a rendered pair's would:
// once a signal arrives it sounds as a pair that rendered all along, to the bit. Where scaling would
// turn the silence into -0 (an amplifier of negative values) the pair is rendered.
TEST(VoiceMixer, SilentPairKeepsStepWithARenderedOne) {
    for (float level : {0.3f, -0.5f}) {
        MixerRig m;
        for (const char *key : {"VCA3", "VCA4"})
            m.set(key, 2);
        for (int pair = 1; pair <= 2; ++pair) {
            const std::string n = std::to_string(pair);
            m.set(("Pan" + n).c_str(), -35.0f);
            m.set(("Vol" + n).c_str(), 80.0f);
            m.set(("ModSrc" + n).c_str(), float(m.plain));
            m.set(("ModDpt" + n).c_str(), 40.0f);
        }
        auto fillRows = [&](float inOffset) {
            for (int j = 0; j < 16; ++j) {
                m.rig.controlRow(m.amp1)[j] = (level + inOffset) * (1.0f + 0.05f * float(j));
                m.rig.controlRow(m.plain)[j] = j % 3 ? 0.5f : -0.25f;
            }
        };
        fillRows(0.0f);
        std::fill_n(m.rig.channel(0), kBlockSamples, 0.75f);
        std::fill_n(m.rig.channel(1), kBlockSamples, -0.5f);
        std::fill_n(m.rig.channel(2), kBlockSamples, 0.0f);
        std::fill_n(m.rig.channel(3), kBlockSamples, 0.0f);
        for (int chunk = 0; chunk < 4; ++chunk)
            m.rig.runBlock(chunk, 1);
        const float *silent = m.rig.channel(2);
        for (int s = 0; s < kBlockSamples; ++s)
            ASSERT_EQ(std::signbit(silent[s]), level < 0.0f) << level << " " << s; // -0 under a negative amplifier
        const VoiceMixerVoice &v = m.voice();
        EXPECT_EQ(v.gainLL[1], v.gainLL[0]);
        EXPECT_EQ(v.gainRR[1], v.gainRR[0]);
        EXPECT_EQ(v.gainLR[1], v.gainLR[0]);
        EXPECT_EQ(v.gainRL[1], v.gainRL[0]);
        EXPECT_EQ(v.vca[1], v.vca[0]);

        m.set("Pan1", 20.0f); // both glide to a new place
        m.set("Pan2", 20.0f);
        fillRows(0.1f);
        for (int pair = 0; pair < 2; ++pair) {
            for (int s = 0; s < kBlockSamples; ++s) {
                m.rig.channel(2 * pair)[s] = 0.01f * float(s % 13) - 0.06f;
                m.rig.channel(2 * pair + 1)[s] = 0.02f * float(s % 5) - 0.04f;
            }
        }
        m.rig.runBlock(1, 3);
        for (int c = 0; c < 2; ++c)
            for (int s = kChunkSamples; s < kBlockSamples; ++s)
                ASSERT_EQ(m.rig.channel(2 + c)[s], m.rig.channel(c)[s]) << level << " " << c << " " << s;
    }
}

// Three silent pairs on one amplifier (the unused columns of a patch) beside a pair with a signal,
// all four with the same settings: each silent pair ends every span in the state of the rendered
// one and, where the amplifier goes negative in a span, renders its -0 as the rendered pair would.
struct SharedAmplifierCase {
    float level;
    int negativeChunk; // the chunk whose amplifier values turn negative, -1 none
};
class SilentPairsOnOneAmplifier : public ::testing::TestWithParam<SharedAmplifierCase> {};

TEST_P(SilentPairsOnOneAmplifier, KeepStepWithTheRenderedPair) {
    const SharedAmplifierCase c = GetParam();
    MixerRig m;
    for (int pair = 1; pair <= 4; ++pair) {
        const std::string n = std::to_string(pair);
        m.set(("Pan" + n).c_str(), 25.0f);
        m.set(("Vol" + n).c_str(), 70.0f);
        m.set(("ModSrc" + n).c_str(), float(m.plain));
        m.set(("ModDpt" + n).c_str(), -30.0f);
    }
    for (int j = 0; j < kControlValuesPerBlock; ++j) {
        const bool negative = j / 4 == c.negativeChunk;
        m.rig.controlRow(m.amp1)[j] = (negative ? -c.level : c.level) * (1.0f + 0.03f * float(j));
        m.rig.controlRow(m.plain)[j] = j % 2 ? 0.4f : -0.2f;
    }
    std::fill_n(m.rig.channel(0), kBlockSamples, 0.5f);
    std::fill_n(m.rig.channel(1), kBlockSamples, -0.25f);
    for (int ch = 2; ch < 8; ++ch)
        std::fill_n(m.rig.channel(ch), kBlockSamples, 0.0f);
    for (int chunk = 0; chunk < kChunksPerBlock; ++chunk) {
        m.rig.runBlock(chunk, 1);
        const VoiceMixerVoice &v = m.voice();
        for (int pair = 1; pair < 4; ++pair) {
            EXPECT_EQ(v.gainLL[pair], v.gainLL[0]) << pair << " " << chunk;
            EXPECT_EQ(v.gainRR[pair], v.gainRR[0]) << pair << " " << chunk;
            EXPECT_EQ(v.vca[pair], v.vca[0]) << pair << " " << chunk;
            for (int s = chunk * kChunkSamples; s < (chunk + 1) * kChunkSamples; ++s) {
                // Rendered, +0 takes the amplifier's sign, which the signal pair's (positive) left side
                // shows.
                const bool minusZero = std::signbit(m.rig.channel(0)[s]);
                ASSERT_EQ(std::signbit(m.rig.channel(2 * pair)[s]), minusZero) << pair << " " << s;
                ASSERT_EQ(m.rig.channel(2 * pair)[s], 0.0f);
            }
        }
    }
    // A signal in every pair now sounds alike in all four, as pairs that rendered all along.
    for (int ch = 0; ch < 8; ++ch)
        for (int s = 0; s < kBlockSamples; ++s)
            m.rig.channel(ch)[s] = ch % 2 ? 0.02f * float(s % 5) - 0.04f : 0.01f * float(s % 13) - 0.06f;
    m.rig.runBlock(0, kChunksPerBlock);
    for (int pair = 1; pair < 4; ++pair)
        for (int s = 0; s < kBlockSamples; ++s) {
            ASSERT_EQ(m.rig.channel(2 * pair)[s], m.rig.channel(0)[s]) << pair << " " << s;
            ASSERT_EQ(m.rig.channel(2 * pair + 1)[s], m.rig.channel(1)[s]) << pair << " " << s;
        }
}

INSTANTIATE_TEST_SUITE_P(Table, SilentPairsOnOneAmplifier,
                         ::testing::Values(SharedAmplifierCase{0.6f, -1}, SharedAmplifierCase{0.6f, 2},
                                           SharedAmplifierCase{-0.4f, -1}, SharedAmplifierCase{0.6f, 0}));

TEST(VoiceMixer, PositionOutsideTheRestrictedListIsSilent) {
    MixerRig m;
    m.soloFirstPair();
    m.set("VCA1", 1);
    m.rig.context().restrictedSourceCount = 1; // the second amplifier source is gone
    m.rig.fillRow(m.amp2, 1.0f);
    m.fillPairs(1.0f, 1.0f);
    m.rig.runBlock();
    EXPECT_EQ(m.rig.channel(0)[63], 0.0f);
    EXPECT_TRUE(m.finished());
}

// A steal fades over 31 units of 16 samples and ends the voice after 32.
TEST(VoiceMixer, StealFadesOutAndFinishes) {
    MixerRig m;
    m.soloFirstPair();
    m.set("AttS", 0);
    m.fillPairs(1.0f, 1.0f);
    m.rig.runBlock();
    m.voice().started = 0; // the copy's first span would clear it
    m.rig.voiceEvent(0, VoiceEvent::kSteal);
    std::vector<float> out;
    int finishedAt = -1;
    for (int chunk = 0; chunk < 40; ++chunk) {
        m.fillPairs(1.0f, 1.0f);
        m.entry().flags &= ~ModuleEntryFlag::kVoiceSilent;
        m.rig.runBlock(chunk % 4, 1);
        const float *left = m.rig.channel(0) + 16 * (chunk % 4);
        out.insert(out.end(), left, left + 16);
        if (m.finished() && finishedAt < 0)
            finishedAt = (chunk + 1) * 16;
    }
    EXPECT_EQ(finishedAt, 512);
    EXPECT_GT(out[479], 0.0f);
    // 31 steps of 1/31 in single precision leave the fade gain a rounding above 0 (below -120 dB);
    // it is 0 from the next unit on.
    for (size_t s = 495; s < out.size(); ++s)
        ASSERT_LE(std::fabs(out[s]), 1e-6f) << s;
    for (size_t s = 511; s < out.size(); ++s)
        ASSERT_EQ(out[s], 0.0f) << s;
    // Linear: after k units the gain is 1 - k/31.
    EXPECT_NEAR(out[16 * 10 - 1], 0.25f * (1.0f - 10.0f / 31.0f), 1e-6);
    EXPECT_EQ(m.voice().alive, 0);

    m.rig.voiceEvent(0, VoiceEvent::kStart); // a new note takes the voice
    EXPECT_EQ(m.voice().fadeGain, 1.0f);
    EXPECT_EQ(m.voice().fadeCount, 0);
    EXPECT_EQ(m.voice().started, 1);
}

// The per-sample formula the mixer's span follows, one sample at a time: sample i of an n-sample
// span takes gain from + (i + 1) x ((target - from) x (1 / n)) (the last one the target itself), and
// the amplifier moves from its last value to each control value t = (1 + depth x mod) x vca in
// four steps v + k x (t - v) / 4, the fourth t itself. Every copy of the mixer must give these bits.
struct FormulaCase {
    int start, count;
    bool wide;
};
class VoiceMixerFormula : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(VoiceMixerFormula, EverySampleIsTheFormulasToTheBit) {
    const FormulaCase c = GetParam();
    AM_KestrelVoiceMixer::theWidths.use(c.wide ? SimdWidth::kAvx2 : SimdWidth::kSse2);
    MixerRig m;
    for (int pair = 1; pair <= 4; ++pair) {
        const std::string n = std::to_string(pair);
        m.set(("Pan" + n).c_str(), -70.0f + 45.0f * float(pair));
        m.set(("PB" + n).c_str(), float(pair % 2));
        m.set(("ModSrc" + n).c_str(), float(m.plain));
        m.set(("ModDpt" + n).c_str(), 35.0f - 20.0f * float(pair));
    }
    for (int j = 0; j < kControlValuesPerBlock; ++j) {
        m.rig.controlRow(m.amp1)[j] = 0.2f + 0.05f * float(j);
        m.rig.controlRow(m.plain)[j] = j % 3 ? 0.6f : -0.45f;
    }
    m.fillPairs(0.5f, -0.25f);
    m.rig.runBlock();                     // the voice's first span: the gains rise from 0
    m.voice().started = 0;                // the copy's first span would clear it
    for (int pair = 1; pair <= 4; ++pair) // new places and volumes to glide to
        m.set(("Vol" + std::to_string(pair)).c_str(), 20.0f * float(pair));
    for (int ch = 0; ch < 8; ++ch)
        for (int s = 0; s < kBlockSamples; ++s)
            m.rig.channel(ch)[s] = 0.013f * float((s * (ch + 2)) % 17) - 0.1f;
    std::vector<float> in(m.rig.channel(0), m.rig.channel(0) + 8 * kBlockSamples);
    const VoiceMixerVoice before = m.voice();
    m.rig.runBlock(c.start, c.count);
    const VoiceMixerVoice &after = m.voice();
    AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kAvx2);

    const int n = c.count * kChunkSamples, first = c.start * kChunkSamples;
    const float inverse = 1.0f / float(n);
    const VoiceMixerData &data = *static_cast<const VoiceMixerData *>(m.mixer->getData());
    for (int p = 0; p < 4; ++p) {
        const float from[4] = {before.gainLL[p], before.gainRR[p], before.gainLR[p], before.gainRL[p]};
        const float to[4] = {after.gainLL[p], after.gainRR[p], after.gainLR[p], after.gainRL[p]};
        const float depth = data.modDepth[p] * 0.01f;
        float vca = before.vca[p];
        for (int i = 0; i < n; ++i) {
            const int j = c.start * 4 + i / 4;
            const float t = (1.0f + depth * m.rig.controlRow(m.plain)[j]) * m.rig.controlRow(m.amp1)[j];
            const int k = i % 4;
            const float amp = k == 3 ? t : vca + float(k + 1) * ((t - vca) * 0.25f);
            if (k == 3)
                vca = t;
            float g[4];
            for (int q = 0; q < 4; ++q)
                g[q] = i == n - 1 ? to[q] : from[q] + float(i + 1) * ((to[q] - from[q]) * inverse);
            const float l = in[size_t((2 * p) * kBlockSamples + first + i)];
            const float r = in[size_t((2 * p + 1) * kBlockSamples + first + i)];
            const float wantL = amp * (l * g[0] + r * g[3]), wantR = amp * (l * g[2] + r * g[1]);
            ASSERT_EQ(std::bit_cast<uint32_t>(m.rig.channel(2 * p)[first + i]),
                      std::bit_cast<uint32_t>(wantL))
                << "pair " << p << " sample " << i;
            ASSERT_EQ(std::bit_cast<uint32_t>(m.rig.channel(2 * p + 1)[first + i]),
                      std::bit_cast<uint32_t>(wantR))
                << "pair " << p << " sample " << i;
        }
        EXPECT_EQ(after.vca[p], vca) << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Spans, VoiceMixerFormula,
                         ::testing::Values(FormulaCase{0, 1, false}, FormulaCase{0, 1, true},
                                           FormulaCase{1, 2, false}, FormulaCase{1, 2, true},
                                           FormulaCase{1, 3, false}, FormulaCase{1, 3, true},
                                           FormulaCase{0, 4, false}, FormulaCase{0, 4, true}));

// A voice's targets follow from its volumes, pan laws, pan positions and fade alone: a voice whose
// gains have settled and then sees one of them change ends its next span on the gains (and last
// samples) of a voice that had the new value from its start and settled on it.
struct SettledCase {
    const char *key;
    float from, to;
    int count;
    bool wide;
};
class SettledVoice : public ::testing::TestWithParam<SettledCase> {};

TEST_P(SettledVoice, TakesAChangeAtItsNextSpan) {
    const SettledCase c = GetParam();
    AM_KestrelVoiceMixer::theWidths.use(c.wide ? SimdWidth::kAvx2 : SimdWidth::kSse2);
    const auto run = [&](MixerRig &ioRig, float inValue, int inSpans) {
        ioRig.set(c.key, inValue);
        for (int i = 0; i < inSpans; ++i) {
            ioRig.fillPairs(0.5f, -0.25f);
            ioRig.rig.runBlock(0, c.count);
            ioRig.voice().started = 0; // the copy's first span would clear it
        }
    };
    MixerRig changed, fresh;
    for (MixerRig *m : {&changed, &fresh})
        for (int pair = 1; pair <= 4; ++pair) {
            const std::string n = std::to_string(pair);
            m->set(("Vol" + n).c_str(), 15.0f * float(pair));
            m->set(("Pan" + n).c_str(), -50.0f + 30.0f * float(pair));
            m->set(("PB" + n).c_str(), float(pair % 2));
        }
    run(changed, c.from, 3);
    run(changed, c.to, 1);
    run(fresh, c.to, 3);
    AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kAvx2);

    const VoiceMixerVoice &a = changed.voice(), &b = fresh.voice();
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(std::bit_cast<uint32_t>(a.gainLL[p]), std::bit_cast<uint32_t>(b.gainLL[p])) << p;
        EXPECT_EQ(std::bit_cast<uint32_t>(a.gainRR[p]), std::bit_cast<uint32_t>(b.gainRR[p])) << p;
        EXPECT_EQ(std::bit_cast<uint32_t>(a.gainLR[p]), std::bit_cast<uint32_t>(b.gainLR[p])) << p;
        EXPECT_EQ(std::bit_cast<uint32_t>(a.gainRL[p]), std::bit_cast<uint32_t>(b.gainRL[p])) << p;
    }
    const int last = c.count * kChunkSamples - 1;
    for (int ch = 0; ch < 8; ++ch)
        EXPECT_EQ(std::bit_cast<uint32_t>(changed.rig.channel(ch)[last]),
                  std::bit_cast<uint32_t>(fresh.rig.channel(ch)[last]))
            << "channel " << ch;
    // Settled again, both hold: every sample of their held spans alike.
    AM_KestrelVoiceMixer::theWidths.use(c.wide ? SimdWidth::kAvx2 : SimdWidth::kSse2);
    run(changed, c.to, 2);
    run(fresh, c.to, 2);
    AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kAvx2);
    EXPECT_EQ(0, std::memcmp(changed.rig.channel(0), fresh.rig.channel(0), sizeof(float) * 8 * kBlockSamples))
        << "held spans differ";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SettledVoice,
    ::testing::Values(SettledCase{"Vol1", 30.0f, 80.0f, 1, false}, SettledCase{"Vol1", 30.0f, 80.0f, 1, true},
                      SettledCase{"Vol3", 90.0f, 10.0f, 4, true}, SettledCase{"PB2", 0.0f, 1.0f, 1, true},
                      SettledCase{"PB2", 0.0f, 1.0f, 4, false}, SettledCase{"Pan4", 20.0f, -65.0f, 1, true},
                      SettledCase{"Pan4", 20.0f, -65.0f, 2, false},
                      SettledCase{"Vol1", 30.0f, -0.0f, 1, true},
                      SettledCase{"Vol2", 40.0f, -0.0f, 4, true}));

// A voice whose gains have settled holds them while nothing they follow from moves: each later span
// scales every pair by the formula with its gains' start and end alike (from + (i + 1) x ((to - from)
// x (1 / n)), the last sample the gains themselves) and the amplifier's four steps, and says which
// pairs it passed as +0: those carrying +0 with gains and amplifier values free of sign bits.
struct HeldCase {
    const char *name;
    int count;
    bool wide;
    int silentPairs;      // bit p: pair p carries +0
    int negativeSpan;     // the held span whose amplifier values turn negative, -1 none
    bool minusZeroVolume; // pair 1's volume -0 (its gains -0: every sample but the last takes +0)
    // Pair 1's gains settle as denormals (no flushing), then the held spans run flushing results
    // alone: every sample but the last takes gain + 0, flushed to +0, and pair 1 carries samples large
    // enough that a denormal gain would show.
    bool denormalGains = false;
};
class HeldVoice : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldVoice, EverySpanIsTheFormulasToTheBit) {
    const HeldCase c = GetParam();
    AM_KestrelVoiceMixer::theWidths.use(c.wide ? SimdWidth::kAvx2 : SimdWidth::kSse2);
    MixerRig m;
    for (int pair = 1; pair <= 4; ++pair) { // one amplifier for all four, as in most patches
        const std::string n = std::to_string(pair);
        m.set(("Pan" + n).c_str(), -65.0f + 40.0f * float(pair));
        m.set(("PB" + n).c_str(), float(pair % 2));
        m.set(("Vol" + n).c_str(), 25.0f * float(pair));
        m.set(("ModSrc" + n).c_str(), float(m.plain));
        m.set(("ModDpt" + n).c_str(), -40.0f);
    }
    auto &data = *static_cast<VoiceMixerData *>(m.mixer->getData());
    if (c.minusZeroVolume)
        data.volume[0] = -0.0f;
    if (c.denormalGains)
        data.volume[0] = 1e-36f;
    const unsigned int csr = _mm_getcsr(), kFlushResults = 0x8000, kDenormalsAsZero = 0x40;
    const auto fill = [&](int inSpan) {
        for (int j = 0; j < kControlValuesPerBlock; ++j) {
            const float level = 0.3f + 0.04f * float(j + 3 * inSpan);
            m.rig.controlRow(m.amp1)[j] = inSpan == c.negativeSpan ? -level : level;
            m.rig.controlRow(m.plain)[j] = (j + inSpan) % 3 ? 0.55f : -0.35f;
        }
        for (int ch = 0; ch < 8; ch++)
            for (int s = 0; s < kBlockSamples; ++s)
                m.rig.channel(ch)[s] = c.silentPairs & (1 << (ch / 2))
                                           ? 0.0f
                                           : (c.denormalGains && ch < 2 ? 1000.0f : 1.0f) *
                                                 (0.011f * float((s * (ch + 3) + inSpan) % 23) - 0.12f);
    };
    const int n = c.count * kChunkSamples;
    const int kSettling = 2; // the voice's first span, then one that settles on the targets
    for (int span = 0; span < kSettling + 6; ++span) {
        const int start = c.count == 3 ? span % 2 : (span * c.count) % kChunksPerBlock;
        if (c.denormalGains)
            _mm_setcsr(span < kSettling ? csr & ~(kFlushResults | kDenormalsAsZero)
                                        : (csr | kFlushResults) & ~kDenormalsAsZero);
        fill(span);
        std::vector<float> in(m.rig.channel(0), m.rig.channel(0) + 8 * kBlockSamples);
        const VoiceMixerVoice before = m.voice();
        m.rig.runBlock(start, c.count);
        m.voice().started = 0; // the copy's first span would clear it
        if (span < kSettling)
            continue;
        const VoiceMixerVoice &after = m.voice();
        const std::string where = std::string(c.name) + ", span " + std::to_string(span);
        ASSERT_TRUE(before.settled) << where;
        if (c.denormalGains) {
            ASSERT_EQ(FP_SUBNORMAL, std::fpclassify(before.gainLL[0])) << where;
        }
        const float inverse = 1.0f / float(n);
        int silent = 0;
        for (int p = 0; p < 4; ++p) {
            const float held[4] = {before.gainLL[p], before.gainRR[p], before.gainLR[p], before.gainRL[p]};
            const float kept[4] = {after.gainLL[p], after.gainRR[p], after.gainLR[p], after.gainRL[p]};
            ASSERT_EQ(0, std::memcmp(held, kept, sizeof held)) << where << ": the gains moved";
            float vca = before.vca[p];
            bool plain = !std::signbit(vca);
            for (float g : held)
                plain = plain && !std::signbit(g);
            bool plusZero = true;
            for (int i = 0; i < n; ++i) {
                const int j = start * 4 + i / 4;
                const float t = (1.0f + data.modDepth[p] * 0.01f * m.rig.controlRow(m.plain)[j]) *
                                m.rig.controlRow(m.amp1)[j];
                plain = plain && !std::signbit(t);
                const int k = i % 4;
                const float amp = k == 3 ? t : vca + float(k + 1) * ((t - vca) * 0.25f);
                if (k == 3)
                    vca = t;
                float g[4];
                for (int q = 0; q < 4; ++q)
                    g[q] = i == n - 1 ? held[q] : held[q] + float(i + 1) * ((held[q] - held[q]) * inverse);
                const size_t at = size_t(start * kChunkSamples + i);
                const float l = in[size_t(2 * p * kBlockSamples) + at];
                const float r = in[size_t((2 * p + 1) * kBlockSamples) + at];
                plusZero = plusZero && std::bit_cast<uint32_t>(l) == 0 && std::bit_cast<uint32_t>(r) == 0;
                const float wantL = amp * (l * g[0] + r * g[3]), wantR = amp * (l * g[2] + r * g[1]);
                ASSERT_EQ(std::bit_cast<uint32_t>(m.rig.channel(2 * p)[at]), std::bit_cast<uint32_t>(wantL))
                    << where << ", pair " << p << ", sample " << i;
                ASSERT_EQ(std::bit_cast<uint32_t>(m.rig.channel(2 * p + 1)[at]),
                          std::bit_cast<uint32_t>(wantR))
                    << where << ", pair " << p << ", sample " << i;
            }
            EXPECT_EQ(std::bit_cast<uint32_t>(after.vca[p]), std::bit_cast<uint32_t>(vca))
                << where << ", pair " << p;
            silent |= (plusZero && plain) << p;
        }
        EXPECT_EQ(after.silentPairs, silent) << where;
        EXPECT_FALSE(m.finished()) << where;
    }
    _mm_setcsr(csr);
    AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kAvx2);
}

INSTANTIATE_TEST_SUITE_P(Spans, HeldVoice,
                         ::testing::Values(HeldCase{"OneChunkBaseline", 1, false, 0xe, -1, false},
                                           HeldCase{"OneChunkWide", 1, true, 0xe, -1, false},
                                           HeldCase{"NegativeAmplifierWide", 1, true, 0x6, 4, false},
                                           HeldCase{"NegativeAmplifierBaseline", 2, false, 0x6, 4, false},
                                           HeldCase{"MinusZeroGainsWide", 1, true, 0x1, -1, true},
                                           HeldCase{"MinusZeroGainsBaseline", 4, false, 0x8, -1, true},
                                           HeldCase{"MinusZeroGainsSoundingWide", 1, true, 0x8, -1, true},
                                           HeldCase{"EveryPairSoundsWide", 4, true, 0, 3, false},
                                           HeldCase{"ThreeChunksWide", 3, true, 0xa, -1, false},
                                           HeldCase{"DenormalGainsWide", 1, true, 0xc, -1, false, true},
                                           HeldCase{"DenormalGainsBaseline", 2, false, 0xc, -1, false, true}),
                         [](const ::testing::TestParamInfo<HeldCase> &inInfo) {
                             return std::string(inInfo.param.name);
                         });

// A held voice's +0 scan looks at every bit of every sample of its span: a pair whose one sample
// is not +0 (a small value, -0 or a denormal, in either channel, anywhere in the span) sounds while
// the others pass as +0, and every channel and the voice's state come out as the baseline copy
// (its scan four samples a load) gives them.
TEST(HeldVoiceScan, ALoneSampleAnywhereKeepsItsPairSounding) {
    const float kLoneValues[] = {1e-3f, -0.0f, std::bit_cast<float>(1u)};
    for (int count : {1, 4}) {
        MixerRig wide, narrow;
        const auto span = [&](int inStart) {
            for (MixerRig *m : {&wide, &narrow}) {
                AM_KestrelVoiceMixer::theWidths.use(m == &wide ? SimdWidth::kAvx2 : SimdWidth::kSse2);
                m->rig.runBlock(inStart, count);
                m->voice().started = 0; // the copy's first span would clear it
            }
        };
        for (int i = 0; i < 3; ++i) { // settled and held
            wide.fillPairs(0.0f, 0.0f);
            narrow.fillPairs(0.0f, 0.0f);
            span(0);
        }
        int call = 0;
        for (int ch = 0; ch < 2 * kVoiceMixerPairs; ++ch) {
            for (int s = 0; s < count * kChunkSamples; ++s) {
                for (float value : kLoneValues) {
                    const int start = count == 1 ? call % kChunksPerBlock : 0;
                    for (MixerRig *m : {&wide, &narrow}) {
                        m->fillPairs(0.0f, 0.0f);
                        m->rig.channel(ch)[start * kChunkSamples + s] = value;
                    }
                    span(start);
                    const std::string where = std::to_string(count) + " chunks, channel " +
                                              std::to_string(ch) + ", sample " + std::to_string(s) +
                                              ", bits " + std::to_string(std::bit_cast<uint32_t>(value));
                    ASSERT_EQ(wide.voice().silentPairs, 0xf & ~(1 << (ch / 2))) << where;
                    ASSERT_EQ(0, std::memcmp(wide.rig.channel(0), narrow.rig.channel(0),
                                             sizeof(float) * 8 * kBlockSamples))
                        << where << ": channels differ";
                    ASSERT_EQ(0, std::memcmp(&wide.voice(), &narrow.voice(), sizeof(VoiceMixerVoice)))
                        << where << ": state differs";
                    ++call;
                }
            }
        }
    }
    AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kAvx2);
}

// A voice keeps its call's set-up with the inputs it came from: a call after any of those inputs
// moved renders, to the bit, as the same voice with its kept set-up cleared (worked out afresh).
struct KeptSetUpCase {
    const char *name;
    const char *key; // a setting to change, or nullptr
    float value;     // below 0: the plain source's row
    int change;      // kNone, or a change to the context or span
    bool wide;
};
constexpr int kNone = 0, kListInPlace = 1, kShorterList = 2, kFewerRows = 3, kLongerSpan = 4;
class KeptSetUp : public ::testing::TestWithParam<KeptSetUpCase> {};

TEST_P(KeptSetUp, ACallAfterAnInputMovedIsAFreshOne) {
    const KeptSetUpCase c = GetParam();
    AM_KestrelVoiceMixer::theWidths.use(c.wide ? SimdWidth::kAvx2 : SimdWidth::kSse2);
    MixerRig kept, fresh;
    for (MixerRig *m : {&kept, &fresh}) {
        for (int pair = 1; pair <= 4; ++pair) {
            const std::string n = std::to_string(pair);
            m->set(("Pan" + n).c_str(), 20.0f);
            m->set(("Vol" + n).c_str(), 60.0f);
            m->set(("ModSrc" + n).c_str(), float(m->plain));
            m->set(("ModDpt" + n).c_str(), 30.0f);
            m->set(("PanMD" + n).c_str(), 10.0f);
            if (pair > 1) // the first pair's pan source is the one to change
                m->set(("PanMS" + n).c_str(), float(m->plain));
        }
        for (int j = 0; j < kControlValuesPerBlock; ++j) {
            m->rig.controlRow(m->amp1)[j] = 0.4f + 0.02f * float(j);
            m->rig.controlRow(m->amp2)[j] = 0.9f - 0.03f * float(j);
            m->rig.controlRow(m->plain)[j] = j % 2 ? 0.25f : -0.5f;
        }
        m->rig.setRowMark(m->amp2, 1);
    }
    const auto span = [](MixerRig &ioRig, int inStart, int inCount) {
        ioRig.fillPairs(0.5f, -0.25f);
        ioRig.rig.runBlock(inStart, inCount);
        ioRig.voice().started = 0; // the copy's first span would clear it
    };
    for (int i = 0; i < 5; ++i) { // settled, their set-up kept
        span(kept, i % 4, 1);
        span(fresh, i % 4, 1);
    }
    int count = 1;
    for (MixerRig *m : {&kept, &fresh}) {
        if (c.key)
            m->set(c.key, c.value < 0.0f ? float(m->plain) : c.value);
        if (c.change == kListInPlace)
            m->rig.context().restrictedSources[0] = m->amp2; // the first position now names the second source
        else if (c.change == kShorterList)
            m->rig.context().restrictedSourceCount = 0;
        else if (c.change == kFewerRows)
            m->rig.context().controlRowCount = m->plain; // the modulation row is gone
        else if (c.change == kLongerSpan)
            count = 2;
    }
    const int room = fresh.mixer->getVoiceStateSize() - int(sizeof(VoiceMixerVoice));
    std::memset(reinterpret_cast<char *>(&fresh.voice()) + sizeof(VoiceMixerVoice), 0, size_t(room));
    span(kept, 1, count);
    span(fresh, 1, count);
    AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kAvx2);
    EXPECT_EQ(0, std::memcmp(kept.rig.channel(0), fresh.rig.channel(0), sizeof(float) * 8 * kBlockSamples))
        << c.name << ": channels differ";
    EXPECT_EQ(0, std::memcmp(&kept.voice(), &fresh.voice(), sizeof(VoiceMixerVoice)))
        << c.name << ": state differs";
    EXPECT_EQ(kept.entry().flags, fresh.entry().flags) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, KeptSetUp,
    ::testing::Values(KeptSetUpCase{"Pan", "Pan2", 35.0f, kNone, true},
                      KeptSetUpCase{"PanSource", "PanMS1", -1.0f, kNone, false},
                      KeptSetUpCase{"PanDepth", "PanMD3", 40.0f, kNone, true},
                      KeptSetUpCase{"Volume", "Vol4", 15.0f, kNone, true},
                      KeptSetUpCase{"AmplifierPosition", "VCA3", 1.0f, kNone, false},
                      KeptSetUpCase{"ModulationSource", "ModSrc1", 0.0f, kNone, true},
                      KeptSetUpCase{"ModulationDepth", "ModDpt2", -20.0f, kNone, true},
                      KeptSetUpCase{"Mute", "MT2", 1.0f, kNone, false},
                      KeptSetUpCase{"PanLaw", "PB4", 1.0f, kNone, true},
                      KeptSetUpCase{"ListInPlace", nullptr, 0.0f, kListInPlace, true},
                      KeptSetUpCase{"ListInPlaceBaseline", nullptr, 0.0f, kListInPlace, false},
                      KeptSetUpCase{"ShorterList", nullptr, 0.0f, kShorterList, true},
                      KeptSetUpCase{"FewerRows", nullptr, 0.0f, kFewerRows, false},
                      KeptSetUpCase{"LongerSpan", nullptr, 0.0f, kLongerSpan, true},
                      KeptSetUpCase{"NothingMoved", nullptr, 0.0f, kNone, true}),
    [](const ::testing::TestParamInfo<KeptSetUpCase> &inInfo) { return std::string(inInfo.param.name); });

// A held voice passes the held voice's checks again without looking while its set-up stands: after
// a steal, a start, a reset, a pan law or volume moved, a pan row that moves between spans, or a span
// under another mixer's set-up, its spans render to the bit as the same voice's with nothing kept
// behind its state.
struct HeldKeyCase {
    const char *name;
    int event;       // kNone or a voice event or kResetEvent or kPanRowMoves
    const char *key; // a setting to change, or nullptr
    float value;
    bool wide;
};
constexpr int kResetEvent = -1;
constexpr int kPanRowMoves = -2; // every pan follows the plain row, which holds still, then moves
class HeldKey : public ::testing::TestWithParam<HeldKeyCase> {};

TEST_P(HeldKey, ASpanAfterAnEventIsAFreshOne) {
    const HeldKeyCase c = GetParam();
    AM_KestrelVoiceMixer::theWidths.use(c.wide ? SimdWidth::kAvx2 : SimdWidth::kSse2);
    MixerRig kept, fresh, other;
    for (MixerRig *m : {&kept, &fresh, &other}) {
        for (int pair = 1; pair <= 4; ++pair) {
            const std::string n = std::to_string(pair);
            m->set(("Pan" + n).c_str(), -50.0f + 30.0f * float(pair));
            m->set(("Vol" + n).c_str(), 20.0f * float(pair));
            m->set(("ModSrc" + n).c_str(), float(m->plain));
            m->set(("ModDpt" + n).c_str(), 30.0f);
        }
        for (int j = 0; j < kControlValuesPerBlock; ++j) {
            m->rig.controlRow(m->amp1)[j] = 0.4f + 0.02f * float(j);
            m->rig.controlRow(m->plain)[j] = j % 2 ? 0.25f : -0.5f;
        }
    }
    if (c.event == kPanRowMoves)
        for (MixerRig *m : {&kept, &fresh, &other}) {
            for (int pair = 1; pair <= 4; ++pair) {
                m->set(("PanMS" + std::to_string(pair)).c_str(), float(m->plain));
                m->set(("PanMD" + std::to_string(pair)).c_str(), 25.0f);
            }
            m->rig.fillRow(m->plain, 0.1f);
        }
    other.set("Vol2", 70.0f); // a set-up of its own
    const auto span = [](MixerRig &ioRig, int inStart) {
        ioRig.fillPairs(0.5f, -0.25f);
        ioRig.rig.runBlock(inStart, 1);
        ioRig.voice().started = 0; // the copy's first span would clear it
    };
    for (int i = 0; i < 6; ++i) { // settled and held
        span(kept, i % 4);
        span(fresh, i % 4);
        span(other, i % 4);
    }
    ASSERT_TRUE(kept.voice().settled);
    for (MixerRig *m : {&kept, &fresh}) {
        if (c.event == kResetEvent)
            m->mixer->reset(&m->rig.context());
        else if (c.event == kPanRowMoves)
            m->rig.fillRow(m->plain, 0.6f);
        else if (c.event != kNone)
            m->rig.voiceEvent(0, c.event);
        if (c.key)
            m->set(c.key, c.value);
    }
    // Without an event or setting the first span is one under another mixer's set-up.
    const bool another = c.event == kNone && !c.key;
    const auto anotherSpan = [&](MixerRig &ioRig) {
        ModuleProcessContext entry = ioRig.entry();
        entry.data = other.mixer->getData();
        int start = 1, count = 1;
        ioRig.fillPairs(0.5f, -0.25f);
        AM_KestrelVoiceMixer::process(&start, &count, &entry, &ioRig.rig.context());
        ioRig.entry().flags = entry.flags;
        ioRig.voice().started = 0;
    };
    const int room = fresh.mixer->getVoiceStateSize() - int(sizeof(VoiceMixerVoice));
    for (int i = 0; i < 3; ++i) {
        std::memset(reinterpret_cast<char *>(&fresh.voice()) + sizeof(VoiceMixerVoice), 0, size_t(room));
        for (MixerRig *m : {&kept, &fresh}) {
            if (another && i == 0)
                anotherSpan(*m);
            else
                span(*m, 1 + i);
        }
        const std::string where = std::string(c.name) + ", span " + std::to_string(i);
        EXPECT_EQ(0,
                  std::memcmp(kept.rig.channel(0), fresh.rig.channel(0), sizeof(float) * 8 * kBlockSamples))
            << where << ": channels differ";
        EXPECT_EQ(0, std::memcmp(&kept.voice(), &fresh.voice(), sizeof(VoiceMixerVoice)))
            << where << ": state differs";
        EXPECT_EQ(kept.entry().flags, fresh.entry().flags) << where;
    }
    AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kAvx2);
}

INSTANTIATE_TEST_SUITE_P(
    Events, HeldKey,
    ::testing::Values(HeldKeyCase{"Steal", VoiceEvent::kSteal, nullptr, 0.0f, true},
                      HeldKeyCase{"StealBaseline", VoiceEvent::kSteal, nullptr, 0.0f, false},
                      HeldKeyCase{"Start", VoiceEvent::kStart, nullptr, 0.0f, true},
                      HeldKeyCase{"StartBaseline", VoiceEvent::kStart, nullptr, 0.0f, false},
                      HeldKeyCase{"Reset", kResetEvent, nullptr, 0.0f, true},
                      HeldKeyCase{"ResetBaseline", kResetEvent, nullptr, 0.0f, false},
                      HeldKeyCase{"PanLaw", kNone, "PB3", 1.0f, true},
                      HeldKeyCase{"Volume", kNone, "Vol1", 35.0f, false},
                      HeldKeyCase{"PanRowMoves", kPanRowMoves, nullptr, 0.0f, true},
                      HeldKeyCase{"PanRowMovesBaseline", kPanRowMoves, nullptr, 0.0f, false},
                      HeldKeyCase{"AnotherSetUp", kNone, nullptr, 0.0f, true},
                      HeldKeyCase{"AnotherSetUpBaseline", kNone, nullptr, 0.0f, false}),
    [](const ::testing::TestParamInfo<HeldKeyCase> &inInfo) { return std::string(inInfo.param.name); });

// --- the lane form -------------------------------------------------------------------------------------

// One mixer of four voices, each voice with a context of its own (its channels, rows and marks), as
// the voice circuit's groups have them.
class LaneRig {
  public:
    LaneRig() : voices(new bench::VoiceCircuit(kLaneVoices, 14)), rig(14, voices) {
        sources = new Sources;
        mixer = new AM_KestrelVoiceMixer(nullptr, "VCA1: VoiceMix", 1, kBase);
        rig.add(sources);
        rig.add(mixer);
        rig.prepare(48000.0f);
        amp1 = sources->getFirstModSlot();
        amp2 = amp1 + 1;
        plain = amp1 + 2;
        const AM_RenderContext &shared = rig.context();
        for (int v = 0; v < kLaneVoices; ++v) {
            Voice &voice = each[size_t(v)];
            voice.pool.assign(size_t(14 * kBlockSamples), 0.0f);
            voice.rows.assign(size_t(shared.controlRowCount * kControlValuesPerBlock), 0.0f);
            voice.marks.assign(size_t(shared.controlRowCount), 0);
            voice.context = shared;
            voice.context.audioPool = voice.pool.data();
            voice.context.controlValues = voice.rows.data();
            voice.context.rowMarks = voice.marks.data();
            voice.entry = *rig.root().entryOf(mixer);
            voice.entry.voiceState = mixer->voiceStateOf(v);
            voice.entry.voice = uint8_t(v);
            rig.voiceEvent(v, VoiceEvent::kStart);
        }
    }
    void set(const char *inKey, float inValue) { rig.set(mixer, inKey, inValue); }
    float *channel(int inVoice, int inChannel) {
        return each[size_t(inVoice)].pool.data() + inChannel * kBlockSamples;
    }
    float *row(int inVoice, int inRow) {
        return each[size_t(inVoice)].rows.data() + inRow * kControlValuesPerBlock;
    }
    const VoiceMixerVoice &state(int inVoice) const {
        return *static_cast<const VoiceMixerVoice *>(mixer->voiceStateOf(inVoice));
    }
    VoiceMixerVoice &state(int inVoice) {
        return *static_cast<VoiceMixerVoice *>(mixer->voiceStateOf(inVoice));
    }

    struct Voice {
        std::vector<float> pool, rows;
        std::vector<int32_t> marks;
        AM_RenderContext context;
        ModuleProcessContext entry;
    };
    ScopedFlushDenormals flush;
    bench::VoiceCircuit *voices;
    bench::ModuleBench rig;
    Sources *sources;
    AM_KestrelVoiceMixer *mixer;
    int amp1, amp2, plain;
    std::array<Voice, kLaneVoices> each;
};

struct LaneCase {
    const char *name;
    bool ownAmplifiers; // the pairs on two amplifiers and their own modulation, else all on one
    bool panRows;       // pans modulated by a row
    bool changes;       // gains, pans, laws, mutes and modulation move between calls
    int silentPairs;    // bit p: pair p carries +0 in every voice
    int silentVoice;    // a voice whose pairs all carry +0, -1 none
    bool negative;      // the first amplifier goes negative in some calls (+0 scaled to -0)
    int stolenVoice;    // a voice stolen after the second call, -1 none
    bool jump;          // no attack smoothing
    bool fewerRows;     // the last voice's context holds fewer rows (its set-up is its own)
    bool rowsMove;      // the amplifier row's mark and first value go off and on in some voices
    int writeAt;        // a call before which a pan position and a volume are written (-1 none)
};

// Whether a call changes settings or voices before it renders (prepareCall and the steal below), so
// that a circuit would not mark the group as kept from its last call.
bool movesBeforeCall(const LaneCase &inCase, int inCall, int inVoices) {
    const bool settings = (inCase.changes && inCall % 6 != 0) || inCall == inCase.writeAt;
    const bool steal = inCall == 2 && inCase.stolenVoice >= 0 && inCase.stolenVoice < inVoices;
    return settings || steal;
}

// What each call does to the voices before it renders: their channels and rows, the settings.
void prepareCall(LaneRig &ioRig, const LaneCase &inCase, int inCall, int inVoices) {
    if (inCase.changes) {
        const int step = inCall % 6;
        if (step == 1) {
            ioRig.set("Pan1", -40.0f);
            ioRig.set("Vol2", 75.0f);
        } else if (step == 2) {
            ioRig.set("PB2", 1.0f);
            ioRig.set("ModDpt1", 30.0f);
        } else if (step == 3) {
            ioRig.set("MT3", 1.0f);
            ioRig.set("Pan3", 60.0f);
        } else if (step == 4) {
            ioRig.set("MT3", 0.0f);
            ioRig.set("Vol1", 20.0f);
            ioRig.set("PB2", 0.0f);
        } else if (step == 5) {
            ioRig.set("ModSrc4", float(ioRig.plain));
            ioRig.set("Pan4", 15.0f + float(inCall));
        }
    }
    if (inCall == inCase.writeAt) {
        ioRig.set("Pan1", 35.0f);
        ioRig.set("Vol2", 65.0f);
    }
    for (int v = 0; v < inVoices; ++v) {
        const bool negative = inCase.negative && v == 0 && inCall % 3 == 2;
        const float level = (negative ? -0.5f : 0.5f) + 0.1f * float(v);
        for (int j = 0; j < kControlValuesPerBlock; ++j) {
            ioRig.row(v, ioRig.amp1)[j] = level * (1.0f + 0.03f * float(j + inCall));
            ioRig.row(v, ioRig.amp2)[j] = 0.3f + 0.02f * float((j + v) % 5);
            ioRig.row(v, ioRig.plain)[j] = (j + v + inCall) % 3 ? 0.4f : -0.3f;
        }
        ioRig.each[size_t(v)].marks[size_t(ioRig.amp1)] = 1;
        ioRig.each[size_t(v)].marks[size_t(ioRig.amp2)] = v % 2; // unmarked, playing while it holds a value
        if (inCase.rowsMove && v == inVoices - 1 && inCall == 4) // its amplifier row leaves its context
            ioRig.each[size_t(v)].context.controlRowCount = ioRig.amp1;
        if (inCase.rowsMove && v > 0 && inCall % 3 == v % 3) {
            // Unmarked: voice 1 (and 4) falls silent on a row of zeros, voice 2 plays on its values.
            ioRig.each[size_t(v)].marks[size_t(ioRig.amp1)] = 0;
            if (v % 3 == 1)
                std::fill_n(ioRig.row(v, ioRig.amp1), kControlValuesPerBlock, 0.0f);
        }
        for (int ch = 0; ch < 8; ++ch) {
            const bool silent = (inCase.silentPairs & (1 << (ch / 2))) || v == inCase.silentVoice;
            for (int s = 0; s < kBlockSamples; ++s)
                ioRig.channel(v, ch)[s] =
                    silent ? 0.0f : 0.01f * float((s * (v + 3) + 7 * ch + 11 * inCall) % 29) - 0.14f;
        }
    }
}

void setUpLaneRig(LaneRig &ioRig, const LaneCase &inCase, int inVoices) {
    ioRig.set("AttS", inCase.jump ? 0.0f : 1.0f);
    for (int pair = 1; pair <= 4; ++pair) {
        const std::string n = std::to_string(pair);
        ioRig.set(("Pan" + n).c_str(), -30.0f + 20.0f * float(pair));
        ioRig.set(("Vol" + n).c_str(), 40.0f + 10.0f * float(pair));
        if (inCase.ownAmplifiers) {
            ioRig.set(("VCA" + n).c_str(), float(pair % 2));
            ioRig.set(("ModSrc" + n).c_str(), float(ioRig.plain));
            ioRig.set(("ModDpt" + n).c_str(), 10.0f * float(pair));
        }
        if (inCase.panRows) {
            ioRig.set(("PanMS" + n).c_str(), float(ioRig.plain));
            ioRig.set(("PanMD" + n).c_str(), 25.0f);
        }
    }
    if (inCase.fewerRows)
        ioRig.each[size_t(inVoices - 1)].context.controlRowCount = ioRig.plain; // the modulation row is gone
}

constexpr int kLaneSpans[][2] = {{0, 4}, {1, 1}, {2, 2}, {0, 1}, {3, 1}, {1, 3}, {0, 2}, {2, 1}, {0, 4}};

class VoiceMixerLanes : public ::testing::TestWithParam<LaneCase> {};

// The lane form (in either compiled copy) against the process function called voice after voice:
// each voice's channels, flags and state the same to the bit after every call, for groups of one
// to four voices; and again with the group marked as kept wherever nothing moved since its last
// call (the span, the rows' values and marks and the audio still change).
TEST_P(VoiceMixerLanes, EveryVoiceMatchesItsOneVoiceRunToTheBit) {
    const LaneCase c = GetParam();
    // Unmarked and marked as kept, each in both compiled copies.
    constexpr std::pair<bool, bool> kMarkedAndWide[] = {
        {false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto &[marked, wide] : kMarkedAndWide) {
        for (int voices = 1; voices <= kLaneVoices; ++voices) {
            LaneRig lanes, alone;
            ASSERT_NE(lanes.mixer->getLaneProcessFunction(lanes.each[0].entry.process), nullptr);
            EXPECT_EQ(lanes.mixer->getLaneProcessFunction(nullptr), nullptr);
            setUpLaneRig(lanes, c, voices);
            setUpLaneRig(alone, c, voices);
            int call = 0;
            for (const auto &span : kLaneSpans) {
                if (call == 2 && c.stolenVoice >= 0 && c.stolenVoice < voices) {
                    lanes.rig.voiceEvent(c.stolenVoice, VoiceEvent::kSteal);
                    alone.rig.voiceEvent(c.stolenVoice, VoiceEvent::kSteal);
                }
                prepareCall(lanes, c, call, voices);
                prepareCall(alone, c, call, voices);
                ModuleProcessContext *entries[kLaneVoices];
                AM_RenderContext *contexts[kLaneVoices];
                for (int v = 0; v < voices; ++v) {
                    entries[v] = &lanes.each[size_t(v)].entry;
                    contexts[v] = &lanes.each[size_t(v)].context;
                }
                // The lane form handed out follows the copy in use.
                AM_KestrelVoiceMixer::theWidths.use(wide ? SimdWidth::kAvx2 : SimdWidth::kSse2);
                const bool inUse = AM_KestrelVoiceMixer::theWidths.wide();
                const ModuleLaneProcessFn form =
                    lanes.mixer->getLaneProcessFunction(lanes.each[0].entry.process);
                ASSERT_EQ(form == &AM_KestrelVoiceMixer::processLanes, !inUse);
                int start = span[0], count = span[1];
                const bool kept = marked && call > 0 && voices > 1 && !movesBeforeCall(c, call, voices);
                for (int v = 0; v < voices; ++v)
                    entries[v]->flags |= kept ? ModuleEntryFlag::kGroupKept : 0;
                form(&start, &count, entries, contexts, voices);
                for (int v = 0; v < voices; ++v)
                    entries[v]->flags &= ~ModuleEntryFlag::kGroupKept;
                AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kSse2);
                for (int v = 0; v < voices; ++v) {
                    LaneRig::Voice &one = alone.each[size_t(v)];
                    start = span[0], count = span[1];
                    AM_KestrelVoiceMixer::process(&start, &count, &one.entry, &one.context);
                }
                AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kAvx2);
                for (int v = 0; v < voices && marked; ++v) // as the copy's first span would, so voices hold
                    lanes.state(v).started = alone.state(v).started = 0;
                for (int v = 0; v < voices; ++v) {
                    const std::string where = std::string(c.name) + (marked ? ", marked" : "") +
                                              (wide ? ", wide" : ", baseline") + ", " +
                                              std::to_string(voices) + " voices: voice " + std::to_string(v) +
                                              ", call " + std::to_string(call);
                    ASSERT_EQ(0, std::memcmp(lanes.channel(v, 0), alone.channel(v, 0),
                                             sizeof(float) * 8 * kBlockSamples))
                        << where << ": channels differ";
                    ASSERT_EQ(lanes.each[size_t(v)].entry.flags, alone.each[size_t(v)].entry.flags)
                        << where << ": flags differ";
                    ASSERT_EQ(0, std::memcmp(&lanes.state(v), &alone.state(v), sizeof(VoiceMixerVoice)))
                        << where << ": state differs";
                }
                ++call;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Patches, VoiceMixerLanes,
    ::testing::Values(
        LaneCase{"SharedAmplifier", false, false, false, 0xe, -1, false, -1, false, false, false, -1},
        LaneCase{"EveryPairSounds", false, false, true, 0, -1, false, -1, false, false, false, -1},
        LaneCase{"OwnAmplifiers", true, false, true, 0x6, -1, false, -1, false, false, false, -1},
        LaneCase{"PanRows", false, true, true, 0x8, -1, false, -1, true, false, false, -1},
        LaneCase{"SilentVoiceAndMinusZero", false, false, false, 0xc, 1, true, -1, false, false, false, -1},
        LaneCase{"StolenVoice", true, true, true, 0x2, -1, false, 2, false, false, false, -1},
        LaneCase{"FewerRows", true, true, false, 0x4, -1, true, 0, true, true, false, -1},
        LaneCase{"RowMarksMove", false, false, false, 0x2, -1, false, -1, false, false, true, -1},
        LaneCase{"RowMarksMoveUnderPanRows", false, true, false, 0, -1, true, -1, false, false, true, -1},
        LaneCase{"HeldThenStolen", false, false, false, 0, -1, false, 3, false, false, false, -1},
        LaneCase{"HeldThenWritten", false, false, false, 0x4, -1, false, -1, false, false, false, 4}),
    [](const ::testing::TestParamInfo<LaneCase> &inInfo) { return std::string(inInfo.param.name); });

} // namespace

} // namespace amkestrelvoicemixertest
