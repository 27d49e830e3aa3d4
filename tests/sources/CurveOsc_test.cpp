// The wavetable oscillator module: its stored parameter table and value lists, its data block,
// table buffers, key-source latch, patch-version switch, voice start values, the chooser,
// randomising and the "WaveTable" script method.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioModulesFrame/modules/AMM_ObjectMethod.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "AudioModulesFrame/script/AM_ScriptContext.h"
#include "AudioModulesFrame/script/AM_ScriptTypes.h"
#include "foundation/AM_STD.h"
#include "platform/FloatingPointMode.h"
#include "sources/CurveOsc.h"
#include "support/ConsoleCapture.h"
#include "support/LogCapture.h"
#include "support/ModuleBench.h"

namespace {

// Expected contents of one ParamInfo: key is compared with shortName, name with longName, kind
// with type and def with defaultValue. The id isn't stored here because a row's position in the
// table is its id, so inserting a row in the middle renumbers the ones after it.
struct GoldenRow {
    const char *key;
    const char *name;
    uint32_t kind;
    float min, max, def;
    uint32_t flags;
};

// The stored contract, row by row.
const GoldenRow kGolden[CurveOsc::kParamCount] = {
    {"Wave", "WaveForm", 0x0, 0, 3, 0, 0xa0},
    {"Tune", "Tune", 0x1, -48, 48, 0, 0xf},
    {"KeySrc", "key source", 0x0, 0, 0, 0, 0x20110},
    {"KeyScl", "key scale", 0x1, -200, 200, 100, 0xb},
    {"TMSrc", "TuneModSrc", 0x0, 0, 0, 0, 0x14},
    {"TMDpt", "TuneModDepth", 0x1, -48, 48, 0, 0xf},
    {"Phse", "Phase", 0x1, 0, 100, 0, 0xf},
    {"PhsMSrc", "PhaseModSrc", 0x0, 0, 0, 0, 0x14},
    {"PhsMDpt", "PhaseModDepth", 0x1, -50, 50, 0, 0xf},
    {"WNum", "WaveWarp", 0x1, 1, 16, 1, 0xf},
    {"WPSrc", "WarpModSrc", 0x0, 0, 0, 0, 0x14},
    {"WPDpt", "WarpModDepth", 0x1, -16, 16, 0, 0xf},
    {"VtoS", "Vibrato Src", 0x0, 0, 0, 0, 0x800110},
    {"VtoD", "Vibrato", 0x1, 0, 100, 0, 0xf},
    {"Curve", "Curve", 0x204, 0, 8196, 2, 0x80},
    {"Prec", "Resolution", 0x1, 1, 9, 5, 0x0},
    {"FX1Tp", "SpectraFX1 Type", 0x0, 0, 24, 0, 0x80},
    {"SFX1", "SpectraFX1 Val", 0x1, -100, 100, 0, 0xf},
    {"FX1Sc", "SFX1ModSrc", 0x0, 0, 0, 0, 0x14},
    {"FX1Dt", "SFX1ModDepth", 0x1, -100, 100, 0, 0xf},
    {"FX2Tp", "SpectraFX2 Type", 0x0, 0, 24, 0, 0x80},
    {"SFX2", "SpectraFX2 Val", 0x1, -100, 100, 0, 0xf},
    {"FX2Sc", "SFX2ModSrc", 0x0, 0, 0, 0, 0x14},
    {"FX2Dt", "SFX2ModDepth", 0x1, -100, 100, 0, 0xf},
    {"Poly", "PolyWave", 0x0, 0, 3, 0, 0x20},
    {"Dtun", "Detune", 0x1, -50, 50, 0, 0xf},
    {"KVsc", "KeyVelZones", 0x304, 0, 16, 2, 0x0},
    {"Vol", "Volume", 0x1, 0, 200, 100, 0xf},
    {"VolSc", "VolumeModSrc", 0x0, 0, 0, 0, 0x14},
    {"VolDt", "VolumeModDepth", 0x1, -100, 100, 0, 0xf},
    {"Pan", "Pan", 0x1, -100, 100, 0, 0xf},
    {"PanSc", "PanModSrc", 0x0, 0, 0, 0, 0x14},
    {"PanDt", "PanModDepth", 0x1, -100, 100, 0, 0xf},
    {"Sync", "SyncTune", 0x1, 0, 36, 0, 0xf},
    {"SncSc", "SyncModSrc", 0x0, 0, 0, 0, 0x14},
    {"SncDt", "SyncModDepth", 0x1, -36, 36, 0, 0xf},
    {"SncOn", "Sync Active", 0x0, 0, 1, 0, 0x20},
    {"PolW", "Poly Width", 0x1, 0, 100, 50, 0xf},
    {"PwmOn", "PWM Mode", 0x0, 0, 1, 0, 0x20},
    {"WaTb", "WaveTable", 0x404, 0, 8192, 2, 0x80},
    {"RePhs", "Reset Phase", 0x0, 0, 1, 0, 0x20},
    {"Norm", "Normalize", 0x1, 0, 100, 0, 0x8f},
    {"Rend", "Renderer", 0x0, 0, 1, 0, 0xa0},
};

// One oscillator in a circuit of inVoices voices, prepared as the audio manager would.
struct OscBench {
    // The oscillator has to be added before prepare(), which initialises its data, gives each
    // voice a table and resets it once. Tests that count resets or read the shared seed must allow
    // for that first reset.
    explicit OscBench(int inVoices = 2, int inLane = 0)
        : bench(4, new bench::VoiceCircuit(inVoices)),
          osc(new CurveOsc(nullptr, "OSC1: Oscillator1", inLane)) {
        EXPECT_TRUE(bench.add(osc));
        bench.prepare();
    }
    CurveOscData &data() { return *osc->oscData(); }
    CurveOscVoice &voice(int inVoice) { return *osc->oscVoice(inVoice); }
    int index(const char *inKey) { return bench.paramIndex(osc, inKey); }
    // Members are built in this order and destroyed in reverse, so the denormal mode is set before
    // the bench exists and is restored after the bench is gone.
    ScopedFlushDenormals flush;
    bench::ModuleBench bench;
    CurveOsc *osc;
};

// Copies the names into strings so that whole lists can be compared. A row without a list returns
// 0, the loop doesn't run and the result is empty.
std::vector<std::string> names(CurveOsc &inOsc, int inIndex) {
    const ValueNameList *first = nullptr;
    const int count = inOsc.getValueNames(inIndex, &first);
    std::vector<std::string> out;
    for (int k = 0; k < count; ++k)
        out.emplace_back(first[k].name);
    return out;
}

} // namespace

TEST(CurveOscTable, RowsAreTheStoredContract) {
    CurveOsc osc(nullptr, "OSC1: Oscillator1", 0);
    // Written as a number, not as kParamCount, so that a change of the constant shows up here.
    EXPECT_EQ(osc.getNumParams(), 43);
    EXPECT_EQ(osc.getNumChannels(), 2);
    // The masked bits must all be set; other bits of typeFlags are left unchecked.
    EXPECT_EQ(osc.typeFlags & 0x5040010, 0x5040010);
    for (int i = 0; i < CurveOsc::kParamCount; ++i) {
        const ParamInfo *info = osc.getParamInfo(i);
        // An assertion that ends the test, because the pointer is dereferenced right below.
        ASSERT_NE(info, nullptr) << i;
        const GoldenRow &g = kGolden[i];
        EXPECT_EQ(info->id, i);
        EXPECT_STREQ(info->shortName, g.key) << i;
        EXPECT_STREQ(info->longName, g.name) << i;
        EXPECT_EQ(info->type, g.kind) << g.key;
        EXPECT_EQ(info->minValue, g.min) << g.key;
        EXPECT_EQ(info->maxValue, g.max) << g.key;
        EXPECT_EQ(info->defaultValue, g.def) << g.key;
        EXPECT_EQ(info->flags, g.flags) << g.key;
    }
    EXPECT_EQ(osc.getParamInfo(-1), nullptr);
    EXPECT_EQ(osc.getParamInfo(43), nullptr);
}

TEST(CurveOscTable, ValueLists) {
    CurveOsc osc(nullptr, "OSC1: Oscillator1", 0);
    EXPECT_EQ(names(osc, CurveOsc::kWave),
              (std::vector<std::string>{"GeoMorph", "SpectroMorph", "GeoBlend", "SpectroBlend"}));
    EXPECT_EQ(names(osc, CurveOsc::kPoly), (std::vector<std::string>{"single", "dual", "quad"}));
    EXPECT_EQ(names(osc, CurveOsc::kRend), (std::vector<std::string>{"soft", "crisp"}));
    for (int index : {CurveOsc::kFX1Tp, CurveOsc::kFX2Tp}) {
        const auto effects = names(osc, index);
        // 25 names cover the effect rows' range of 0 to 24; the picks from the middle catch a list
        // that was shifted or reordered.
        ASSERT_EQ(effects.size(), 25u);
        EXPECT_EQ(effects.front(), "none");
        EXPECT_EQ(effects[7], "Scrambler");
        EXPECT_EQ(effects[18], "Exophase");
        EXPECT_EQ(effects.back(), "Wrap");
    }
    for (int i = -1; i <= CurveOsc::kParamCount; ++i)
        if (i != CurveOsc::kWave && i != CurveOsc::kPoly && i != CurveOsc::kRend && i != CurveOsc::kFX1Tp &&
            i != CurveOsc::kFX2Tp) {
            // The list pointer passed is null, so a row without names, or an index outside the
            // table, must return 0 without writing through it.
            EXPECT_EQ(osc.getValueNames(i, nullptr), 0) << i;
        }
    // PolyWave 3 is a value without a name: look-ups stay within the list.
    const ValueNameList *first = nullptr;
    // The row allows 0 to 3 but the list has three names, for 0 to 2. A look-up of 3 therefore has
    // to give null and not read past the last entry.
    const int count = osc.getValueNames(CurveOsc::kPoly, &first);
    EXPECT_EQ(valueNameOf(*osc.getParamInfo(CurveOsc::kPoly), first, count, 3.0f), nullptr);
}

TEST(CurveOscData, ValueAddressesFollowTheKeys) {
    OscBench b(1);
    CurveOscData &d = b.data();
    const void *expected[CurveOsc::kParamCount] = {
        &d.Wave,  &d.Tune,  &d.KeySrc, &d.KeyScl, &d.TMSrc, &d.TMDpt, &d.Phse, &d.PhsMSrc, &d.PhsMDpt,
        &d.WNum,  &d.WPSrc, &d.WPDpt,  &d.VtoS,   &d.VtoD,  &d.Curve, &d.Prec, &d.FX1Tp,   &d.SFX1,
        &d.FX1Sc, &d.FX1Dt, &d.FX2Tp,  &d.SFX2,   &d.FX2Sc, &d.FX2Dt, &d.Poly, &d.Dtun,    &d.KVsc,
        &d.Vol,   &d.VolSc, &d.VolDt,  &d.Pan,    &d.PanSc, &d.PanDt, &d.Sync, &d.SncSc,   &d.SncDt,
        &d.SncOn, &d.PolW,  &d.PwmOn,  &d.WaTb,   &d.RePhs, &d.Norm,  &d.Rend};
    for (int i = 0; i < CurveOsc::kParamCount; ++i)
        EXPECT_EQ(b.osc->getParamValueAddress(i), expected[i]) << i;
    // -1 and 43 lie directly beside the valid range 0 to 42; the other two are far outside it.
    for (int i : {-1, -43, 43, 1000})
        EXPECT_EQ(b.osc->getParamValueAddress(i), nullptr) << i;
    // Blob rows carry their size as maximum.
    EXPECT_EQ(b.osc->getParamInfo(CurveOsc::kCurve)->maxValue, float(sizeof d.Curve));
    EXPECT_EQ(b.osc->getParamInfo(CurveOsc::kWaTb)->maxValue, float(sizeof d.WaTb));
    EXPECT_EQ(b.osc->getParamInfo(CurveOsc::kKVsc)->maxValue, float(sizeof d.KVsc));
    // Fourteen 4-byte values come before Curve, 14 * 4 = 56.
    EXPECT_EQ(offsetof(CurveOscData, Curve), 56u);
    // Memory order differs from key order: 8192 bytes, the size of WaTb, lie between Curve and
    // Prec, although WaTb is row 39 and Prec row 15. Prec thus starts at 16444.
    EXPECT_EQ(offsetof(CurveOscData, Prec), 56u + 8196u + 8192u);
}

TEST(CurveOscData, InitialisationWritesDefaultsAndOneTablePerVoice) {
    OscBench b(3);
    CurveOscData &d = b.data();
    EXPECT_EQ(d.Curve.pointCount, 4);
    // The last wave is checked to show that the default ramp was written to the whole set and not
    // just to wave 0.
    EXPECT_EQ(d.Curve.pointY[15][1], -1.0f);
    EXPECT_EQ(d.Curve.pointX[15][2], 0.5f);
    EXPECT_EQ(std::memcmp(&d.KVsc, &kCurveOscDefaultZones, sizeof d.KVsc), 0);
    for (const auto &wave : d.WaTb.Wavevalues)
        EXPECT_TRUE(std::all_of(std::begin(wave), std::end(wave), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(d.Prec, 5.0f);
    EXPECT_EQ(d.Vol, 100.0f);
    EXPECT_EQ(d.PolW, 50.0f);
    for (int v = 0; v < 3; ++v) {
        CurveOscVoice &voice = b.voice(v);
        ASSERT_NE(voice.WaveTables, nullptr) << v;
        EXPECT_EQ(voice.renderRequest, 1) << v;
        // Each voice owns its table: write its last float, read its first (ASan watches both).
        voice.WaveTables[CurveOsc::kTableFloats - 1] = 1.0f;
        // If two tables overlapped by a single float, the 1 written to the end of one voice's
        // table would be read here as the first value of the next.
        EXPECT_EQ(voice.WaveTables[0], 0.0f);
        if (v > 0) {
            // Tables lie back to back in voice order, so a write past the end of one lands in the
            // next voice's table.
            EXPECT_EQ(voice.WaveTables - b.voice(v - 1).WaveTables, CurveOsc::kTableFloats);
        }
    }
}

// --- life cycle --------------------------------------------------------------------------------

TEST(CurveOscLifeCycle, KeySourceLatchResolvesFromTheLane) {
    for (int lane : {0, 1}) {
        OscBench b(1, lane); // prepare resets once
        // For lane 1 the source reads 1 after the first reset, 2 after the second, and then stays
        // at 2. Lane 0 keeps 0 throughout. Further resets must not move a value that has already
        // been resolved.
        EXPECT_EQ(b.data().KeySrc, lane) << lane;
        b.osc->reset(&b.bench.context());
        EXPECT_EQ(b.data().KeySrc, lane == 1 ? 2 : 0) << lane;
        b.osc->reset(&b.bench.context());
        EXPECT_EQ(b.data().KeySrc, lane == 1 ? 2 : 0) << lane;
        EXPECT_EQ(b.data().keySourceLatch, b.data().KeySrc);
    }
}

TEST(CurveOscLifeCycle, PatchVersionCrossingTwoPointFiveResetsOnce) {
    OscBench b(1);
    struct Step {
        int32_t version;
        bool resets;
    };
    // Only the side of 0x20500 matters, in both directions: going from 0x204FF to 0x20500 resets,
    // moving on to 0x20600 and back doesn't, and dropping to 0x204FF resets again. The boundary
    // itself belongs to the upper side. The first step expects no reset, so a fresh oscillator
    // counts as below it.
    const Step steps[] = {{0x204FF, false}, {0x20500, true},  {0x20600, false}, {0x20500, false},
                          {0x204FF, true},  {0x20000, false}, {0x20500, true}};
    for (const Step &s : steps) {
        // Cleared before each message, so a 1 afterwards can only come from this step.
        b.voice(0).renderRequest = 0;
        // A reset draws new start values for the voices and so moves the shared seed. An unchanged
        // seed is a second sign that no reset took place.
        const uint32_t seed = CurveOsc::voiceSeed();
        b.osc->receive(nullptr, AM_Message_PatchVersion, s.version, nullptr);
        EXPECT_EQ(b.voice(0).renderRequest, s.resets ? 1 : 0) << std::hex << s.version;
        EXPECT_EQ(CurveOsc::voiceSeed() != seed, s.resets) << std::hex << s.version;
        EXPECT_EQ(b.osc->patchVersion(), s.version);
    }
}

// The generator in 64-bit arithmetic, as an outside check of the 32-bit step.
uint32_t referenceStep(uint32_t inState, uint32_t inMultiplier) {
    // The two reductions can't be merged or swapped. For state 3321332640 and multiplier 7 the sum
    // is 25161395458; modulo 2^32 that leaves 3686558978, and the second modulus gives 365226337.
    // Applying the second modulus directly to the sum would give 1912066971.
    const uint64_t wrapped = (uint64_t(inState) * inMultiplier + 1912066978u) % (uint64_t(1) << 32);
    return static_cast<uint32_t>(wrapped % 3321332641u);
}

TEST(CurveOscLifeCycle, VoiceStartValuesFollowTheSharedGenerator) {
    OscBench b(2);
    // The generator is shared by all oscillators and preparing the bench has already drawn from
    // it. The literal values below hold only when the seed is put back right before the reset.
    CurveOsc::setVoiceSeed(CurveOsc::kSeedStart);
    b.osc->reset(&b.bench.context());
    const CurveOscVoice &v0 = b.voice(0);
    const uint32_t master[4] = {7853330, 4824892, 8072774, 7714052};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(v0.masterPhase[k], master[k]) << k;
    EXPECT_EQ(v0.tablePhase[0], 2316570462u);

    // Walk the whole stretch of voice 0 with the reference step.
    uint32_t x = CurveOsc::kSeedStart;
    // Three steps serve four master phases, because the first phase is taken from the incoming
    // state before any step. Master phases keep the low 23 bits of a state, while table and extra
    // phases keep the whole 32 bits.
    const uint32_t masterSteps[3] = {37, 7, 27}, tableSteps[8] = {47, 7, 17, 37, 57, 37, 17, 7};
    for (uint32_t k : masterSteps)
        x = referenceStep(x, k);
    // The assignment inside the check advances x, so each phase is compared with one step from the
    // phase before it.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(v0.tablePhase[i], x = referenceStep(x, tableSteps[i])) << i;
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(v0.extraPhase[i], x = referenceStep(x, 37)) << i;
    // This step's value isn't compared with anything, but the generator spends it. Without it
    // every effect value below would be off by one step.
    x = referenceStep(x, 37);
    for (int k = 0; k < 10; ++k) {
        // The two effect states draw in turn, multiplier 37 for the first and 27 for the second,
        // so filling one array completely before the other would change both. The low 23 bits over
        // 2^23 give at most 8388607 / 8388608, which a float holds exactly and which stays below
        // 1.
        x = referenceStep(x, 37);
        EXPECT_EQ(v0.fxState1.values[k], float(x & 0x7FFFFF) / 8388608.0f) << k;
        x = referenceStep(x, 27);
        EXPECT_EQ(v0.fxState2.values[k], float(x & 0x7FFFFF) / 8388608.0f) << k;
        EXPECT_TRUE(v0.fxState1.values[k] >= 0.0f && v0.fxState1.values[k] < 1.0f);
    }
    // State after the 39 steps of voice 0. Voice 1 carries on from it, and its first master phase
    // is the low 23 bits, 3219596.
    EXPECT_EQ(x, 187768972u);
    EXPECT_EQ(b.voice(1).masterPhase[0], 187768972u & 0x7FFFFFu);
    EXPECT_EQ(b.voice(1).tablePhase[0],
              referenceStep(referenceStep(referenceStep(referenceStep(x, 37), 7), 27), 47));
}

// Oscillators reset on two threads at once: every voice still holds one unbroken stretch of the
// generator (each value one step from the one before it).
TEST(CurveOscLifeCycle, ConcurrentResetsKeepEachVoiceAContiguousStretch) {
    OscBench first(4), second(4);
    auto resetMany = [](OscBench *inBench) {
        for (int round = 0; round < 200; ++round)
            inBench->osc->reset(&inBench->bench.context());
    };
    // Both threads draw from the one shared seed. If they advanced it in turns, step by step, a
    // draw by the other oscillator would fall between two phases of a voice and break the chain
    // checked below.
    std::thread other(resetMany, &second);
    resetMany(&first);
    // The voices of the second bench may be read only after the thread has finished.
    other.join();
    const uint32_t tableSteps[8] = {47, 7, 17, 37, 57, 37, 17, 7};
    for (OscBench *b : {&first, &second})
        for (int v = 0; v < 4; ++v) {
            const CurveOscVoice &voice = b->voice(v);
            // Each phase holds a full generator state, so the next one can be computed from it.
            // Which stretch a voice received depends on the timing of the threads, and so only the
            // links are checked, not fixed values.
            for (int i = 1; i < 8; ++i)
                ASSERT_EQ(voice.tablePhase[i], CurveOsc::seedStep(voice.tablePhase[i - 1], tableSteps[i]));
            ASSERT_EQ(voice.extraPhase[0], CurveOsc::seedStep(voice.tablePhase[7], 37));
            for (int i = 1; i < 7; ++i)
                ASSERT_EQ(voice.extraPhase[i], CurveOsc::seedStep(voice.extraPhase[i - 1], 37));
        }
}

TEST(CurveOscLifeCycle, VoiceStartMarksOnlyThatVoice) {
    OscBench b(3);
    // Initialisation leaves every request at 1, so they're cleared to make a new mark visible.
    for (int v = 0; v < 3; ++v)
        b.voice(v).renderRequest = 0;
    // Voice numbers outside 0 to 2 must be ignored, and a release must not ask for a new render
    // even for a valid voice.
    for (int voice : {-1, 3, 1000})
        b.osc->voiceEvent(voice, VoiceEvent::kStart, 1.0f, 60.0f, &b.bench.context());
    b.osc->voiceEvent(1, VoiceEvent::kRelease, 0.0f, 60.0f, &b.bench.context());
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ(b.voice(v).renderRequest, 0);
    b.osc->voiceEvent(1, VoiceEvent::kStart, 1.0f, 60.0f, &b.bench.context());
    EXPECT_EQ(b.voice(0).renderRequest, 0);
    EXPECT_EQ(b.voice(1).renderRequest, 1);
    EXPECT_EQ(b.voice(2).renderRequest, 0);
}

TEST(CurveOscLifeCycle, WaveSetChangesMakeEveryVoiceRenderAnew) {
    OscBench b(2);
    // One zeroed buffer serves both blobs: Curve takes all 8196 bytes, WaTb the first 8192.
    const uint8_t curve[8196] = {};
    struct Change {
        const char *key;
        float value;
        bool rerenders;
    };
    const Change changes[] = {{"Wave", 2.0f, true}, {"FX1Tp", 3.0f, false}, {"Norm", 50.0f, false}};
    for (const Change &c : changes) {
        // 60 stands for a pitch already rendered. A change of the wave set replaces it with -2 in
        // every voice, while the effect type and Normalize leave it alone.
        b.voice(0).lastPitch = b.voice(1).lastPitch = 60.0f;
        b.bench.set(b.osc, c.key, c.value);
        EXPECT_EQ(b.voice(1).lastPitch, c.rerenders ? -2.0f : 60.0f) << c.key;
    }
    EXPECT_EQ(b.data().Wave, 2);
    for (const char *blob : {"Curve", "WaTb"}) {
        b.voice(0).lastPitch = b.voice(1).lastPitch = 60.0f;
        ASSERT_TRUE(b.bench.setComplex(b.index(blob), curve, std::string(blob) == "Curve" ? 8196 : 8192));
        EXPECT_EQ(b.voice(0).lastPitch, -2.0f) << blob;
        EXPECT_EQ(b.voice(1).lastPitch, -2.0f) << blob;
    }
    // WaveForm is stored rounded half up.
    float value = 1.5f;
    b.osc->parameterChanged(CurveOsc::kWave, value, 44100.0f);
    EXPECT_EQ(b.data().Wave, 2);
}

TEST(CurveOscLifeCycle, ChooserFollowsPolyWaveSyncAndPwm) {
    OscBench b(1);
    // Both arrays are indexed by the PolyWave value. Either switch, sync or PWM, is enough to
    // select this one; the other needs both switches off.
    const ModuleProcessFn sync[4] = {&CurveOsc::processSingle, &CurveOsc::processDual, &CurveOsc::processQuad,
                                     &CurveOsc::processPoly3};
    const ModuleProcessFn free[4] = {&CurveOsc::processSingleFree, &CurveOsc::processDualFree,
                                     &CurveOsc::processQuadFree, &CurveOsc::processPoly3Free};
    std::vector<ModuleProcessFn> all(std::begin(sync), std::end(sync));
    all.insert(all.end(), std::begin(free), std::end(free));
    std::sort(all.begin(), all.end());
    // Sorting puts equal pointers side by side, so unique() reaching the end proves that all eight
    // differ. Otherwise the comparisons below could accept the wrong form.
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end()) << "eight distinct functions";
    for (int poly : {0, 1, 2, 3, 7, -1})
        for (int syncOn = 0; syncOn < 2; ++syncOn)
            for (int pwmOn = 0; pwmOn < 2; ++pwmOn) {
                b.data().Poly = poly;
                b.data().SncOn = syncOn;
                b.data().PwmOn = pwmOn;
                // PolyWave values outside 0 to 3, here 7 and -1, fall back to the single form.
                const int form = poly >= 0 && poly <= 3 ? poly : 0;
                EXPECT_EQ(b.osc->getProcessFunction(&b.bench.context()),
                          (syncOn || pwmOn) ? sync[form] : free[form])
                    << poly << syncOn << pwmOn;
            }
}

TEST(CurveOscLifeCycle, SilentProcessFunctionsPassTheInputThrough) {
    OscBench b(2);
    ModuleProcessContext *entry = b.bench.root().entryOf(b.osc);
    ASSERT_NE(entry, nullptr);
    // Input is the pair 0 and 1, output the pair 2 and 3. Separate pairs show that the samples
    // were really carried over, and the opposite signs would reveal swapped sides.
    entry->inputChannel = 0;
    entry->outputChannel = 2;
    for (int s = 0; s < kBlockSamples; ++s) {
        b.bench.channel(0)[s] = float(s);
        b.bench.channel(1)[s] = -float(s);
    }
    b.bench.set(b.osc, "Poly", 3.0f);
    b.bench.set(b.osc, "Vol", 0.0f); // all gains zero: the input goes on unchanged
    b.bench.runBlock();
    for (int s = 0; s < kBlockSamples; ++s) {
        EXPECT_EQ(b.bench.channel(2)[s], float(s));
        EXPECT_EQ(b.bench.channel(3)[s], -float(s));
    }
}

// --- randomising -------------------------------------------------------------------------------

TEST(CurveOscRandomize, AmountZeroKeepsValuesOrDefaults) {
    OscBench b(1);
    CurveOscData &d = b.data();
    b.bench.set(b.osc, "Wave", 3.0f);
    b.bench.set(b.osc, "FX1Tp", 7.0f);
    b.bench.set(b.osc, "SFX1", 42.0f);
    b.bench.set(b.osc, "Vol", 77.0f);
    // Copy of the whole data block, so the three blobs can be compared byte for byte afterwards.
    const CurveOscData before = d;
    b.osc->randomize(0.0f);
    // Choice rows may end at the value they had or at their default 0, even with amount 0.
    // Continuous rows such as Volume must not move at all.
    EXPECT_TRUE(d.Wave == 3 || d.Wave == 0);
    EXPECT_TRUE(d.FX1Tp == 7 || d.FX1Tp == 0);
    EXPECT_EQ(d.SFX1, 42.0f);
    EXPECT_EQ(d.Vol, 77.0f);
    EXPECT_EQ(std::memcmp(&d.Curve, &before.Curve, sizeof d.Curve), 0);
    EXPECT_EQ(std::memcmp(&d.WaTb, &before.WaTb, sizeof d.WaTb), 0);
    EXPECT_EQ(std::memcmp(&d.KVsc, &before.KVsc, sizeof d.KVsc), 0);
}

TEST(CurveOscRandomize, FullAmountLeavesTheKeptRowsAlone) {
    OscBench b(1);
    CurveOscData &d = b.data();
    b.bench.set(b.osc, "Tune", 7.0f);
    b.bench.set(b.osc, "KeyScl", 50.0f);
    b.bench.set(b.osc, "WPDpt", -3.0f);
    b.bench.set(b.osc, "VtoD", 20.0f);
    // Written straight into the data block; it differs from the default 0, so a source that was
    // set back to its default would be noticed.
    d.VtoS = 1;
    const CurveOscData before = d;
    // Counts the rounds in which Volume differs from its starting value. Without the final check
    // on it, a randomize() that did nothing would pass every other expectation here.
    int moved = 0;
    for (int round = 0; round < 8; ++round) {
        b.osc->randomize(100.0f);
        EXPECT_EQ(d.Tune, 7.0f);
        EXPECT_EQ(d.KeyScl, 50.0f);
        EXPECT_EQ(d.WPDpt, -3.0f);
        EXPECT_EQ(d.VtoD, 20.0f);
        EXPECT_EQ(d.KeySrc, before.KeySrc);
        EXPECT_EQ(d.VtoS, 1);
        EXPECT_EQ(std::memcmp(&d.Curve, &before.Curve, sizeof d.Curve), 0);
        EXPECT_EQ(std::memcmp(&d.WaTb, &before.WaTb, sizeof d.WaTb), 0);
        EXPECT_EQ(std::memcmp(&d.KVsc, &before.KVsc, sizeof d.KVsc), 0);
        moved += d.Vol != before.Vol;
        EXPECT_TRUE(d.Vol >= 0.0f && d.Vol <= 200.0f);
        EXPECT_TRUE(d.Wave >= 0 && d.Wave <= 3);
    }
    EXPECT_GT(moved, 0);
}

// --- the wave set through scripts --------------------------------------------------------------

TEST(CurveOscWaves, SetWaveClampsWaveCountAndValues) {
    OscBench b(3);
    LogCapture log;
    // 200 values for a wave of 128: number 127 is 0.127 and the last 72 must be dropped. The first
    // value of the following wave shows whether any spilled over.
    std::vector<float> values(200);
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = 0.001f * float(k);
    // Values are limited to -1 to 1: 1.5 and infinity become 1, -3 becomes -1, and NaN also ends
    // as -1.
    values[0] = 1.5f;
    values[1] = -3.0f;
    values[2] = std::numeric_limits<float>::quiet_NaN();
    values[3] = std::numeric_limits<float>::infinity();
    for (int v = 0; v < 3; ++v)
        b.voice(v).renderRequest = 0, b.voice(v).lastPitch = 60.0f;
    // Wave numbers count from 1 and are clamped to 1 to 16, while the rows count from 0. So 0 and
    // -7 both write row 0, 40 writes row 15, and 3 would write row 2.
    b.osc->setWave(0, values.data(), int(values.size()));
    const float *wave0 = b.data().WaTb.Wavevalues[0];
    EXPECT_EQ(wave0[0], 1.0f);
    EXPECT_EQ(wave0[1], -1.0f);
    EXPECT_EQ(wave0[2], -1.0f);
    EXPECT_EQ(wave0[3], 1.0f);
    EXPECT_EQ(wave0[127], 0.127f);
    EXPECT_EQ(b.data().WaTb.Wavevalues[1][0], 0.0f) << "the 129th value is not taken";
    int clearing = 0;
    for (const std::string &entry : log.entries())
        clearing += entry == "clearing osc...";
    // One line per voice, and the bench has three.
    EXPECT_EQ(clearing, 3);
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(b.voice(v).renderRequest, 1);
        EXPECT_EQ(b.voice(v).lastPitch, -2.0f);
    }

    const float five[5] = {0.5f, 0.25f, 0, 0, -0.5f};
    b.osc->setWave(40, five, 5);
    EXPECT_EQ(b.data().WaTb.Wavevalues[15][4], -0.5f);
    b.osc->setWave(-7, five, 1);
    EXPECT_EQ(b.data().WaTb.Wavevalues[0][0], 0.5f);
    // A count of zero, a negative count and a null source each leave the wave as it was; row 2
    // still holds its initial 0.
    b.osc->setWave(3, five, 0);
    b.osc->setWave(3, five, -4);
    b.osc->setWave(3, nullptr, 5);
    EXPECT_EQ(b.data().WaTb.Wavevalues[2][0], 0.0f);

    float back[200];
    // 9 can't occur in a wave, so it marks the places that getWave() didn't write.
    std::fill(std::begin(back), std::end(back), 9.0f);
    b.osc->getWave(16, back, 200);
    EXPECT_EQ(back[4], -0.5f);
    EXPECT_EQ(back[127], 0.0f);
    EXPECT_EQ(back[128], 9.0f) << "at most 128 values are read";
    b.osc->getWave(1, back, 2);
    EXPECT_EQ(back[0], 0.5f);
    // The one-value write to wave 1 replaced just its first entry; the -1 from the earlier long
    // write is still behind it.
    EXPECT_EQ(back[1], -1.0f);
}

namespace {
// Looks a method up by its path and takes ownership of the result, null if there is none. At least
// one segment is allocated so that an empty path still passes a valid pointer. The segments are
// gone on return, so the method can't rely on them later.
std::unique_ptr<AMM_ObjectMethod> methodOf(CurveOsc *inOsc, std::vector<const char *> inPath) {
    std::vector<AM_PathSegment> segments(std::max<size_t>(inPath.size(), 1));
    for (size_t k = 0; k < inPath.size(); ++k) {
        std::memset(segments[k], 0, sizeof(AM_PathSegment));
        // Copies at most one byte less than the segment holds; the zeroed last byte keeps a long
        // name terminated.
        std::strncpy(segments[k], inPath[k], sizeof(AM_PathSegment) - 1);
    }
    return std::unique_ptr<AMM_ObjectMethod>(inOsc->getMethod(segments.data(), int(inPath.size())));
}
} // namespace

TEST(CurveOscWaves, ScriptMethodSetsAndGetsThroughAFloatArray) {
    OscBench b(1);
    ConsoleCapture console;
    auto set = methodOf(b.osc, {"WaveTable", "set"});
    auto get = methodOf(b.osc, {"WaveTable", "get"});
    ASSERT_NE(set, nullptr);
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(methodOf(b.osc, {"WaveTable"}), nullptr);
    EXPECT_EQ(methodOf(b.osc, {"WaveTable", "put"}), nullptr);
    // Path names are case-sensitive: a small t in the first segment finds nothing.
    EXPECT_EQ(methodOf(b.osc, {"Wavetable", "set"}), nullptr);
    // Exactly two lines: the three failed look-ups print nothing.
    EXPECT_EQ(console.text(),
              "okay, let's do CurveOsc.Wavetable.set()\nokay, let's do CurveOsc.Wavetable.get()\n");
    EXPECT_STREQ(set->signature, "IIf");

    AM_ScriptContext script(nullptr);
    ScriptVariable *in = script.declareVariable("shape", 0, 4, 0);
    // Declared with 3 where the first array has 4. The calls below pass no length, so the number
    // of values has to come from the array itself.
    ScriptVariable *out = script.declareVariable("copy", 0, 3, 0);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    float *shape = script.floatArray(in->storage);
    shape[0] = 0.5f, shape[1] = 2.0f, shape[2] = -0.25f, shape[3] = 0.125f;
    // Argument 1 is the wave number counted from 1, so 4 addresses row 3. Argument 2 is the
    // array's storage index in the script context, not a pointer.
    set->args[1].asInt = 4;
    set->args[2].asInt = in->storage;
    EXPECT_EQ(set->callInt(&script), 1);
    // The 2.0 in the script array arrives as 1, so the script route has the same limits as
    // setWave().
    EXPECT_EQ(b.data().WaTb.Wavevalues[3][1], 1.0f);
    EXPECT_EQ(b.data().WaTb.Wavevalues[3][3], 0.125f);

    get->args[1].asInt = 4;
    get->args[2].asInt = out->storage;
    EXPECT_EQ(get->callInt(&script), 1);
    EXPECT_EQ(script.floatArray(out->storage)[2], -0.25f);

    // No array in the slot: nothing is written.
    set->args[2].asInt = AM_ScriptContext::kArrays - 1;
    EXPECT_EQ(set->callInt(&script), 0);
    // A negative slot and a null context are refused in the same way, with 0 as the result.
    set->args[2].asInt = -3;
    EXPECT_EQ(set->callInt(&script), 0);
    EXPECT_EQ(set->callInt(nullptr), 0);
    // The method does its work through callInt(). The float call returns 0 and writes its own name
    // to the console.
    EXPECT_EQ(set->callFloat(&script), 0.0f);
    EXPECT_NE(console.text().find("CurveOscWavetableSet::callFloat\n"), std::string::npos);
}

// One transform set per instance: its voices never render on separate threads at once.
TEST(CurveOscTable, SharesVoiceState) {
    CurveOsc osc(nullptr, "OSC1: Oscillator1", 0);
    // Asked of an oscillator that was never added to a circuit or prepared, so the answer can't
    // depend on its voices.
    EXPECT_TRUE(osc.sharesVoiceState());
    EXPECT_TRUE(osc.alwaysSharesVoiceState()) << "in every configuration";
}
