// The modulation mixer: its stored table, the three modes' worked values and the constant's ramp.

#include <gtest/gtest.h>

#include <vector>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/modulators/AM_ModMixer.h"
#include "voices/VoiceTestSupport.h"

namespace ammodmixertest {

namespace {

class MixerRig {
  public:
    MixerRig() : rig(2) {
        mixer = new AM_ModMixer(nullptr, "MMix1: MMix1");
        rig.add(mixer);
        // The tests fill rows 9 to 11 by hand, so no source modules are needed.
        rig.prepare(44100.0f, 0, 12); // rows 9..11 stand for the sources
        rig.useAllSources();
    }
    void set(const char *inKey, float inValue) { rig.set(mixer, inKey, inValue); }
    // Returns the mixer's live row, so values have to be read before the next block.
    const float *run() {
        rig.runBlock();
        return rig.controlRow(mixer->getFirstModSlot());
    }

    ScopedFlushDenormals flush;
    bench::ModuleBench rig;
    AM_ModMixer *mixer;
};

TEST(ModMixer, StoredTable) {
    AM_ModMixer mixer(nullptr, "MMix1: MMix1");
    voicetest::expectTable(mixer, {
                                      {"Type", "Mode", 0, 0, 2, 0, 0x0},
                                      {"Mod1", "Mod1", 0, 0, 0, 0, 0x10},
                                      {"Mod2", "Mod2", 0, 0, 0, 0, 0x10},
                                      {"Mod3", "Mod3", 0, 0, 0, 0, 0x10},
                                      {"Cst", "Constant", 1, 0, 100, 50, 0xf},
                                  });
    EXPECT_EQ(voicetest::valueNames(mixer, 0), "sum modulations|scale sum by const|fade1/2 by 3xC");
    // The constant is continuous and has no value names.
    EXPECT_EQ(voicetest::valueNames(mixer, 4), "");
    ModSourceInfo info{};
    mixer.getModOutputName(0, &info);
    EXPECT_STREQ(info.name, "MMix1");
    EXPECT_EQ(info.flags, 0xa0001);
    // Of the two bits the mapper sets, the mixer carries only 0x20.
    EXPECT_EQ(mixer.getTypeFlags() & 0x40020, 0x20);
}

TEST(ModMixer, ConstantRampsAcrossOneSpan) {
    MixerRig m;
    // The first span ramps up from 0 (nothing sets the voice's reset flag).
    const float *out = m.run();
    // With no sources and the default constant of 50, the sum mode outputs the ramp itself:
    // 0.03125 first and 0.5 last.
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(out[k], 0.5f * float(k + 1) / 16.0f, 1e-6f) << k;
    out = m.run();
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(out[k], 0.5f, 1e-6f) << k;
    m.set("Cst", 100);
    out = m.run();
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(out[k], 0.5f + 0.5f * float(k + 1) / 16.0f, 1e-6f) << k;
    // Exact on purpose: the last value of a span has to hit the target, or errors would build up
    // from span to span.
    EXPECT_EQ(out[15], 1.0f);
    // Spans of one chunk ramp over their four values.
    m.set("Cst", 0);
    // Renders a single chunk, so the way from 1 to 0 is made in quarters: 0.75, 0.5, 0.25, 0.
    m.rig.runBlock(0, 1);
    out = m.rig.controlRow(m.mixer->getFirstModSlot());
    EXPECT_NEAR(out[0], 0.75f, 1e-6f);
    EXPECT_NEAR(out[3], 0.0f, 1e-6f);
}

TEST(ModMixer, ModesWorkedValues) {
    struct Case {
        int type;
        float constant;
        int m1, m2, m3; // source rows 9..11, 0 none
        // The sum case gives 0.85, the scaled one 0.6 * 0.5 = 0.3, and the last fade 0.2 + 0.4 *
        // -0.6 = -0.04. In the fade the constant and Mod3 multiply to form the position between
        // Mod1 and Mod2.
        float expected;
    } cases[] = {
        {0, 50, 0, 0, 0, 0.5f}, // sum: the constant alone
        {0, 25, 9, 10, 11, 0.25f + 0.2f - 0.4f + 0.8f},
        {1, 50, 9, 10, 11, (0.2f - 0.4f + 0.8f) * 0.5f},
        {1, 100, 9, 0, 0, 0.2f},
        {2, 0, 9, 10, 11, 0.2f},   // fade by 0: Mod1
        {2, 100, 9, 10, 0, -0.4f}, // no Mod3 counts as 1: Mod2
        {2, 50, 9, 10, 11, 0.2f + 0.5f * 0.8f * (-0.4f - 0.2f)},
    };
    for (const Case &c : cases) {
        MixerRig m;
        m.set("Type", float(c.type));
        m.set("Cst", c.constant);
        // Row numbers are written directly into the data; 0 means that the input is not connected.
        m.mixer->data()->sources[0] = c.m1;
        m.mixer->data()->sources[1] = c.m2;
        m.mixer->data()->sources[2] = c.m3;
        m.rig.fillRow(9, 0.2f);
        m.rig.fillRow(10, -0.4f);
        m.rig.fillRow(11, 0.8f);
        // This block is thrown away because the constant is still ramping up from 0; the next one
        // has settled.
        m.run();
        const float *out = m.run();
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(out[k], c.expected, 1e-6f) << c.type << " " << c.constant;
        // A rendered row is marked 1.
        EXPECT_EQ(m.rig.rowMark(m.mixer->getFirstModSlot()), 1);
    }
}

TEST(ModMixer, UnusedOutputIsLeftAlone) {
    MixerRig m;
    m.rig.useNoSources();
    m.rig.fillRow(m.mixer->getFirstModSlot(), 0.25f, 0);
    const float *out = m.run();
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(out[k], 0.25f);
    // The mark stays at the 0 given to fillRow, so the mixer neither wrote the row nor claimed it.
    EXPECT_EQ(m.rig.rowMark(m.mixer->getFirstModSlot()), 0);
}

} // namespace

} // namespace ammodmixertest
