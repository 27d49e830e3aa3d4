// The envelope's and the LFO's voice-lane forms as a voice circuit calls them: one module with eight
// voices in one state area, so every group shares the module's data block, two full groups run side
// by side, and a group that keeps its lanes from call to call can lose a voice to another group or
// see the whole module reset. A generator with a fixed seed draws each block's script: the spans of
// the calls, the voices cut into groups of one to four (shuffled, rotated, or kept as they were, so
// groups often stay together over many calls), voice events (start, release, steal), parameter
// changes, resets, the module left unread. The same script runs once one voice at a time and once in
// lanes; after every block each voice's state, output row and row mark must match to the bit. The
// lanes run once more with each group told when it is kept, as the voice circuit tells it: the
// group this module was handed in the last call, with no event, one-voice call or write to the
// module's data since.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/AM_SharedRandom.h"
#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/modulators/AM_EnvelopeKestrel.h"
#include "voices/modulators/AM_KestrelLFO.h"

namespace {

constexpr int kVoices = 8;
constexpr int kRows = 8;
constexpr int32_t kUnmarked = 7; // a row mark neither form writes: shows which voices marked their row

// One module in a circuit of eight voices; every voice has its own rows and marks, as the circuits'
// voice contexts do.
struct SharedModule {
    explicit SharedModule(AM_AudioObject *inModule) : module(inModule) {
        circuit->addAudioChild(module);
        bench.prepare(48000.0f, 0, kRows);
        bench.useAllSources();
        base = static_cast<CircuitData *>(circuit->getData())->entries[0];
        base.process = module->getProcessFunction(&bench.context());
        for (int v = 0; v < kVoices; ++v) {
            rows[v].assign(size_t(kRows + 1) * kControlValuesPerBlock, 0.0f);
            marks[v].assign(kRows + 1, kUnmarked);
            entry[v] = base;
            entry[v].voiceState = module->voiceStateOf(v);
            entry[v].voice = uint8_t(v);
        }
        for (int k = 0; k < kLaneVoices; ++k) {
            laneRows[k].assign(size_t(kRows + 1) * kControlValuesPerBlock, 0.0f);
            laneMarks[k].assign(kRows + 1, kUnmarked);
        }
    }
    // Each voice's context as the block starts: the bench's (its sources in use), its own rows with
    // source rows that differ per voice and block, and its marks cleared.
    void startBlock(int inBlock) {
        bench.context().chunkCounter = inBlock * kChunksPerBlock;
        for (int v = 0; v < kVoices; ++v) {
            for (int r = 1; r < kRows; ++r)
                for (int j = 0; j < kControlValuesPerBlock; ++j)
                    rows[v][size_t(r) * kControlValuesPerBlock + j] =
                        0.7f * std::sin(0.01f * float(inBlock * 16 + j) * float(v + 1) + float(r));
            std::fill(marks[v].begin(), marks[v].end(), kUnmarked);
            context[v] = bench.context();
            context[v].controlValues = rows[v].data();
            context[v].rowMarks = marks[v].data();
        }
    }
    ScopedFlushDenormals flush;
    bench::VoiceCircuit *circuit = new bench::VoiceCircuit(kVoices); // the bench owns it
    bench::ModuleBench bench{2, circuit};
    AM_AudioObject *module;
    ModuleProcessContext base{};
    std::array<std::vector<float>, kVoices> rows;
    std::array<std::vector<int32_t>, kVoices> marks;
    std::array<AM_RenderContext, kVoices> context;
    std::array<ModuleProcessContext, kVoices> entry;
    // The circuit's lane contexts: every group of a call runs in these, each lane's voice's rows and
    // marks copied in before and out after, as the circuit's private areas are.
    std::array<AM_RenderContext, kLaneVoices> lane;
    std::array<std::vector<float>, kLaneVoices> laneRows;
    std::array<std::vector<int32_t>, kLaneVoices> laneMarks;
    // What a circuit tells kept groups from: the groups of the last call, and whether the module's
    // data was written (a parameter, a reset) or a voice had an event since.
    std::vector<std::vector<int>> lastGroups;
    bool dataWritten = false;
    std::array<bool, kVoices> voiceEvent{};
    int keptCalls = 0; // the group calls told they are kept
};

// What a case does to its module: makes it, sets it up, and before each block draws a parameter
// change and the voices' events; the state bytes compared, and how the voices' states are brought
// up to date before they are read from outside.
struct ModuleScript {
    std::function<AM_AudioObject *()> make;
    std::function<void(SharedModule &)> setUp;
    std::function<void(SharedModule &, std::mt19937 &)> change;
    size_t stateBytes;
    std::function<void(AM_AudioObject *)> writeBack;
};

// Each voice's state, output row and mark after a block.
struct VoiceLook {
    std::vector<unsigned char> state;
    std::vector<float> row;
    int32_t mark;
};
using BlockLook = std::array<VoiceLook, kVoices>;

// A group of voices and how it is called: one voice may go through the one-voice form.
struct Group {
    std::vector<int> voices;
    bool alone = false;
};

// The calls of a block: the whole block, four one-chunk calls, two halves, or one chunk and three.
std::vector<std::pair<int, int>> spansOf(std::mt19937 &ioRandom) {
    switch (ioRandom() % 4) {
    case 0:
        return {{0, 4}};
    case 1:
        return {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
    case 2:
        return {{0, 2}, {2, 2}};
    default:
        return {{0, 1}, {1, 3}};
    }
}

// The voices of one call cut into groups: shuffled, or rotated (the same neighbours in other lanes
// and groups), into groups of one to four; or in two full groups, in order (the grouping a group's
// kept lanes live on) or with the voices of one lane swapped between them (each group keeps three
// of its lanes, the case a kept group must notice).
std::vector<Group> groupsOf(std::mt19937 &ioRandom) {
    std::vector<int> order(kVoices);
    for (int v = 0; v < kVoices; ++v)
        order[size_t(v)] = v;
    const unsigned how = ioRandom() % 5;
    if (how == 0)
        std::shuffle(order.begin(), order.end(), ioRandom);
    else if (how == 1)
        std::rotate(order.begin(), order.begin() + int(ioRandom() % kVoices), order.end());
    else if (how == 2) {
        const size_t lane = ioRandom() % kLaneVoices;
        std::swap(order[lane], order[lane + kLaneVoices]);
    }
    const bool full = how >= 2;
    std::vector<Group> groups;
    for (size_t at = 0; at < order.size();) {
        const size_t size = std::min<size_t>(full ? 4 : 1 + ioRandom() % 4, order.size() - at);
        groups.push_back({{order.begin() + long(at), order.begin() + long(at + size)}});
        at += size;
    }
    const bool alone = ioRandom() % 8 == 0;
    for (Group &g : groups)
        g.alone = alone && g.voices.size() == 1;
    return groups;
}

// How a script runs: one voice at a time, in lanes, or in lanes with the kept groups told so, each
// voice in its own context or (kKeptLaneContexts) every group in the same lane contexts.
enum class Form { kAlone, kLanes, kKeptLanes, kKeptLaneContexts };

// Whether the group is kept as the voice circuit tells it: the same voices in the same lanes (each
// voice's own context) as one group of the last call, and nothing in between.
bool isKept(const SharedModule &inModule, const Group &inGroup) {
    if (inGroup.alone || inGroup.voices.size() < 2 || inModule.dataWritten)
        return false;
    for (int v : inGroup.voices)
        if (inModule.voiceEvent[size_t(v)])
            return false;
    return std::find(inModule.lastGroups.begin(), inModule.lastGroups.end(), inGroup.voices) !=
           inModule.lastGroups.end();
}

// A call of the groups inGroups over one span; the kept ones told so where inForm asks.
void callGroups(SharedModule &ioModule, ModuleLaneProcessFn inLanes, const std::vector<Group> &inGroups,
                int inStart, int inCount, Form inForm);

// The group's call in the lane contexts: each lane takes its voice's context with the lane's own
// rows and marks, which hold the voice's rows and marks over the call.
void callInLaneContexts(SharedModule &ioModule, ModuleLaneProcessFn inLanes, const Group &inGroup,
                        int inStart, int inCount) {
    ModuleProcessContext *entries[kLaneVoices] = {};
    AM_RenderContext *contexts[kLaneVoices] = {};
    const size_t rowValues = ioModule.laneRows[0].size(), markCount = ioModule.laneMarks[0].size();
    for (size_t k = 0; k < inGroup.voices.size(); ++k) {
        const int v = inGroup.voices[k];
        AM_RenderContext &lane = ioModule.lane[k];
        lane = ioModule.context[v];
        lane.controlValues = ioModule.laneRows[k].data();
        lane.rowMarks = ioModule.laneMarks[k].data();
        std::copy_n(ioModule.rows[v].data(), rowValues, lane.controlValues);
        std::copy_n(ioModule.marks[v].data(), markCount, lane.rowMarks);
        entries[k] = &ioModule.entry[v];
        contexts[k] = &lane;
    }
    int start = inStart, count = inCount;
    inLanes(&start, &count, entries, contexts, int(inGroup.voices.size()));
    for (size_t k = 0; k < inGroup.voices.size(); ++k) {
        const int v = inGroup.voices[k];
        std::copy_n(ioModule.laneRows[k].data(), rowValues, ioModule.rows[v].data());
        std::copy_n(ioModule.laneMarks[k].data(), markCount, ioModule.marks[v].data());
    }
}

void callGroup(SharedModule &ioModule, ModuleLaneProcessFn inLanes, const Group &inGroup, int inStart,
               int inCount, bool inLaneForm, bool inLaneContexts = false) {
    if (inLaneForm && inLaneContexts && !inGroup.alone) {
        callInLaneContexts(ioModule, inLanes, inGroup, inStart, inCount);
        return;
    }
    if (!inLaneForm) {
        for (int v : inGroup.voices) {
            int start = inStart, count = inCount;
            ioModule.entry[v].process(&start, &count, &ioModule.entry[v], &ioModule.context[v]);
        }
        return;
    }
    ModuleProcessContext *entries[kLaneVoices] = {};
    AM_RenderContext *contexts[kLaneVoices] = {};
    for (size_t k = 0; k < inGroup.voices.size(); ++k) {
        entries[k] = &ioModule.entry[inGroup.voices[k]];
        contexts[k] = &ioModule.context[inGroup.voices[k]];
    }
    int start = inStart, count = inCount;
    if (inGroup.alone)
        entries[0]->process(&start, &count, entries[0], contexts[0]);
    else
        inLanes(&start, &count, entries, contexts, int(inGroup.voices.size()));
}

void callGroups(SharedModule &ioModule, ModuleLaneProcessFn inLanes, const std::vector<Group> &inGroups,
                int inStart, int inCount, Form inForm) {
    std::vector<std::vector<int>> groups;
    for (const Group &g : inGroups) {
        const bool kept =
            (inForm == Form::kKeptLanes || inForm == Form::kKeptLaneContexts) && isKept(ioModule, g);
        for (int v : g.voices)
            ioModule.entry[v].flags =
                kept ? ioModule.base.flags | ModuleEntryFlag::kGroupKept : ioModule.base.flags;
        ioModule.keptCalls += kept ? 1 : 0;
        callGroup(ioModule, inLanes, g, inStart, inCount, inForm != Form::kAlone,
                  inForm == Form::kKeptLaneContexts);
        if (!g.alone)
            groups.push_back(g.voices);
    }
    ioModule.lastGroups = groups;
    ioModule.dataWritten = false;
    ioModule.voiceEvent.fill(false);
}

// The voices as they stand after a block. The look leaves the module as it was: the states go back
// after the write-back, so a voice field read while a kept group still holds it shows up later.
BlockLook lookAt(SharedModule &ioModule, const ModuleScript &inScript) {
    AM_AudioObject &m = *ioModule.module;
    std::array<std::vector<unsigned char>, kVoices> saved;
    for (int v = 0; v < kVoices; ++v) {
        const auto *bytes = static_cast<const unsigned char *>(m.voiceStateOf(v));
        saved[size_t(v)].assign(bytes, bytes + m.getVoiceStateSize());
    }
    inScript.writeBack(&m);
    BlockLook look;
    const int out = m.getFirstModSlot();
    for (int v = 0; v < kVoices; ++v) {
        const auto *bytes = static_cast<const unsigned char *>(m.voiceStateOf(v));
        const float *row = ioModule.rows[v].data() + size_t(out) * kControlValuesPerBlock;
        look[size_t(v)] = {{bytes, bytes + inScript.stateBytes},
                           {row, row + kControlValuesPerBlock},
                           ioModule.marks[v][size_t(out)]};
        std::memcpy(m.voiceStateOf(v), saved[size_t(v)].data(), saved[size_t(v)].size());
    }
    return look;
}

// The script of seed inSeed over inBlocks blocks, one voice at a time or in lanes; the generator
// draws the same numbers either way.
std::vector<BlockLook> play(const ModuleScript &inScript, unsigned inSeed, int inBlocks, Form inForm,
                            int *outKeptCalls = nullptr) {
    AM_SharedRandom::reset();
    SharedModule m(inScript.make());
    AM_SharedRandom::reset();
    inScript.setUp(m);
    const ModuleLaneProcessFn lanes = m.module->getLaneProcessFunction(m.base.process);
    EXPECT_NE(lanes, nullptr);
    std::mt19937 random(inSeed);
    std::vector<BlockLook> looks;
    for (int b = 0; b < inBlocks && lanes; ++b) {
        inScript.change(m, random);
        m.startBlock(b);
        for (const auto &[start, count] : spansOf(random))
            callGroups(m, lanes, groupsOf(random), start, count, inForm);
        looks.push_back(lookAt(m, inScript));
    }
    if (outKeptCalls)
        *outKeptCalls = m.keptCalls;
    return looks;
}

// Where the lane run first leaves the one-voice run, or empty.
std::string firstDifference(const std::vector<BlockLook> &inAlone, const std::vector<BlockLook> &inLanes) {
    for (size_t b = 0; b < inAlone.size() && b < inLanes.size(); ++b)
        for (size_t v = 0; v < size_t(kVoices); ++v) {
            const VoiceLook &was = inAlone[b][v], &now = inLanes[b][v];
            const std::string where = "block " + std::to_string(b) + ", voice " + std::to_string(v) + ": ";
            for (size_t i = 0; i + 4 <= was.state.size(); i += 4)
                if (std::memcmp(&was.state[i], &now.state[i], 4) != 0)
                    return where + "state differs at byte " + std::to_string(i);
            if (std::memcmp(was.row.data(), now.row.data(), sizeof(float) * was.row.size()) != 0)
                return where + "output differs";
            if (was.mark != now.mark)
                return where + "row mark differs";
        }
    return inAlone.size() == inLanes.size() ? "" : "the runs differ in length";
}

// Start, release and steal, each about once in 64 blocks a voice, with the voice's own velocity
// and key.
void drawEvents(SharedModule &ioModule, std::mt19937 &ioRandom, bool inReleases) {
    for (int v = 0; v < kVoices; ++v) {
        const unsigned e = ioRandom() % 64;
        const float velocity = float(ioRandom() % 100) / 100.0f, key = float(ioRandom() % 128);
        if (e == 0)
            ioModule.bench.voiceEvent(v, VoiceEvent::kStart, velocity, key);
        else if (e == 1 && inReleases)
            ioModule.bench.voiceEvent(v, VoiceEvent::kRelease, 0.0f, 64.0f);
        else if (e == 2 && inReleases)
            ioModule.bench.voiceEvent(v, VoiceEvent::kSteal, 0.0f, 64.0f);
        ioModule.voiceEvent[size_t(v)] = ioModule.voiceEvent[size_t(v)] || e == 0 || (e <= 2 && inReleases);
    }
}

// A parameter a change may move, and the whole numbers it draws from.
struct ParameterMove {
    const char *key;
    int low, high;
};

// Before a block: about one block in three moves a parameter of inMoves, resets the module, or
// leaves it unread until a later block reads it again.
void drawChange(SharedModule &ioModule, std::mt19937 &ioRandom, std::span<const ParameterMove> inMoves) {
    const size_t what = ioRandom() % 24;
    if (what < inMoves.size()) {
        const ParameterMove &m = inMoves[what];
        const unsigned values = unsigned(m.high - m.low + 1);
        ioModule.bench.set(ioModule.module, m.key, float(m.low + int(ioRandom() % values)));
        ioModule.dataWritten = true;
        return;
    }
    // Leaving the module unread changes no data: a group handed to it unread may be told it is kept
    // in the next call.
    switch (what - inMoves.size()) {
    case 0:
        ioModule.module->reset(&ioModule.bench.context());
        ioModule.dataWritten = true;
        break;
    case 1:
        ioModule.bench.useNoSources();
        break;
    case 2:
    case 3: // unread spells stay short
        ioModule.bench.useAllSources();
        break;
    default:
        break;
    }
}

// --- the envelope -----------------------------------------------------------------------------------

// The sustain level's inputs (Sus, V2S, K2S, Vel, Mode) first, then the shape, the times and the
// modes; SusT twice, once at 0, which holds the sustain level.
constexpr ParameterMove kEnvelopeMoves[] = {{"Sus", 0, 100},     {"V2S", -100, 100}, {"K2S", -100, 100},
                                            {"Vel", -100, 100},  {"Mode", 0, 2},     {"Slope", -100, 100},
                                            {"SusT", -100, 100}, {"SusT", 0, 0},     {"sMode", 0, 8},
                                            {"iMode", 0, 2},     {"TBase", 0, 5},    {"Sus2", 0, 100}};

// Short stages, so stages end inside calls at other places in every lane, and voices that start
// with their own velocities and keys, so every lane holds its own sustain level.
ModuleScript envelopeScript() {
    ModuleScript s;
    s.make = [] { return new AM_EnvelopeKestrel(nullptr, "ENV1: Env1"); };
    // Up to the group record: the one-voice form never lends a voice's fields.
    s.stateBytes = offsetof(EnvelopeVoice, lentTo);
    s.writeBack = [](AM_AudioObject *inModule) {
        static_cast<AM_EnvelopeKestrel *>(inModule)->writeBackLanes();
    };
    s.setUp = [](SharedModule &ioModule) {
        const std::pair<const char *, float> settings[] = {{"Mode", 0},   {"Atk", 5},  {"Dec", 8},
                                                           {"SusT", -40}, {"Rel", 8},  {"Vel", 60},
                                                           {"V2S", 30},   {"K2S", -20}};
        for (const auto &[key, value] : settings)
            ioModule.bench.set(ioModule.module, key, value);
    };
    s.change = [](SharedModule &ioModule, std::mt19937 &ioRandom) {
        drawChange(ioModule, ioRandom, kEnvelopeMoves);
        if (ioRandom() % 24 == 0) { // each note starts from the level the envelope stands at, or not
            static_cast<EnvelopeData *>(ioModule.module->getData())->startFromLevel = int(ioRandom() % 2);
            ioModule.dataWritten = true;
        }
        drawEvents(ioModule, ioRandom, true);
    };
    return s;
}

// --- the LFO ----------------------------------------------------------------------------------------

// Wave twice at the sine, so the sine (whose full groups keep their lanes) plays most of the time.
constexpr ParameterMove kLfoMoves[] = {{"Rate", 0, 199}, {"Slew", 0, 2}, {"Wave", 0, 1},
                                       {"Wave", 0, 0},   {"Trig", 0, 1}, {"Dly", 0, 49}};

// What a span's parked full groups share moves too: the phase offset, the amplitude, Sync, the
// tempo, and whether the rate reads a row at all.
constexpr ParameterMove kLfoSpanMoves[] = {{"Rate", 0, 199}, {"Slew", 0, 2},  {"Wave", 0, 0},
                                           {"Phse", 0, 100}, {"Amp", 0, 100}, {"Sync", -3, 23},
                                           {"Dly", 0, 49}};

// The sine with a fade-in, its rate and depth read from rows that differ per voice.
ModuleScript lfoScript() {
    ModuleScript s;
    s.make = [] { return new AM_KestrelLFO(nullptr, "LFO1: Lfo1", KestrelLfoKind::kPerVoice); };
    // Up to the last field: the bytes after it are padding and the group record.
    s.stateBytes = offsetof(KestrelLfoVoice, slewReset) + sizeof(int32_t);
    s.writeBack = [](AM_AudioObject *inModule) { static_cast<AM_KestrelLFO *>(inModule)->writeBackLanes(); };
    s.setUp = [](SharedModule &ioModule) {
        auto *lfo = static_cast<AM_KestrelLFO *>(ioModule.module);
        const std::pair<const char *, float> settings[] = {
            {"Wave", 0}, {"Slew", 1}, {"Trig", 1}, {"Sync", -3}, {"Dly", 10}, {"DMD1", 40}, {"FMD1", 30}};
        for (const auto &[key, value] : settings)
            ioModule.bench.set(lfo, key, value);
        lfo->data()->depthSource = 5;
        lfo->data()->freqSource = 4;
    };
    s.change = [](SharedModule &ioModule, std::mt19937 &ioRandom) {
        drawChange(ioModule, ioRandom, kLfoMoves);
        drawEvents(ioModule, ioRandom, false); // the LFO takes only starts
    };
    return s;
}

// The sine at a rate no row moves (the usual patch), so full groups run parked for long stretches;
// now and then the rate reads a row or the tempo moves.
ModuleScript lfoSteadyScript() {
    ModuleScript s = lfoScript();
    const auto setUp = s.setUp;
    s.setUp = [setUp](SharedModule &ioModule) {
        setUp(ioModule);
        static_cast<AM_KestrelLFO *>(ioModule.module)->data()->freqSource = 0;
    };
    s.change = [](SharedModule &ioModule, std::mt19937 &ioRandom) {
        drawChange(ioModule, ioRandom, kLfoSpanMoves);
        KestrelLfoData &data = *static_cast<AM_KestrelLFO *>(ioModule.module)->data();
        switch (ioRandom() % 16) {
        case 0:
            data.freqSource = data.freqSource == 0 ? 4 : 0;
            ioModule.dataWritten = true;
            break;
        case 1: // a context's field: kept groups stay kept
            ioModule.bench.context().tempo = double(60 + ioRandom() % 120);
            break;
        default:
            break;
        }
        drawEvents(ioModule, ioRandom, false);
    };
    return s;
}

// The steady sine while the host swings now and then (every voice's context alike, as the
// circuit's contexts are copies of one): a span's parked groups leave the lanes wherever a context
// swings, as the voices' own calls and the groups' usual path do.
ModuleScript lfoSwingScript() {
    ModuleScript s = lfoSteadyScript();
    const auto change = s.change;
    s.change = [change](SharedModule &ioModule, std::mt19937 &ioRandom) {
        change(ioModule, ioRandom);
        AM_RenderContext &c = ioModule.bench.context();
        if (ioRandom() % 6 == 0)
            c.swingAmount = c.swingAmount > 0.0f ? 0.0f : 40.0f;
        c.swingRateIndex = 1;
        c.swingPhase += 0.013;
        c.warpedSwingPhase = 0.9 * c.swingPhase;
    };
    return s;
}

// --- the cases --------------------------------------------------------------------------------------

struct LaneGroupCase {
    const char *name;
    std::function<ModuleScript()> script;
    unsigned firstSeed, seeds;
    int blocks;
};

void PrintTo(const LaneGroupCase &inCase, std::ostream *outStream) {
    *outStream << inCase.name;
}

class ModulatorLaneGroups : public ::testing::TestWithParam<LaneGroupCase> {};

TEST_P(ModulatorLaneGroups, EveryVoiceMatchesItsOneVoiceRunToTheBit) {
    const LaneGroupCase c = GetParam();
    const ModuleScript script = c.script();
    for (unsigned seed = c.firstSeed; seed < c.firstSeed + c.seeds; ++seed) {
        const std::string difference = firstDifference(play(script, seed, c.blocks, Form::kAlone),
                                                       play(script, seed, c.blocks, Form::kLanes));
        ASSERT_EQ(difference, "") << c.name << ", seed " << seed;
    }
}

// The same scripts with every group the circuit would call kept told so: rows, marks, spans, the
// tempo and the swing still move between its calls. Once with each voice in its own context, once
// with every group in the same lane contexts, as the circuit hands them (a span's later full groups
// then find its contexts checked).
TEST_P(ModulatorLaneGroups, KeptGroupsMatchTheirOneVoiceRunToTheBit) {
    const LaneGroupCase c = GetParam();
    const ModuleScript script = c.script();
    for (const Form form : {Form::kKeptLanes, Form::kKeptLaneContexts}) {
        int kept = 0;
        for (unsigned seed = c.firstSeed; seed < c.firstSeed + c.seeds; ++seed) {
            int keptCalls = 0;
            const std::string difference = firstDifference(play(script, seed, c.blocks, Form::kAlone),
                                                           play(script, seed, c.blocks, form, &keptCalls));
            ASSERT_EQ(difference, "")
                << c.name << ", seed " << seed << (form == Form::kKeptLanes ? "" : ", lanes");
            kept += keptCalls;
        }
        EXPECT_GT(kept, int(c.seeds) * c.blocks / 2); // groups were told they are kept often
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, ModulatorLaneGroups,
                         ::testing::Values(LaneGroupCase{"Envelope", envelopeScript, 1, 16, 200},
                                           LaneGroupCase{"Lfo", lfoScript, 1, 16, 200},
                                           LaneGroupCase{"LfoSteadyRate", lfoSteadyScript, 1, 16, 200},
                                           LaneGroupCase{"LfoSwingOnAndOff", lfoSwingScript, 1, 8, 200}),
                         [](const auto &inInfo) { return std::string(inInfo.param.name); });

// A reset that moves the sample rate (so the slews' coefficients and the rate's factors) between
// calls of one span: a reset takes every voice back, so the span's groups park again in their first
// call after it, and their second call of the span runs parked, from the new rates as each voice's
// own calls do. The span is the same, so only the reset can tell the groups' shared set-up that
// it moved.
std::vector<BlockLook> playAcrossReset(bool inLaneForm) {
    const ModuleScript script = lfoSteadyScript();
    AM_SharedRandom::reset();
    SharedModule m(script.make());
    AM_SharedRandom::reset();
    script.setUp(m);
    const ModuleLaneProcessFn lanes = m.module->getLaneProcessFunction(m.base.process);
    const std::vector<Group> groups = {{{0, 1, 2, 3}}, {{4, 5, 6, 7}}};
    std::vector<BlockLook> looks;
    for (int b = 0; b < 12; ++b) {
        const bool again = b == 11; // block 10's span once more, after the reset
        if (again) {
            AM_RenderContext &c = m.bench.context();
            c.sampleRate = 96000.0f;
            c.sampleRateD = 96000.0;
            c.inverseSampleRate = float(1.0 / 96000.0);
            c.inverseSampleRateD = 1.0 / 96000.0;
            m.module->reset(&c);
        }
        m.startBlock(again ? b - 1 : b);
        for (int call = 0; call < (again ? 2 : 1); ++call)
            for (const Group &g : groups)
                callGroup(m, lanes, g, 0, 1, inLaneForm);
        looks.push_back(lookAt(m, script));
    }
    return looks;
}

TEST(ModulatorLaneGroupsReset, ASpanCalledAgainAfterAResetTakesTheNewRates) {
    const std::vector<BlockLook> alone = playAcrossReset(false), inLanes = playAcrossReset(true);
    EXPECT_EQ(firstDifference(alone, inLanes), "");
    // The reset moved what the last call gave: the case shows the new rate, not a rest.
    EXPECT_NE(std::memcmp(alone[10][0].row.data(), alone[11][0].row.data(), 4 * sizeof(float)), 0);
}

// A parked group handed another context for one lane within a span (another context with rows and
// marks of its own; a context's fields hold over a span, as the circuits' voice contexts do): every
// lane writes where its context of this call says, or nothing where its rows end below the output
// row, as each voice's own call does, whatever the span's earlier calls were handed. Every voice starts
// first, so the envelope's full groups run from their records too. Gives each voice's look, then the other
// context's output row and mark.
std::pair<std::vector<BlockLook>, std::vector<float>> playWithOtherContext(const ModuleScript &inScript,
                                                                           bool inLaneForm) {
    AM_SharedRandom::reset();
    SharedModule m(inScript.make());
    AM_SharedRandom::reset();
    inScript.setUp(m);
    const ModuleLaneProcessFn lanes = m.module->getLaneProcessFunction(m.base.process);
    const Group group{{0, 1, 2, 3}};
    std::vector<BlockLook> looks;
    std::vector<float> otherRows(size_t(kRows + 1) * kControlValuesPerBlock, 0.0f);
    std::vector<int32_t> otherMarks(kRows + 1, kUnmarked);
    for (int v = 0; v < kVoices; ++v) // voices at rest in the envelope's sustain, far apart in pitch
        m.bench.voiceEvent(v, VoiceEvent::kStart, 0.2f + 0.1f * float(v), float(20 + 12 * v));
    for (int b = 0; b < 40; ++b) {
        m.startBlock(b);
        callGroup(m, lanes, group, 0, 1, inLaneForm);
        // The same span again, lane 2 in a context of its own: one that holds the output row, or
        // (every fifth block) one whose rows end below it, so that voice writes nothing.
        if (b % 5 == 4) {
            AM_RenderContext other = m.context[2];
            other.controlValues = otherRows.data();
            other.rowMarks = otherMarks.data();
            if (b % 10 == 4)
                other.controlRowCount = m.module->getFirstModSlot();
            ModuleProcessContext *entries[kLaneVoices] = {&m.entry[0], &m.entry[1], &m.entry[2], &m.entry[3]};
            AM_RenderContext *contexts[kLaneVoices] = {&m.context[0], &m.context[1], &other, &m.context[3]};
            for (int k = 0; k < kLaneVoices && !inLaneForm; ++k) {
                int start = 0, count = 1;
                entries[k]->process(&start, &count, entries[k], contexts[k]);
            }
            int start = 0, count = 1;
            if (inLaneForm)
                lanes(&start, &count, entries, contexts, kLaneVoices);
        }
        looks.push_back(lookAt(m, inScript));
    }
    const int out = m.module->getFirstModSlot();
    std::vector<float> other(otherRows.begin() + out * kControlValuesPerBlock,
                             otherRows.begin() + (out + 1) * kControlValuesPerBlock);
    other.push_back(float(otherMarks[size_t(out)]));
    return {looks, other};
}

class ModulatorLaneGroupsContexts : public ::testing::TestWithParam<LaneGroupCase> {};

TEST_P(ModulatorLaneGroupsContexts, ALaneWritesWhereItsContextOfTheCallSays) {
    const ModuleScript script = GetParam().script();
    const auto [alone, aloneOther] = playWithOtherContext(script, false);
    const auto [inLanes, lanesOther] = playWithOtherContext(script, true);
    EXPECT_EQ(firstDifference(alone, inLanes), "");
    EXPECT_EQ(aloneOther, lanesOther);
    EXPECT_EQ(aloneOther.back(), 1.0f); // the voice marked its row there
}

// Groups told they are kept after their first voices' records held other groups: the same voices
// in other lanes, and groups handed to the module while it is unread (the same groups in the next
// call, nothing in between). Each voice runs on as its own call does. Every voice starts first, so
// the envelope's full groups run from their records too.
std::vector<BlockLook> playKeptAfterRegrouping(const ModuleScript &inScript, Form inForm, int &outKeptCalls) {
    AM_SharedRandom::reset();
    SharedModule m(inScript.make());
    AM_SharedRandom::reset();
    inScript.setUp(m);
    const ModuleLaneProcessFn lanes = m.module->getLaneProcessFunction(m.base.process);
    for (int v = 0; v < kVoices; ++v)
        m.bench.voiceEvent(v, VoiceEvent::kStart, 0.2f + 0.1f * float(v), float(20 + 12 * v));
    m.voiceEvent.fill(true);
    // Each grouping for two blocks, the first voices leading in every one: apart, then the same
    // voices turned in their lanes, then across, its first block unread.
    const std::vector<Group> groupings[3] = {
        {{{0, 1, 2, 3}}, {{4, 5, 6, 7}}}, {{{0, 2, 3, 1}}, {{4, 6, 7, 5}}}, {{{0, 5, 6, 7}}, {{4, 1, 2, 3}}}};
    std::vector<BlockLook> looks;
    for (int b = 0; b < 42; ++b) {
        const bool unread = b % 6 == 4;
        if (unread)
            m.bench.useNoSources();
        m.startBlock(b);
        callGroups(m, lanes, groupings[b % 6 / 2], 0, 1, inForm);
        if (unread)
            m.bench.useAllSources();
        looks.push_back(lookAt(m, inScript));
    }
    outKeptCalls = m.keptCalls;
    return looks;
}

TEST_P(ModulatorLaneGroupsContexts, AKeptGroupRunsOnFromItsLastCallAfterARegrouping) {
    const ModuleScript script = GetParam().script();
    int kept = 0;
    const std::vector<BlockLook> alone = playKeptAfterRegrouping(script, Form::kAlone, kept);
    const std::vector<BlockLook> inLanes = playKeptAfterRegrouping(script, Form::kKeptLanes, kept);
    EXPECT_EQ(firstDifference(alone, inLanes), "");
    EXPECT_EQ(kept, 42); // the second call of every grouping, both groups
}

// A parameter written while the module is unread, and a call that hands it one group only: the next
// call's first group is kept (it is that call's group) though its record ended there, and the other
// group still holds its record from before the write. Both run as each voice's own call does, with
// the written value.
std::vector<BlockLook> playWriteSeenUnread(const ModuleScript &inScript, const char *inKey, Form inForm,
                                           int &outKeptCalls) {
    AM_SharedRandom::reset();
    SharedModule m(inScript.make());
    AM_SharedRandom::reset();
    inScript.setUp(m);
    const ModuleLaneProcessFn lanes = m.module->getLaneProcessFunction(m.base.process);
    for (int v = 0; v < kVoices; ++v)
        m.bench.voiceEvent(v, VoiceEvent::kStart, 0.2f + 0.1f * float(v), float(20 + 12 * v));
    m.voiceEvent.fill(true);
    const Group first{{0, 1, 2, 3}}, second{{4, 5, 6, 7}};
    std::vector<BlockLook> looks;
    for (int b = 0; b < 48; ++b) {
        const bool unread = b % 12 == 10;
        if (unread) {
            m.bench.set(m.module, inKey, float(20 + 17 * (b / 12)));
            m.dataWritten = true;
            m.bench.useNoSources();
        }
        m.startBlock(b);
        callGroups(m, lanes, unread ? std::vector<Group>{first} : std::vector<Group>{first, second}, 0, 1,
                   inForm);
        if (unread)
            m.bench.useAllSources();
        looks.push_back(lookAt(m, inScript));
    }
    outKeptCalls = m.keptCalls;
    return looks;
}

TEST_P(ModulatorLaneGroupsContexts, AWriteAnUnreadCallSawReachesTheGroupsItWasNotHanded) {
    const LaneGroupCase c = GetParam();
    const char *key = std::string(c.name) == "Envelope" ? "Sus" : "Rate";
    int kept = 0;
    const std::vector<BlockLook> alone = playWriteSeenUnread(c.script(), key, Form::kAlone, kept);
    const std::vector<BlockLook> inLanes = playWriteSeenUnread(c.script(), key, Form::kKeptLanes, kept);
    EXPECT_EQ(firstDifference(alone, inLanes), "");
    // Both groups from the second call on, but the group not handed in the unread call and, after
    // it, the first call's other group.
    EXPECT_EQ(kept, 2 * 48 - 2 - 4 * 2 - 4);
    EXPECT_NE(alone[9][4].row, alone[11][4].row); // the written value shows in the group not handed
}

INSTANTIATE_TEST_SUITE_P(Modules, ModulatorLaneGroupsContexts,
                         ::testing::Values(LaneGroupCase{"Envelope", envelopeScript, 0, 0, 0},
                                           LaneGroupCase{"LfoSteadyRate", lfoSteadyScript, 0, 0, 0}),
                         [](const auto &inInfo) { return std::string(inInfo.param.name); });

// --- two full groups that stay together ---------------------------------------------------------

// The calls of block b over a steady grouping: mostly one chunk a call, now and then the whole block
// or a chunk and three.
std::vector<std::pair<int, int>> steadySpansOf(int inBlock) {
    switch (inBlock % 4) {
    case 1:
        return {{0, 4}};
    case 3:
        return {{0, 1}, {1, 3}};
    default:
        return {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
    }
}

// Two full groups in order, every voice started in block 0, told they are kept wherever the circuit
// would; inPrepare sets the module and the bench up after the starts, inBefore acts before block b.
std::vector<BlockLook> playSteadyGroups(const ModuleScript &inScript, Form inForm, int inBlocks,
                                        const std::function<void(SharedModule &)> &inPrepare,
                                        const std::function<void(SharedModule &, int)> &inBefore,
                                        int &outKeptCalls) {
    AM_SharedRandom::reset();
    SharedModule m(inScript.make());
    AM_SharedRandom::reset();
    inScript.setUp(m);
    const ModuleLaneProcessFn lanes = m.module->getLaneProcessFunction(m.base.process);
    for (int v = 0; v < kVoices; ++v)
        m.bench.voiceEvent(v, VoiceEvent::kStart, 0.2f + 0.1f * float(v), float(20 + 12 * v));
    m.voiceEvent.fill(true);
    inPrepare(m);
    const std::vector<Group> groups = {{{0, 1, 2, 3}}, {{4, 5, 6, 7}}};
    std::vector<BlockLook> looks;
    for (int b = 0; b < inBlocks; ++b) {
        inBefore(m, b);
        m.startBlock(b);
        for (const auto &[start, count] : steadySpansOf(b))
            callGroups(m, lanes, groups, start, count, inForm);
        looks.push_back(lookAt(m, inScript));
    }
    outKeptCalls = m.keptCalls;
    return looks;
}

// The envelope's kept groups in a span an earlier group set up run from their records without
// looking at the set-up again; where a stage ends inside such a call, or the record holds a stage
// at rest, or a note is released or the sustain moves, each voice still runs as its own call does.
struct SettledEnvelopeCase {
    const char *name;
    float mode, fallRise; // Mode; SusT (0 holds the sustain level)
};

void PrintTo(const SettledEnvelopeCase &inCase, std::ostream *outStream) {
    *outStream << inCase.name;
}

class EnvelopeSettledGroups : public ::testing::TestWithParam<SettledEnvelopeCase> {};

TEST_P(EnvelopeSettledGroups, KeptGroupsInASetUpSpanMatchTheirOneVoiceRunToTheBit) {
    const SettledEnvelopeCase c = GetParam();
    const ModuleScript script = envelopeScript();
    auto prepare = [&c](SharedModule &ioModule) {
        ioModule.bench.set(ioModule.module, "Mode", c.mode);
        ioModule.bench.set(ioModule.module, "SusT", c.fallRise);
    };
    auto before = [](SharedModule &ioModule, int inBlock) {
        if (inBlock == 40 || inBlock == 70) // the first group's notes end, then start again
            for (int v = 0; v < kLaneVoices; ++v) {
                ioModule.bench.voiceEvent(v, inBlock == 40 ? VoiceEvent::kRelease : VoiceEvent::kStart, 0.5f,
                                          float(40 + v));
                ioModule.voiceEvent[size_t(v)] = true;
            }
        if (inBlock == 55) { // the sustain level's input
            ioModule.bench.set(ioModule.module, "Sus", 35.0f);
            ioModule.dataWritten = true;
        }
    };
    int kept = 0;
    const std::vector<BlockLook> alone = playSteadyGroups(script, Form::kAlone, 100, prepare, before, kept);
    const std::vector<BlockLook> inLanes =
        playSteadyGroups(script, Form::kKeptLaneContexts, 100, prepare, before, kept);
    EXPECT_EQ(firstDifference(alone, inLanes), "");
    EXPECT_GT(kept, 400); // most group calls were kept
    EXPECT_NE(alone[60][0].row, alone[39][0].row);
}

INSTANTIATE_TEST_SUITE_P(ModesAndSustains, EnvelopeSettledGroups,
                         ::testing::Values(SettledEnvelopeCase{"QuadricHeld", 0, 0},
                                           SettledEnvelopeCase{"LinearFalling", 1, -40},
                                           SettledEnvelopeCase{"VSlopeHeld", 2, 0},
                                           SettledEnvelopeCase{"VSlopeRising", 2, 60}),
                         [](const auto &inInfo) { return std::string(inInfo.param.name); });

// The LFO's parked groups take the phases at a call's end as their truncation takes them without a
// range test while the span's step lies in 0..2^30 (every voice's shifted phase lies in 0..1
// before it). Phases far beyond 2^31, and a sample period so long that the step itself leaves that
// range (far past 2^32, or just past 2^31), still give each voice what its own call gives.
struct FarLfoCase {
    const char *name;
    double phases[kVoices];
    double sampleRate;
    bool endsNear; // what the span's set-up finds
};

void PrintTo(const FarLfoCase &inCase, std::ostream *outStream) {
    *outStream << inCase.name;
}

class LfoFarPhases : public ::testing::TestWithParam<FarLfoCase> {};

TEST_P(LfoFarPhases, ParkedGroupsMatchTheirOneVoiceRunToTheBit) {
    const FarLfoCase c = GetParam();
    const ModuleScript script = lfoSteadyScript();
    auto prepare = [&c](SharedModule &ioModule) {
        ioModule.bench.set(ioModule.module, "Rate", 200.0f);
        for (int v = 0; v < kVoices; ++v)
            static_cast<KestrelLfoVoice *>(ioModule.module->voiceStateOf(v))->phase = c.phases[v];
        AM_RenderContext &context = ioModule.bench.context();
        context.sampleRate = float(c.sampleRate);
        context.sampleRateD = c.sampleRate;
        context.inverseSampleRate = float(1.0 / c.sampleRate);
        context.inverseSampleRateD = 1.0 / c.sampleRate;
    };
    // What the span's set-up found, looked at before the last block.
    bool endsNear = !c.endsNear;
    auto before = [&endsNear](SharedModule &ioModule, int inBlock) {
        if (inBlock == 39)
            endsNear = static_cast<AM_KestrelLFO *>(ioModule.module)->data()->span.endsNear != 0;
    };
    int kept = 0;
    const std::vector<BlockLook> alone = playSteadyGroups(script, Form::kAlone, 40, prepare, before, kept);
    const std::vector<BlockLook> inLanes =
        playSteadyGroups(script, Form::kKeptLaneContexts, 40, prepare, before, kept);
    EXPECT_EQ(firstDifference(alone, inLanes), "");
    EXPECT_EQ(endsNear, c.endsNear);
    EXPECT_GT(kept, 200); // most group calls were kept, so ran parked
}

INSTANTIATE_TEST_SUITE_P(
    PhasesAndSteps, LfoFarPhases,
    ::testing::Values(FarLfoCase{"Near", {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}, 48000.0, true},
                      FarLfoCase{"FarPhases",
                                 {2147483647.75, 3.0e9, 0.25, 4.5e15, 1.0e300, 2147483648.0, 9.1e18, 0.5},
                                 48000.0,
                                 true},
                      FarLfoCase{"FarStep", {0.0, 0.1, 3.0e9, 0.3, 0.4, 4.5e15, 0.6, 0.7}, 1.0e-7, false},
                      // A one-chunk span's step of about 3.2e9 cycles: past 2^31, where a phase no
                      // longer truncates as 32 bits, but under 2^32.
                      FarLfoCase{"StepPastTwoTo31", {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}, 4.0e-7, false}),
    [](const auto &inInfo) { return std::string(inInfo.param.name); });

} // namespace
