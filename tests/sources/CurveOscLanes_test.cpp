// The wavetable oscillator's voice-lane forms (the free forms, four voices a call): each voice's
// output, state and table checked against the same voice played alone through the one-voice form,
// to the bit, over groups of one to four voices with their own pitches, waves and modulation,
// while voices fall silent, come back and restart inside the group, crossfade to fresh tables,
// and over calls of every length.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/AM_AudioThreadLog.h"
#include "foundation/KernelWidths.h"
#include "sources/CurveOscPlayRig.h"
#include "sources/CurveOscPlayerLanes.h"

using namespace playtest;

namespace {

struct LaneForm {
    const char *name;
    ModuleProcessFn one;
    int poly;
};
const LaneForm kLaneForms[] = {{"SingleFree", &CurveOsc::processSingleFree, 0},
                               {"DualFree", &CurveOsc::processDualFree, 1},
                               {"QuadFree", &CurveOsc::processQuadFree, 2},
                               {"Poly3Free", &CurveOsc::processPoly3Free, 3}};

constexpr int kPanRow = 2;
constexpr int kVolumeRow = 3;
constexpr int kWarpRow = 4;
constexpr int kTuneRow = 5;
constexpr int kVibratoRow = 6;
constexpr int kPhaseRow = 7;
constexpr int kBlocks = 90;

// How a voice's pitch and phase offset move: held still, or modulated per voice through the key,
// tune, vibrato and phase rows, with pitches far outside the table range and not-a-number values
// in some blocks.
// kSteps: the voice's own parameters change between blocks instead (volume, pan beyond its range,
// tune, detune, phase), with a volume row that is not a number in some blocks.
// kPanRows: the pan moves through a row per voice as well, voice 3's pan selector lies past the
// context's rows and voice 2's context holds fewer rows than its volume selector (both read 0).
enum class Motion { kStill, kModulated, kSteps, kPanRows };

// What happens to the voices over the run: where a voice falls silent (its volume modulated to 0)
// and comes back, where it restarts, and the calls' chunk splits.
bool silent(int inVoice, int inBlock) {
    return (inVoice == 1 && inBlock >= 12 && inBlock < 40) || (inVoice == 3 && inBlock < 5) ||
           (inVoice == 2 && inBlock >= 70 && inBlock < 72);
}
bool restarts(int inVoice, int inBlock) {
    return (inVoice == 0 && inBlock == 20) || (inVoice == 2 && inBlock == 31) ||
           (inVoice == 1 && inBlock == 44) || (inVoice == 3 && inBlock == 5);
}
std::vector<std::array<int, 2>> callsOf(int inBlock) {
    switch (inBlock % 4) {
    case 0:
        return {{0, 4}};
    case 1:
        return {{0, 1}, {1, 3}};
    case 2:
        return {{0, 2}, {2, 1}, {3, 1}};
    default:
        return {{0, 3}, {3, 1}};
    }
}

// One voice: its own rig, set a little differently from the others so that every lane carries
// other numbers (pitch, wave, phase, pan, detune, warp modulation, fresh renders).
struct Voice {
    Voice(const LaneForm &inForm, int inIndex, bool inInPlace, int inEffect, Motion inMotion)
        : index(inIndex), motion(inMotion) {
        CurveOscData &d = rig.data();
        d.Poly = inForm.poly;
        // The sample forms with waves that differ along the set, so a moving warp crossfades to
        // tables that differ from the last.
        d.Wave = 2 + inIndex % 2;
        for (int w = 0; w < kWaveSetWaves; ++w)
            for (int i = 0; i < kWaveValues; ++i)
                d.WaTb.Wavevalues[w][i] = d.Wave == 2 ? float(std::sin(0.049 * i * (w + 1) + inIndex))
                                                      : (i < 12 ? 0.9f / float(i + 1 + w) : 0.0f);
        d.WNum = 1.0f + 3.0f * float(inIndex);
        d.WPSrc = kWarpRow;
        d.WPDpt = 2.0f + float(inIndex);
        d.VolSc = kVolumeRow;
        d.VolDt = 100.0f;
        d.Vol = 70.0f + 8.0f * float(inIndex);
        d.Pan = -30.0f + 25.0f * float(inIndex);
        d.Phse = 15.0f * float(inIndex);
        d.Dtun = 10.0f + 9.0f * float(inIndex);
        d.PolW = 30.0f + 10.0f * float(inIndex);
        d.RePhs = inIndex % 2;
        d.Prec = 9.0f; // a render every 12 chunks
        d.FX1Tp = inEffect;
        d.SFX1 = 35.0f;
        rig.setPitch(52.0 + 7.3 * inIndex);
        if (inInPlace)
            rig.entry.outputChannel = rig.entry.inputChannel;
        if (motion == Motion::kModulated) {
            d.KeyScl = 100.0f - 20.0f * float(inIndex);
            d.TMSrc = kTuneRow;
            d.TMDpt = 3.0f + float(inIndex);
            d.VtoS = kVibratoRow;
            d.VtoD = 40.0f * float(inIndex + 1);
            d.PhsMSrc = kPhaseRow;
            d.PhsMDpt = 50.0f - 10.0f * float(inIndex);
        }
        if (motion == Motion::kPanRows) {
            d.PanSc = inIndex == 3 ? kRows + 1 : kPanRow;
            d.PanDt = 60.0f - 25.0f * float(inIndex);
            if (inIndex == 2)
                rig.bench.context().controlRowCount = kVolumeRow;
        }
    }

    // The modulated voices' key, tune, vibrato and phase rows at block b: each voice its own
    // speeds; voice 2 swept far below and above the table range (blocks 50-55), voice 3 and voice 0
    // given a value that is not a number (blocks 60 and 61).
    void fillMotion(int inBlock) {
        float *key = rig.bench.controlRow(kKeyRow);
        float *tune = rig.bench.controlRow(kTuneRow);
        float *vibrato = rig.bench.controlRow(kVibratoRow);
        float *phase = rig.bench.controlRow(kPhaseRow);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (int j = 0; j < kControlValuesPerBlock; ++j) {
            const double t = double(inBlock * kControlValuesPerBlock + j);
            key[j] = float(0.02 * std::sin(0.05 * t * (index + 1)));
            tune[j] = float(std::sin(0.031 * t + index));
            if (index == 2 && inBlock >= 50 && inBlock < 56)
                tune[j] = float(inBlock % 2 ? 90.0 : -40.0) * float(j + 1) / 16.0f;
            vibrato[j] = float(std::sin(0.4 * t * (index + 1)));
            phase[j] = float(std::sin(0.023 * t * (4 - index)));
        }
        if (index == 3 && inBlock == 60)
            vibrato[7] = nan;
        if (index == 0 && inBlock == 61)
            phase[11] = nan;
    }

    // Input and modulation of block b; a silent voice's volume is modulated to 0.
    void fill(int inBlock) {
        for (int i = 0; i < kBlockSamples; ++i) {
            const double t = double(inBlock * kBlockSamples + i);
            rig.bench.channel(0)[i] = float(0.1 * std::sin(0.013 * t * (index + 1)));
            rig.bench.channel(1)[i] = float(-0.08 * std::sin(0.021 * t * (index + 2)));
        }
        float *volume = rig.bench.context().controlValues + kVolumeRow * kControlValuesPerBlock;
        float *warp = rig.bench.context().controlValues + kWarpRow * kControlValuesPerBlock;
        for (int j = 0; j < kControlValuesPerBlock; ++j) {
            volume[j] = silent(index, inBlock) ? -3.0f : float(0.2 * std::sin(0.07 * (inBlock * 16 + j)));
            warp[j] = float(std::sin(0.011 * (inBlock * 16 + j) * (index + 1)));
        }
        if (motion == Motion::kModulated)
            fillMotion(inBlock);
        if (motion == Motion::kPanRows) {
            float *pan = rig.bench.controlRow(kPanRow);
            for (int j = 0; j < kControlValuesPerBlock; ++j)
                pan[j] = float(std::sin(0.09 * (inBlock * 16 + j) * (index + 1)));
        }
        if (motion == Motion::kSteps)
            step(inBlock);
    }

    // Parameter steps of block b, each voice on its own schedule; the gains ramp to new targets
    // or hold (over whole calls too), the pan is clamped at either end.
    void step(int inBlock) {
        CurveOscData &d = rig.data();
        const int phase = (inBlock + 3 * index) % 6;
        d.Vol = 40.0f + 20.0f * float(phase) - 5.0f * float(index);
        d.Pan =
            phase < 2 ? -100.0f - 30.0f * float(phase) : (phase < 4 ? 110.0f : -20.0f + 15.0f * float(index));
        d.Tune = float((inBlock * (index + 1)) % 9) - 4.0f;
        d.Dtun = 5.0f * float(phase);
        d.Phse = 30.0f * float(phase % 3);
        // Every other block the volume row holds still, so the gains hold over whole calls.
        float *volume = rig.bench.context().controlValues + kVolumeRow * kControlValuesPerBlock;
        if (phase % 2 == 0 && !silent(index, inBlock))
            std::fill_n(volume, kControlValuesPerBlock, 0.15f);
        if (index == 1 && inBlock % 9 == 4)
            volume[15] = std::numeric_limits<float>::quiet_NaN();
    }

    PlayRig rig;
    int index;
    Motion motion;
};

// A voice's output channels and state after a block (the table pointer left out).
struct Snapshot {
    std::vector<float> output;
    std::vector<unsigned char> state;
    std::vector<float> table;
};
// A voice's block against the same block played alone: output, state and table to the bit.
testing::AssertionResult sameSnapshot(const Snapshot &inWas, const Snapshot &inNow) {
    if (inWas.output.size() != inNow.output.size() ||
        std::memcmp(inWas.output.data(), inNow.output.data(), sizeof(float) * inNow.output.size()) != 0)
        return testing::AssertionFailure() << "output differs";
    if (inWas.state != inNow.state)
        return testing::AssertionFailure() << "state differs";
    if (inWas.table.size() != inNow.table.size() ||
        (!inNow.table.empty() &&
         std::memcmp(inWas.table.data(), inNow.table.data(), sizeof(float) * inNow.table.size()) != 0))
        return testing::AssertionFailure() << "table differs";
    return testing::AssertionSuccess();
}

Snapshot snapshot(Voice &inVoice) {
    Snapshot s;
    const int out = inVoice.rig.entry.outputChannel;
    const float *left = inVoice.rig.bench.channel(out);
    s.output.assign(left, left + 2 * kBlockSamples);
    CurveOscVoice copy = inVoice.rig.voice();
    copy.WaveTables = nullptr;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&copy);
    s.state.assign(bytes, bytes + sizeof copy);
    s.table.assign(inVoice.rig.voice().WaveTables, inVoice.rig.voice().WaveTables + CurveOsc::kTableFloats);
    return s;
}

// inVoices voices of the form played twice, one after another alone and then in lanes, each
// run from the same start of the shared generators; every block's snapshots compared.
// inShareData: every voice plays voice 0's data block, as the voices of one module do.
void expectLanesMatchOneVoice(const LaneForm &inForm, int inVoices, bool inInPlace, int inEffect = 4,
                              Motion inMotion = Motion::kStill, bool inShareData = false) {
    std::vector<std::vector<Snapshot>> alone(static_cast<size_t>(inVoices));
    for (int pass = 0; pass < 2; ++pass) {
        turbulence::resetGenerator();
        std::vector<std::unique_ptr<Voice>> voices;
        for (int v = 0; v < inVoices; ++v)
            voices.push_back(std::make_unique<Voice>(inForm, v, inInPlace, inEffect, inMotion));
        if (inShareData)
            for (auto &voice : voices)
                voice->rig.entry.data = &voices[0]->rig.data();
        turbulence::resetGenerator();
        CurveOsc *osc = voices[0]->rig.osc;
        const ModuleLaneProcessFn lanes = osc->getLaneProcessFunction(osc->getProcessFunction(nullptr));
        ASSERT_NE(lanes, nullptr) << inForm.name;
        for (int b = 0; b < kBlocks; ++b) {
            ModuleProcessContext *entries[kLaneVoices] = {};
            AM_RenderContext *contexts[kLaneVoices] = {};
            for (int v = 0; v < inVoices; ++v) {
                Voice &voice = *voices[size_t(v)];
                if (restarts(v, b))
                    voice.rig.osc->voiceEvent(0, VoiceEvent::kStart, 1.0f, 60.0f, nullptr);
                voice.fill(b);
                entries[v] = &voice.rig.entry;
                contexts[v] = &voice.rig.bench.context();
            }
            for (const auto &call : callsOf(b)) {
                if (pass == 0) {
                    for (int v = 0; v < inVoices; ++v) {
                        int start = call[0], count = call[1];
                        inForm.one(&start, &count, entries[v], contexts[v]);
                    }
                } else {
                    int start = call[0], count = call[1];
                    lanes(&start, &count, entries, contexts, inVoices);
                }
            }
            for (int v = 0; v < inVoices; ++v) {
                Snapshot now = snapshot(*voices[size_t(v)]);
                if (pass == 0) {
                    alone[size_t(v)].push_back(std::move(now));
                    continue;
                }
                const Snapshot &was = alone[size_t(v)][size_t(b)];
                const std::string where = std::string(inForm.name) + ", " + std::to_string(inVoices) +
                                          " voices: voice " + std::to_string(v) + ", block " +
                                          std::to_string(b);
                ASSERT_TRUE(sameSnapshot(was, now)) << where;
            }
        }
    }
}

class CurveOscLanes : public ::testing::TestWithParam<LaneForm> {};

TEST_P(CurveOscLanes, EveryVoiceMatchesItsOneVoiceRunToTheBitInGroupsOfOneToFour) {
    AM_AudioThreadLog::flush();
    for (int voices = 1; voices <= kLaneVoices; ++voices)
        expectLanesMatchOneVoice(GetParam(), voices, false);
    AM_AudioThreadLog::flush();
}

// A voice whose output pair is its input pair: the lanes read each sample before they write it.
TEST_P(CurveOscLanes, InPlaceVoicesMatchToo) {
    expectLanesMatchOneVoice(GetParam(), 3, true);
}

// Pitch and phase offset moving per voice (key, tune, vibrato and phase rows), out of the table
// range and through values that are not numbers, over every chunk split.
TEST_P(CurveOscLanes, PerVoicePitchAndPhaseModulationMatchToo) {
    for (int voices : {2, 4})
        expectLanesMatchOneVoice(GetParam(), voices, false, 4, Motion::kModulated);
}

// Volume, pan, tune, detune and phase set anew between calls, per voice: the gains set up in the
// lanes ramp and hold as each voice's own do.
TEST_P(CurveOscLanes, ParameterStepsBetweenCallsMatchToo) {
    for (int voices = 1; voices <= kLaneVoices; ++voices)
        expectLanesMatchOneVoice(GetParam(), voices, false, 4, Motion::kSteps);
}

// The voices of one module read one data block: the group forms its products once and takes its
// rows as they are; each voice still has its own rows, key and state.
TEST_P(CurveOscLanes, VoicesSharingOneDataBlockMatchToo) {
    for (int voices = 2; voices <= kLaneVoices; ++voices)
        for (Motion motion : {Motion::kModulated, Motion::kSteps})
            expectLanesMatchOneVoice(GetParam(), voices, false, 4, motion, true);
}

// Volume and pan read through rows per voice, also where a selector or a context leaves a row
// out (read as 0): the group reads each voice's row values as its one-voice form does, with each
// voice's own data block and with one shared block.
TEST_P(CurveOscLanes, VolumeAndPanRowsPerVoiceMatchToo) {
    for (int voices = 2; voices <= kLaneVoices; ++voices)
        for (bool share : {false, true})
            expectLanesMatchOneVoice(GetParam(), voices, false, 4, Motion::kPanRows, share);
}

INSTANTIATE_TEST_SUITE_P(Forms, CurveOscLanes, ::testing::ValuesIn(kLaneForms),
                         [](const ::testing::TestParamInfo<LaneForm> &inInfo) {
                             return std::string(inInfo.param.name);
                         });

// --- what a steady group keeps from call to call ---------------------------------------------------

// Four voices of one data block played as one group, while one thing the group's set-up reads
// changes between calls (and changes back), with the calls of a block split so that the same
// group is called over every chunk of the block in turn.
struct KeptGroupRun {
    std::vector<std::unique_ptr<Voice>> voices;
    ModuleProcessContext *entries[kLaneVoices] = {};
    AM_RenderContext *contexts[kLaneVoices] = {};
    int count = kLaneVoices;
    std::vector<float> otherRows, otherTable, otherPool;
    float *homeTable = nullptr;
    uint8_t outputChannel = 0;
    float blockVolume = 0.0f; // the volume rows' value over the block (but where a voice is silent)
    bool alone = false;       // the voices play alone, not as a group
    const LaneForm *form = nullptr;
    ModuleLaneProcessFn lanes = nullptr;
    bool oneVoice = false; // the run plays every voice through the one-voice form
    // The circuit's word that a group is the one of its last call (ModuleEntryFlag::kGroupKept),
    // as the circuit may give it: only where the group call has the entries, contexts and count of
    // the last group call and nothing the circuit sees came in between (a write to the data
    // block, the voices or the entries, a voice event or reset, another call of the voices).
    // markEvery: 0 never; n, at every n-th call the circuit may mark.
    int markEvery = 0;
    int mayMark = 0, marked = 0;
    bool between = true; // something the circuit sees since the last group call
    ModuleProcessContext *lastEntries[kLaneVoices] = {};
    AM_RenderContext *lastContexts[kLaneVoices] = {};
    int lastCount = 0;

    void clearMarks() {
        for (auto &voice : voices)
            voice->rig.entry.flags &= ~ModuleEntryFlag::kGroupKept;
    }
    // The group over chunks inStart.., marked where the circuit may mark it (as markEvery says).
    void playGroup(int inStart, int inCount) {
        const bool same = !between && count == lastCount &&
                          std::equal(entries, entries + count, lastEntries) &&
                          std::equal(contexts, contexts + count, lastContexts);
        const bool mark = same && markEvery > 0 && ++mayMark % markEvery == 0;
        clearMarks();
        for (int k = 0; k < count && mark; ++k)
            entries[k]->flags |= ModuleEntryFlag::kGroupKept;
        marked += mark ? 1 : 0;
        int start = inStart, chunks = inCount;
        lanes(&start, &chunks, entries, contexts, count);
        std::copy(entries, entries + kLaneVoices, lastEntries);
        std::copy(contexts, contexts + kLaneVoices, lastContexts);
        lastCount = count;
        between = false;
    }

    // Voices inFirst.. of the run over chunk 0 as a group of their own (or alone, as the run plays).
    void playGroupFrom(int inFirst) {
        between = true;
        clearMarks();
        ModuleProcessContext *groupEntries[kLaneVoices] = {};
        AM_RenderContext *groupContexts[kLaneVoices] = {};
        const int voices = kLaneVoices - inFirst;
        for (int k = 0; k < voices; ++k) {
            groupEntries[k] = entries[inFirst + k];
            groupContexts[k] = contexts[inFirst + k];
        }
        for (int k = 0; k < (oneVoice ? voices : 1); ++k) {
            int start = 0, count = 1;
            if (oneVoice)
                form->one(&start, &count, groupEntries[k], groupContexts[k]);
            else
                lanes(&start, &count, groupEntries, groupContexts, voices);
        }
    }

    // Every voice's volume row from control value inFirst on (silent values stay).
    void setVolume(float inValue, int inFirst = 0) {
        for (auto &voice : voices) {
            float *row = voice->rig.bench.context().controlValues + kVolumeRow * kControlValuesPerBlock;
            for (int j = inFirst; j < kControlValuesPerBlock; ++j)
                row[j] = row[j] == -3.0f ? row[j] : inValue;
        }
    }
};

// Whether the circuit may mark the next group call as kept after a change: not after a change it
// sees (kSeen; kSeenFirst: only its first step is one), but after one of what its mark does not
// cover (kUnseen: the contexts' rows, row count, pool and rate, the rows' values, a wave set from
// beside the audio thread).
enum class Seen { kSeen, kSeenFirst, kUnseen };

// A change applied before call inCall of a block where inStep counts the changes so far (an odd
// step changes, an even one mostly changes back).
struct KeptChange {
    const char *name;
    void (*apply)(KeptGroupRun &, int inStep);
    Seen seen = Seen::kSeen;
};
const KeptChange kKeptChanges[] = {
    {"tune",
     [](KeptGroupRun &ioRun, int inStep) { ioRun.voices[0]->rig.data().Tune = -3.0f + float(inStep); }},
    {"detune",
     [](KeptGroupRun &ioRun, int inStep) { ioRun.voices[0]->rig.data().Dtun = 4.0f * float(inStep) + 1.0f; }},
    {"phase",
     [](KeptGroupRun &ioRun, int inStep) { ioRun.voices[0]->rig.data().Phse = 20.0f * float(inStep % 3); }},
    {"volume and pan",
     [](KeptGroupRun &ioRun, int inStep) {
         ioRun.voices[0]->rig.data().Vol = 50.0f + 10.0f * float(inStep % 3);
         ioRun.voices[0]->rig.data().Pan = -40.0f + 30.0f * float(inStep % 4);
     }},
    {"vibrato depth",
     [](KeptGroupRun &ioRun, int inStep) {
         ioRun.voices[0]->rig.data().VtoD = 40.0f + 25.0f * float(inStep % 3);
     }},
    {"phase depth",
     [](KeptGroupRun &ioRun, int inStep) {
         ioRun.voices[0]->rig.data().PhsMDpt = 50.0f - 20.0f * float(inStep % 3);
     }},
    {"vibrato selector",
     [](KeptGroupRun &ioRun, int inStep) {
         ioRun.voices[0]->rig.data().VtoS = inStep % 2 ? kTuneRow : kVibratoRow;
     }},
    {"volume selector",
     [](KeptGroupRun &ioRun, int inStep) {
         ioRun.voices[0]->rig.data().VolSc = inStep % 2 ? kWarpRow : kVolumeRow;
     }},
    {"key selector",
     [](KeptGroupRun &ioRun, int inStep) {
         ioRun.voices[0]->rig.data().KeySrc = inStep % 2 ? kWarpRow : kKeyRow;
     }},
    {"rows short of the volume row",
     [](KeptGroupRun &ioRun, int inStep) {
         ioRun.voices[2]->rig.bench.context().controlRowCount = inStep % 2 ? kVolumeRow : kRows;
     },
     Seen::kUnseen},
    {"rows moved",
     [](KeptGroupRun &ioRun, int inStep) {
         AM_RenderContext &c = ioRun.voices[1]->rig.bench.context();
         float *own = ioRun.voices[1]->rig.bench.controlRow(0);
         if (inStep % 2) {
             // The same rows elsewhere, with other volume and key values.
             ioRun.otherRows.assign(own, own + kControlValuesPerBlock * (kRows + 1));
             for (int j = 0; j < kControlValuesPerBlock; ++j) {
                 ioRun.otherRows[size_t(kVolumeRow * kControlValuesPerBlock + j)] = 0.4f;
                 ioRun.otherRows[size_t(kKeyRow * kControlValuesPerBlock + j)] += 0.05f;
             }
             c.controlValues = ioRun.otherRows.data();
         } else {
             c.controlValues = own;
         }
     },
     Seen::kUnseen},
    {"pool moved",
     [](KeptGroupRun &ioRun, int inStep) {
         // Voice 1's context hands over a copy of its audio pool and then its own again, all else as
         // it was: the group's channels lie in the pool each context hands it in that call.
         AM_RenderContext &c = ioRun.voices[1]->rig.bench.context();
         float *own = ioRun.voices[1]->rig.bench.channel(0);
         if (inStep % 2) {
             ioRun.otherPool.assign(own, own + size_t(c.audioChannelCount) * kBlockSamples);
             c.audioPool = ioRun.otherPool.data();
         } else {
             c.audioPool = own;
         }
     },
     Seen::kUnseen},
    {"output channel",
     [](KeptGroupRun &ioRun, int inStep) {
         ModuleProcessContext &e = ioRun.voices[3]->rig.entry;
         e.outputChannel = inStep % 3 == 1 ? 4 : (inStep % 3 == 2 ? e.inputChannel : ioRun.outputChannel);
     }},
    {"table moved",
     [](KeptGroupRun &ioRun, int inStep) {
         // Moved to a copy and back: the voice renders on in the buffer it points to.
         CurveOscVoice &v = ioRun.voices[1]->rig.voice();
         if (inStep % 2) {
             ioRun.homeTable = v.WaveTables;
             ioRun.otherTable.assign(v.WaveTables, v.WaveTables + CurveOsc::kTableFloats);
             v.WaveTables = ioRun.otherTable.data();
         } else if (ioRun.homeTable) {
             std::copy(ioRun.otherTable.begin(), ioRun.otherTable.end(), ioRun.homeTable);
             v.WaveTables = ioRun.homeTable;
         }
     }},
    {"sample rate",
     [](KeptGroupRun &ioRun, int inStep) {
         ioRun.voices[0]->rig.bench.context().inverseSampleRate =
             inStep % 2 ? 1.0f / 44100.0f : 1.0f / 48000.0f;
     },
     Seen::kUnseen},
    {"own data block",
     [](KeptGroupRun &ioRun, int inStep) {
         ioRun.voices[2]->rig.entry.data =
             inStep % 2 ? &ioRun.voices[2]->rig.data() : &ioRun.voices[0]->rig.data();
     }},
    {"voices in another order",
     [](KeptGroupRun &ioRun, int inStep) {
         for (int k = 0; k < kLaneVoices; ++k) {
             const int v = (k + inStep) % kLaneVoices;
             ioRun.entries[k] = &ioRun.voices[size_t(v)]->rig.entry;
             ioRun.contexts[k] = &ioRun.voices[size_t(v)]->rig.bench.context();
         }
     }},
    {"fewer voices",
     [](KeptGroupRun &ioRun, int inStep) {
         // With a new tune while it shrinks, so the group sets up afresh with fewer voices before it
         // has all of them again with nothing else changed.
         ioRun.count = kLaneVoices - inStep % 3;
         if (inStep % 3 != 0)
             ioRun.voices[0]->rig.data().Tune = -3.0f + float(inStep % 3);
     }},
    {"entries on other contexts",
     [](KeptGroupRun &ioRun, int inStep) {
         for (int k = 0; k < kLaneVoices; ++k)
             ioRun.entries[k] = &ioRun.voices[size_t((k + inStep) % kLaneVoices)]->rig.entry;
     }},
    {"played alone between, at another volume",
     [](KeptGroupRun &ioRun, int inStep) {
         // The voices' last targets then differ from the group's last call though its rows are back.
         ioRun.alone = inStep % 2 == 1;
         ioRun.setVolume(ioRun.alone ? 0.4f : ioRun.blockVolume);
     }},
    {"a voice starts",
     [](KeptGroupRun &ioRun, int inStep) {
         ioRun.voices[size_t(inStep % kLaneVoices)]->rig.osc->voiceEvent(0, VoiceEvent::kStart, 1.0f, 60.0f,
                                                                         nullptr);
     }},
    {"a voice's state reset",
     [](KeptGroupRun &ioRun, int inStep) {
         // From a known generator state, so both runs draw the same start values.
         CurveOsc::setVoiceSeed(CurveOsc::kSeedStart + static_cast<uint32_t>(inStep));
         ioRun.voices[size_t(inStep % kLaneVoices)]->rig.osc->reset(nullptr);
     }},
    {"one voice played alone between",
     [](KeptGroupRun &ioRun, int inStep) {
         int start = inStep % 4, count = 1;
         const int k = (inStep + 1) % kLaneVoices;
         ioRun.form->one(&start, &count, ioRun.entries[k], ioRun.contexts[k]);
     }},
    {"a wave set anew",
     [](KeptGroupRun &ioRun, int inStep) {
         // The voices render afresh from the changed wave set.
         float values[kWaveValues];
         for (int i = 0; i < kWaveValues; ++i)
             values[i] = float(std::sin(0.07 * i * (inStep + 1)));
         ioRun.voices[0]->rig.osc->setWave(1 + inStep % 3, values, kWaveValues);
     },
     Seen::kUnseen},
    {"pan through a row",
     [](KeptGroupRun &ioRun, int inStep) {
         // Each voice its own pan values, read through the pan row or (every third step) the
         // warp row.
         CurveOscData &d = ioRun.voices[0]->rig.data();
         d.PanSc = inStep % 3 == 0 ? kWarpRow : kPanRow;
         d.PanDt = 60.0f;
         for (int k = 0; k < kLaneVoices; ++k) {
             float *pan = ioRun.voices[size_t(k)]->rig.bench.controlRow(kPanRow);
             for (int j = 0; j < kControlValuesPerBlock; ++j)
                 pan[j] = float(std::sin(0.3 * (inStep + 2 * k + j)));
         }
     }},
    {"pan held in a row, moved between calls",
     [](KeptGroupRun &ioRun, int inStep) {
         // Each voice's pan row holds one value over the block, so the group's gains hold from
         // call to call, and only the values move at a change (the volume holding, unclamped).
         CurveOscData &d = ioRun.voices[0]->rig.data();
         d.PanSc = kPanRow;
         d.PanDt = 60.0f;
         for (int k = 0; k < kLaneVoices; ++k) {
             float *pan = ioRun.voices[size_t(k)]->rig.bench.controlRow(kPanRow);
             std::fill_n(pan, kControlValuesPerBlock, 0.2f * float(inStep % 3) + 0.1f * float(k) - 0.1f);
         }
     }},
    {"a smaller group of its voices between",
     [](KeptGroupRun &ioRun, int inStep) { ioRun.playGroupFrom(1 + inStep % 2); }},
    {"volume row values moved",
     [](KeptGroupRun &ioRun, int inStep) {
         // From a control value on within the block, so calls over the block's other chunks read
         // the old values and the next call the new ones.
         ioRun.setVolume(0.1f + 0.07f * float(inStep % 3), 4 * (inStep % 4));
     },
     Seen::kUnseen},
    {"pan row values moved, its selector set once",
     [](KeptGroupRun &ioRun, int inStep) {
         if (inStep == 1) {
             ioRun.voices[0]->rig.data().PanSc = kPanRow;
             ioRun.voices[0]->rig.data().PanDt = 60.0f;
         }
         for (int k = 0; k < kLaneVoices; ++k)
             std::fill_n(ioRun.voices[size_t(k)]->rig.bench.controlRow(kPanRow), kControlValuesPerBlock,
                         0.3f * float(inStep % 3) - 0.1f * float(k));
     },
     Seen::kSeenFirst},
    {"pitch rows moved",
     [](KeptGroupRun &ioRun, int inStep) {
         for (int k = 0; k < kLaneVoices; ++k) {
             float *tune = ioRun.voices[size_t(k)]->rig.bench.controlRow(kTuneRow);
             for (int j = 0; j < kControlValuesPerBlock; ++j)
                 tune[j] += 0.5f * float(inStep % 3 + k);
         }
     },
     Seen::kUnseen},
};

// The calls of block b: one chunk at a time mostly, so a group runs over each chunk in turn.
std::vector<std::array<int, 2>> keptCallsOf(int inBlock) {
    switch (inBlock % 5) {
    case 3:
        return {{0, 4}};
    case 4:
        return {{0, 2}, {2, 2}};
    default:
        return {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
    }
}

// A voice's output channels after a block, its state left where it is.
std::vector<float> outputOf(Voice &inVoice) {
    const float *left = inVoice.rig.bench.channel(inVoice.rig.entry.outputChannel);
    return std::vector<float>(left, left + 2 * kBlockSamples);
}

// inStatesEvery: the voices' states and tables are looked at after every inStatesEvery-th block
// (and the last) only, their outputs after every block.
// inMarkEvery: the group calls the circuit may mark as kept are marked, every inMarkEvery-th
// of them (0: none).
void expectKeptGroupMatchesOneVoice(const LaneForm &inForm, const KeptChange &inChange, int inStatesEvery = 1,
                                    int inMarkEvery = 0) {
    constexpr int kKeptBlocks = 40;
    std::vector<std::vector<Snapshot>> alone(kLaneVoices);
    for (int pass = 0; pass < 2; ++pass) {
        turbulence::resetGenerator();
        KeptGroupRun run;
        for (int v = 0; v < kLaneVoices; ++v)
            run.voices.push_back(std::make_unique<Voice>(inForm, v, false, 4, Motion::kModulated));
        for (auto &voice : run.voices)
            voice->rig.entry.data = &run.voices[0]->rig.data();
        run.outputChannel = run.voices[3]->rig.entry.outputChannel;
        for (int k = 0; k < kLaneVoices; ++k) {
            run.entries[k] = &run.voices[size_t(k)]->rig.entry;
            run.contexts[k] = &run.voices[size_t(k)]->rig.bench.context();
        }
        turbulence::resetGenerator();
        CurveOsc *osc = run.voices[0]->rig.osc;
        const ModuleLaneProcessFn lanes = osc->getLaneProcessFunction(osc->getProcessFunction(nullptr));
        ASSERT_NE(lanes, nullptr) << inForm.name;
        run.form = &inForm;
        run.lanes = lanes;
        run.oneVoice = pass == 0;
        run.markEvery = inMarkEvery;
        int step = 0;
        for (int b = 0; b < kKeptBlocks; ++b) {
            // From block 44 on of the voices' schedule: every voice sounds, but for voice 2 briefly.
            // The volume holds over a block, so the group's gains mostly hold from call to call.
            for (auto &voice : run.voices)
                voice->fill(b + 44);
            run.blockVolume = 0.15f + 0.05f * float(b % 3);
            run.setVolume(run.alone ? 0.4f : run.blockVolume);
            const auto calls = keptCallsOf(b);
            for (size_t c = 0; c < calls.size(); ++c) {
                // Every seventh call, once the group has run a while, something changes.
                if (b >= 4 && (b * 4 + int(c)) % 7 == 0) {
                    inChange.apply(run, ++step);
                    run.between = run.between || inChange.seen == Seen::kSeen ||
                                  (inChange.seen == Seen::kSeenFirst && step == 1);
                }
                if (pass == 0 || run.alone) {
                    run.between = true;
                    for (int k = 0; k < run.count; ++k) {
                        int start = calls[c][0], count = calls[c][1];
                        inForm.one(&start, &count, run.entries[k], run.contexts[k]);
                    }
                } else {
                    run.playGroup(calls[c][0], calls[c][1]);
                }
            }
            const bool whole = (b + 1) % inStatesEvery == 0 || b + 1 == kKeptBlocks;
            for (int v = 0; v < kLaneVoices; ++v) {
                Voice &voice = *run.voices[size_t(v)];
                Snapshot now;
                if (whole)
                    now = snapshot(voice);
                else
                    now.output = outputOf(voice);
                if (pass == 0) {
                    alone[size_t(v)].push_back(std::move(now));
                    continue;
                }
                const Snapshot &was = alone[size_t(v)][size_t(b)];
                const std::string where = std::string(inForm.name) + ", " + inChange.name + ": voice " +
                                          std::to_string(v) + ", block " + std::to_string(b);
                ASSERT_TRUE(sameSnapshot(was, now)) << where;
            }
        }
        if (pass == 1 && inMarkEvery > 0) {
            // Most group calls of the run follow the last one with nothing in between.
            EXPECT_GE(run.marked, kKeptBlocks / inMarkEvery) << inForm.name << ", " << inChange.name;
        }
    }
}

// A group of one data block called chunk after chunk keeps what it set up while nothing it came
// from moved: every change to its settings, rows, channels, tables, rate or voices between calls
// is taken up in the very call it applies to, as the voices played alone take it.
TEST(CurveOscLanesKept, ChangesBetweenCallsMatchTheOneVoiceRuns) {
    for (const LaneForm &form : kLaneForms)
        for (const KeptChange &change : kKeptChanges)
            expectKeptGroupMatchesOneVoice(form, change);
}

// The circuit marks a group call as kept where the group is the one of its last call with nothing
// in between (kGroupKept): a kept group then plays on without checking what the mark covers. Every
// change the mark leaves out (the contexts' rows, row count, pool and rate, the rows' values, the
// span, a wave set from beside the audio thread) is still taken up in the call it applies to, and
// after every other change the next call comes unmarked, as the circuit leaves it. Marked at every
// call the circuit may mark and at every other one (an unmarked call checks everything again), with
// the lanes kept over many calls too; the forms that keep nothing run on as before.
TEST(CurveOscLanesKept, GroupsTheCircuitMarksAsKeptMatchTheOneVoiceRuns) {
    for (const KeptChange &change : kKeptChanges) {
        for (const int markEvery : {1, 2})
            for (const int statesEvery : {1, 8})
                expectKeptGroupMatchesOneVoice(kLaneForms[0], change, statesEvery, markEvery);
        for (const LaneForm &form : kLaneForms)
            if (form.poly != 0)
                expectKeptGroupMatchesOneVoice(form, change, 1, 1);
    }
}

// A steady group leaves its lanes with itself from call to call; whatever then reads or writes a
// voice (a look at its state, a voice start, a state reset, the voice played alone or in another
// group) finds the voice's own state. Here the states are looked at only every eighth block, so
// the lanes stay with the group over many calls in between.
TEST(CurveOscLanesKept, LanesKeptOverManyCallsMeetWhatReadsTheVoicesAsTheOneVoiceRunsDo) {
    const char *const kReaders[] = {"played alone between, at another volume",
                                    "a voice starts",
                                    "a voice's state reset",
                                    "one voice played alone between",
                                    "a smaller group of its voices between",
                                    "fewer voices",
                                    "voices in another order",
                                    "volume and pan",
                                    "table moved",
                                    "pan through a row",
                                    "a wave set anew"};
    for (const char *reader : kReaders) {
        const auto change =
            std::find_if(std::begin(kKeptChanges), std::end(kKeptChanges),
                         [&](const KeptChange &inChange) { return std::string(inChange.name) == reader; });
        ASSERT_NE(change, std::end(kKeptChanges)) << reader;
        expectKeptGroupMatchesOneVoice(kLaneForms[0], *change, 8);
    }
}

// The lanes' output in both compiled copies (the AVX2 one only where the processor has it): every
// voice of groups of one to four, in place too, and of a kept group over many calls, matches its
// one-voice run in either.
TEST(CurveOscLanesCopies, BothOutputCopiesMatchTheOneVoiceRuns) {
    for (const bool wide : {false, true}) {
        if (!CurveOscPlayer::gWidths.use(wide ? SimdWidth::kAvx2 : SimdWidth::kSse2))
            continue;
        for (const LaneForm &form : kLaneForms) {
            for (int voices = 1; voices <= kLaneVoices; ++voices)
                expectLanesMatchOneVoice(form, voices, false);
            expectLanesMatchOneVoice(form, 3, true);
        }
        expectKeptGroupMatchesOneVoice(kLaneForms[0], kKeptChanges[0], 8);
        expectKeptGroupMatchesOneVoice(kLaneForms[0], kKeptChanges[0], 1, 1);
    }
    CurveOscPlayer::gWidths.use(SimdWidth::kAvx2);
}

// "Turbulence" draws from one generator for every voice: the group is played voice after voice,
// so the draws come in the one-voice order and every voice still matches.
TEST(CurveOscLanesShared, TurbulenceKeepsTheOneVoiceOrderOfDraws) {
    expectLanesMatchOneVoice(kLaneForms[0], 4, false, 8);
    expectLanesMatchOneVoice(kLaneForms[3], 2, false, 8);
}

// Only the free forms have a lane form; the sync/PWM forms run voice by voice.
// The kept gains' call length: a steady group at one volume, a one-chunk group call at another
// (its gains kept), the voices alone at the first (their last targets back where they were), then
// a two-chunk group call at the second: every input the kept gains compare but the call's length is
// as in the kept call, so only the length tells the step for 16 samples from the one for 32.
TEST(CurveOscLanesKept, ACallOfAnotherLengthWorksItsGainsAfresh) {
    struct Call {
        int start, count;
        bool alone;
        float volume;
    };
    const std::vector<std::vector<Call>> blocks = {
        {{0, 1, false, 0.2f}, {1, 1, false, 0.2f}, {2, 1, false, 0.2f}, {3, 1, false, 0.2f}},
        {{0, 1, false, 0.2f}, {1, 1, false, 0.2f}, {2, 1, false, 0.2f}, {3, 1, false, 0.2f}},
        {{0, 1, false, 0.2f}, {1, 1, false, 0.3f}, {2, 1, true, 0.2f}, {3, 1, true, 0.2f}},
        {{0, 2, false, 0.3f}, {2, 2, false, 0.3f}},
        {{0, 4, false, 0.3f}}};
    const LaneForm &form = kLaneForms[0];
    std::vector<std::vector<Snapshot>> alone(kLaneVoices);
    for (int pass = 0; pass < 2; ++pass) {
        turbulence::resetGenerator();
        KeptGroupRun run;
        for (int v = 0; v < kLaneVoices; ++v)
            run.voices.push_back(std::make_unique<Voice>(form, v, false, 4, Motion::kModulated));
        for (auto &voice : run.voices)
            voice->rig.entry.data = &run.voices[0]->rig.data();
        run.voices[0]->rig.data().PanSc = kPanRow;
        for (int k = 0; k < kLaneVoices; ++k) {
            run.entries[k] = &run.voices[size_t(k)]->rig.entry;
            run.contexts[k] = &run.voices[size_t(k)]->rig.bench.context();
        }
        CurveOsc *osc = run.voices[0]->rig.osc;
        const ModuleLaneProcessFn lanes = osc->getLaneProcessFunction(osc->getProcessFunction(nullptr));
        ASSERT_NE(lanes, nullptr);
        for (size_t b = 0; b < blocks.size(); ++b) {
            for (auto &voice : run.voices)
                voice->fill(int(b) + 44);
            for (const Call &c : blocks[b]) {
                run.setVolume(c.volume, 4 * c.start);
                int start = c.start, count = c.count;
                if (pass == 0 || c.alone) {
                    for (int k = 0; k < kLaneVoices; ++k) {
                        start = c.start, count = c.count;
                        form.one(&start, &count, run.entries[k], run.contexts[k]);
                    }
                } else {
                    lanes(&start, &count, run.entries, run.contexts, kLaneVoices);
                }
            }
            for (int v = 0; v < kLaneVoices; ++v) {
                Snapshot now = snapshot(*run.voices[size_t(v)]);
                if (pass == 0) {
                    alone[size_t(v)].push_back(std::move(now));
                    continue;
                }
                ASSERT_TRUE(sameSnapshot(alone[size_t(v)][b], now)) << "voice " << v << ", block " << b;
            }
        }
    }
}

// A group of two (no spectral effect) begins while voice 0 crossfades, then the warp holds so every
// render is still. The spare lanes take voice 0's fade but never render; over the blocks (only the
// outputs are compared until the end) every voice still matches its one-voice run to the bit.
TEST(CurveOscLanesKept, GroupBegunMidCrossfadeMatchesTheOneVoiceRuns) {
    constexpr int kVoices = 2, kFirst = 44, kLast = 80;
    const LaneForm &form = kLaneForms[0];
    std::vector<std::vector<Snapshot>> alone(kVoices);
    int groupFrom = -1; // the first block played as a group: voice 0 crossfades as it begins
    for (int pass = 0; pass < 2; ++pass) {
        turbulence::resetGenerator();
        std::vector<std::unique_ptr<Voice>> voices;
        for (int v = 0; v < kVoices; ++v)
            voices.push_back(std::make_unique<Voice>(form, v, false, 0, Motion::kStill));
        voices[1]->rig.entry.data = &voices[0]->rig.data();
        ModuleProcessContext *entries[kLaneVoices] = {&voices[0]->rig.entry, &voices[1]->rig.entry};
        AM_RenderContext *contexts[kLaneVoices] = {&voices[0]->rig.bench.context(),
                                                   &voices[1]->rig.bench.context()};
        CurveOsc *osc = voices[0]->rig.osc;
        const ModuleLaneProcessFn lanes = osc->getLaneProcessFunction(osc->getProcessFunction(nullptr));
        ASSERT_NE(lanes, nullptr);
        for (int b = kFirst; b < kLast; ++b) {
            const bool group = pass == 1 && groupFrom >= 0 && b >= groupFrom;
            for (auto &voice : voices) {
                voice->fill(b);
                // From the group's start on the warp holds, so the renders are still.
                if (groupFrom >= 0 && b >= groupFrom)
                    std::fill_n(voice->rig.bench.controlRow(kWarpRow), kControlValuesPerBlock, 0.25f);
            }
            for (const auto &call : callsOf(b)) {
                if (group) {
                    int start = call[0], count = call[1];
                    lanes(&start, &count, entries, contexts, kVoices);
                    continue;
                }
                for (int v = 0; v < kVoices; ++v) {
                    int start = call[0], count = call[1];
                    form.one(&start, &count, entries[v], contexts[v]);
                }
            }
            if (!group && pass == 0 && groupFrom < 0 && b > kFirst + 2 &&
                voices[0]->rig.voice().fadeStep != 0.0f) {
                groupFrom = b + 1;
            }
            // Both runs look at the states where the group is not kept, and at the end.
            const bool whole = groupFrom < 0 || b < groupFrom || b + 1 == kLast;
            for (int v = 0; v < kVoices; ++v) {
                Snapshot now;
                if (whole)
                    now = snapshot(*voices[size_t(v)]);
                else
                    now.output = outputOf(*voices[size_t(v)]);
                if (pass == 0) {
                    alone[size_t(v)].push_back(std::move(now));
                    continue;
                }
                ASSERT_TRUE(sameSnapshot(alone[size_t(v)][size_t(b - kFirst)], now))
                    << "voice " << v << ", block " << b;
            }
            if (pass == 1 && b + 1 == groupFrom) {
                ASSERT_NE(voices[0]->rig.voice().fadeStep, 0.0f) << "voice 0 crossfades as the group begins";
            }
        }
        ASSERT_GE(groupFrom, 0) << "voice 0 never crossfaded";
    }
}

TEST(CurveOscLanesShared, OfferedBesideTheFreeFormsOnly) {
    PlayRig rig;
    CurveOsc &osc = *rig.osc;
    for (const LaneForm &form : kLaneForms)
        EXPECT_NE(osc.getLaneProcessFunction(form.one), nullptr) << form.name;
    for (ModuleProcessFn synced :
         {&CurveOsc::processSingle, &CurveOsc::processDual, &CurveOsc::processQuad, &CurveOsc::processPoly3})
        EXPECT_EQ(osc.getLaneProcessFunction(synced), nullptr);
}

} // namespace
