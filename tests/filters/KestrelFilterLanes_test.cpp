// The multimode filter's voice-lane forms: up to four voices in one call, each voice's output and
// state checked against the same voice run alone through the one-voice form, to the bit, while
// voices fall silent, start again and restart inside the group, over groups of one to four voices
// and calls of every length.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "KestrelFilterRig.h"
#include "filters/multimode/KestrelFilterCurrentLadders.h"
#include "filters/multimode/KestrelFilterSvfLanes.h"
#include "filters/multimode/KestrelFilterXciteLanes.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/KernelWidths.h"
#include "platform/FloatingPointMode.h"
#include "support/KernelWidthsCheck.h"

namespace kestrelfilterlanestest {

using filtertest::KestrelFilterRig;

namespace {

constexpr float kRate = 48000.0f;

struct LaneCase {
    const char *name;
    int type;
    float res;       // above 80 LP TN6SVF adds its extra gain
    int variant = 0; // see Voice
    bool oneChunkCalls = false; // every call one chunk (host blocks of 16), else the script's splits
};

constexpr LaneCase kLaneTypes[] = {
    {"LP12dB", 6, 60.0f},
    {"HP12dB", 11, 60.0f},
    {"BPRezBand", 8, 60.0f},
    {"LPAllround", 1, 60.0f},
    {"LPAllroundRes95", 1, 95.0f},
    {"LPVintage", 5, 70.0f},
    {"LPVintage2", 18, 70.0f},
    {"LPMS2035", 21, 60.0f},
    {"LPMS20SK", 22, 60.0f},
    {"LPTN6SVF", 20, 60.0f},
    {"LPTN6SVFRes90", 20, 90.0f},
    {"LPXcite", 0, 60.0f},
    {"LPXciteRes95", 0, 95.0f},
    {"LPXciteSettledMono", 0, 0.0f, 1},
    {"LPXciteSettledStereo", 0, 0.0f, 2},
    {"LPMS2035Loud", 21, 100.0f, 3},
    {"LPMS20SKLoud", 22, 100.0f, 3},
    {"LPXciteOpenHeldAndMoving", 0, 0.0f, 4},
    {"LPXciteStillRowsTurnedKnobs", 0, 0.0f, 5},
    {"LPXciteStillRowsOneChunkCalls", 0, 0.0f, 5, true},
    {"LPXciteChannelsApartForAWhile", 0, 0.0f, 6},
    {"LPXciteChannelsApartForAWhileOneChunkCalls", 0, 0.0f, 6, true},
    {"LPXciteSettledMonoWithResonance", 0, 0.0f, 7},
    {"LPXciteSettledMonoWithResonanceOneChunkCalls", 0, 0.0f, 7, true},
    {"LPXciteStillGroups", 0, 0.0f, 8},
    {"LPXciteStillGroupsOneChunkCalls", 0, 0.0f, 8, true},
};

// One voice: its own bench and filter, set a little differently from the others so that every lane
// carries other numbers (cutoff, resonance, drive, modulation and input). Variants 1 and 2 hold
// their cutoffs still, mostly without resonance or drive (voice 0 as the default patch: wide open),
// so their coefficients stay put between calls: 1, the same input on both channels and voice 2's
// cutoff modulated; 2, no voice modulated and voice 3's channels apart. 3: the usual settings with
// the input eight times as strong, so that the two-pole types run into their runaway bound. 4: no
// resonance anywhere (both sections alike), the same input on both channels, voices 0 and 2 held
// still and voices 1 and 3 modulated, so held and moving cutoffs share every group. 5: as 4, with
// the modulation row still for stretches of five blocks (so calls find their set-up's inputs as
// they were) and settings turned between blocks. 6: as 4, but voice 2's channels apart in blocks
// 8 to 10 only, so that afterwards its input is the same on both while its states still differ
// (until its restart clears them). 7: as 2, but the same input on both channels everywhere, so held
// voices with and without resonance (two section tables) run the one-channel pass on kept
// coefficients. 8: every voice held still without resonance and fed the same signal on both
// channels, so whole groups find nothing moved, while the script and the settings break that now
// and then for one voice of the group: voices fall silent and restart (the script's still-group
// events), voice 2 takes a sample that is not a number in block 25 (its state is then cleared by
// the next call) and its channels part in blocks 27 to 29, and drive and resonance turn, a cutoff
// late.
struct Voice {
    explicit Voice(const LaneCase &inCase, int inIndex)
        : rig(kRate, inCase.type), index(inIndex), variant(inCase.variant) {
        if (variant >= 4) {
            rig.set("Cut", inIndex == 0 ? 150.0f : 60.0f + 15.0f * float(inIndex));
            rig.set("Res", 0.0f);
            rig.set("Drv", inIndex == 1 ? 40.0f : 0.0f);
            rig.set("FS1", 1.0f);
            rig.set("FM1", inIndex % 2 == 1 && variant != 8 ? 12.0f : 0.0f);
        } else if (variant == 1 || variant == 2 || variant == 7) {
            rig.set("Cut", inIndex == 0 ? 150.0f : 60.0f + 15.0f * float(inIndex));
            rig.set("Res", inIndex == 2 ? 30.0f : 0.0f);
            rig.set("Drv", inIndex == 1 ? 40.0f : 0.0f);
            rig.set("FS1", 1.0f);
            rig.set("FM1", variant == 1 && inIndex == 2 ? 12.0f : 0.0f);
        } else {
            rig.set("Cut", 50.0f + 14.0f * float(inIndex));
            rig.set("Res", inCase.res - 3.0f * float(inIndex));
            rig.set("Drv", 20.0f + 20.0f * float(inIndex));
            rig.set("FS1", 1.0f);
            rig.set("FM1", 18.0f - 9.0f * float(inIndex));
        }
        rig.refresh();
        rig.startVoice();
    }
    bool mono(int inBlock) const {
        if (variant == 6)
            return index != 2 || inBlock < 8 || inBlock > 10;
        if (variant == 8)
            return index != 2 || inBlock < 27 || inBlock > 29;
        return variant == 1 || variant >= 4 || (variant == 2 && index != 3);
    }

    // Variants 5 and 8: a setting of one voice turned at some blocks.
    void turnKnobs(int inBlock) {
        struct Turn {
            int block, voice;
            const char *key;
            float value;
        };
        static constexpr Turn kTurns[] = {
            {7, 2, "Res", 20.0f},    {13, 3, "Drv", 30.0f}, {19, 0, "Cut", 100.0f}, {23, 2, "Res", 0.0f},
            {29, 1, "KeyScl", 0.5f}, {37, 3, "FM1", 0.0f},  {43, 0, "Cut", 150.0f}};
        // Variant 8 keeps the cutoffs still but for one late turn, so that its groups hold.
        static constexpr Turn kStillTurns[] = {{7, 2, "Res", 20.0f},
                                               {13, 3, "Drv", 30.0f},
                                               {17, 1, "Drv", 0.0f},
                                               {23, 2, "Res", 0.0f},
                                               {50, 3, "Cut", 100.0f}};
        for (const Turn &t :
             variant == 8 ? std::span<const Turn>(kStillTurns) : std::span<const Turn>(kTurns))
            if (t.block == inBlock && t.voice == index)
                rig.set(t.key, t.value);
    }

    // Input and modulation of block b; a voice that is silent gets zeros.
    void fill(int inBlock, bool inSilent) {
        uint32_t seed = uint32_t(inBlock * 7919 + index * 104729 + 1);
        for (int i = 0; i < kBlockSamples; ++i) {
            const double t = double(inBlock * kBlockSamples + i) / kRate;
            seed = seed * 1664525u + 1013904223u;
            const float noise = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
            const float left = float(0.6 * std::sin(2.0 * M_PI * (97.0 + 61.0 * index) * t)) + 0.05f * noise;
            const float right =
                float(0.5 * std::sin(2.0 * M_PI * (131.0 + 37.0 * index) * t)) - 0.04f * noise;
            const float scale = variant == 3 ? 8.0f : 1.0f;
            rig.in(0)[i] = inSilent ? 0.0f : scale * left;
            rig.in(1)[i] = inSilent ? 0.0f : scale * (mono(inBlock) ? left : right);
        }
        for (int j = 0; j < kControlValuesPerBlock; ++j)
            rig.controlRow(1)[j] = variant == 5 || variant == 8
                                       ? float(std::sin(double(inBlock / 5) * (0.7 + 0.2 * index)))
                                       : float(std::sin(double(inBlock * 16 + j) * (0.05 + 0.02 * index)));
        if (variant == 5 || variant == 8)
            turnKnobs(inBlock);
        if (variant == 8 && index == 2 && inBlock == 25 && !inSilent)
            rig.in(0)[5] = rig.in(1)[5] = std::numeric_limits<float>::quiet_NaN();
    }

    KestrelFilterRig rig;
    int index;
    int variant;
};

// What happens to the voices over the run: where a voice's input stops and comes back, where a
// voice restarts (a voice start asks for a clear), and the calls' chunk splits.
struct Script {
    bool oneChunkCalls = false;
    // Short silences and restarts, one voice at a time, among blocks where the others hold still.
    bool stillGroups = false;

    bool silent(int inVoice, int inBlock) const {
        if (stillGroups)
            return (inVoice == 1 && inBlock >= 12 && inBlock < 16) || (inVoice == 3 && inBlock < 3) ||
                   (inVoice == 2 && inBlock >= 40 && inBlock < 43);
        return (inVoice == 1 && inBlock >= 12 && inBlock < 40) || (inVoice == 3 && inBlock < 5);
    }
    bool restarts(int inVoice, int inBlock) const {
        if (stillGroups)
            return (inVoice == 2 && inBlock == 31) || (inVoice == 0 && inBlock == 35) ||
                   (inVoice == 3 && inBlock == 46);
        return (inVoice == 0 && inBlock == 20) || (inVoice == 2 && inBlock == 31) ||
               (inVoice == 1 && inBlock == 44);
    }
    // Calls of the block: {start, count} pairs, 0-terminated by count.
    std::array<std::array<int, 2>, 4> calls(int inBlock) const {
        if (oneChunkCalls)
            return {{{0, 1}, {1, 1}, {2, 1}, {3, 1}}};
        switch (inBlock % 4) {
        case 0:
            return {{{0, 4}, {0, 0}}};
        case 1:
            return {{{0, 1}, {1, 3}, {0, 0}}};
        case 2:
            return {{{0, 2}, {2, 1}, {3, 1}, {0, 0}}};
        default:
            return {{{0, 3}, {3, 1}, {0, 0}}};
        }
    }
};

constexpr int kBlocks = 60;

// Whether a voice run in lanes holds what its one-voice run holds, to the byte: the lanes' voice
// first takes back what a kept LP Xcite group record holds of its states, then every byte is
// compared but LP Xcite's fields for kept group records (bookkeeping a one-voice run never writes).
bool sameVoiceRecords(KestrelFilterRig &inAlone, KestrelFilterRig &inLanes, bool inXcite) {
    inLanes.filter->writeBackLanes();
    const auto *a = reinterpret_cast<const unsigned char *>(&inAlone.voice());
    const auto *l = reinterpret_cast<const unsigned char *>(&inLanes.voice());
    const XciteLanes::ParkedBytes parked =
        inXcite ? XciteLanes::parkedBytes() : XciteLanes::ParkedBytes{sizeof(KestrelFilterVoice), 0};
    const size_t after = parked.offset + parked.size;
    return std::memcmp(a, l, parked.offset) == 0 &&
           std::memcmp(a + after, l + after, sizeof(KestrelFilterVoice) - after) == 0;
}

// Runs inVoices voices twice, alone and in lanes, and compares outputs and states.
void expectLanesMatchOneVoice(const LaneCase &inCase, int inVoices) {
    std::vector<std::unique_ptr<Voice>> alone, lanes;
    for (int v = 0; v < inVoices; ++v) {
        alone.push_back(std::make_unique<Voice>(inCase, v));
        lanes.push_back(std::make_unique<Voice>(inCase, v));
    }
    const ModuleLaneProcessFn laneFunction =
        lanes[0]->rig.filter->getLaneProcessFunction(lanes[0]->rig.entry.process);
    ASSERT_NE(laneFunction, nullptr) << inCase.name;
    Script script;
    script.oneChunkCalls = inCase.oneChunkCalls;
    script.stillGroups = inCase.variant == 8;
    for (int b = 0; b < kBlocks; ++b) {
        ModuleProcessContext *entries[kLaneVoices] = {};
        AM_RenderContext *contexts[kLaneVoices] = {};
        for (int v = 0; v < inVoices; ++v) {
            for (auto *set : {&alone, &lanes}) {
                Voice &voice = *(*set)[size_t(v)];
                if (script.restarts(v, b))
                    voice.rig.startVoice();
                voice.fill(b, script.silent(v, b));
                // Outputs keep what the last block left, as the pool does in a circuit.
            }
            entries[v] = &lanes[size_t(v)]->rig.entry;
            contexts[v] = &lanes[size_t(v)]->rig.bench.context();
        }
        for (const auto &call : script.calls(b)) {
            if (call[1] == 0)
                break;
            for (int v = 0; v < inVoices; ++v)
                alone[size_t(v)]->rig.call(call[0], call[1]);
            int start = call[0], count = call[1];
            laneFunction(&start, &count, entries, contexts, inVoices);
        }
        for (int v = 0; v < inVoices; ++v) {
            KestrelFilterRig &a = alone[size_t(v)]->rig, &l = lanes[size_t(v)]->rig;
            ASSERT_EQ(0, std::memcmp(a.out(0), l.out(0), sizeof(float) * 2 * kBlockSamples))
                << inCase.name << ", " << inVoices << " voices: voice " << v << " differs in block " << b;
            ASSERT_TRUE(sameVoiceRecords(a, l, inCase.type == 0))
                << inCase.name << ", " << inVoices << " voices: voice " << v
                << "'s state differs after block " << b;
        }
    }
}

class LaneForms : public ::testing::TestWithParam<LaneCase> {};

TEST_P(LaneForms, EveryVoiceMatchesItsOneVoiceRunToTheBitInGroupsOfOneToFour) {
    ScopedFlushDenormals flush;
    AM_AudioThreadLog::flush();
    for (int voices = 1; voices <= kLaneVoices; ++voices)
        expectLanesMatchOneVoice(GetParam(), voices);
    AM_AudioThreadLog::flush();
}

INSTANTIATE_TEST_SUITE_P(Types, LaneForms, ::testing::ValuesIn(kLaneTypes),
                         [](const ::testing::TestParamInfo<LaneCase> &inInfo) {
                             return std::string(inInfo.param.name);
                         });

// A voice whose output pair is its input pair: the lanes write back in place as the one-voice form.
// LP Allround and LP Xcite (which steps the samples of its voices together).
TEST(LaneForms, InPlaceVoicesMatchToo) {
    for (const int type : {1, 0}) {
        SCOPED_TRACE(type);
        ScopedFlushDenormals flush;
        KestrelFilterRig alone[2] = {KestrelFilterRig(kRate, type, true),
                                     KestrelFilterRig(kRate, type, true)};
        KestrelFilterRig lanes[2] = {KestrelFilterRig(kRate, type, true),
                                     KestrelFilterRig(kRate, type, true)};
        for (int b = 0; b < 8; ++b) {
            for (int v = 0; v < 2; ++v)
                for (KestrelFilterRig *rig : {&alone[v], &lanes[v]})
                    for (int i = 0; i < 2 * kBlockSamples; ++i)
                        rig->in(0)[i] = float(std::sin(0.05 * double(b * 128 + i) * (v + 1)));
            ModuleProcessContext *entries[2] = {&lanes[0].entry, &lanes[1].entry};
            AM_RenderContext *contexts[2] = {&lanes[0].bench.context(), &lanes[1].bench.context()};
            alone[0].call();
            alone[1].call();
            int start = 0, count = kChunksPerBlock;
            lanes[0].filter->getLaneProcessFunction(lanes[0].entry.process)(&start, &count, entries, contexts,
                                                                            2);
            for (int v = 0; v < 2; ++v)
                ASSERT_EQ(0, std::memcmp(alone[v].in(0), lanes[v].in(0), sizeof(float) * 2 * kBlockSamples));
        }
    }
}

// Only the types with a lane form offer one; the others are run voice by voice.
TEST(LaneForms, OfferedOnlyBesideTheOversampledLadderAndXciteTypes) {
    for (int type = 0; type < 23; ++type) {
        KestrelFilterRig rig(kRate, type);
        const bool offered = rig.filter->getLaneProcessFunction(rig.entry.process) != nullptr;
        const bool expected = type == 0 || type == 1 || type == 5 || type == 6 || type == 8 || type == 11 ||
                              type == 18 || type == 20 || type == 21 || type == 22;
        EXPECT_EQ(offered, expected) << "type " << type;
        rig.older();
        EXPECT_EQ(rig.filter->getLaneProcessFunction(rig.entry.process) != nullptr, type >= 20)
            << "older patch, type " << type;
    }
}

// LP Xcite's sample loop has a second copy for AVX2 (four voices a register) beside the SSE2 one:
// each copy gives every voice the one-voice form's output and state to the bit.
TEST(LaneForms, LPXciteMatchesItsOneVoiceFormInBothCopies) {
    ScopedFlushDenormals flush;
    KernelWidths::chooseOnce(); // made here, so that the first module made does not choose again
    const SimdWidth before = XciteLanes::gWidths.width();
    for (const SimdWidth copy : {SimdWidth::kSse2, SimdWidth::kAvx2}) {
        if (copy == SimdWidth::kAvx2 && !KernelWidths::runs(SimdWidth::kAvx2))
            continue;
        XciteLanes::gWidths.use(copy);
        ASSERT_EQ(XciteLanes::gWidths.width(), copy);
        for (const LaneCase &c : kLaneTypes)
            if (c.type == 0)
                for (int voices = 1; voices <= kLaneVoices; ++voices)
                    expectLanesMatchOneVoice(c, voices);
    }
    XciteLanes::gWidths.use(before);
    if (!KernelWidths::runs(SimdWidth::kAvx2))
        GTEST_SKIP() << "the processor has no AVX2: only the SSE2 copy ran";
}

// LP Xcite groups whose voices find their set-ups' inputs as they were skip those set-ups: whatever
// one of those inputs a voice of the group finds changed between two calls, each voice gets what
// its one-voice run gives, to the bit. Each case turns one input of one voice (the group's first or
// last) after the groups have run still for a while (that voice once called alone in between, as
// one with an event in its span); a third run of that voice without the turn shows that the turn
// moves its output. Calls of one chunk, of two and of a whole block.
struct StillTurn {
    const char *name;
    void (*turn)(KestrelFilterRig &);
    float rightLevel = 1.0f; // the turned voice's right channel from then on, its left's times this
    // A write to the module's data: a circuit hands no group on as unchanged over it.
    bool write = false;
    float level = 1.0f;      // the turned voice's input from then on, times this
    bool notANumber = false; // one sample of the turned voice's input in the turn's block is not a number
};
void fillRow(KestrelFilterRig &ioRig, int inRow, float inValue) {
    std::fill_n(ioRig.controlRow(inRow), kControlValuesPerBlock, inValue);
}
const StillTurn kStillInputTurns[] = {
    {"cutoff", [](KestrelFilterRig &r) { r.set("Cut", 100.0f); }, 1.0f, true},
    {"resonance", [](KestrelFilterRig &r) { r.set("Res", 20.0f); }, 1.0f, true},
    {"drive", [](KestrelFilterRig &r) { r.set("Drv", 30.0f); }, 1.0f, true},
    {"first amount", [](KestrelFilterRig &r) { r.set("FM1", 12.0f); }, 1.0f, true},
    {"first source", [](KestrelFilterRig &r) { r.data().FS1 = 3; }, 1.0f, true},
    {"second amount", [](KestrelFilterRig &r) { r.set("FM2", -20.0f); }, 1.0f, true},
    {"second source", [](KestrelFilterRig &r) { r.data().FS2 = 3; }, 1.0f, true},
    {"key amount", [](KestrelFilterRig &r) { r.set("KeyScl", 50.0f); }, 1.0f, true},
    {"key source", [](KestrelFilterRig &r) { r.data().KeySrc = 5; }, 1.0f, true},
    // The entry's channels moved (the input then reads what the last call wrote).
    {"channels", [](KestrelFilterRig &r) { r.entry.inputChannel = 2, r.entry.outputChannel = 0; }, 1.0f,
     true},
    {"key row's value", [](KestrelFilterRig &r) { fillRow(r, 4, 0.25f); }},
    {"first row's value", [](KestrelFilterRig &r) { fillRow(r, 1, r.controlRow(1)[0] + 0.05f); }},
    {"second row's value", [](KestrelFilterRig &r) { fillRow(r, 2, 0.4f); }},
    // The block's first four values as they were: a call that read the first chunk's values for
    // every chunk's would find them kept.
    {"first row's later values",
     [](KestrelFilterRig &r) { std::fill_n(r.controlRow(1) + 4, kControlValuesPerBlock - 4, -0.3f); }},
    {"rate", [](KestrelFilterRig &r) { r.bench.context().inverseSampleRate = 1.0f / 44100.0f; }},
    // The key row (4) is kept inside the rows: row 3 then.
    {"row count", [](KestrelFilterRig &r) { r.bench.context().controlRowCount = 4; }},
    // Channels that part in level only: every sample's sign still the same on both.
    {"right channel's level", nullptr, 0.5f},
    {"input falling silent", nullptr, 1.0f, false, 0.0f},
    {"input not a number", nullptr, 1.0f, false, 1.0f, true},
};

struct StillVoice {
    explicit StillVoice(int inIndex) : rig(kRate, 0), index(inIndex) {
        rig.set("Cut", 60.0f + 12.0f * float(inIndex));
        rig.set("Res", 0.0f);
        rig.set("Drv", 0.0f);
        rig.set("FS1", 1.0f);
        rig.set("FM1", 6.0f);
        rig.set("FS2", 2.0f);
        rig.set("FM2", 6.0f);
        rig.set("KeyScl", 20.0f);
        rig.refresh();
        rig.data().KeySrc = 4;
        // The key row (4) holds row 0's value, so that a call that took the key row from the record
        // while the row count moved it down would find the value it kept.
        const float rows[] = {0.0f, 0.3f + 0.1f * float(inIndex), -0.2f, 0.7f, 0.0f, -0.4f};
        for (int r = 1; r < int(std::size(rows)); ++r)
            fillRow(rig, r, rows[r]);
        rig.startVoice();
    }
    // The same signal on both channels (scaled by level, the right one by rightLevel as well).
    void fill(int inBlock) {
        for (int i = 0; i < kBlockSamples; ++i) {
            const double t = double(inBlock * kBlockSamples + i) / kRate;
            rig.in(0)[i] = level * float(0.6 * std::sin(2.0 * M_PI * (97.0 + 61.0 * index) * t));
            rig.in(1)[i] = rig.in(0)[i] * rightLevel;
        }
        if (notANumber)
            rig.in(0)[5] = rig.in(1)[5] = std::numeric_limits<float>::quiet_NaN();
    }
    KestrelFilterRig rig;
    int index;
    float rightLevel = 1.0f;
    float level = 1.0f;
    bool notANumber = false;
};

// What a voice circuit says in a group's entries: kGroupKept where the step's previous call handed
// the module the same voices in the same lanes and nothing came in between. The test tells it what
// came: another call of those voices, or a write to a module's data or a voice's record.
struct CircuitWord {
    bool on = false; // the circuit says it at all
    std::vector<std::vector<ModuleProcessContext *>> lastGroups;
    bool somethingCame = true;
    // Where what came touched one voice's module alone: the word is left out of that voice's entry
    // only, as a careless circuit might; a module must take it from every entry of the group.
    const ModuleProcessContext *cameToOnly = nullptr;

    // The entries of a group about to be called, flagged; the group is then the one called last.
    void handOn(ModuleProcessContext *const *inEntries, int inVoices,
                std::vector<std::vector<ModuleProcessContext *>> &outCalled) const {
        const std::vector<ModuleProcessContext *> group(inEntries, inEntries + inVoices);
        const bool same = std::find(lastGroups.begin(), lastGroups.end(), group) != lastGroups.end();
        for (ModuleProcessContext *entry : group) {
            const bool kept = on && same && (!somethingCame || (cameToOnly && entry != cameToOnly));
            entry->flags =
                (entry->flags & ~ModuleEntryFlag::kGroupKept) | (kept ? ModuleEntryFlag::kGroupKept : 0);
        }
        outCalled.push_back(group);
    }
    // After every group and lone voice of a call has been called.
    void callDone(std::vector<std::vector<ModuleProcessContext *>> &&inCalled) {
        lastGroups = std::move(inCalled);
        somethingCame = false;
        cameToOnly = nullptr;
    }
    // The bit is never left in an entry outside its group's call.
    static void clear(ModuleProcessContext *const *inEntries, int inVoices) {
        for (int k = 0; k < inVoices; ++k)
            inEntries[k]->flags &= ~ModuleEntryFlag::kGroupKept;
    }
};

void expectStillTurnMatchesOneVoice(const StillTurn &inTurn, int inVoices, int inTurned, int inChunks,
                                    bool inHandedAgain = false) {
    SCOPED_TRACE(std::string(inTurn.name) + ", " + std::to_string(inVoices) + " voices, voice " +
                 std::to_string(inTurned) + " turned, calls of " + std::to_string(inChunks) + " chunks" +
                 (inHandedAgain ? ", groups handed on unchanged" : ""));
    CircuitWord word;
    word.on = inHandedAgain;
    XciteLanes::clearStillPassRan();
    std::vector<std::unique_ptr<StillVoice>> alone, lanes;
    for (int v = 0; v < inVoices; ++v) {
        alone.push_back(std::make_unique<StillVoice>(v));
        lanes.push_back(std::make_unique<StillVoice>(v));
    }
    StillVoice unturned(inTurned);
    const ModuleLaneProcessFn laneFunction =
        lanes[0]->rig.filter->getLaneProcessFunction(lanes[0]->rig.entry.process);
    ASSERT_NE(laneFunction, nullptr);
    constexpr int kTurnBlock = 6;
    bool moved = false;
    for (int b = 0; b < 12; ++b) {
        ModuleProcessContext *entries[kLaneVoices] = {};
        AM_RenderContext *contexts[kLaneVoices] = {};
        for (int v = 0; v < inVoices; ++v) {
            for (StillVoice *voice : {alone[size_t(v)].get(), lanes[size_t(v)].get()}) {
                if (b == kTurnBlock && v == inTurned) {
                    if (inTurn.turn)
                        inTurn.turn(voice->rig);
                    voice->rightLevel = inTurn.rightLevel;
                    voice->level = inTurn.level;
                    if (inTurn.write && !word.somethingCame) {
                        word.somethingCame = true;
                        word.cameToOnly = &lanes[size_t(v)]->rig.entry;
                    }
                }
                voice->notANumber = inTurn.notANumber && b == kTurnBlock && v == inTurned;
                voice->fill(b);
            }
            entries[v] = &lanes[size_t(v)]->rig.entry;
            contexts[v] = &lanes[size_t(v)]->rig.bench.context();
        }
        unturned.fill(b);
        for (int start = 0; start < kChunksPerBlock; start += inChunks) {
            for (int v = 0; v < inVoices; ++v)
                alone[size_t(v)]->rig.call(start, inChunks);
            unturned.rig.call(start, inChunks);
            int callStart = start, count = inChunks;
            std::vector<std::vector<ModuleProcessContext *>> called;
            if (b == kTurnBlock - 2 && start == 0) {
                // The turned voice alone, as one with an event in the span, the others in a group.
                lanes[size_t(inTurned)]->rig.call(start, inChunks);
                ModuleProcessContext *others[kLaneVoices] = {};
                AM_RenderContext *otherContexts[kLaneVoices] = {};
                for (int v = 0, k = 0; v < inVoices; ++v)
                    if (v != inTurned)
                        others[k] = entries[v], otherContexts[k++] = contexts[v];
                word.handOn(others, inVoices - 1, called);
                laneFunction(&callStart, &count, others, otherContexts, inVoices - 1);
                CircuitWord::clear(others, inVoices - 1);
            } else {
                word.handOn(entries, inVoices, called);
                laneFunction(&callStart, &count, entries, contexts, inVoices);
                CircuitWord::clear(entries, inVoices);
            }
            word.callDone(std::move(called));
        }
        for (int v = 0; v < inVoices; ++v) {
            KestrelFilterRig &a = alone[size_t(v)]->rig, &l = lanes[size_t(v)]->rig;
            ASSERT_EQ(0, std::memcmp(a.out(0), l.out(0), sizeof(float) * 2 * kBlockSamples))
                << "voice " << v << " differs in block " << b;
            ASSERT_TRUE(sameVoiceRecords(a, l, true))
                << "voice " << v << "'s state differs after block " << b;
        }
        moved = moved || std::memcmp(alone[size_t(inTurned)]->rig.out(0), unturned.rig.out(0),
                                     sizeof(float) * 2 * kBlockSamples) != 0;
    }
    EXPECT_TRUE(moved) << "the turn left the voice's output as it was";
}

TEST(LaneForms, LPXciteStillGroupsSeeEveryInputTheirVoicesSetUpsRead) {
    ScopedFlushDenormals flush;
    AM_AudioThreadLog::flush();
    KernelWidths::chooseOnce(); // made here, so that the first module made does not choose again
    const SimdWidth before = XciteLanes::gWidths.width();
    for (const SimdWidth copy : {SimdWidth::kSse2, SimdWidth::kAvx2}) {
        if (copy == SimdWidth::kAvx2 && !KernelWidths::runs(SimdWidth::kAvx2))
            continue;
        XciteLanes::gWidths.use(copy);
        SCOPED_TRACE(copy == SimdWidth::kAvx2 ? "AVX2 copy" : "SSE2 copy");
        for (const StillTurn &turn : kStillInputTurns)
            for (int voices = 2; voices <= kLaneVoices; ++voices)
                for (const int turned : {0, voices - 1})
                    for (const int chunks : {1, 2, 4})
                        for (const bool handedAgain : {false, true})
                            expectStillTurnMatchesOneVoice(turn, voices, turned, chunks, handedAgain);
    }
    XciteLanes::gWidths.use(before);
    AM_AudioThreadLog::flush();
    if (!KernelWidths::runs(SimdWidth::kAvx2))
        GTEST_SKIP() << "the processor has no AVX2: only the SSE2 copy ran";
}

// A full group settled on calls of one chunk, whose records' rows past the first four control
// values are an older call's of a whole block, meets a call of a whole block again: its first four
// values are the kept ones and its later ones those of the older call, while the cutoff they give
// moves. The longer span is a set-up input of its own: each voice gets its one-voice output, with
// and without the circuit's word.
void expectLongerSpanMatchesOneVoice(bool inHandedAgain) {
    SCOPED_TRACE(inHandedAgain ? "groups handed on unchanged" : "no word");
    std::vector<std::unique_ptr<StillVoice>> alone, lanes;
    ModuleProcessContext *entries[kLaneVoices] = {};
    AM_RenderContext *contexts[kLaneVoices] = {};
    for (int v = 0; v < kLaneVoices; ++v) {
        alone.push_back(std::make_unique<StillVoice>(v));
        lanes.push_back(std::make_unique<StillVoice>(v));
        entries[v] = &lanes.back()->rig.entry;
        contexts[v] = &lanes.back()->rig.bench.context();
    }
    const ModuleLaneProcessFn laneFunction =
        lanes[0]->rig.filter->getLaneProcessFunction(lanes[0]->rig.entry.process);
    ASSERT_NE(laneFunction, nullptr);
    CircuitWord word;
    word.on = inHandedAgain;
    XciteLanes::clearStillPassRan();
    StillVoice unmoved(0); // voice 0 with the kept values all through the longer span
    constexpr int kSettled = 80, kBlocksRun = kSettled + 2;
    bool moved = false;
    for (int b = 0; b < kBlocksRun; ++b) {
        const bool whole = b == 0 || b == kSettled;
        const auto fill = [&](StillVoice &ioVoice, int inVoice, bool inLater) {
            ioVoice.fill(b);
            float *row = ioVoice.rig.controlRow(1);
            for (int j = 0; j < kControlValuesPerBlock; ++j)
                row[j] = j >= 4 && inLater ? 0.1f * float(j) : 0.3f + 0.1f * float(inVoice);
        };
        for (int v = 0; v < kLaneVoices; ++v) {
            fill(*alone[size_t(v)], v, whole);
            fill(*lanes[size_t(v)], v, whole);
        }
        fill(unmoved, 0, b == 0);
        const int chunks = whole ? kChunksPerBlock : 1;
        for (int start = 0; start < kChunksPerBlock; start += chunks) {
            for (auto &voice : alone)
                voice->rig.call(start, chunks);
            unmoved.rig.call(start, chunks);
            std::vector<std::vector<ModuleProcessContext *>> called;
            word.handOn(entries, kLaneVoices, called);
            int callStart = start, count = chunks;
            laneFunction(&callStart, &count, entries, contexts, kLaneVoices);
            CircuitWord::clear(entries, kLaneVoices);
            word.callDone(std::move(called));
        }
        if (b == kSettled - 1) {
            ASSERT_TRUE(XciteLanes::stillPassRan()) << "the group never settled";
        }
        for (int v = 0; v < kLaneVoices; ++v) {
            KestrelFilterRig &a = alone[size_t(v)]->rig, &l = lanes[size_t(v)]->rig;
            ASSERT_EQ(0, std::memcmp(a.out(0), l.out(0), sizeof(float) * 2 * kBlockSamples))
                << "voice " << v << " differs in block " << b;
            ASSERT_TRUE(sameVoiceRecords(a, l, true))
                << "voice " << v << "'s state differs after block " << b;
        }
        // The later values take the cutoff elsewhere: a record taken for them would show.
        moved = moved ||
                std::memcmp(alone[0]->rig.out(0), unmoved.rig.out(0), sizeof(float) * 2 * kBlockSamples) != 0;
    }
    EXPECT_TRUE(moved) << "the longer span's later values left the output as it was";
}

TEST(LaneForms, LPXciteGroupsTakeEachCallsSpanAsAnInput) {
    if (!KernelWidths::runs(SimdWidth::kAvx2))
        GTEST_SKIP() << "the processor has no AVX2: the still pass is the AVX2 copy's";
    ScopedFlushDenormals flush;
    AM_AudioThreadLog::flush();
    KernelWidths::chooseOnce(); // made here, so that the first module made does not choose again
    const SimdWidth before = XciteLanes::gWidths.width();
    XciteLanes::gWidths.use(SimdWidth::kAvx2);
    for (const bool handedAgain : {false, true})
        expectLongerSpanMatchesOneVoice(handedAgain);
    XciteLanes::gWidths.use(before);
    AM_AudioThreadLog::flush();
}

// Groups of two to four LP Xcite voices held still (kept coefficients, no resonance, the same
// signal on both channels) take the AVX2 still pass once settled, in calls of one chunk and of a
// whole block: a group check that turned too strict would only cost speed, so nothing else shows it.
TEST(LaneForms, LPXciteStillGroupsTakeTheStillPass) {
    if (!KernelWidths::runs(SimdWidth::kAvx2))
        GTEST_SKIP() << "the processor has no AVX2: the still pass is the AVX2 copy's";
    ScopedFlushDenormals flush;
    KernelWidths::chooseOnce(); // made here, so that the first module made does not choose again
    const SimdWidth before = XciteLanes::gWidths.width();
    XciteLanes::gWidths.use(SimdWidth::kAvx2);
    for (int voices = 2; voices <= kLaneVoices; ++voices)
        for (const int chunks : {1, 4}) {
            std::vector<std::unique_ptr<StillVoice>> group;
            ModuleProcessContext *entries[kLaneVoices] = {};
            AM_RenderContext *contexts[kLaneVoices] = {};
            for (int v = 0; v < voices; ++v) {
                group.push_back(std::make_unique<StillVoice>(v));
                entries[v] = &group.back()->rig.entry;
                contexts[v] = &group.back()->rig.bench.context();
            }
            const ModuleLaneProcessFn laneFunction =
                group[0]->rig.filter->getLaneProcessFunction(group[0]->rig.entry.process);
            ASSERT_NE(laneFunction, nullptr);
            for (int b = 0; b < 8; ++b) {
                for (auto &voice : group)
                    voice->fill(b);
                for (int start = 0; start < kChunksPerBlock; start += chunks) {
                    XciteLanes::clearStillPassRan();
                    int callStart = start, count = chunks;
                    laneFunction(&callStart, &count, entries, contexts, voices);
                    if (b >= 4) { // settled by then
                        ASSERT_TRUE(XciteLanes::stillPassRan())
                            << voices << " voices, calls of " << chunks << " chunks, block " << b
                            << ", chunk " << start;
                    }
                }
            }
        }
    XciteLanes::gWidths.use(before);
}

// Six LP Xcite voices held still in groups that a full group's record keeps between calls, while
// the grouping moves under them: the same four voices in their lanes, in other lanes, with other
// voices, split into smaller groups and one-voice calls (as voices with an event in their span);
// and while a voice starts again, a module is reset, a setting turns and a module's type changes
// and comes back. Every block, every voice's output and record equal its one-voice run's.
struct Regrouping {
    std::vector<std::vector<int>> groups; // one-voice groups run the one-voice form
};
const Regrouping kRegroupings[] = {
    {{{0, 1, 2, 3}, {4, 5}}},
    {{{0}, {1, 2, 3}, {4, 5}}}, // the first voice alone before the others (touched then, below)
    {{{0, 1, 2, 3}, {4}, {5}}},
    {{{0, 1, 4, 5}, {2, 3}}}, // the same first voice with others
    {{{0, 1, 4, 5}, {2}, {3}}},
    {{{0, 4, 1, 5}, {3, 2}}}, // the same voices in other lanes
    {{{2, 3, 4, 5}, {0, 1}}},
    {{{1, 0, 3, 2}, {5, 4}}},
    {{{0, 1, 2}, {3}, {4, 5}}},
    {{{4, 5, 0, 1}, {2, 3}}},
};
enum class VoiceTouch { kNone, kStart, kReset, kTurn, kTypeAway, kTypeBack, kClearAsked };
struct Touch {
    int block, voice;
    VoiceTouch what;
};
// Voice 0 is touched where it is called alone while the record in its voice held the others
// (blocks 22, 42 and 62: the groups have settled by then).
constexpr Touch kTouches[] = {
    {5, 1, VoiceTouch::kStart},      {9, 2, VoiceTouch::kReset},     {13, 0, VoiceTouch::kTurn},
    {17, 3, VoiceTouch::kTypeAway},  {18, 3, VoiceTouch::kTypeBack}, {22, 0, VoiceTouch::kStart},
    {25, 5, VoiceTouch::kReset},     {29, 2, VoiceTouch::kTurn},     {34, 4, VoiceTouch::kStart},
    {42, 0, VoiceTouch::kReset},     {62, 0, VoiceTouch::kTypeAway}, {63, 0, VoiceTouch::kTypeBack},
    {48, 4, VoiceTouch::kClearAsked}};

void touch(StillVoice &ioVoice, VoiceTouch inWhat) {
    KestrelFilterRig &rig = ioVoice.rig;
    switch (inWhat) {
    case VoiceTouch::kStart:
        rig.startVoice();
        break;
    case VoiceTouch::kReset:
        rig.filter->reset(&rig.bench.context());
        break;
    case VoiceTouch::kTurn:
        rig.set("Drv", 25.0f);
        break;
    case VoiceTouch::kTypeAway: // a type whose state fills the whole record
        rig.set("Typ", 6.0f);
        rig.refresh();
        break;
    case VoiceTouch::kTypeBack:
        rig.set("Typ", 0.0f);
        rig.refresh();
        break;
    case VoiceTouch::kClearAsked: // as a voice record copied over by a new memory layout
        rig.voice().clearRequest = 1;
        break;
    case VoiceTouch::kNone:
        break;
    }
}

void expectRegroupedVoicesMatchOneVoice(int inChunks, bool inHandedAgain = false) {
    SCOPED_TRACE("calls of " + std::to_string(inChunks) + " chunks" +
                 (inHandedAgain ? ", groups handed on unchanged" : ""));
    CircuitWord word;
    word.on = inHandedAgain;
    XciteLanes::clearStillPassRan();
    constexpr int kVoices = 6, kBlocksRun = 66;
    std::vector<std::unique_ptr<StillVoice>> alone, lanes;
    for (int v = 0; v < kVoices; ++v) {
        alone.push_back(std::make_unique<StillVoice>(v));
        lanes.push_back(std::make_unique<StillVoice>(v));
    }
    // The touches come between two calls of a block where it has two: the comparisons at the
    // block's end take the parked voices' fields back, so a touch there would find them fresh.
    const int touchAt = inChunks < kChunksPerBlock ? kChunksPerBlock / 2 : 0;
    for (int b = 0; b < kBlocksRun; ++b) {
        for (int v = 0; v < kVoices; ++v) {
            alone[size_t(v)]->fill(b);
            lanes[size_t(v)]->fill(b);
        }
        for (int start = 0; start < kChunksPerBlock; start += inChunks) {
            for (const Touch &t : kTouches)
                if (t.block == b && start == touchAt) {
                    for (auto *set : {&alone, &lanes})
                        touch(*(*set)[size_t(t.voice)], t.what);
                    word.somethingCame = true;
                }
            // Two blocks a grouping, so that kept records carry over from one block to the next;
            // the groupings change where the touches come.
            const int call = b * kChunksPerBlock + start + 2 * kChunksPerBlock - touchAt;
            const size_t plans = std::size(kRegroupings);
            const Regrouping &plan = kRegroupings[(size_t(call / (2 * kChunksPerBlock)) + plans - 1) % plans];
            for (auto &voice : alone)
                voice->rig.call(start, inChunks);
            std::vector<std::vector<ModuleProcessContext *>> called;
            for (const std::vector<int> &planned : plan.groups) {
                // A voice of another type runs on its own, as the module's voices share one type.
                std::vector<int> group;
                for (const int v : planned) {
                    if (lanes[size_t(v)]->rig.filter->getCurrentType() == 0)
                        group.push_back(v);
                    else
                        lanes[size_t(v)]->rig.call(start, inChunks);
                }
                if (group.size() == 1)
                    lanes[size_t(group[0])]->rig.call(start, inChunks);
                if (group.size() <= 1)
                    continue;
                ModuleProcessContext *entries[kLaneVoices] = {};
                AM_RenderContext *contexts[kLaneVoices] = {};
                for (size_t k = 0; k < group.size(); ++k) {
                    KestrelFilterRig &rig = lanes[size_t(group[k])]->rig;
                    entries[k] = &rig.entry;
                    contexts[k] = &rig.bench.context();
                }
                const ModuleLaneProcessFn laneFunction =
                    lanes[size_t(group[0])]->rig.filter->getLaneProcessFunction(entries[0]->process);
                ASSERT_NE(laneFunction, nullptr) << "block " << b;
                int callStart = start, count = inChunks;
                word.handOn(entries, int(group.size()), called);
                laneFunction(&callStart, &count, entries, contexts, int(group.size()));
                CircuitWord::clear(entries, int(group.size()));
            }
            word.callDone(std::move(called));
        }
        for (int v = 0; v < kVoices; ++v) {
            KestrelFilterRig &a = alone[size_t(v)]->rig, &l = lanes[size_t(v)]->rig;
            ASSERT_EQ(0, std::memcmp(a.out(0), l.out(0), sizeof(float) * 2 * kBlockSamples))
                << "voice " << v << " differs in block " << b;
            ASSERT_TRUE(sameVoiceRecords(a, l, a.filter->getCurrentType() == 0))
                << "voice " << v << "'s state differs after block " << b;
        }
    }
}

TEST(LaneForms, LPXciteKeptGroupsFollowRegroupingsEventsAndResets) {
    ScopedFlushDenormals flush;
    AM_AudioThreadLog::flush();
    KernelWidths::chooseOnce(); // made here, so that the first module made does not choose again
    const SimdWidth before = XciteLanes::gWidths.width();
    for (const SimdWidth copy : {SimdWidth::kSse2, SimdWidth::kAvx2}) {
        if (copy == SimdWidth::kAvx2 && !KernelWidths::runs(SimdWidth::kAvx2))
            continue;
        XciteLanes::gWidths.use(copy);
        SCOPED_TRACE(copy == SimdWidth::kAvx2 ? "AVX2 copy" : "SSE2 copy");
        for (const int chunks : {1, 2, 4})
            for (const bool handedAgain : {false, true})
                expectRegroupedVoicesMatchOneVoice(chunks, handedAgain);
    }
    XciteLanes::gWidths.use(before);
    AM_AudioThreadLog::flush();
    if (!KernelWidths::runs(SimdWidth::kAvx2))
        GTEST_SKIP() << "the processor has no AVX2: only the SSE2 copy ran";
}

// Each copy of the oversampled lane loop the state-variable choice picks between gives every voice
// of the lane cases inFirst .. inLast the one-voice form's output and state, in groups of one to four.
void expectBothOversampledCopies(int inFirst, int inLast) {
    ScopedFlushDenormals flush;
    KernelWidths::chooseOnce(); // made here, so that the first module made does not choose again
    const SimdWidth before = SvfLanes::gWidths.width();
    for (const SimdWidth copy : {SimdWidth::kSse2, SimdWidth::kAvx2}) {
        if (copy == SimdWidth::kAvx2 && !KernelWidths::runs(SimdWidth::kAvx2))
            continue;
        SvfLanes::gWidths.use(copy);
        ASSERT_EQ(SvfLanes::gWidths.width(), copy);
        for (int c = inFirst; c <= inLast; ++c)
            for (int voices = 1; voices <= kLaneVoices; ++voices)
                expectLanesMatchOneVoice(kLaneTypes[c], voices);
    }
    SvfLanes::gWidths.use(before);
}

// The oversampled state-variable types have an AVX2 copy of their lane loop (a lane pair, left and
// right, in one register) beside the SSE2 form: each gives every voice the one-voice form's output
// and state to the bit, in groups of one to four.
TEST(LaneForms, StateVariableTypesMatchTheirOneVoiceFormInBothCopies) {
    expectBothOversampledCopies(0, 4); // LP 12dB, HP 12dB, BP RezBand, LP Allround at two resonances
    if (!KernelWidths::runs(SimdWidth::kAvx2))
        GTEST_SKIP() << "the processor has no AVX2: only the SSE2 form ran";
}

// The two-pole feedback low-passes run in the same AVX2 loop (left and right of four voices a
// register, the oversampler's lanes paired likewise) where the state-variable types do.
TEST(LaneForms, TwoPoleTypesMatchTheirOneVoiceFormInBothCopies) {
    ASSERT_EQ(kLaneTypes[7].type, 21);
    ASSERT_EQ(kLaneTypes[8].type, 22);
    ASSERT_EQ(kLaneTypes[15].type, 21);
    ASSERT_EQ(kLaneTypes[16].type, 22);
    ASSERT_EQ(std::size(kLaneTypes), 26u);
    expectBothOversampledCopies(7, 8);   // LP MS2035, LP MS20SK
    expectBothOversampledCopies(15, 16); // both self-oscillating: the runaway bound at work
    if (!KernelWidths::runs(SimdWidth::kAvx2))
        GTEST_SKIP() << "the processor has no AVX2: only the SSE2 form ran";
}

// The 2x ladders LP Vintage and LP Vintage2 have an AVX2 copy of their lane loop (left and right
// of four voices a register) beside the SSE2 form: each gives every voice the one-voice form's
// output and state to the bit, in groups of one to four; the copy chosen when the first filter
// module is made is AVX2 exactly where the processor has it.
TEST(LaneForms, VintageLaddersMatchTheirOneVoiceFormInBothCopies) {
    ASSERT_EQ(kLaneTypes[5].type, 5);
    ASSERT_EQ(kLaneTypes[6].type, 18);
    ScopedFlushDenormals flush;
    KestrelFilterRig first(kRate, 5); // the first module made picks the copy
    const SimdWidth before = LadderLanes::gWidths.width();
    EXPECT_EQ(before, KernelWidths::runs(SimdWidth::kAvx2) ? SimdWidth::kAvx2 : SimdWidth::kSse2);
    for (const SimdWidth copy : {SimdWidth::kSse2, SimdWidth::kAvx2}) {
        if (copy == SimdWidth::kAvx2 && !KernelWidths::runs(SimdWidth::kAvx2))
            continue;
        LadderLanes::gWidths.use(copy);
        ASSERT_EQ(LadderLanes::gWidths.width(), copy);
        for (int c = 5; c <= 6; ++c)
            for (int voices = 1; voices <= kLaneVoices; ++voices)
                expectLanesMatchOneVoice(kLaneTypes[c], voices);
    }
    LadderLanes::gWidths.use(before);
    if (!KernelWidths::runs(SimdWidth::kAvx2))
        GTEST_SKIP() << "the processor has no AVX2: only the SSE2 form ran";
}

// The state-variable types' copy chosen when the first filter module is made is AVX2 exactly where
// the processor has it; asking for AVX2 without it keeps SSE2.
TEST(LaneForms, StateVariableTypesRunTheAvx2CopyWhereTheProcessorHasIt) {
    KestrelFilterRig rig(kRate, 1);
    expectChoiceFollowsTheProcessor(SvfLanes::gWidths, SimdWidth::kAvx2);
}

// The copy chosen when the first filter module is made is AVX2 exactly where the processor has it
// (the tests above put back what they found), and asking for AVX2 without it keeps SSE2.
TEST(LaneForms, LPXciteRunsTheAvx2CopyWhereTheProcessorHasIt) {
    KestrelFilterRig rig(kRate, 0);
    expectChoiceFollowsTheProcessor(XciteLanes::gWidths, SimdWidth::kAvx2);
}

} // namespace

} // namespace kestrelfilterlanestest
